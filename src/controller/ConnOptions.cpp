// SPDX-License-Identifier: Apache-2.0
#include "ConnOptions.h"

#include "CaoError.h"

#include <QStringList>

namespace cao {

namespace {

// Every parse fault goes through here, so callers always get a CaoError with err::BadOption and
// the "Malformed connection option:" prefix; it never returns.
[[noreturn]] void bad(const QString &why)
{
    throw CaoError(err::BadOption, QStringLiteral("Malformed connection option: %1").arg(why));
}

// The target is the text after "eth:". parseHostPort runs with its default lowest port of 1, so
// "eth:host:0" is refused. A missing port comes back as -1, and qMax turns that into 0, which is
// how ConnOptions::port marks an absent port.
void parseEthernet(const QString &target, ConnOptions &o)
{
    HostPort hp;
    QString error;
    if (!parseHostPort(target, hp, error))
        bad(error);
    o.host = hp.host;
    o.port = quint16(qMax(0, hp.port));
}

} // namespace

// The bracketed form is handled first: "[::1]:5007" gives host "::1", rest ":5007" and port
// "5007". When the port is refused, result already holds the host and a port of -1.
bool parseHostPort(const QString &text, HostPort &result, QString &error, int lowestPort)
{
    QString host;
    QString port;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        // The first "]" closes the host, so any text after it must be empty or begin with ":".
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            error = QStringLiteral("unclosed \"[\" in \"%1\"").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) {
            error = QStringLiteral("unexpected text after \"]\" in \"%1\"").arg(text);
            return false;
        }
        // "[::1]:" has a port part that is empty, and the empty-port check below refuses it.
        hasPort = !rest.isEmpty();
        port = rest.mid(1);
    } else {
        // A bare IPv6 address cannot be told apart from HOST:PORT, so more than one colon without
        // brackets is refused.
        if (text.count(QLatin1Char(':')) > 1) {
            error =
                QStringLiteral("no host in \"%1\": an IPv6 address is written in brackets, \"[::1]:5007\"").arg(text);
            return false;
        }
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        hasPort = colon >= 0;
        host = hasPort ? text.left(colon) : text;
        port = hasPort ? text.mid(colon + 1) : QString();
    }
    // Trimming happens after the split, so " host :80" gives host "host" and port "80".
    host = host.trimmed();
    if (host.isEmpty()) {
        error = QStringLiteral("no host in \"%1\"").arg(text);
        return false;
    }
    // Only an inner blank is checked here, because trimming has already removed blanks at either
    // end.
    if (host.contains(QLatin1Char(' '))) {
        error = QStringLiteral("blank inside the host \"%1\"").arg(host);
        return false;
    }
    result.host = host;
    result.port = -1;
    if (!hasPort)
        return true;
    if (port.trimmed().isEmpty()) {
        error = QStringLiteral("empty port in \"%1\"").arg(text);
        return false;
    }
    bool ok = false;
    const uint number = port.trimmed().toUInt(&ok);
    // The cast to int is reached only after the 65535 check, so it cannot overflow. For example,
    // "70000" parses but is refused, and with lowestPort 0 the port "0" is accepted.
    if (!ok || number > 65535 || int(number) < lowestPort) {
        error = QStringLiteral("port \"%1\" is not a number from %2 to 65535").arg(port).arg(lowestPort);
        return false;
    }
    result.port = int(number);
    return true;
}

// This is a linear scan, so for a key given twice the first entry wins.
QString ConnOptions::value(const QString &key) const
{
    for (const auto &kv : others) {
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
            return kv.second;
    }
    return QString();
}

// The text is split on every comma, so a value can never hold a comma. Empty pieces such as those
// in "Conn=eth:h,,Timeout=5" are skipped.
ConnOptions ConnOptions::parse(const QString &text)
{
    ConnOptions o;
    const QStringList parts = text.split(QLatin1Char(','));
    bool sawConn = false;
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf(QLatin1Char('='));
        // An eq of -1 means there is no "=", and an eq of 0 means the key is empty ("=x"); both
        // are refused.
        if (eq <= 0)
            bad(QStringLiteral("\"%1\" is not Key=Value").arg(part));
        const QString key = part.left(eq).trimmed();
        const QString value = part.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("Conn"), Qt::CaseInsensitive) == 0) {
            // A second Conn= is refused even when the first one was empty.
            if (sawConn)
                bad(QStringLiteral("Conn= given twice"));
            sawConn = true;
            o.conn = value;
            // An empty Conn= leaves transport at None, and the provider decides whether to refuse
            // it.
            if (value.isEmpty())
                continue;
            // The split is at the first colon only, so "eth:[::1]:5007" gives scheme "eth" and
            // target "[::1]:5007".
            const int colon = value.indexOf(QLatin1Char(':'));
            const QString scheme = colon < 0 ? value : value.left(colon);
            const QString target = colon < 0 ? QString() : value.mid(colon + 1);
            if (scheme.compare(QLatin1String("eth"), Qt::CaseInsensitive) == 0) {
                o.transport = Transport::Ethernet;
                parseEthernet(target, o);
            } else if (scheme.compare(QLatin1String("com"), Qt::CaseInsensitive) == 0) {
                o.transport = Transport::Serial;
                // "com:COM3:9600:N:8:1" gives host "COM3" and serialSettings "9600", "N", "8",
                // "1", kept unchecked. An empty target still splits into one empty field, so
                // takeFirst has an item and the empty check below catches it.
                QStringList fields = target.split(QLatin1Char(':'));
                o.host = fields.takeFirst().trimmed();
                if (o.host.isEmpty())
                    bad(QStringLiteral("no serial port in \"%1\"").arg(value));
                o.serialSettings = fields;
            } else {
                bad(QStringLiteral("unknown connection kind \"%1\" (eth: or com: expected)").arg(scheme));
            }
        } else if (key.compare(QLatin1String("Timeout"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int ms = value.toInt(&ok);
            // Zero, negative and non-numeric values are refused. Without a Timeout= key, timeoutMs
            // keeps its default.
            if (!ok || ms <= 0)
                bad(QStringLiteral("Timeout=\"%1\" is not a positive number of milliseconds").arg(value));
            o.timeoutMs = ms;
        } else {
            // Unknown keys are kept in their order, duplicates included, for ConnOptions::value to
            // look up.
            o.others.append({key, value});
        }
    }
    return o;
}

} // namespace cao
