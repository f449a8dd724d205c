#include "ConnOptions.h"

#include "CaoError.h"

#include <QStringList>

namespace cao {

namespace {

[[noreturn]] void bad(const QString &why)
{
    throw CaoError(err::BadOption, QStringLiteral("Malformed connection option: %1").arg(why));
}

void parseEthernet(const QString &target, ConnOptions &o)
{
    QString rest = target;
    QString host;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            bad(QStringLiteral("unclosed \"[\" in \"%1\"").arg(target));
        host = rest.mid(1, close - 1);
        rest = rest.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            bad(QStringLiteral("unexpected text after \"]\" in \"%1\"").arg(target));
        rest = rest.mid(1);
    } else {
        const int colon = rest.indexOf(QLatin1Char(':'));
        host = colon < 0 ? rest : rest.left(colon);
        rest = colon < 0 ? QString() : rest.mid(colon + 1);
        if (colon >= 0 && rest.isEmpty())
            bad(QStringLiteral("empty port in \"%1\"").arg(target));
    }
    host = host.trimmed();
    if (host.isEmpty())
        bad(QStringLiteral("no host in \"eth:%1\"").arg(target));
    if (host.contains(QLatin1Char(' ')))
        bad(QStringLiteral("blank inside the host \"%1\"").arg(host));
    o.host = host;
    if (!rest.isEmpty()) {
        bool ok = false;
        const uint port = rest.trimmed().toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            bad(QStringLiteral("port \"%1\" is not a number from 1 to 65535").arg(rest));
        o.port = quint16(port);
    }
}

} // namespace

QString ConnOptions::value(const QString &key) const
{
    for (const auto &kv : others) {
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
            return kv.second;
    }
    return QString();
}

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
        if (eq <= 0)
            bad(QStringLiteral("\"%1\" is not Key=Value").arg(part));
        const QString key = part.left(eq).trimmed();
        const QString value = part.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("Conn"), Qt::CaseInsensitive) == 0) {
            if (sawConn)
                bad(QStringLiteral("Conn= given twice"));
            sawConn = true;
            o.conn = value;
            if (value.isEmpty())
                continue;
            const int colon = value.indexOf(QLatin1Char(':'));
            const QString scheme = colon < 0 ? value : value.left(colon);
            const QString target = colon < 0 ? QString() : value.mid(colon + 1);
            if (scheme.compare(QLatin1String("eth"), Qt::CaseInsensitive) == 0) {
                o.transport = Transport::Ethernet;
                parseEthernet(target, o);
            } else if (scheme.compare(QLatin1String("com"), Qt::CaseInsensitive) == 0) {
                o.transport = Transport::Serial;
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
            if (!ok || ms <= 0)
                bad(QStringLiteral("Timeout=\"%1\" is not a positive number of milliseconds").arg(value));
            o.timeoutMs = ms;
        } else {
            o.others.append({key, value});
        }
    }
    return o;
}

} // namespace cao
