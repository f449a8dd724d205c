// SPDX-License-Identifier: Apache-2.0
#include "VirtualController.h"

#include "SessionLink.h"
#include "VirtualControllerPrivate.h"

#include <chrono>
#include <thread>

using cao::CaoError;
using cao::Variant;
namespace err = cao::err;

namespace sim
{

using Lock = std::lock_guard<std::recursive_mutex>;

// Simulates a controller whose state lives in one Private shared with every SessionLink it hands
// out. Each public accessor takes the recursive mutex and reads or writes Private directly, so
// test code and client sessions share one consistent state. connect() creates and counts sessions.
// dropLinks(), setRefuseConnections(), failNext() and setCallDelayMs() set up failures that
// sessions meet in their own calls. Logged calls are read back through calls() and commands(), and
// tick() advances compile and capture work one step at a time.
VirtualController::VirtualController() : d(std::make_unique<Private>())
{
}

VirtualController::~VirtualController() = default;

std::shared_ptr<cao::Link> VirtualController::connect(const cao::ConnOptions &options, const QString &clientAddress,
                                                      Delay delayBy)
{
    // With Delay::InLink, connect and every call on the new link sleep the delay; otherwise the
    // link is built with sleepsDelay false and none of them sleep.
    const int delay = delayBy == Delay::InLink ? d->callDelayMs.load() : 0;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    Lock lock(d->mutex);
    // Attempts are logged before the refusal and permission checks, so refused attempts appear in
    // the log too.
    d->record(QStringLiteral("connect"), clientAddress, options.conn, Variant());
    if (d->refuseConnections)
        throw CaoError(err::ConnectionRefused, QStringLiteral("The controller refuses new connections."));
    d->takeFault(QStringLiteral("connect"), QString());
    const bool serial = options.transport == cao::ConnOptions::Transport::Serial;
    const qint32 permission = serial ? d->serialPermission : d->ethernetPermission;
    // This is the same 1-to-3 range SessionLink::permission() accepts. For example, serial
    // permission 0 refuses serial clients while Ethernet ones still connect.
    if (permission < 1 || permission > 3)
        throw CaoError(err::PermissionDenied,
                       QStringLiteral("%1 communication is disabled on the controller (permission %2).")
                           .arg(serial ? QStringLiteral("Serial") : QStringLiteral("Ethernet"))
                           .arg(permission));
    const quint64 id = d->nextSessionId++;
    // The link shares ownership of the controller, which keeps Private alive as long as the link
    // lives; this pointer is empty when the controller is not owned by a shared_ptr. Session ids
    // only grow.
    auto link = std::make_shared<SessionLink>(weak_from_this().lock(), d.get(), id, options, clientAddress,
                                              delayBy == Delay::InLink);
    d->openSessions.insert(id);
    ++d->everOpened;
    return link;
}

int VirtualController::connectionCount() const
{
    Lock lock(d->mutex);
    // Counts sessions not yet closed or dropped; connectionsEverOpened() keeps counting past both.
    return int(d->openSessions.size());
}

int VirtualController::connectionsEverOpened() const
{
    Lock lock(d->mutex);
    return d->everOpened;
}

void VirtualController::setMode(qint32 mode)
{
    Lock lock(d->mutex);
    d->mode = mode;
}

qint32 VirtualController::mode() const
{
    Lock lock(d->mutex);
    return d->mode;
}

bool VirtualController::autoMode() const
{
    Lock lock(d->mutex);
    return d->autoMode();
}

void VirtualController::setEmergencyStop(bool on)
{
    Lock lock(d->mutex);
    d->emergencyStop = on;
    // Turning emergency stop on also turns servo off; turning it off leaves servo off.
    if (on)
        d->servo = false;
}

bool VirtualController::emergencyStop() const
{
    Lock lock(d->mutex);
    return d->emergencyStop;
}

void VirtualController::setServo(bool on)
{
    Lock lock(d->mutex);
    d->servo = on;
}

void VirtualController::switchMotor(bool on)
{
    Lock lock(d->mutex);
    d->switchMotor(on);
}

bool VirtualController::servo() const
{
    Lock lock(d->mutex);
    return d->servo;
}

void VirtualController::setError(qint32 code, const QString &description)
{
    Lock lock(d->mutex);
    d->errorCode = code;
    d->errorDescription = description;
}

qint32 VirtualController::errorCode() const
{
    Lock lock(d->mutex);
    return d->errorCode;
}

QString VirtualController::errorDescription() const
{
    Lock lock(d->mutex);
    return d->errorDescription;
}

void VirtualController::setVersion(const QString &version)
{
    Lock lock(d->mutex);
    d->version = version;
}

QString VirtualController::version() const
{
    Lock lock(d->mutex);
    return d->version;
}

void VirtualController::setTool(qint32 tool)
{
    Lock lock(d->mutex);
    d->tool = tool;
}

void VirtualController::setWork(qint32 work)
{
    Lock lock(d->mutex);
    d->work = work;
}

void VirtualController::setOverride(Override which, qint32 percent)
{
    Lock lock(d->mutex);
    d->overrides[size_t(which)] = percent;
}

qint32 VirtualController::overrideValue(Override which) const
{
    Lock lock(d->mutex);
    return d->overrides[size_t(which)];
}

QStringList VirtualController::programNames() const
{
    Lock lock(d->mutex);
    return d->programs.keys();
}

void VirtualController::addCompiledProgram(const QString &name, qint32 status)
{
    Lock lock(d->mutex);
    // Names are trimmed and upper-cased here and in the lookups below, so " main" and "MAIN" are
    // one program. setTaskStatus() ignores unknown names, and taskStatus() reports 0 for them.
    d->programs.insert(name.trimmed().toUpper(), status);
}

void VirtualController::removeProgram(const QString &name)
{
    Lock lock(d->mutex);
    d->programs.remove(name.trimmed().toUpper());
}

void VirtualController::setTaskStatus(const QString &name, qint32 status)
{
    Lock lock(d->mutex);
    const auto it = d->programs.find(name.trimmed().toUpper());
    if (it != d->programs.end())
        it.value() = status;
}

qint32 VirtualController::taskStatus(const QString &name) const
{
    Lock lock(d->mutex);
    return d->programs.value(name.trimmed().toUpper(), 0);
}

void VirtualController::setCompilePolls(int polls)
{
    Lock lock(d->mutex);
    d->compilePolls = qMax(0, polls);
}

void VirtualController::setCompileResult(qint32 state)
{
    Lock lock(d->mutex);
    d->compileResult = state;
}

void VirtualController::setErrorDuringCompile(qint32 code, const QString &description)
{
    Lock lock(d->mutex);
    d->compileErrorCode = code;
    d->compileErrorDescription = description;
}

int VirtualController::compileCount() const
{
    Lock lock(d->mutex);
    return d->compileCount;
}

int VirtualController::saveCount() const
{
    Lock lock(d->mutex);
    return d->saveCount;
}

bool VirtualController::compiling() const
{
    Lock lock(d->mutex);
    return d->compiling;
}

void VirtualController::failNext(int count, qint32 number, const QString &description, const QString &operation)
{
    // A count of zero or less adds nothing.
    if (count <= 0)
        return;
    Lock lock(d->mutex);
    Private::Fault f;
    // "getValue:@MODE" gives operation "getValue" and name "@MODE"; without a colon the name stays
    // empty. Each call appends a new fault.
    const int colon = operation.indexOf(QLatin1Char(':'));
    f.operation = colon < 0 ? operation.trimmed() : operation.left(colon).trimmed();
    f.name = colon < 0 ? QString() : operation.mid(colon + 1).trimmed();
    f.remaining = count;
    f.number = number;
    f.description = description;
    d->faults.append(f);
}

void VirtualController::clearFaults()
{
    Lock lock(d->mutex);
    d->faults.clear();
    // Besides faults, this also resets the delay, the refusal of new connections and the compile
    // result and error, but not the compile poll count.
    d->callDelayMs = 0;
    d->refuseConnections = false;
    d->compileResult = 0;
    d->compileErrorCode = 0;
    d->compileErrorDescription.clear();
}

void VirtualController::setCallDelayMs(int ms)
{
    // callDelayMs is atomic, so it is set without the lock; sessions and connect() read it before
    // locking.
    d->callDelayMs = qMax(0, ms);
}

int VirtualController::callDelayMs() const
{
    return d->callDelayMs.load();
}

void VirtualController::dropLinks()
{
    Lock lock(d->mutex);
    // Each open link compares its saved generation on every call, so it fails from its next call
    // on, and connectionCount() drops to zero at once.
    ++d->dropGeneration;
    d->openSessions.clear();
}

void VirtualController::setRefuseConnections(bool refuse)
{
    Lock lock(d->mutex);
    d->refuseConnections = refuse;
}

QList<VirtualController::Call> VirtualController::calls() const
{
    Lock lock(d->mutex);
    return d->calls.calls();
}

QList<VirtualController::Call> VirtualController::commands() const
{
    Lock lock(d->mutex);
    QList<Call> result;
    const QList<Call> calls = d->calls.calls();
    for (const Call &c : calls) {
        // Only entries logged as "execute" count as commands.
        if (c.operation == QLatin1String("execute"))
            result.append(c);
    }
    return result;
}

void VirtualController::clearCalls()
{
    Lock lock(d->mutex);
    d->calls.clear();
}

void VirtualController::setCallLogLimit(int calls)
{
    Lock lock(d->mutex);
    d->calls.setLimit(calls);
}

void VirtualController::tick()
{
    Lock lock(d->mutex);
    ++d->ticks;
    // Within one tick the compile step runs before the capture step.
    if (d->compiling)
        d->pollCompile();
    if (d->captureRequested)
        d->askCapture();
}

} // namespace sim
