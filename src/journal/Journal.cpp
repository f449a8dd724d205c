// SPDX-License-Identifier: Apache-2.0
#include "Journal.h"

#include "JournalTexts.h"
#include "app/Settings.h"
#include "ui/modLocale.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <deque>

namespace velmora::journal
{

namespace
{

// The first Journal constructed becomes current; the pointer is cleared when that journal is
// destroyed.
Journal *g_current = nullptr;
// One day is 86,400,000 ms, used for the daily timer and for the retention cut-off.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// How many entries may be added between two checks of the cap.
constexpr qint64 kCapCheckEvery = 10'000;

} // namespace

Options Options::fromSettings()
{
    Options o;
    // All other fields keep their defaults.
    o.days = journalDaysSetting();
    // the window's first paint comes before the database driver is loaded and the file checked
    o.startDelayMs = 500;
    return o;
}

QString journalPath()
{
    // Without a current journal, the default path is answered.
    return g_current ? g_current->options().path : JournalStore::defaultPath();
}

int journalDaysSetting()
{
    bool ok = false;
    // A missing setting reads "90". For example, " 30 " trims to 30, while "0" or "abc" gives 90.
    const int days = GetSetting(QStringLiteral("JournalDays"), QStringLiteral("90")).trimmed().toInt(&ok);
    return ok && days >= 1 ? days : 90;
}

// The journal's side on its own thread: owns the file, writes what the window's thread queued,
// keeps what the file refused, and removes old entries.
class JournalWriter final : public QObject
{
public:
    // The writer is constructed on the window's thread. Its other methods run on the journal
    // thread after moveToThread, reached through invokeMethod.
    JournalWriter(Journal &journal, const Options &options, std::shared_ptr<Journal::Queue> queue)
        : m_journal(&journal), m_options(options), m_queue(std::move(queue))
    {
    }

    void start()
    {
        // The store and both timers are created inside start, which runs on the journal thread.
        // The timers are parented to the writer, so their timeouts arrive on that thread.
        m_store = std::make_unique<JournalStore>(m_options.path, JournalStore::Mode::ReadWrite);
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        m_retry->setInterval(m_options.retryMs);
        connect(m_retry, &QTimer::timeout, this, [this] { writePending(); });
        m_daily = new QTimer(this);
        // int(kDayMs) is 86,400,000, which fits in an int.
        m_daily->setInterval(int(kDayMs));
        connect(m_daily, &QTimer::timeout, this, [this] { retain(); });
        m_daily->start();
        // With no delay the file opens at once. Otherwise m_starting holds writes in memory until
        // the single shot opens the store and writes what has gathered.
        if (m_options.startDelayMs <= 0) {
            openStore();
            return;
        }
        m_starting = true;
        QTimer::singleShot(m_options.startDelayMs, this, [this] {
            m_starting = false;
            if (openStore())
                writePending();
        });
    }

