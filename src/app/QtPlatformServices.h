// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PlatformServices.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace velmora {

class QtMessageBox final : public MessageBox {
public:
    Result show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons) override;
};

// Writes each line to stderr under the "velmora.debug" logging category.
class QtDebugOutput final : public DebugOutput {
public:
    void write(const QString &line) override;
};

// Asks the window system whether Shift is down at this moment.
class QtKeyboard final : public Keyboard {
public:
    bool shiftHeld() override;
};

class QtSleeper final : public Sleeper {
public:
    void sleep(int ms) override;
    void pause(int ms) override;
    void processEvents() override;
};

class QtProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
};

class QtSerialPorts final : public SerialPorts {
public:
    QStringList openablePorts() override;
};

// The steady count, the desktop's local time, and QTimers owned by each timer's context.
class QtClock final : public Clock
{
public:
    QtClock();
    qint64 elapsedMs() override;
    QDateTime now() override;
    TimerId callAfter(qint64 ms, QObject *context, std::function<void()> action) override;
    void cancel(TimerId id) override;

private:
    QElapsedTimer m_steady;
    QHash<TimerId, QPointer<QTimer>> m_timers;
    TimerId m_next = 1;
};

} // namespace velmora
