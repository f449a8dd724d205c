// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "app/PlatformServices.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace velmora::test {

// One message box the code under test showed.
struct ShownBox {
    QString text;
    QString title;
    MessageBox::Icon icon;
    MessageBox::Buttons buttons;
    MessageBox::Result answer;
};

// Answers message boxes from a script and records every box shown. A box shown with no
// answer left in the script gets the default answer (Ok, or No for Yes/No) and is recorded
// as unscripted, which tests can check.
class ScriptedMessageBox final : public MessageBox {
public:
    Result show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons) override;

    void answer(Result r) { m_script.append(r); }
    void answer(std::initializer_list<Result> rs) { m_script.append(QList<Result>(rs)); }
    // Runs while the box is "open" (for example to change the controller between answers).
    void onShow(std::function<void(const ShownBox &)> hook) { m_hook = std::move(hook); }

    const QList<ShownBox> &shown() const { return m_shown; }
    QStringList texts() const;
    int unscripted() const { return m_unscripted; }
    int pendingAnswers() const { return int(m_script.size()); }
    void clear();

private:
    QList<Result> m_script;
    QList<ShownBox> m_shown;
    std::function<void(const ShownBox &)> m_hook;
    int m_unscripted = 0;
};

class RecordingDebugOutput final : public DebugOutput {
public:
    void write(const QString &line) override { m_lines << line; }
    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

class FakeKeyboard final : public Keyboard {
public:
    bool shiftHeld() override
    {
        ++m_reads;
        return m_shift;
    }
    void setShift(bool down) { m_shift = down; }
    int reads() const { return m_reads; }

private:
    bool m_shift = false;
    int m_reads = 0;
};

// Does not sleep: records the requested times and, on processEvents, runs pending events
// once plus an optional hook (the moment an operator could click during a wait).
class FakeSleeper final : public Sleeper {
public:
    void sleep(int ms) override;
    // Records the time like sleep and runs the events pending now, as the pause's event loop would.
    void pause(int ms) override;
    void processEvents() override;
    void onPump(std::function<void()> hook) { m_hook = std::move(hook); }

    const QList<int> &sleeps() const { return m_sleeps; }
    int pumps() const { return m_pumps; }
    qint64 totalSleptMs() const;
    void clear();

private:
    QList<int> m_sleeps;
    int m_pumps = 0;
    std::function<void()> m_hook;
};

class FakeProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        m_started.append({program, arguments});
        return m_succeed;
    }
    struct Start {
        QString program;
        QStringList arguments;
    };
    const QList<Start> &started() const { return m_started; }
    void setSucceed(bool ok) { m_succeed = ok; }

private:
    QList<Start> m_started;
    bool m_succeed = true;
};

class FakeSerialPorts final : public SerialPorts {
public:
    QStringList openablePorts() override
    {
        ++m_calls;
        return m_ports;
    }
    void setPorts(const QStringList &ports) { m_ports = ports; }
    int calls() const { return m_calls; }

private:
    QStringList m_ports;
    int m_calls = 0;
};

// Time that moves only when a test says so. advance() runs every timer that falls due, in
// the order of their times, each seeing now() at its own due time; timers they set that fall
// due within the same advance run too.
class ManualClock final : public Clock
{
public:
    ManualClock();
    qint64 elapsedMs() override { return m_elapsed; }
    QDateTime now() override { return m_start.addMSecs(m_elapsed); }
    TimerId callAfter(qint64 ms, QObject *context, std::function<void()> action) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    // Advances to the next timer's due time and runs it (and any due at the same time);
    // false when no timer is set.
    bool advanceToNext();
    // Milliseconds until the next timer falls due, or -1 when none is set.
    qint64 nextDueIn() const;
    int pendingTimers() const { return int(m_timers.size()); }
    void setNow(const QDateTime &wallTime) { m_start = wallTime.addMSecs(-m_elapsed); }

private:
    struct Timer {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QMap<TimerId, Timer> m_timers;
    qint64 m_elapsed = 0;
    QDateTime m_start;
    TimerId m_next = 1;
};

// Installs a fresh set of doubles for the lifetime of the object, a temporary settings folder,
// and puts the Qt services back afterwards. Each test function makes its own.
class TestEnvironment final {
public:
    TestEnvironment();
    ~TestEnvironment();
    Q_DISABLE_COPY_MOVE(TestEnvironment)

    ScriptedMessageBox messageBox;
    RecordingDebugOutput debugOutput;
    FakeKeyboard keyboard;
    FakeSleeper sleeper;
    FakeProcessLauncher processLauncher;
    FakeSerialPorts serialPorts;
    ManualClock clock;

    QString settingsFolder() const;

private:
    Services m_previous;
    struct Private;
    Private *d;
};

} // namespace velmora::test
