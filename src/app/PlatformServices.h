// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QWidget;

namespace velmora {

// Everything a test must steer or observe goes through these small interfaces. The program
// installs the Qt implementations at start; tests install scripted doubles.

class MessageBox {
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Result { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

    virtual ~MessageBox() = default;
    // Shows a modal box and returns the pressed button. An empty title means "Velmora".
    virtual Result show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons) = 0;
};

// The debugger output channel: one diagnostic line per call.
class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    virtual void write(const QString &line) = 0;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool shiftHeld() = 0;
};

// Blocking waits and event pumping.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(int ms) = 0;          // blocks without processing events
    virtual void pause(int ms) = 0;          // waits while the event loop runs: the window paints
    virtual void processEvents() = 0;        // runs pending window events
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts a separate process and does not wait for it; false when it could not start.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};

// Serial devices that exist and can be opened for reading and writing at this moment.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // Port names in ascending order of their numbers ("ttyS0", "ttyUSB1", ...).
    virtual QStringList openablePorts() = 0;
};

// Time as the program sees it: a steady count for intervals, the local wall time for what the
// operator reads, and one-shot timers. Tests install a clock that moves only when told.
class Clock
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;
    // Milliseconds on a steady count that never goes back.
    virtual qint64 elapsedMs() = 0;
    virtual QDateTime now() = 0;
    // Runs action once, ms from now, on context's thread; never after context is gone or the
    // timer was cancelled. Ids are never 0.
    virtual TimerId callAfter(qint64 ms, QObject *context, std::function<void()> action) = 0;
    virtual void cancel(TimerId id) = 0;
};

struct Services {
    MessageBox *messageBox = nullptr;
    DebugOutput *debugOutput = nullptr;
    Keyboard *keyboard = nullptr;
    Sleeper *sleeper = nullptr;
    ProcessLauncher *processLauncher = nullptr;
    SerialPorts *serialPorts = nullptr;
    Clock *clock = nullptr;
};

// The process-wide services; the Qt implementations until something else is installed.
Services &services();
// Installs a set of services (null members keep the current ones); returns the previous set.
Services installServices(const Services &replacement);

// Short-hands used throughout the windows.
MessageBox::Result showMessage(QWidget *parent, const QString &text, MessageBox::Icon icon = MessageBox::Icon::None,
                               MessageBox::Buttons buttons = MessageBox::Buttons::Ok, const QString &title = QString());
void debugLine(const QString &line);
Clock &clock();

} // namespace velmora
