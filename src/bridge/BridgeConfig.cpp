// SPDX-License-Identifier: Apache-2.0
#include "BridgeConfig.h"

#include "controller/ConnOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::bridge
{

namespace
{

// The smallest bridge/interval_ms that loadConfig accepts. readNumber refuses anything below it,
// so a cell is never polled more often than five times a second.
constexpr int kMinIntervalMs = 200;

// Where each key of the file is written, so a complaint can name the line. QSettings reads the
// values; this only remembers the line of "[section]" plus "key=".
class KeyLines
{
public:
    // A file that cannot be opened leaves the table empty, so every line() is 0 and each error
    // then names the file as a whole. Numbering counts from 1 and includes blank and comment
    // lines, so it matches the line numbers an editor shows.
    explicit KeyLines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QString section;
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // Blank lines and lines starting with ';' or '#' are skipped, but they still advance
            // the line count.
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
                continue;
            // The header's own line is stored under the section name, so the key "cells" can point
            // a "no cells" complaint at "[cells]".
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2).trimmed();
                m_lines.insert(section, number);
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Only the last such line is kept, because each one overwrites m_bad. loadConfig
            // refuses the file on it before QSettings reads anything.
            if (eq < 0) {
                m_bad = number;
                continue;
            }
            const QString key = line.left(eq).trimmed();
            // Keys before any header or under [General] are stored bare, and others as
            // "section/key". For example, "url=" under "[broker]" is stored as "broker/url". When
            // a key is written twice, insert keeps the later line.
            m_lines.insert(section.isEmpty() || section == QLatin1String("General") ? key : section + '/' + key,
                           number);
        }
    }
    // Returns 0 for a key that was never seen, which ConfigError::text prints with no line.
    int line(const QString &key) const { return m_lines.value(key, 0); }
    int badLine() const { return m_bad; }

private:
    QHash<QString, int> m_lines;
    int m_bad = 0;
};

// An absent key succeeds and leaves value at its default. The text is trimmed before toInt, so "
// 500 " reads as 500, while "500ms" or "1e3" fails. Both bounds are inclusive: with
// interval_ms=150 and a lowest of 200, the key is refused.
bool readNumber(const QSettings &s, const QString &key, int lowest, int highest, int &value, QString &reason)
{
    if (!s.contains(key))
        return true;
    bool ok = false;
    const int n = s.value(key).toString().trimmed().toInt(&ok);
    if (!ok || n < lowest || n > highest) {
        reason = QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                     .arg(key)
                     .arg(lowest)
                     .arg(highest)
                     .arg(s.value(key).toString());
        return false;
    }
    value = n;
    return true;
}

// The first line the user name, the second the password; refused unless only its owner, the
// user running the bridge, may read it.
bool readCredentials(const QString &path, Broker &broker, QString &reason)
{
    // the owner and mode are those of the file opened, not of a name that could be swapped meanwhile
    QFile file(path);
    // The file is opened first and the owner and mode are then taken from its handle with fstat.
    struct stat st = {};
    if (!file.open(QIODevice::ReadOnly) || ::fstat(file.handle(), &st) != 0) {
        reason = QStringLiteral("credentials file \"%1\" cannot be read").arg(path);
        return false;
    }
    // The file passes only if its owner is the effective user and no group or other permission bit
    // is set. Modes 0600 and 0400 pass, while 0640 or 0604 fail.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = QStringLiteral("credentials file \"%1\" may be read by others than its owner; "
                                "allow only its owner (chmod 600) and run the bridge as that user")
                     .arg(path);
        return false;
    }
    // Only the first two lines are used. A missing second line gives an empty password, because
    // value(1) yields an empty array. '\r' is removed for CRLF files, but nothing is trimmed, so
    // spaces belong to the name or password.
    const QList<QByteArray> lines = file.readAll().split('\n');
    broker.user = QString::fromUtf8(lines.value(0)).remove(QLatin1Char('\r'));
    broker.password = QString::fromUtf8(lines.value(1)).remove(QLatin1Char('\r'));
    if (broker.user.isEmpty()) {
        reason = QStringLiteral("credentials file \"%1\" holds no user name on its first line").arg(path);
        return false;
    }
    return true;
}

