// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalEntry.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QIODevice;

namespace velmora::journal
{

// Which entries to show: all conditions must hold. Entries come newest first.
struct Filter {
    std::optional<Category> category;
    QString kind;       // one kind's key, or empty for any
    QString search;     // a piece of the text or the target, or empty
    qint64 sinceMs = 0; // 0: from the first entry
};

// Where a page ends: the next page holds entries strictly older than this one.
struct Cursor {
    qint64 timeMs = 0;
    qint64 id = 0;
};

// Up to limit entries matching the filter, newest first, older than after when given.
std::vector<Entry> fetchEntries(const QSqlDatabase &db, const Filter &filter, std::optional<Cursor> after, int limit,
                                QString *error = nullptr);
// Entries matching the filter newer than since, newest first (what arrived after a page was read).
std::vector<Entry> fetchNewer(const QSqlDatabase &db, const Filter &filter, Cursor since, QString *error = nullptr);
// Every entry matching the filter, newest first, one at a time; false with error on a failed read.
bool forEachEntry(const QSqlDatabase &db, const Filter &filter, const std::function<void(const Entry &)> &visit,
                  QString *error = nullptr);
// The acknowledgement and clearing times of these alarms as they are now.
void refreshAlarms(const QSqlDatabase &db, std::vector<Entry *> &alarms);

// An entry's time in local time with its offset: "2026-12-13T03:12:00.250+09:00".
QString isoTime(qint64 timeMs);

// The same for many times in a row (an export): the offset is looked up once per quarter hour,
// the text written without a date object.
class IsoTimeFormatter final
{
public:
    void appendTo(QByteArray &out, qint64 timeMs);

private:
    qint64 m_bucket = std::numeric_limits<qint64>::min();
    int m_offsetSeconds = 0;
};

// An alarm's state: whether it is still active and whether the operator has acknowledged it.
enum class AlarmState { Active, Acknowledged, Cleared, ClearedAcknowledged };
AlarmState alarmState(const Entry &e);

} // namespace velmora::journal
