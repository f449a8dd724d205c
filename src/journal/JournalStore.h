// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalEntry.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace velmora::journal
{

// One change to the file, as the journal queues it: a new entry, or an alarm's acknowledgement or
// clearing, which update the alarm's own row.
struct Change {
    enum class Type {
        Add,               // entry
        AcknowledgeTarget, // every active, unacknowledged alarm of entry.target, at entry.timeMs
        AcknowledgeRow,    // the alarm with id entry.id, at entry.timeMs
        ClearTarget,       // every alarm of entry.target not yet cleared, at entry.timeMs
    };
    Type type = Type::Add;
    Entry entry;
};

// What went wrong with the file, for the journal's notices.
enum class Failure { None, Busy, CannotWrite, Damaged, NewerSchema };

// The journal file: SQLite through Qt SQL, WAL mode, a schema version with its migrations, and the
// statements the journal needs. One object per thread that uses the file.
class JournalStore final
{
public:
    enum class Mode { ReadWrite, ReadOnly };
    static constexpr int kSchemaVersion = 2;

    JournalStore(QString path, Mode mode);
    ~JournalStore();
    Q_DISABLE_COPY_MOVE(JournalStore)

    // $XDG_STATE_HOME/velmora/journal.sqlite (~/.local/state when unset).
    static QString defaultPath();

    // Opens the file, creating it and migrating it to the current schema when writing. A damaged
    // file is moved aside (movedAside() names where) and a fresh one started.
    bool open();
    bool isOpen() const { return m_open; }
    void close();
    Failure failure() const { return m_failure; }
    QString errorText() const { return m_error; }
    QString movedAside() const { return m_movedAside; }
    int schemaVersion();

    // Every change in one transaction; false (nothing written) when the file refused it.
    bool apply(const std::vector<Change> &changes);
    // Entries older than cutoffMs, then the oldest beyond cap; the number removed, -1 on failure.
    qint64 removeOlderThan(qint64 cutoffMs);
    qint64 keepNewest(qint64 cap);
    // For tests and a migration: a page limit that makes SQLite report a full disk beyond it.
    void setMaxPages(qint64 pages);

    QSqlDatabase database() const;
    const QString &path() const { return m_path; }

private:
    bool openConnection();
    bool setUp();
    bool migrate();
    bool exec(const QString &sql);
    bool moveAside();
    void noteError(const class QSqlError &error);

    QString m_path;
    Mode m_mode;
    QString m_connection;
    bool m_open = false;
    Failure m_failure = Failure::None;
    QString m_error;
    QString m_movedAside;
};

} // namespace velmora::journal
