// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <cstdio>

namespace velmora::journal
{

// `velmora --journal`: prints the entries, newest first, to out, tab-separated or as CSV. since
// is ISO 8601 (a date alone means its local midnight, a time without offset is local); kind is
// a kind's key or a category (alarms, commands, connection, state, program). Returns 0, 2 for a
// bad option, 1 when the journal cannot be read, with one line on err saying why.
int printJournal(const QString &path, const QString &since, const QString &kind, bool csv, std::FILE *out,
                 std::FILE *err);

} // namespace velmora::journal