// key is set before each check so that the caller's fail() names the line of the key at fault.
// Relative ca_file and credentials paths are resolved against folder, the configuration file's
// directory.
bool readBroker(const QSettings &s, const QString &folder, Broker &broker, QString &key, QString &reason)
{
    key = QStringLiteral("broker/url");
    if (!parseBrokerUrl(s.value(key).toString().trimmed(), broker, reason)) {
        reason = QStringLiteral("broker/url ") + reason;
        return false;
    }
    const auto resolve = [&folder](const QString &p) {
        return p.isEmpty() ? p : QFileInfo(QDir(folder), p).absoluteFilePath();
    };
    key = QStringLiteral("broker/ca_file");
    broker.caFile = resolve(s.value(key).toString().trimmed());
    if (broker.tls && broker.caFile.isEmpty()) {
        // With no ca_file line to point at, the complaint is placed on broker/url, the line that
        // asked for mqtts.
        key = QStringLiteral("broker/url");
        reason = QStringLiteral("mqtts:// needs broker/ca_file, the certificate authority of the broker");
        return false;
    }
    if (!broker.caFile.isEmpty() && !QFileInfo(broker.caFile).isReadable()) {
        reason = QStringLiteral("broker/ca_file \"%1\" cannot be read").arg(broker.caFile);
        return false;
    }
    key = QStringLiteral("broker/credentials");
    const QString credentials = resolve(s.value(key).toString().trimmed());
    // Credentials are optional. Without them, broker.user stays empty and start sets no login.
    if (!credentials.isEmpty() && !readCredentials(credentials, broker, reason))
        return false;
    return true;
}

} // namespace

// Empty text is refused before the URL is judged, giving a message that shows the expected form.
// StrictMode parsing, a non-empty host and only an empty or "/" path are required. A user name or
// password in the URL is refused, with a pointer to the credentials file.
bool parseBrokerUrl(const QString &text, Broker &broker, QString &reason)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty()) {
        reason = QStringLiteral("is missing (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])");
        return false;
    }
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("mqtt") && url.scheme() != QLatin1String("mqtts")) ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || !url.userInfo().isEmpty()) {
        reason = QStringLiteral("\"%1\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]").arg(text);
        if (!url.userInfo().isEmpty())
            reason += QStringLiteral("; a user name and password go in the credentials file");
        return false;
    }
    broker.tls = url.scheme() == QLatin1String("mqtts");
    broker.host = url.host();
    broker.port = url.port(broker.tls ? 8883 : 1883);
    // An explicit ":0" is refused here.
    if (broker.port < 1) {
        reason = QStringLiteral("\"%1\" has port 0").arg(text);
        return false;
    }
    return true;
}

QString BridgeConfig::stateTopic(const Cell &cell)
{
    // loadConfig checks site and name with isTopicLevel, so each fills exactly one level, for
    // example velmora/v1/plant1/weld3/state.
    return QStringLiteral("velmora/v1/%1/%2/state").arg(cell.site, cell.name);
}

QString BridgeConfig::eventsTopic(const Cell &cell)
{
    return QStringLiteral("velmora/v1/%1/%2/events").arg(cell.site, cell.name);
}

QString BridgeConfig::onlineTopic() const
{
    return QStringLiteral("velmora/v1/%1/bridge/%2/online").arg(site, id);
}

QString ConfigError::text(const QString &path) const
{
    // A line of 0 means the whole file, giving "FILE: REASON" without a number.
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(reason)
                    : QStringLiteral("%1: %2").arg(path, reason);
}

