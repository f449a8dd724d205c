// SPDX-License-Identifier: Apache-2.0
#include "SessionLink.h"

#include "controller/CaoObjects.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <chrono>
#include <thread>

using cao::CaoError;
using cao::Handle;
using cao::Variant;
namespace err = cao::err;

namespace sim
{

// Serves one client connection against the shared state of a VirtualController, with a handle
// table of its own for the controller, robot, tasks, files and variables opened through it. Every
// public call first goes through enter(), which waits out the optional delay, takes the
// controller's recursive mutex and logs the call. It then refuses the call if the link is closed,
// dropped or not permitted; the returned lock is held until the call ends. Each Object records the
// handle that opened it, so release() can drop a whole chain of dependants. Permission and
// run-authority checks read the shared settings on every call, so changes on the controller reach
// open links at once.
SessionLink::SessionLink(std::shared_ptr<VirtualController> keepAlive, VirtualController::Private *priv, quint64 id,
                         const cao::ConnOptions &options, const QString &clientAddress, bool sleepsDelay)
    : m_keepAlive(std::move(keepAlive)), d(priv), m_id(id), m_generation(priv->dropGeneration),
      m_transport(options.transport),
      m_client(options.transport == cao::ConnOptions::Transport::Serial ? options.host : clientAddress),
      m_sleepsDelay(sleepsDelay)
{
    // The controller object sits in the table from the start, so every session can name it without
    // an add call; release() leaves it, and only close() clears it.
    m_objects.insert(cao::kControllerHandle, Object{Object::Kind::Controller, cao::kControllerHandle, QString()});
}

SessionLink::~SessionLink()
{
    // A link destroyed without close() still leaves openSessions and is logged as closed; if
    // close() already ran, it returns early.
    close();
}

SessionLink::Lock SessionLink::enter(const QString &operation, Handle target, const QString &name, const Variant &param)
{
    // The delay stands for a slow controller: it holds up only this caller, not the others.
    const int delay = m_delayTaken || !m_sleepsDelay ? 0 : d->callDelayMs.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The unique_lock is moved out to the caller, so these checks and the caller's own work run
    // under one hold of the recursive mutex. Because the sleep came before the lock, a delayed
    // call never blocks other sessions.
    Lock lock(d->mutex);

    QString targetText = describe(target);
    QString callName = name;
    const auto it = m_objects.constFind(target);
    // When the call carries no name, the log shows what the handle stands for: a variable is
    // logged against its owner under its own name, a file by its last path part, a task by its
    // program. Example: "@STATUS" opened on task MAIN logs target "task MAIN" and name "@STATUS";
    // file "dir/a.pcs" logs name "a.pcs".
    if (it != m_objects.constEnd() && callName.isEmpty()) {
        if (it->kind == Object::Kind::Variable) {
            targetText = describe(it->owner);
            callName = it->name;
        } else if (it->kind == Object::Kind::File) {
            callName = it->name.section(QLatin1Char('/'), -1);
        } else if (it->kind == Object::Kind::Task) {
            callName = it->name;
        }
    }
    // Logging comes before every check, so refused calls, including those on closed or dropped
    // links, still appear in the call log.
    d->record(operation, targetText, callName, param);

    // Closed is tested before dropped, so a link closed after a drop reports NotConnected.
    if (m_closed)
        throw CaoError(err::NotConnected, QStringLiteral("The connection to the controller is closed."));
    // dropLinks() bumps dropGeneration while each link keeps the value from its creation. Every
    // link made before a drop fails here; links made afterwards carry the new value.
    if (m_generation != d->dropGeneration)
        throw CaoError(err::ConnectionClosed, QStringLiteral("The controller dropped the connection."));
    if (permission() == 0)
        throw CaoError(err::PermissionDenied,
                       QStringLiteral("Communication is disabled on the controller (permission 0)."));
    // The fault check runs last and is given the resolved name, not the empty one the caller may
    // have passed.
    d->takeFault(operation, callName);
    return lock;
}

// Throws InvalidArg for handles never issued or already released. The returned reference points
// into m_objects and is valid only until the table changes.
const SessionLink::Object &SessionLink::object(Handle handle) const
{
    const auto it = m_objects.constFind(handle);
    if (it == m_objects.constEnd())
        throw CaoError(err::InvalidArg, QStringLiteral("The handle %1 is not open on this connection.").arg(handle));
    return it.value();
}

// Unknown handles still get a text, so enter() can log a call that object() refuses afterwards.
QString SessionLink::describe(Handle handle) const
{
    const auto it = m_objects.constFind(handle);
    if (it == m_objects.constEnd())
        return QStringLiteral("handle %1").arg(handle);
    switch (it->kind) {
    case Object::Kind::Controller:
        return QStringLiteral("controller");
    case Object::Kind::Robot:
        return QStringLiteral("robot ") + it->name;
    case Object::Kind::Task:
        return QStringLiteral("task ") + it->name;
    case Object::Kind::File:
        return QStringLiteral("file ") + it->name;
    case Object::Kind::Variable:
        return QStringLiteral("variable ") + it->name;
    }
    return QString();
}

// Handles come from a counter that starts at 1 and only grows, so a released handle is never
// handed out again in this session.
Handle SessionLink::insert(Object object)
{
    const Handle h = m_nextHandle++;
    m_objects.insert(h, std::move(object));
    return h;
}

int SessionLink::handleCount() const
{
    std::lock_guard lock(d->mutex);
    return int(m_objects.size());
}

// The transport picks the serial or Ethernet setting. Any value outside 1 to 3, such as -1 or 4,
// counts as 0, and enter() then refuses every call.
qint32 SessionLink::permission() const
{
    const qint32 p = m_transport == cao::ConnOptions::Transport::Serial ? d->serialPermission : d->ethernetPermission;
    // 3 (individual IP) admits listed addresses; this controller keeps no list, so it acts as 2.
    return (p >= 1 && p <= 3) ? p : 0;
}

// Permission 1 lets reads through; each write path calls this before it changes anything.
void SessionLink::requireWrite(const QString &what) const
{
    if (permission() == 1)
        throw CaoError(err::PermissionDenied,
                       QStringLiteral("The communication permission is read only: %1 is refused.").arg(what));
}

// Holder 65535 or above admits every client. Holders 2 to 4 name COM2 to COM4, compared
// case-insensitively, so holder 3 admits "com3". Holder 1 admits only the Ethernet client whose
// address equals holderAddress, packed high byte first as toIPv4Address() returns it. Any other
// holder, such as 0, admits nobody, and client text that is not IPv4 leaves ok false.
bool SessionLink::holdsRunAuthority() const
{
    if (d->holder >= 65535)
        return true;
    if (m_transport == cao::ConnOptions::Transport::Serial)
        return d->holder >= 2 && d->holder <= 4 &&
               m_client.compare(QStringLiteral("COM%1").arg(d->holder), Qt::CaseInsensitive) == 0;
    if (d->holder != 1)
        return false;
    bool ok = false;
    const quint32 client = QHostAddress(m_client).toIPv4Address(&ok);
    const auto *a = reinterpret_cast<const uchar *>(d->holderAddress.constData());
    const quint32 allowed = (quint32(a[0]) << 24) | (quint32(a[1]) << 16) | (quint32(a[2]) << 8) | quint32(a[3]);
    return ok && client == allowed;
}

// Run authority is enforced only in automatic mode; in any other mode every client passes.
void SessionLink::requireRunAuthority(const QString &what) const
{
    if (d->autoMode() && !holdsRunAuthority())
        throw CaoError(err::NoRunAuthority,
                       QStringLiteral("This client does not hold the run authority: %1 is refused.").arg(what));
}

Handle SessionLink::addVariable(Handle owner, const QString &name, const QString &option)
{
    const Lock lock = enter(QStringLiteral("addVariable"), owner, name, Variant(option));
    const Object &o = object(owner);
    // The stored name is trimmed and upper-cased, so " @status" on a task is accepted and kept as
    // "@STATUS"; controller and robot names reach their checks as given.
    const QString upper = name.trimmed().toUpper();
    switch (o.kind) {
    case Object::Kind::Controller:
        if (!VirtualController::Private::isControllerVariable(name))
            throw CaoError(err::NoSuchObject, QStringLiteral("The controller has no variable \"%1\".").arg(name));
        break;
    case Object::Kind::Robot:
        if (!VirtualController::Private::isRobotVariable(name))
            throw CaoError(err::NoSuchObject, QStringLiteral("Robot %1 has no variable \"%2\".").arg(o.name, name));
        break;
    case Object::Kind::Task:
        if (upper != QLatin1String("@STATUS"))
            throw CaoError(err::NoSuchObject, QStringLiteral("Task %1 has no variable \"%2\".").arg(o.name, name));
        break;
    case Object::Kind::File: {
        // @ACTIVE exists only on ordinary files; configuration files and folders refuse it.
        if (upper != QLatin1String("@ACTIVE") || VirtualController::Private::isConfigFile(o.name) ||
            existingFile(o.name).folder)
            throw CaoError(err::NoSuchObject, QStringLiteral("File %1 has no variable \"%2\".").arg(o.name, name));
        break;
    }
    case Object::Kind::Variable:
        throw CaoError(err::InvalidArg, QStringLiteral("A variable has no variables of its own."));
    }
    // The variable keeps its owner's handle, which release() follows to drop it along with the
    // owner and variableValue() follows to read it.
    return insert(Object{Object::Kind::Variable, owner, upper});
}

Handle SessionLink::addRobot(const QString &name, const QString &option)
{
    const Lock lock = enter(QStringLiteral("addRobot"), cao::kControllerHandle, name, Variant(option));
    // Only robot "0" exists, and surrounding spaces are ignored; every call opens a fresh handle
    // for it.
    if (name.trimmed() != QLatin1String("0"))
        throw CaoError(err::NoSuchObject,
                       QStringLiteral("The controller has no robot \"%1\"; it has robot \"0\".").arg(name));
    return insert(Object{Object::Kind::Robot, cao::kControllerHandle, QStringLiteral("0")});
}

Handle SessionLink::addTask(const QString &name, const QString &option)
{
    const Lock lock = enter(QStringLiteral("addTask"), cao::kControllerHandle, name, Variant(option));
    // Matching uses trimmed upper case, the form the program table is keyed by, so " main " opens
    // "MAIN".
    const QString program = name.trimmed().toUpper();
    if (program.isEmpty() || !d->programs.contains(program))
        throw CaoError(err::NoSuchObject, QStringLiteral("No program \"%1\" is compiled on the controller.").arg(name));
    return insert(Object{Object::Kind::Task, cao::kControllerHandle, program});
}

Variant SessionLink::getValue(Handle handle)
{
    const Lock lock = enter(QStringLiteral("getValue"), handle, QString(), Variant());
    const Object &o = object(handle);
    if (o.kind == Object::Kind::Variable)
        return variableValue(o);
    if (o.kind == Object::Kind::File)
        return fileValue(o);
    throw CaoError(err::InvalidArg,
                   QStringLiteral("The %1 has no value; read one of its variables.").arg(describe(handle)));
}

cao::ReadResults SessionLink::getValues(const QList<Handle> &objects)
{
    // One exchange with a slow controller waits once; each read is still its own call, with its
    // own record and its own fault.
    const int delay = m_sleepsDelay ? d->callDelayMs.load() : 0;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // While the flag is set, every enter() in the batch skips its own delay; the guard clears the
    // flag even when a read throws.
    m_delayTaken = true;
    const auto restore = qScopeGuard([this] { m_delayTaken = false; });
    return Link::getValues(objects);
}

void SessionLink::putValue(Handle handle, const Variant &value)
{
    const Lock lock = enter(QStringLiteral("putValue"), handle, QString(), value);
    const Object &o = object(handle);
    if (o.kind == Object::Kind::Variable)
        return putVariable(o, value);
    if (o.kind == Object::Kind::File)
        return putFile(o, value);
    throw CaoError(err::InvalidArg, QStringLiteral("The %1 has no value to write.").arg(describe(handle)));
}

Variant SessionLink::variableValue(const Object &variable) const
{
    const Object &owner = object(variable.owner);
    switch (owner.kind) {
    case Object::Kind::Controller:
        return d->controllerVariable(variable.name);
    case Object::Kind::Robot:
        return d->robotVariable(variable.name);
    // A task's only variable is @STATUS, so its value is the program's current status. A program
    // removed after the task was opened gives NoSuchObject.
    case Object::Kind::Task: {
        const auto it = d->programs.constFind(owner.name);
        if (it == d->programs.constEnd())
            throw CaoError(err::NoSuchObject, QStringLiteral("The program \"%1\" no longer exists.").arg(owner.name));
        return Variant(it.value());
    }
    case Object::Kind::File:
        // A file that never got a flag reads 0.
        return Variant(existingFile(owner.name).active.value_or(qint16(0)));
    case Object::Kind::Variable:
        break;
    }
    throw CaoError(err::InvalidArg, QStringLiteral("The variable's owner is not valid."));
}

void SessionLink::putVariable(const Object &variable, const Variant &value)
{
    // The permission check comes first, so with permission 1 even a write to a read-only variable
    // reports PermissionDenied rather than AccessDenied.
    requireWrite(QStringLiteral("writing \"%1\"").arg(variable.name));
    const Object &owner = object(variable.owner);
    if (owner.kind != Object::Kind::File || variable.name != QLatin1String("@ACTIVE"))
        throw CaoError(err::AccessDenied, QStringLiteral("The variable \"%1\" is read only.").arg(variable.name));
    VirtualController::Private::FileEntry *entry = d->file(owner.name);
    if (!entry)
        throw CaoError(err::NoSuchObject,
                       QStringLiteral("The file \"%1\" no longer exists on the controller.").arg(owner.name));
    if (entry->readOnly)
        throw CaoError(err::AccessDenied, QStringLiteral("The file \"%1\" belongs to the controller.").arg(owner.name));
    const qint32 v = value.toInt32();
    // Only 0 and 1 are taken; 2 or -1 give InvalidArg and leave the flag as it was.
    if (v != 0 && v != 1)
        throw CaoError(err::InvalidArg, QStringLiteral("\"@ACTIVE\" takes 0 or 1, not %1.").arg(v));
    entry->active = qint16(v);
}

Variant SessionLink::taskNames(const QString &option)
{
    const Lock lock = enter(QStringLiteral("taskNames"), cao::kControllerHandle, QString(), Variant(option));
    QList<Variant> names;
    for (auto it = d->programs.constBegin(); it != d->programs.constEnd(); ++it)
        names.append(Variant(it.key()));
    return Variant(names);
}

void SessionLink::startTask(Handle task, qint32 mode, const QString &option)
{
    Q_UNUSED(option);
    const Lock lock = enter(QStringLiteral("startTask"), task, QString(), Variant(mode));
    const Object &o = object(task);
    // The checks run in a fixed order: kind, program present, write permission, mode, automatic
    // mode, run authority, emergency stop. The first one that fails is the error the client sees.
    if (o.kind != Object::Kind::Task)
        throw CaoError(err::InvalidArg, QStringLiteral("The %1 is not a task.").arg(describe(task)));
    if (!d->programs.contains(o.name))
        throw CaoError(err::NoSuchObject, QStringLiteral("The program \"%1\" no longer exists.").arg(o.name));
    requireWrite(QStringLiteral("starting task %1").arg(o.name));
    if (mode != 1)
        throw CaoError(err::InvalidArg,
                       QStringLiteral("Start mode %1 is not supported; mode 1 starts the program.").arg(mode));
    if (!d->autoMode())
        throw CaoError(err::CommandRefused,
                       QStringLiteral("The controller is not in automatic mode: task %1 cannot start.").arg(o.name));
    requireRunAuthority(QStringLiteral("starting task %1").arg(o.name));
    if (d->emergencyStop)
        throw CaoError(err::CommandRefused, QStringLiteral("Emergency stop is on: task %1 cannot start.").arg(o.name));
    d->programs[o.name] = 3;
}

void SessionLink::stopTask(Handle task, qint32 mode, const QString &option)
{
    Q_UNUSED(option);
    const Lock lock = enter(QStringLiteral("stopTask"), task, QString(), Variant(mode));
    const Object &o = object(task);
    if (o.kind != Object::Kind::Task)
        throw CaoError(err::InvalidArg, QStringLiteral("The %1 is not a task.").arg(describe(task)));
    if (!d->programs.contains(o.name))
        throw CaoError(err::NoSuchObject, QStringLiteral("The program \"%1\" no longer exists.").arg(o.name));
    requireWrite(QStringLiteral("stopping task %1").arg(o.name));
    // Modes 0 to 3 all act the same here; only 4 resets. For modes 0 to 3 a status other than 3 or
    // 4 is kept, so status 1 stays 1.
    if (mode < 0 || mode > 4)
        throw CaoError(err::InvalidArg, QStringLiteral("Stop mode %1 is not supported (0 to 4).").arg(mode));
    // This is a reference into the shared table, so the assignments below change the status every
    // session sees.
    qint32 &status = d->programs[o.name];
    if (mode == 4)
        status = 1; // stopped and reset to the program's start
    else if (status == 3 || status == 4)
        status = 2; // halted where it stands
}

void SessionLink::release(Handle handle)
{
    // one-way: nobody waits for its answer, so a slow controller holds up nobody with it
    m_delayTaken = true;
    const auto restore = qScopeGuard([this] { m_delayTaken = false; });
    const Lock lock = enter(QStringLiteral("release"), handle, QString(), Variant());
    // Releasing the controller handle is still delayed-free, logged and checked before it is
    // ignored.
    if (handle == cao::kControllerHandle)
        return; // the controller goes with close()
    // Throws for an unknown handle before anything is removed.
    object(handle);
    // Drop the object and everything opened through it (its variables, the files in a folder).
    QSet<Handle> gone{handle};
    // Full passes repeat until one adds nothing, because the hash visits entries in no set order.
    // Example: folder 5, file 7 owned by 5, variable 9 owned by 7; one pass may add only 7, the
    // next adds 9, and a third adds nothing.
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = m_objects.constBegin(); it != m_objects.constEnd(); ++it) {
            if (it.key() != cao::kControllerHandle && !gone.contains(it.key()) && gone.contains(it->owner)) {
                gone.insert(it.key());
                grew = true;
            }
        }
    }
    // Removal waits until the set is complete, because the passes above read the owners of entries
    // that are themselves being removed.
    for (Handle h : std::as_const(gone))
        m_objects.remove(h);
}

void SessionLink::close()
{
    // This is the same lock enter() takes, so a close never interleaves with a call running on
    // another thread.
    std::lock_guard lock(d->mutex);
    if (m_closed)
        return;
    // Only the first close is logged; later calls, the destructor's included, return above without
    // a record.
    d->record(QStringLiteral("close"), QStringLiteral("controller"), QString(), Variant());
    m_closed = true;
    // This makes the session leave connectionCount() at once; after dropLinks() the id is already
    // gone and the remove does nothing.
    d->openSessions.remove(m_id);
    m_objects.clear();
}

} // namespace sim
