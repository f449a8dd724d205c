// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace velmora::journal
{

// What the window's kind filter groups entries by; stored with each entry and indexed.
enum class Category : int { Program = 0, Connection = 1, State = 2, Alarm = 3, Command = 4 };

// Every kind of entry. The key is what the file stores and what `velmora --journal --kind` takes.
enum class Kind : int {
    Start,
    Exit,
    Connect,
    Disconnect,
    LinkLost,
    Reconnected,
    Mode,
    MotorPower,
    EmergencyStop,
    SlaveProgram,
    Tool,
    Work,
    Alarm,
    Motor,
    Ext,
    Clear,
    Run,
    Halt,
    Install,
    PreCheck,
    Transfer,
    Capture,
    Acknowledge,
};

struct KindInfo {
    Kind kind;
    const char *key;
    Category category;
};

// Every kind with its key and category, in the order above.
const KindInfo *kindTable(int *count);
QString kindKey(Kind kind);
Category kindCategory(Kind kind);
std::optional<Kind> kindFromKey(const QString &key);
// "program", "connection", "state", "alarms", "commands"
QString categoryKey(Category category);
std::optional<Category> categoryFromKey(const QString &key);

// One entry as stored: an alarm also carries when it was acknowledged and cleared (0: not yet).
struct Entry {
    qint64 id = 0;
    qint64 timeMs = 0; // UTC, milliseconds since 1970
    QString target;
    QString kind; // a key of kindTable
    Category category = Category::Program;
    QString text;
    QString user; // the operating-system user who gave a command, empty otherwise
    QString host;
    qint64 acknowledgedMs = 0;
    qint64 clearedMs = 0;
};

} // namespace velmora::journal

namespace velmora::journal
{

// A new entry of this kind, stamped now; a command also names the operating-system user and
// the host that gave it.
Entry makeEntry(Kind kind, const QString &target, const QString &text);
QString operatorUser();
QString operatorHost();

} // namespace velmora::journal
