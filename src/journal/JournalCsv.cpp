// SPDX-License-Identifier: Apache-2.0
#include "JournalCsv.h"

#include <QIODevice>

namespace velmora::journal
{

namespace
{

constexpr qsizetype kChunk = 1 << 16;

QString timeOrEmpty(qint64 timeMs)
{
    return timeMs > 0 ? isoTime(timeMs) : QString();
}

} // namespace

QString csvField(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            QString quoted = text;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return QLatin1Char('"') + quoted + QLatin1Char('"');
        }
    }
    return text;
}

QString alarmStateKey(const Entry &e)
{
    if (e.category != Category::Alarm)
        return QString();
    switch (alarmState(e)) {
    case AlarmState::Active:
        return QStringLiteral("active");
    case AlarmState::Acknowledged:
        return QStringLiteral("acknowledged");
    case AlarmState::Cleared:
        return QStringLiteral("cleared");
    case AlarmState::ClearedAcknowledged:
        return QStringLiteral("cleared-acknowledged");
    }
    return QString();
}

qint64 writeCsv(const QSqlDatabase &db, const Filter &filter, QIODevice &out, bool byteOrderMark, QString *error)
{
    QByteArray buffer;
    buffer.reserve(kChunk + 4096);
    if (byteOrderMark)
        buffer.append("\xEF\xBB\xBF");
    buffer.append("time,target,kind,text,state,acknowledged,cleared,user,host\r\n");
    bool writeFailed = false;
    const auto drain = [&](bool all) {
        if (writeFailed || (!all && buffer.size() < kChunk))
            return;
        if (out.write(buffer) != buffer.size())
            writeFailed = true;
        buffer.clear();
    };
    qint64 rows = 0;
    const QChar comma = QLatin1Char(',');
    const bool read = forEachEntry(
        db, filter,
        [&](const Entry &e) {
            const QString line = isoTime(e.timeMs) + comma + csvField(e.target) + comma + csvField(e.kind) + comma +
                                 csvField(e.text) + comma + alarmStateKey(e) + comma + timeOrEmpty(e.acknowledgedMs) +
                                 comma + timeOrEmpty(e.clearedMs) + comma + csvField(e.user) + comma +
                                 csvField(e.host) + QStringLiteral("\r\n");
            buffer.append(line.toUtf8());
            ++rows;
            drain(false);
        },
        error);
    drain(true);
    if (!read)
        return -1;
    if (writeFailed) {
        if (error)
            *error = out.errorString();
        return -1;
    }
    return rows;
}

} // namespace velmora::journal