bool isTopicLevel(const QString &name)
{
    // The pattern is built once and matches '/', '+', '#', the C0 control characters and DEL. Any
    // other character, including non-ASCII, is allowed.
    static const QRegularExpression bad(QStringLiteral("[/+#\\x00-\\x1f\\x7f]"));
    return !name.isEmpty() && !name.contains(bad);
}

std::optional<BridgeConfig> loadConfig(const QString &path, ConfigError &error)
{
    error = ConfigError();
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        error.reason = QStringLiteral("cannot be read");
        return std::nullopt;
    }
    // KeyLines reads the file before QSettings does, so a malformed line is refused with its
    // number instead of being passed over.
    const KeyLines lines(path);
    if (lines.badLine() > 0) {
        error = {lines.badLine(), QStringLiteral("neither a [section] nor a key=value line")};
        return std::nullopt;
    }
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        error.reason = QStringLiteral("is not an INI file");
        return std::nullopt;
    }
    BridgeConfig config;
    QString key;
    // The lambda reads key when it is called, so each failure is placed on the line of the key
    // being checked at that moment. Its nullopt converts to the function's return type.
    const auto fail = [&](const QString &reason) {
        error = {lines.line(key), reason};
        return std::nullopt;
    };

    static const QSet<QString> known = {QStringLiteral("broker/url"),
                                        QStringLiteral("broker/ca_file"),
                                        QStringLiteral("broker/credentials"),
                                        QStringLiteral("bridge/site"),
                                        QStringLiteral("bridge/id"),
                                        QStringLiteral("bridge/interval_ms"),
                                        QStringLiteral("bridge/timeout_ms"),
                                        QStringLiteral("bridge/heartbeat_s"),
                                        QStringLiteral("bridge/buffered_events")};
    // Everything under cells/ passes this check and is judged in the cell loop below. This loop
    // runs before any value is read, so a misspelled key is reported before any other mistake.
    for (const QString &k : s.allKeys()) {
        key = k;
        if (!k.startsWith(QLatin1String("cells/")) && !known.contains(k))
            return fail(QStringLiteral("unknown key \"%1\"").arg(k));
    }

    QString reason;
    if (!readBroker(s, QFileInfo(path).absolutePath(), config.broker, key, reason))
        return fail(reason);

    key = QStringLiteral("bridge/interval_ms");
    // The accepted ranges are interval 200 to 3,600,000 ms, timeout 100 to 60,000 ms, heartbeat 1
    // to 3600 s and buffered events 1 to 1,000,000. Keys left out keep the BridgeConfig defaults.
    if (!readNumber(s, key, kMinIntervalMs, 3'600'000, config.intervalMs, reason))
        return fail(reason);
    key = QStringLiteral("bridge/timeout_ms");
    if (!readNumber(s, key, 100, 60'000, config.timeoutMs, reason))
        return fail(reason);
    key = QStringLiteral("bridge/heartbeat_s");
    if (!readNumber(s, key, 1, 3600, config.heartbeatS, reason))
        return fail(reason);
    key = QStringLiteral("bridge/buffered_events");
    if (!readNumber(s, key, 1, 1'000'000, config.bufferedEvents, reason))
        return fail(reason);

    // [cells]: SITE/CELL = TARGET, one line per cell
    QSet<QString> seen;
    for (const QString &k : s.allKeys()) {
        if (!k.startsWith(QLatin1String("cells/")))
            continue;
        key = k;
        // mid(6) drops "cells/". For example, "plant1/weld3 = eth:..." under [cells] reaches here
        // as "cells/plant1/weld3" and splits into "plant1" and "weld3". Anything with more or
        // fewer levels is refused.
        const QStringList parts = k.mid(6).split(QLatin1Char('/'));
        if (parts.size() != 2 || !isTopicLevel(parts[0]) || !isTopicLevel(parts[1]))
            return fail(QStringLiteral("a cell is written SITE/CELL = eth:HOST[:PORT], and SITE and CELL hold no "
                                       "'/', '+' or '#': \"%1\"")
                            .arg(k.mid(6)));
        Cell cell{parts[0], parts[1], s.value(k).toString().trimmed()};
        if (!cell.target.startsWith(QLatin1String("eth:"))) {
            return fail(QStringLiteral("cell %1/%2: the target \"%3\" is not eth:HOST[:PORT]")
                            .arg(cell.site, cell.name, cell.target));
        }
        cao::HostPort hostPort;
        QString why;
        // HOST[:PORT] after "eth:" is parsed only to check it. The Cell keeps the target text as
        // written, trimmed.
        if (!cao::parseHostPort(cell.target.mid(4), hostPort, why))
            return fail(QStringLiteral("cell %1/%2: %3").arg(cell.site, cell.name, why));
        if (seen.contains(cell.site + '/' + cell.name))
            return fail(QStringLiteral("cell %1/%2 is listed twice").arg(cell.site, cell.name));
        seen.insert(cell.site + '/' + cell.name);
        config.cells << cell;
    }
    if (config.cells.isEmpty()) {
        // The complaint points at the "[cells]" header if there is one, and otherwise at the file
        // as a whole.
        key = QStringLiteral("cells");
        return fail(QStringLiteral("no cells: list them under [cells] as SITE/CELL = eth:HOST[:PORT]"));
    }

    key = QStringLiteral("bridge/site");
    QSet<QString> sites;
    for (const Cell &cell : std::as_const(config.cells))
        sites.insert(cell.site);
    // The site defaults to the first cell's site only when every cell shares that one site.
    if (!s.contains(key) && sites.size() > 1)
        return fail(QStringLiteral("bridge/site is needed when the cells are on more than one site"));
    config.site = s.value(key, config.cells.first().site).toString().trimmed();
    if (!isTopicLevel(config.site))
        return fail(QStringLiteral("bridge/site \"%1\" cannot be a topic level").arg(config.site));
    key = QStringLiteral("bridge/id");
    // The id defaults to the local host name and must still pass isTopicLevel once trimmed.
    config.id = s.value(key, QHostInfo::localHostName()).toString().trimmed();
    if (!isTopicLevel(config.id))
        return fail(QStringLiteral("bridge/id \"%1\" cannot be a topic level").arg(config.id));
    return config;
}

std::optional<Shard> parseShard(const QString &text, QString &error)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    bool okIndex = false;
    bool okCount = false;
    Shard shard;
    // Text without exactly one '/' leaves both ok flags false and is refused. "1/4" gives index 1
    // of count 4, while "4/4", "0/0" and "-1/2" fail the range check.
    if (parts.size() == 2) {
        shard.index = parts[0].toInt(&okIndex);
        shard.count = parts[1].toInt(&okCount);
    }
    if (!okIndex || !okCount || shard.count < 1 || shard.index < 0 || shard.index >= shard.count) {
        error = QStringLiteral("--shard \"%1\" is not K/N with 0 <= K < N").arg(text);
        return std::nullopt;
    }
    return shard;
}

int shardOf(const Cell &cell, int count)
{
    // 32-bit unsigned arithmetic wraps, so the hash depends only on the bytes of "SITE/CELL".
    // count must be at least 1, which parseShard ensures. Changing count can move any cell to
    // another shard.
    quint32 hash = 2166136261u;
    for (const char c : (cell.site + QLatin1Char('/') + cell.name).toUtf8()) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return int(hash % quint32(count));
}

QList<Cell> cellsOfShard(const QList<Cell> &cells, const Shard &shard)
{
    QList<Cell> mine;
    // For a given count, each cell lands in exactly one shard, and the cells keep their order
    // within the list.
    for (const Cell &cell : cells) {
        if (shardOf(cell, shard.count) == shard.index)
            mine << cell;
    }
    return mine;
}

} // namespace velmora::bridge