    void writePending()
    {
        {
            // The queue is emptied and posted cleared under the mutex, so the next add posts a new
            // call; changes added after this go into the next batch.
            QMutexLocker lock(&m_queue->mutex);
            for (Change &c : m_queue->pending)
                m_unwritten.push_back(std::move(c));
            m_queue->pending.clear();
            m_queue->posted = false;
        }
        trim();
        m_unwrittenCount = qint64(m_unwritten.size());
        // While starting, taken changes stay in m_unwritten, bounded by trim.
        if (m_starting)
            return;
        if (m_unwritten.empty())
            return;
        // A store that is not open gets one open attempt per batch; if that fails too, the failure
        // path and the retry timer take over.
        if (!m_store->isOpen() && !openStore()) {
            failing();
            return;
        }
        // The batch is a copy, so m_unwritten stays whole if apply fails and the same entries go
        // out on the retry.
        const std::vector<Change> batch(m_unwritten.begin(), m_unwritten.end());
        bool ok = m_store->apply(batch);
        // A damaged file gets one reopen and one more apply of the same batch; the reopen may move
        // the file aside.
        if (!ok && m_store->failure() == Failure::Damaged && openStore())
            ok = m_store->apply(batch);
        if (!ok) {
            failing();
            return;
        }
        m_unwritten.clear();
        m_unwrittenCount = 0;
        // The cap is checked after every 10,000 written entries rather than after each batch. For
        // example, with batches of 3,000 it runs after the fourth (12,000), then the count
        // restarts at 0.
        m_sinceCapCheck += qint64(batch.size());
        if (m_sinceCapCheck >= kCapCheckEvery) {
            m_sinceCapCheck = 0;
            m_store->keepNewest(m_options.cap);
        }
        // The journal hears of recovery only after a failure was reported; its notice is then
        // cleared.
        if (m_failing) {
            m_failing = false;
            QMetaObject::invokeMethod(
                m_journal, [j = m_journal] { j->writerRecovered(); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            m_journal, [j = m_journal] { emit j->written(); }, Qt::QueuedConnection);
    }

    void retain()
    {
        if (!m_store->isOpen())
            return;
        // The cut-off is now minus days times kDayMs; for 90 days that is 7,776,000,000 ms
        // earlier.
        m_store->removeOlderThan(QDateTime::currentMSecsSinceEpoch() - qint64(m_options.days) * kDayMs);
        m_store->keepNewest(m_options.cap);
    }

    void finish()
    {
        // Clearing m_starting lets finish write even before the delayed open has fired, because
        // writePending opens the store itself.
        m_starting = false;
        writePending();
        m_store.reset();
    }

    qint64 unwritten() const { return m_unwrittenCount; }
    qint64 dropped() const { return m_dropped; }

private:
    bool openStore()
    {
        const bool ok = m_store->open();
        // A file that was moved aside is reported even when the open then fails.
        if (!m_store->movedAside().isEmpty()) {
            const QString aside = m_store->movedAside();
            QMetaObject::invokeMethod(
                m_journal, [j = m_journal, aside] { j->writerFailed(int(Failure::Damaged), QString(), aside); },
                Qt::QueuedConnection);
        }
        if (!ok)
            return false;
        // A maxPages of 0 leaves the store's page limit as it is.
        if (m_options.maxPages > 0)
            m_store->setMaxPages(m_options.maxPages);
        // Retention runs on each successful open as well as daily.
        retain();
        return true;
    }

    void failing()
    {
        trim();
        m_unwrittenCount = qint64(m_unwritten.size());
        // another panel holding the file longer than the busy timeout is waited out quietly
        if (!m_failing && m_store->failure() != Failure::Busy) {
            m_failing = true;
            const QString detail = m_store->errorText();
            const int failure = int(m_store->failure());
            QMetaObject::invokeMethod(
                m_journal, [j = m_journal, failure, detail] { j->writerFailed(failure, detail, QString()); },
                Qt::QueuedConnection);
        }
        // The retry is a single shot that is started only when none is pending, so repeated
        // failures don't push it back.
        if (!m_retry->isActive())
            m_retry->start();
    }

    // The oldest entries give way when the memory queue is full.
    void trim()
    {
        // For example, with memoryLimit 10,000 and 10,003 entries, the three oldest go and dropped
        // grows by 3.
        while (qint64(m_unwritten.size()) > m_options.memoryLimit) {
            m_unwritten.pop_front();
            ++m_dropped;
        }
    }

    QPointer<Journal> m_journal;
    const Options m_options;
    std::shared_ptr<Journal::Queue> m_queue;
    std::unique_ptr<JournalStore> m_store;
    std::deque<Change> m_unwritten;
    // These are atomic because unwritten() and dropped() read them from the window's thread.
    std::atomic<qint64> m_unwrittenCount{0};
    std::atomic<qint64> m_dropped{0};
    qint64 m_sinceCapCheck = 0;
    bool m_failing = false;
    bool m_starting = false; // the file is opened a moment after the program's start
    QTimer *m_retry = nullptr;
    QTimer *m_daily = nullptr;
};

Journal::Journal(Options options) : m_options(std::move(options))
{
    // The writer holds m_queue through its own shared_ptr; add() and writePending meet only under
    // its mutex.
    m_writer = new JournalWriter(*this, m_options, m_queue);
    m_writer->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("journal"));
    m_thread.start(QThread::LowPriority);
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->start(); }, Qt::QueuedConnection);
    if (!g_current)
        g_current = this;
}

Journal::~Journal()
{
    if (g_current == this)
        g_current = nullptr;
    // The call is blocking, so the destructor waits until the writer has written what it can,
    // closed the store and been deleted on its thread. Only then is the thread stopped.
    QMetaObject::invokeMethod(
        m_writer,
        [w = m_writer] {
            w->finish();
            delete w;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

Journal *Journal::current()
{
    return g_current;
}

void Journal::add(Change change)
{
    QMutexLocker lock(&m_queue->mutex);
    m_queue->pending.push_back(std::move(change));
    // Only one writePending is posted per gathering; adds made before the writer takes the queue
    // just append.
    if (m_queue->posted)
        return;
    m_queue->posted = true;
    lock.unlock();
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->writePending(); }, Qt::QueuedConnection);
}

void Journal::flush()
{
    // Queued calls run in order, so everything posted before this call is handled by the time it
    // returns.
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->writePending(); }, Qt::BlockingQueuedConnection);
}

