// SPDX-License-Identifier: Apache-2.0
#include "JournalCli.h"

#include "JournalCsv.h"
#include "JournalStore.h"

#include <QDateTime>
#include <QFile>

namespace velmora::journal
{

namespace
{

// Tries a full ISO date-time with milliseconds first. A bare date fails that parse and is then
// read as a day, which becomes that day's midnight. Text that fits neither form gives nullopt.
std::optional<qint64> parseSince(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            t = QDateTime(day, QTime(0, 0));
    }
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

// Writes the text as UTF-8 followed by a newline to a C stream; every diagnostic that printJournal
// sends to err goes through here.
void line(std::FILE *f, const QString &text)
{
    std::fprintf(f, "%s\n", text.toUtf8().constData());
}

} // namespace

int printJournal(const QString &path, const QString &since, const QString &kind, bool csv, std::FILE *out,
                 std::FILE *err)
{
    Filter filter;
    if (!since.isEmpty()) {
        const std::optional<qint64> ms = parseSince(since);
        if (!ms) {
            line(err, QStringLiteral("velmora: --since '%1' is not an ISO 8601 date or time.").arg(since));
            // A bad --since is rejected with 2 before the journal is opened, so a mistyped option
            // never touches the file.
            return 2;
        }
        // The time condition is only added when sinceMs is above 0, because 0 means "from the
        // first entry". A --since that parses to 0 or a negative count is therefore raised to 1 so
        // the filter keeps a lower bound.
        filter.sinceMs = qMax<qint64>(*ms, 1);
    }
    if (!kind.isEmpty()) {
        // A category key sets filter.category and a kind key sets filter.kind as the key text
        // itself. The category keys ("alarms", "commands", ...) differ from every kind key (for
        // example "alarm"), so the order of the two lookups decides nothing.
        if (const std::optional<Category> c = categoryFromKey(kind))
            filter.category = c;
        else if (kindFromKey(kind))
            filter.kind = kind;
        else {
            line(err, QStringLiteral("velmora: --kind '%1' is not a kind of entry.").arg(kind));
            return 2;
        }
    }
    // The store is opened read-only, so printing never writes to the journal.
    JournalStore store(path, JournalStore::Mode::ReadOnly);
    if (!store.open()) {
        line(err, QStringLiteral("velmora: cannot read the journal: %1").arg(store.errorText()));
        return 1;
    }
    // Wraps the caller's C stream in a QFile so both output modes can write to it through
    // QIODevice. Writes go through Qt's buffer, which is why output is flushed before returning.
    QFile output;
    if (!output.open(out, QIODevice::WriteOnly)) {
        line(err, QStringLiteral("velmora: cannot write to standard output."));
        return 1;
    }
    QString error;
    bool ok = false;
    if (csv) {
        // no byte-order mark on a stream a script reads
        ok = writeCsv(store.database(), filter, output, false, &error) >= 0;
    } else {
        // Lines collect here and are written once the buffer passes 64 KiB, instead of one write
        // per entry.
        QByteArray buffer;
        // One formatter serves every entry, so the zone offset is looked up only when an entry
        // falls in a new quarter hour.
        IsoTimeFormatter times;
        ok = forEachEntry(
            store.database(), filter,
            [&](const Entry &e) {
                // one line per entry: line breaks and tabs in a text become blanks
                QString text = e.text;
                text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
                text.remove(QLatin1Char('\r'));
                // Only alarms have a state word. A non-alarm line has four tab-separated fields
                // and an alarm line has five.
                const QString state = alarmStateKey(e);
                times.appendTo(buffer, e.timeMs);
                buffer += (QLatin1Char('\t') + e.target + QLatin1Char('\t') + e.kind + QLatin1Char('\t') + text +
                           (state.isEmpty() ? QString() : QLatin1Char('\t') + state) + QLatin1Char('\n'))
                              .toUtf8();
                if (buffer.size() > (1 << 16)) {
                    output.write(buffer);
                    buffer.clear();
                }
            },
            &error);
        // Writes whatever remains after the loop. This also happens after a failed read, so the
        // lines read before the failure still reach the output.
        output.write(buffer);
    }
    output.flush();
    if (!ok) {
        line(err, QStringLiteral("velmora: cannot read the journal: %1").arg(error));
        return 1;
    }
    return 0;
}

} // namespace velmora::journal
