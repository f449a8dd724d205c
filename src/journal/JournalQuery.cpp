// SPDX-License-Identifier: Apache-2.0
#include "JournalQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <cstdio>

namespace velmora::journal
{

namespace
{

// The column order here matches readEntry's indices 0 to 9.
const QString kColumns = QStringLiteral(
    "SELECT id, time_ms, target, kind, category, text, user, host, acknowledged_ms, cleared_ms FROM entries");
// Ordering by id after time makes the order total, which keyset paging on (time_ms, id) depends
// on.
const QString kNewestFirst = QStringLiteral(" ORDER BY time_ms DESC, id DESC");

// The trigram index finds pieces of at least this many characters.
constexpr qsizetype kTrigram = 3;

// The search as a LIKE pattern, its own % and _ taken literally.
QString likePattern(const QString &search)
{
    // The backslash is escaped first so the escapes added for % and _ are not doubled: 50%_x
    // becomes %50\%\_x%.
    QString escaped = search;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The WHERE conditions of a filter; every value from outside is a bound parameter.
QStringList conditions(const Filter &filter, QVariantList &binds)
{
    QStringList where;
    // Each condition appends its placeholders and their values in the same order, because run
    // binds them by position.
    if (filter.category) {
        where << QStringLiteral("category = ?");
        binds << int(*filter.category);
    }
    if (!filter.kind.isEmpty()) {
        where << QStringLiteral("kind = ?");
        binds << filter.kind;
    }
    // Searches of three or more UTF-16 units use the trigram full-text table, whose rowid is
    // matched against the entry's id. Quoting the search as one phrase keeps full-text operators
    // in it literal: ab"c is bound as "ab""c".
    if (filter.search.size() >= kTrigram) {
        // the whole search as one phrase of the trigram index, its quotes doubled
        QString phrase = filter.search;
        phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        where << QStringLiteral("id IN (SELECT rowid FROM entries_text WHERE entries_text MATCH ?)");
        binds << QLatin1Char('"') + phrase + QLatin1Char('"');
    } else if (!filter.search.isEmpty()) {
        // too short for the index: one or two characters are looked for row by row
        where << QStringLiteral("(text LIKE ? ESCAPE '\\' OR target LIKE ? ESCAPE '\\')");
        // The same pattern is bound twice, once for text and once for target, matching the two
        // placeholders.
        binds << likePattern(filter.search) << likePattern(filter.search);
    }
    // A sinceMs of 0 adds no time bound, as Filter documents.
    if (filter.sinceMs > 0) {
        where << QStringLiteral("time_ms >= ?");
        binds << filter.sinceMs;
    }
    return where;
}

QString whereClause(const QStringList &where)
{
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

Entry readEntry(const QSqlQuery &q)
{
    Entry e;
    e.id = q.value(0).toLongLong();
    e.timeMs = q.value(1).toLongLong();
    e.target = q.value(2).toString();
    e.kind = q.value(3).toString();
    // The category is stored as its number and cast back without a range check.
    e.category = Category(q.value(4).toInt());
    e.text = q.value(5).toString();
    e.user = q.value(6).toString();
    e.host = q.value(7).toString();
    e.acknowledgedMs = q.value(8).toLongLong();
    e.clearedMs = q.value(9).toLongLong();
    return e;
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds, QString *error)
{
    // Forward-only stops the query from caching rows it has already returned. Any prepare or exec
    // failure leaves its trimmed message in error.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        ok = q.exec();
    }
    if (!ok && error)
        *error = q.lastError().text().trimmed();
    return ok;
}

} // namespace

std::vector<Entry> fetchEntries(const QSqlDatabase &db, const Filter &filter, std::optional<Cursor> after, int limit,
                                QString *error)
{
    QVariantList binds;
    QStringList where = conditions(filter, binds);
    // The row-value comparison keeps only entries after the cursor in newest-first order. This
    // includes an entry with the same time and a smaller id.
    if (after) {
        where << QStringLiteral("(time_ms, id) < (?, ?)");
        binds << after->timeMs << after->id;
    }
    QSqlQuery q(db);
    std::vector<Entry> page;
    // The limit is formatted into the text as an integer; every other value is bound. On a failed
    // query the empty vector is returned and error is set.
    if (!run(q, kColumns + whereClause(where) + kNewestFirst + QStringLiteral(" LIMIT %1").arg(limit), binds, error))
        return page;
    page.reserve(size_t(limit));
    while (q.next())
        page.push_back(readEntry(q));
    return page;
}

std::vector<Entry> fetchNewer(const QSqlDatabase &db, const Filter &filter, Cursor since, QString *error)
{
    QVariantList binds;
    QStringList where = conditions(filter, binds);
    where << QStringLiteral("(time_ms, id) > (?, ?)");
    binds << since.timeMs << since.id;
    QSqlQuery q(db);
    std::vector<Entry> newer;
    // There is no limit here, so everything written since the cursor arrives in one vector.
    if (!run(q, kColumns + whereClause(where) + kNewestFirst, binds, error))
        return newer;
    while (q.next())
        newer.push_back(readEntry(q));
    return newer;
}

bool forEachEntry(const QSqlDatabase &db, const Filter &filter, const std::function<void(const Entry &)> &visit,
                  QString *error)
{
    QVariantList binds;
    QSqlQuery q(db);
    // Rows are handed to visit one at a time as they are read, so an export never holds the whole
    // journal in memory.
    if (!run(q, kColumns + whereClause(conditions(filter, binds)) + kNewestFirst, binds, error))
        return false;
    while (q.next())
        visit(readEntry(q));
    // next() returns false both at the end and on an error; lastError tells the two apart.
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text().trimmed();
        return false;
    }
    return true;
}

void refreshAlarms(const QSqlDatabase &db, std::vector<Entry *> &alarms)
{
    QSqlQuery q(db);
    // One prepared statement is reused for every id, and finish() resets it between ids. An id
    // whose query fails or finds no row keeps its old times.
    q.prepare(QStringLiteral("SELECT acknowledged_ms, cleared_ms FROM entries WHERE id = ?"));
    for (Entry *e : alarms) {
        q.bindValue(0, e->id);
        if (q.exec() && q.next()) {
            e->acknowledgedMs = q.value(0).toLongLong();
            e->clearedMs = q.value(1).toLongLong();
        }
        q.finish();
    }
}

QString isoTime(qint64 timeMs)
{
    QByteArray text;
    // A fresh formatter is made for each call, so the offset is looked up each time.
    IsoTimeFormatter().appendTo(text, timeMs);
    return QString::fromLatin1(text);
}

void IsoTimeFormatter::appendTo(QByteArray &out, qint64 timeMs)
{
    // Every zone's offset is a multiple of 15 minutes and changes on such a boundary, so one
    // lookup serves a quarter hour of UTC.
    constexpr qint64 kQuarterHourMs = 15 * 60 * 1000;
    // Rounds toward minus infinity so times before 1970 fall into the right bucket: -1 ms gives
    // bucket -1, not 0.
    const qint64 bucket = timeMs >= 0 ? timeMs / kQuarterHourMs : (timeMs - kQuarterHourMs + 1) / kQuarterHourMs;
    if (bucket != m_bucket) {
        m_bucket = bucket;
        // m_bucket starts at the smallest qint64, so the first call always looks up the offset.
        m_offsetSeconds = QDateTime::fromMSecsSinceEpoch(timeMs).offsetFromUtc();
    }
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    const qint64 local = timeMs + qint64(m_offsetSeconds) * 1000;
    qint64 days = local / kDayMs;
    qint64 ms = local % kDayMs;
    // Corrects the negative remainder of a local time before 1970: -1 ms becomes day -1 at 86 399
    // 999 ms, which is 23:59:59.999.
    if (ms < 0) {
        ms += kDayMs;
        --days;
    }
    // days since 1970-01-01 to the civil date (proleptic Gregorian)
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The sign is written separately from the absolute hours and minutes, so an offset of -19800
    // seconds prints as -05:30.
    const int offsetMinutes = qAbs(m_offsetSeconds) / 60;
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                                static_cast<long long>(year), month, day, int(ms / 3'600'000), int(ms / 60'000 % 60),
                                int(ms / 1000 % 60), int(ms % 1000), m_offsetSeconds < 0 ? '-' : '+',
                                offsetMinutes / 60, offsetMinutes % 60);
    out.append(text, n);
}

AlarmState alarmState(const Entry &e)
{
    // A clearing time decides first, then the acknowledgement; a time of 0 means it has not
    // happened yet.
    if (e.clearedMs > 0)
        return e.acknowledgedMs > 0 ? AlarmState::ClearedAcknowledged : AlarmState::Cleared;
    return e.acknowledgedMs > 0 ? AlarmState::Acknowledged : AlarmState::Active;
}

} // namespace velmora::journal
