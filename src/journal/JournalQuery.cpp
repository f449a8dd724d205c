// SPDX-License-Identifier: Apache-2.0
#include "JournalQuery.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

namespace velmora::journal
{

namespace
{

const QString kColumns = QStringLiteral(
    "SELECT id, time_ms, target, kind, category, text, user, host, acknowledged_ms, cleared_ms FROM entries");
const QString kNewestFirst = QStringLiteral(" ORDER BY time_ms DESC, id DESC");

// The search as a LIKE pattern, its own % and _ taken literally.
QString likePattern(const QString &search)
{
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
    if (filter.category) {
        where << QStringLiteral("category = ?");
        binds << int(*filter.category);
    }
    if (!filter.kind.isEmpty()) {
        where << QStringLiteral("kind = ?");
        binds << filter.kind;
    }
    if (!filter.search.isEmpty()) {
        where << QStringLiteral("(text LIKE ? ESCAPE '\\' OR target LIKE ? ESCAPE '\\')");
        binds << likePattern(filter.search) << likePattern(filter.search);
    }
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
    if (after) {
        where << QStringLiteral("(time_ms, id) < (?, ?)");
        binds << after->timeMs << after->id;
    }
    QSqlQuery q(db);
    std::vector<Entry> page;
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
    if (!run(q, kColumns + whereClause(conditions(filter, binds)) + kNewestFirst, binds, error))
        return false;
    while (q.next())
        visit(readEntry(q));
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
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timeMs);
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

AlarmState alarmState(const Entry &e)
{
    if (e.clearedMs > 0)
        return e.acknowledgedMs > 0 ? AlarmState::ClearedAcknowledged : AlarmState::Cleared;
    return e.acknowledgedMs > 0 ? AlarmState::Acknowledged : AlarmState::Active;
}

} // namespace velmora::journal
