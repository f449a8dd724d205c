// SPDX-License-Identifier: Apache-2.0
#include "JournalCsv.h"

#include <QIODevice>

namespace velmora::journal
{

namespace
{

// Once the buffer reaches 64 KiB it is written to the device.
constexpr qsizetype kChunk = 1 << 16;

// One field as RFC 4180 writes it, in UTF-8.
void appendField(QByteArray &out, const QString &text)
{
    // Scanning the UTF-8 bytes is enough, because the bytes of a multi-byte sequence never equal
    // the ASCII comma, quote, CR or LF.
    const QByteArray bytes = text.toUtf8();
    bool quote = false;
    for (const char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += bytes;
        return;
    }
    // Each quote inside the field is doubled and the whole field is wrapped in quotes: a"b is
    // written as "a""b".
    out += '"';
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

// Non-alarm entries give an empty string. The four words are plain ASCII with no comma or quote,
// which lets writeCsv append them through toLatin1 without appendField.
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
    // Reached only for a value that is none of the four enumerators.
    return QString();
}

qint64 writeCsv(const QSqlDatabase &db, const Filter &filter, QIODevice &out, bool byteOrderMark, QString *error)
{
    QByteArray buffer;
    // The extra 4096 bytes leave room for the row that carries the buffer past kChunk before drain
    // writes it.
    buffer.reserve(kChunk + 4096);
    if (byteOrderMark)
        buffer.append("\xEF\xBB\xBF");
    // The nine header names match the nine fields each row writes, in the same order.
    buffer.append("time,target,kind,text,state,acknowledged,cleared,user,host\r\n");
    bool writeFailed = false;
    // drain writes the buffer once it holds at least kChunk bytes, or whatever it holds when all
    // is true. After one short write, later calls write nothing, and the failure is reported once
    // reading has finished.
    const auto drain = [&](bool all) {
        if (writeFailed || (!all && buffer.size() < kChunk))
            return;
        // A write of fewer bytes than the buffer holds and a failed write (-1) both count as
        // failures.
        if (out.write(buffer) != buffer.size())
            writeFailed = true;
        buffer.clear();
    };
    IsoTimeFormatter times;
    qint64 rows = 0;
    const bool read = forEachEntry(
        db, filter,
        [&](const Entry &e) {
            times.appendTo(buffer, e.timeMs);
            buffer += ',';
            appendField(buffer, e.target);
            buffer += ',';
            appendField(buffer, e.kind);
            buffer += ',';
            appendField(buffer, e.text);
            buffer += ',';
            buffer += alarmStateKey(e).toLatin1();
            buffer += ',';
            // An alarm that is not yet acknowledged (0) leaves this field empty. The cleared field
            // below works the same way.
            if (e.acknowledgedMs > 0)
                times.appendTo(buffer, e.acknowledgedMs);
            buffer += ',';
            if (e.clearedMs > 0)
                times.appendTo(buffer, e.clearedMs);
            buffer += ',';
            appendField(buffer, e.user);
            buffer += ',';
            appendField(buffer, e.host);
            buffer += "\r\n";
            ++rows;
            drain(false);
        },
        error);
    // The final drain runs even after a failed read, so the rows that were read are still written.
    drain(true);
    // The read failure is checked first, so forEachEntry's error text takes precedence over the
    // device's.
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
