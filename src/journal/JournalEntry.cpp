// SPDX-License-Identifier: Apache-2.0
#include "JournalEntry.h"

#include <QDateTime>
#include <QSysInfo>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace velmora::journal
{

namespace
{

// The rows follow Kind's enumerators, because kindKey and kindCategory index this table by the
// kind's number. Each key is what the file stores and what the --kind option is compared with.
constexpr KindInfo kKinds[] = {
    {Kind::Start, "start", Category::Program},
    {Kind::Exit, "exit", Category::Program},
    {Kind::Connect, "connect", Category::Connection},
    {Kind::Disconnect, "disconnect", Category::Connection},
    {Kind::LinkLost, "link-lost", Category::Connection},
    {Kind::Reconnected, "reconnected", Category::Connection},
    {Kind::Mode, "mode", Category::State},
    {Kind::MotorPower, "motor-power", Category::State},
    {Kind::EmergencyStop, "emergency-stop", Category::State},
    {Kind::SlaveProgram, "slave-program", Category::State},
    {Kind::Tool, "tool", Category::State},
    {Kind::Work, "work", Category::State},
    {Kind::Alarm, "alarm", Category::Alarm},
    {Kind::Motor, "motor", Category::Command},
    {Kind::Ext, "ext", Category::Command},
    {Kind::Clear, "clear", Category::Command},
    {Kind::Run, "run", Category::Command},
    {Kind::Halt, "halt", Category::Command},
    {Kind::Install, "install", Category::Command},
    {Kind::PreCheck, "pre-check", Category::Command},
    {Kind::Transfer, "transfer", Category::Command},
    {Kind::Capture, "capture", Category::Command},
    {Kind::Acknowledge, "acknowledge", Category::Command},
};

// The table is indexed by the kind's number.
constexpr bool inKindOrder()
{
    // Compares each row's position with its kind's number. A row inserted or moved out of order
    // fails the static_assert at compile time rather than giving wrong keys at run time.
    for (int i = 0; i < int(std::size(kKinds)); ++i) {
        if (int(kKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(inKindOrder());

// These keys are indexed by Category's number, Program 0 to Command 4, so their order must follow
// the enum.
constexpr const char *kCategoryKeys[] = {"program", "connection", "state", "alarms", "commands"};

} // namespace

// Writes the row count through count, which must not be null, and returns the table itself.
const KindInfo *kindTable(int *count)
{
    *count = int(std::size(kKinds));
    return kKinds;
}

QString kindKey(Kind kind)
{
    // There is no bounds check, so kind must be one of the enumerators; any other number reads
    // past the table.
    return QString::fromLatin1(kKinds[int(kind)].key);
}

Category kindCategory(Kind kind)
{
    return kKinds[int(kind)].category;
}

std::optional<Kind> kindFromKey(const QString &key)
{
    // Linear, case-sensitive comparison with each key; a key that matches none gives nullopt.
    for (const KindInfo &k : kKinds) {
        if (key == QLatin1String(k.key))
            return k.kind;
    }
    return std::nullopt;
}

QString categoryKey(Category category)
{
    return QString::fromLatin1(kCategoryKeys[int(category)]);
}

std::optional<Category> categoryFromKey(const QString &key)
{
    // The index of the matching key becomes the Category, which relies on kCategoryKeys following
    // the enum order.
    for (int i = 0; i < int(std::size(kCategoryKeys)); ++i) {
        if (key == QLatin1String(kCategoryKeys[i]))
            return Category(i);
    }
    return std::nullopt;
}

QString operatorUser()
{
    // The account the process runs as, not what the environment claims.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    // USER is used only when the password lookup for the effective user id finds no name.
    return qEnvironmentVariable("USER");
}

QString operatorHost()
{
    return QSysInfo::machineHostName();
}

Entry makeEntry(Kind kind, const QString &target, const QString &text)
{
    Entry e;
    // The time is stamped in UTC milliseconds since 1970, as Entry::timeMs requires.
    e.timeMs = QDateTime::currentMSecsSinceEpoch();
    e.target = target;
    e.kind = kindKey(kind);
    e.category = kindCategory(kind);
    e.text = text;
    // Only commands carry user and host. Every other kind leaves them empty, which the model's
    // operator column shows as blank.
    if (e.category == Category::Command) {
        // These function-local statics are computed on the first command entry and reused
        // afterwards. Their initialisation is thread-safe in C++11, but a later change of user or
        // host name is not picked up.
        static const QString user = operatorUser();
        static const QString host = operatorHost();
        e.user = user;
        e.host = host;
    }
    return e;
}

} // namespace velmora::journal
