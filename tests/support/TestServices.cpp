// SPDX-License-Identifier: Apache-2.0
#include "TestServices.h"

#include "app/Settings.h"
#include "app/modMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace velmora::test {

// Answers with the next scripted result. When the script is empty it counts an unscripted box and
// answers No for yes/no boxes and Ok for the others. Every box is recorded before the hook sees
// it.
MessageBox::Result ScriptedMessageBox::show(QWidget *, const QString &text, const QString &title, Icon icon,
                                            Buttons buttons)
{
    Result r;
    if (!m_script.isEmpty()) {
        r = m_script.takeFirst();
    } else {
        ++m_unscripted;
        r = (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Result::No : Result::Ok;
    }
    const ShownBox box{text, title, icon, buttons, r};
    m_shown.append(box);
    if (m_hook)
        m_hook(box);
    return r;
}

// Texts are returned in the order the boxes were shown.
QStringList ScriptedMessageBox::texts() const
{
    QStringList t;
    for (const ShownBox &b : m_shown)
        t << b.text;
    return t;
}

// Clears the script, the shown boxes and the unscripted count; the hook is kept.
void ScriptedMessageBox::clear()
{
    m_script.clear();
    m_shown.clear();
    m_unscripted = 0;
}

// Records the requested time without waiting.
void FakeSleeper::sleep(int ms)
{
    m_sleeps.append(ms);
}

// Records the time and runs pending events once, without waiting.
void FakeSleeper::pause(int ms)
{
    m_sleeps.append(ms);
    QCoreApplication::processEvents();
}

// Counts the pump, runs pending events, then calls the hook if one is set.
void FakeSleeper::processEvents()
{
    ++m_pumps;
    QCoreApplication::processEvents();
    if (m_hook)
        m_hook();
}

qint64 FakeSleeper::totalSleptMs() const
{
    qint64 sum = 0;
    for (int ms : m_sleeps)
        sum += ms;
    return sum;
}

// The hook is kept; only the recorded sleeps and the pump count are reset.
void FakeSleeper::clear()
{
    m_sleeps.clear();
    m_pumps = 0;
}

// The clock starts at a fixed date and time, so timestamps in tests come out the same on every
// run.
ManualClock::ManualClock() : m_start(QDate(2026, 1, 5), QTime(10, 21, 3))
{
}

// The due time is measured from the simulated elapsed time, and a negative delay counts as 0; ids
// only go up, so they are never reused.
Clock::TimerId ManualClock::callAfter(qint64 ms, QObject *context, std::function<void()> action)
{
    const TimerId id = m_next++;
    m_timers.insert(id, Timer{m_elapsed + qMax<qint64>(0, ms), context, std::move(action)});
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_timers.remove(id);
}

// Returns -1 when no timer is set. For example, at elapsed 100 with timers due at 150 and 130, it
// returns 30.
qint64 ManualClock::nextDueIn() const
{
    qint64 next = -1;
    for (const Timer &t : m_timers) {
        if (next < 0 || t.due < next)
            next = t.due;
    }
    return next < 0 ? -1 : next - m_elapsed;
}

// Timers fire in order of due time. Elapsed time moves to each timer's due time before its action
// runs, so a timer added by an action counts from that moment and fires in this same call if it
// falls due by the end. For example, from 0 with timers at 10 and 30, advance(20) fires the timer
// at 10 and stops with elapsed at 20, leaving the timer at 30 due in 10.
void ManualClock::advance(qint64 ms)
{
    const qint64 end = m_elapsed + ms;
    for (;;) {
        // the earliest due timer, the first set among equals
        auto earliest = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->due <= end && (earliest == m_timers.end() || it->due < earliest->due))
                earliest = it;
        }
        if (earliest == m_timers.end())
            break;
        const Timer timer = earliest.value();
        m_timers.erase(earliest);
        m_elapsed = qMax(m_elapsed, timer.due);
        // A timer whose context reads as null is removed without running its action.
        if (timer.context)
            timer.action();
    }
    m_elapsed = end;
}

// Jumps straight to the earliest due timer and fires it, along with any others due at that moment;
// it returns false when none is set.
bool ManualClock::advanceToNext()
{
    const qint64 in = nextDueIn();
    if (in < 0)
        return false;
    advance(in);
    return true;
}

struct TestEnvironment::Private {
    QTemporaryDir dir;
};

// Installs the fake services, keeping the previous set to restore later, and points settings at a
// private temporary folder.
TestEnvironment::TestEnvironment()
    : d(new Private)
{
    m_previous = installServices(
        Services{&messageBox, &debugOutput, &keyboard, &sleeper, &processLauncher, &serialPorts, &clock});
    SetSettingsFolder(d->dir.path());
    SetTwipsPerPixelOverride(15.0, 15.0);
}

// Undoes each global change made by the constructor, then resets the engine and bVersion2, so the
// next test starts clean. d is deleted last, so the temporary folder is removed only after
// settings no longer point to it.
TestEnvironment::~TestEnvironment()
{
    installServices(m_previous);
    SetSettingsFolder(QString());
    SetTwipsPerPixelOverride(0, 0);
    ReleaseCaoEngine();
    bVersion2 = 0;
    delete d;
}

QString TestEnvironment::settingsFolder() const
{
    return d->dir.path();
}

} // namespace velmora::test
