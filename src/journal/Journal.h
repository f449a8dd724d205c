// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalStore.h"
#include "status/StatusReading.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <memory>
#include <vector>

namespace velmora::journal
{

class JournalWriter;

// Where and how long the journal keeps its entries.
struct Options {
    QString path = JournalStore::defaultPath();
    int days = 90;            // entries older than this are removed
    qint64 cap = 1'000'000;   // at most this many entries, the oldest removed first
    int memoryLimit = 10'000; // entries kept in memory while the file cannot be written
    int retryMs = 5'000;      // how soon a refused write is tried again
    qint64 maxPages = 0;      // tests: a page limit that makes the file "full"
    int startDelayMs = 0;     // the file is opened this long after the start; entries wait in memory
    // the default path, days from JournalDays= in [Settings], the file opened after the first paint
    static Options fromSettings();
};

// The file of the process's journal, or the default path without one.
QString journalPath();

// The days JournalDays= asks for; 90 when it is missing or not a whole number of at least 1.
int journalDaysSetting();

// What the poll saw of the controller: the journal writes what changed since the last poll.
struct Observation {
    bool emergencyStop = false;
    qint32 mode = 0;
    bool motorPower = false;
    qint32 errorCode = 0;
    QString errorDescription;
    qint32 tool = -1;
    qint32 work = -1;
    qint32 slaveStatus = -1; // -1 while the slave program's task is not registered
    bool operator==(const Observation &) const = default;
};

// What a complete status reading holds for the journal.
Observation observationOf(const status::Reading &reading);

// The entries that tell what changed from before (none: a first observation) to seen: the
// journal's state and alarm kinds, each stamped now. An alarm that ends is a ClearTarget change.
std::vector<Change> changesOf(const QString &target, const Observation *before, const Observation &seen);

// The process's journal. Changes are queued in memory on the caller's thread and written on a
// thread of their own, all that has gathered in one transaction, so a slow or busy disk never
// holds the window. A file that cannot be written leaves its entries in memory (bounded) and one
// notice; they are written when the file takes them again.
class Journal final : public QObject
{
    Q_OBJECT
public:
    explicit Journal(Options options = Options());
    ~Journal() override;
    Q_DISABLE_COPY_MOVE(Journal)

    // The journal the recording functions write to, or none (then they do nothing).
    static Journal *current();

    void add(Change change);
    // Returns when everything added so far has been written or kept in memory for later.
    void flush();
    // Removes old entries and enforces the cap now (also done at the start and once a day).
    void retainNow();
    // Entries waiting in memory for the file.
    qint64 unwritten() const;
    // Entries dropped because the memory queue was full.
    qint64 dropped() const;
    const Options &options() const { return m_options; }
    // The notice on display, until writing works again.
    QString currentNotice() const { return m_notice; }

    // What the poll saw; writes the changes since the previous observation of the same target.
    void observe(const QString &target, const Observation &seen);
    // Forgets the last observation, so the next poll of the target writes its whole state.
    void forget(const QString &target);

signals:
    // A notice for the information line: the file cannot be written, or was damaged and replaced.
    void notice(const QString &text);
    // The file has taken a batch of entries.
    void written();

private:
    friend class JournalWriter;
    void writerFailed(int failure, const QString &detail, const QString &movedAside);
    void writerRecovered();

    struct Queue {
        QMutex mutex;
        std::vector<Change> pending;
        bool posted = false;
    };

    Options m_options;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    QThread m_thread;
    JournalWriter *m_writer = nullptr;
    QHash<QString, Observation> m_seen;
    QString m_notice;
};

} // namespace velmora::journal
