// SPDX-License-Identifier: Apache-2.0
#include "QtPlatformServices.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>

// debugLine output goes to the "velmora.debug" logging category, so Qt's logging rules decide
// whether it is shown.
Q_LOGGING_CATEGORY(lcVelmoraDebug, "velmora.debug")

namespace velmora {

MessageBox::Result QtMessageBox::show(QWidget *parent, const QString &text, const QString &title, Icon icon,
                                      Buttons buttons)
{
    QMessageBox box(parent);
    box.setText(text);
    box.setWindowTitle(title.isEmpty() ? QStringLiteral("Velmora") : title);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Any return value other than Ok, Yes or No becomes No for a Yes/No box, which has no Cancel
    // button, and Cancel for every other box.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Result::Ok;
    case QMessageBox::Yes:
        return Result::Yes;
    case QMessageBox::No:
        return Result::No;
    default:
        return buttons == Buttons::YesNo ? Result::No : Result::Cancel;
    }
}

void QtDebugOutput::write(const QString &line)
{
    // noquote prints the line without the quotes and escapes QDebug adds to strings.
    qCDebug(lcVelmoraDebug).noquote() << line;
}

bool QtKeyboard::shiftHeld()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

// Non-positive waits return at once; msleep blocks the thread, so no painting or input is handled
// meanwhile.
void QtSleeper::sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

// A local event loop runs until the single-shot timer quits it, so event handlers, and any code
// they call, can run during the wait.
void QtSleeper::pause(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void QtSleeper::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

// Each port is opened read-write and closed again as a test; a port that fails to open is left
// out.
QStringList QtSerialPorts::openablePorts()
{
    struct Port {
        QString name;
        QString prefix;
        qint64 number;
    };
    // The lazy prefix leaves all trailing digits to the number, e.g. "ttyUSB1" gives "ttyUSB" and
    // 1; a name without trailing digits gets -1 and sorts first.
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    QList<Port> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QSerialPort port(info);
        if (!port.open(QIODevice::ReadWrite))
            continue;
        port.close();
        const auto m = trailingNumber.match(info.portName());
        ports.append({info.portName(), m.hasMatch() ? m.captured(1) : info.portName(),
                      m.hasMatch() ? m.captured(2).toLongLong() : -1});
    }
    // Number first, then name: ttyS1, ttyUSB0, ttyS0 come out as ttyS0, ttyUSB0, ttyS1.
    std::sort(ports.begin(), ports.end(), [](const Port &a, const Port &b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    QStringList names;
    for (const Port &p : ports)
        names << p.name;
    return names;
}

QtClock::QtClock()
{
    // elapsedMs counts from the construction of this clock.
    m_steady.start();
}

qint64 QtClock::elapsedMs()
{
    return m_steady.elapsed();
}

QDateTime QtClock::now()
{
    return QDateTime::currentDateTime();
}

Clock::TimerId QtClock::callAfter(qint64 ms, QObject *context, std::function<void()> action)
{
    const TimerId id = m_next++;
    // The timer is the context's child, so it dies with it and never calls into a dead object.
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The id is removed and deletion scheduled before the action runs, so the action may call
    // cancel(id) or start new timers without meeting this one.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, action = std::move(action)] {
        m_timers.remove(id);
        timer->deleteLater();
        // the action may end the context, and this lambda with it: it runs from a copy
        const std::function<void()> run = action;
        run();
    });
    // When the context deletes its child timer, this drops the id so m_timers does not keep it.
    QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
    m_timers.insert(id, timer);
    // QTimer takes an int, so the delay is clamped to 0..INT_MAX ms; a negative ms becomes 0 and
    // fires once the event loop runs.
    timer->start(int(qBound(qint64(0), ms, qint64(std::numeric_limits<int>::max()))));
    return id;
}

void QtClock::cancel(TimerId id)
{
    // take removes the id whether the timer still exists or not. The pointer is null once the
    // timer is gone, so an id that already fired, was cancelled or was never issued does nothing.
    const QPointer<QTimer> timer = m_timers.take(id);
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace velmora
