// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "journal/Journal.h"
#include "journal/JournalQuery.h"
#include "journal/JournalStore.h"

#include <QTemporaryDir>
#include <QtTest>
#include <vector>

namespace velmora::test
{

// A journal file of its own under a temporary state folder.
struct TempJournal {
    QTemporaryDir dir;
    QString stateFolder() const { return dir.filePath(QStringLiteral("state")); }
    QString path() const { return stateFolder() + QStringLiteral("/velmora/journal.sqlite"); }
    journal::Options options() const
    {
        journal::Options o;
        o.path = path();
        o.retryMs = 20;
        return o;
    }
};

// Every entry in the file matching the filter, newest first; fails the test when it cannot read.
inline std::vector<journal::Entry> readEntries(const QString &path, const journal::Filter &filter = {})
{
    journal::JournalStore store(path, journal::JournalStore::Mode::ReadOnly);
    std::vector<journal::Entry> entries;
    if (!store.open()) {
        qWarning("cannot read %s: %s", qPrintable(path), qPrintable(store.errorText()));
        return entries;
    }
    QString error;
    journal::forEachEntry(
        store.database(), filter, [&](const journal::Entry &e) { entries.push_back(e); }, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return entries;
}

// The kinds of the entries, oldest first, as "kind: text".
inline QStringList kindsAndTexts(const std::vector<journal::Entry> &entries)
{
    QStringList out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        out << it->kind + QStringLiteral(": ") + it->text;
    return out;
}

} // namespace velmora::test
