// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalQuery.h"

class QIODevice;

namespace velmora::journal
{

// The alarm state's word in the CSV and the script output ("active", ...), empty for other entries.
QString alarmStateKey(const Entry &e);

// The header and every entry (fields quoted as RFC 4180 does when they hold a comma, a quote or
// a line break) matching the filter, newest first, as CSV (UTF-8, lines ending in
// CR LF, times in ISO 8601 with their offset); with byteOrderMark the file starts with one, so
// spreadsheet programs read it as UTF-8. The number of entries written, or -1 with error set.
qint64 writeCsv(const QSqlDatabase &db, const Filter &filter, QIODevice &out, bool byteOrderMark, QString *error);

} // namespace velmora::journal