void Journal::retainNow()
{
    QMetaObject::invokeMethod(
        m_writer, [w = m_writer] { w->retain(); }, Qt::BlockingQueuedConnection);
}

qint64 Journal::unwritten() const
{
    QMutexLocker lock(&m_queue->mutex);
    // The count is the changes not yet taken from the queue plus the writer's atomic count of
    // entries kept in memory.
    return qint64(m_queue->pending.size()) + m_writer->unwritten();
}

qint64 Journal::dropped() const
{
    return m_writer->dropped();
}

void Journal::writerFailed(int failure, const QString &detail, const QString &movedAside)
{
    // A damaged file that was moved aside gives a one-off notice. It does not set m_notice, so
    // currentNotice is left as it was.
    if (Failure(failure) == Failure::Damaged && !movedAside.isEmpty()) {
        emit notice(LFormat(kTextMovedAside, movedAside));
        return;
    }
    m_notice = LFormat(kTextCannotWrite, detail);
    emit notice(m_notice);
}

void Journal::writerRecovered()
{
    m_notice.clear();
}

void Journal::forget(const QString &target)
{
    m_seen.remove(target);
}

Observation observationOf(const status::Reading &reading)
{
    Observation seen;
    seen.emergencyStop = reading.emergencyStop;
    seen.mode = reading.mode;
    seen.motorPower = reading.motorPower;
    seen.errorCode = reading.errorCode;
    seen.errorDescription = reading.errorDescription;
    seen.tool = reading.tool;
    seen.work = reading.work;
    // The status is -1 while the task is unregistered; changesOf then writes no slave-program
    // entry.
    seen.slaveStatus = reading.slaveTaskRegistered ? reading.slaveStatus : -1;
    return seen;
}

std::vector<Change> changesOf(const QString &target, const Observation *before, const Observation &seen)
{
    std::vector<Change> changes;
    // Equal observations give no entries at all.
    if (before && *before == seen)
        return changes;
    // With no earlier observation, every member counts as changed, so a first poll writes the
    // whole state.
    const auto changed = [before, &seen](auto member) { return !before || before->*member != seen.*member; };
    const auto entry = [&changes, &target](Kind kind, const QString &text) {
        changes.push_back({Change::Type::Add, makeEntry(kind, target, text)});
    };
    if (changed(&Observation::mode))
        entry(Kind::Mode, LFormat(kTextMode, modeText(seen.mode)));
    if (changed(&Observation::motorPower))
        entry(Kind::MotorPower, LStr(seen.motorPower ? kTextMotorPowerOn : kTextMotorPowerOff));
    if (changed(&Observation::emergencyStop))
        entry(Kind::EmergencyStop, LStr(seen.emergencyStop ? kTextEmergencyStopOn : kTextEmergencyStopOff));
    if (changed(&Observation::errorCode)) {
        // An error replaced by another without passing through 0 ends the first alarm; after a
        // (re)connect, alarms left open earlier are ended by what the controller says now.
        if (!before || before->errorCode != 0)
            changes.push_back({Change::Type::ClearTarget, makeEntry(Kind::Alarm, target, QString())});
        if (seen.errorCode != 0)
            entry(Kind::Alarm, alarmText(seen.errorCode, seen.errorDescription));
    }
    // A status that falls back to -1 writes nothing.
    if (changed(&Observation::slaveStatus) && seen.slaveStatus >= 0)
        entry(Kind::SlaveProgram, slaveProgramText(seen.slaveStatus));
    if (changed(&Observation::tool))
        entry(Kind::Tool, LFormat(kTextTool, seen.tool));
    if (changed(&Observation::work))
        entry(Kind::Work, LFormat(kTextWork, seen.work));
    return changes;
}

void Journal::observe(const QString &target, const Observation &seen)
{
    const auto found = m_seen.constFind(target);
    const Observation *before = found == m_seen.cend() ? nullptr : &*found;
    for (Change &change : changesOf(target, before, seen))
        add(std::move(change));
    // The observation is stored after its changes are queued, so the next observe of this target
    // compares against it.
    m_seen.insert(target, seen);
}

} // namespace velmora::journal
