// SPDX-License-Identifier: Apache-2.0
#include "SessionLink.h"

using cao::CaoError;
using cao::Handle;
using cao::Variant;
namespace err = cao::err;

namespace sim
{

namespace
{

// Command names match without regard to case, so "putautomode" and "PutAutoMode" select the same
// branch.
bool is(const QString &command, const char *name)
{
    return command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A command's parameter as a list: an array's elements, one scalar, or nothing when omitted.
QList<Variant> arguments(const Variant &param)
{
    // An array yields its elements in order and a missing or empty parameter yields an empty list,
    // so commands that need arguments fail on their size checks.
    if (param.isArray())
        return param.array();
    if (param.isMissing() || param.isEmpty())
        return {};
    return {param};
}

// A missing index and a value that toInt32 rejects both become InvalidArg naming the command and
// what it expected; the second also quotes the value's debug text.
qint32 intArgument(const QString &command, const QList<Variant> &args, int i, const QString &what)
{
    if (i >= args.size())
        throw CaoError(err::InvalidArg, QStringLiteral("%1 expects %2.").arg(command, what));
    try {
        return args.at(i).toInt32();
    } catch (const CaoError &) {
        throw CaoError(err::InvalidArg,
                       QStringLiteral("%1 expects %2, not %3.").arg(command, what, args.at(i).debugText()));
    }
}

void expectNoParameter(const QString &command, const Variant &param)
{
    if (!param.isMissing() && !param.isEmpty())
        throw CaoError(err::InvalidArg, QStringLiteral("%1 takes no parameter.").arg(command));
}

// setExtension accepts only these three numbers, and it checks them before the write check.
bool knownExtension(qint32 extension)
{
    return extension == ext::Remote || extension == ext::Multi || extension == ext::RemoteMulti;
}

} // namespace

// The lock returned by enter is held until this returns, so it covers the whole dispatch. Any
// owner other than the controller or a robot gets InvalidArg naming that object.
Variant SessionLink::execute(Handle owner, const QString &command, const Variant &param)
{
    const Lock lock = enter(QStringLiteral("execute"), owner, command, param);
    const Object &o = object(owner);
    if (o.kind == Object::Kind::Controller)
        return executeController(command, param);
    if (o.kind == Object::Kind::Robot)
        return executeRobot(command, param);
    throw CaoError(err::InvalidArg,
                   QStringLiteral("Commands go to the controller or a robot, not to the %1.").arg(describe(owner)));
}

Variant SessionLink::executeController(const QString &command, const Variant &param)
{
    const QList<Variant> args = arguments(param);

    // Each branch validates its arguments before requireWrite, so a malformed call reports
    // InvalidArg even without write permission. Only mode 3 moves to 4; a controller already in
    // mode 4 is refused with CommandRefused.
    if (is(command, "PutAutoMode")) {
        // Only exactly one argument equal to 2 passes; both [2, 0] and 3 raise InvalidArg.
        if (args.size() != 1 || intArgument(command, args, 0, QStringLiteral("2")) != 2)
            throw CaoError(err::InvalidArg, QStringLiteral("PutAutoMode expects 2 (external automatic mode)."));
        requireWrite(command);
        if (d->mode != 3)
            throw CaoError(
                err::CommandRefused,
                QStringLiteral("PutAutoMode needs internal automatic mode (3); the controller is in mode %1.")
                    .arg(d->mode));
        d->mode = 4;
        return Variant();
    }
    if (is(command, "ClearError")) {
        // The call succeeds even when the code does not match. For example, with errorCode 17,
        // ClearError 12 returns normally and leaves 17 in place.
        const qint32 code = intArgument(command, args, 0, QStringLiteral("the error code to clear"));
        requireWrite(command);
        // Only the error the operator saw is cleared; 0 or an older code leaves the present one.
        if (code != 0 && code == d->errorCode) {
            d->errorCode = 0;
            d->errorDescription.clear();
        }
        return Variant();
    }
    if (is(command, "compile")) {
        expectNoParameter(command, param);
        requireWrite(command);
        // Only one compile runs at a time. getCompileState needs no write permission and returns
        // whatever pollCompile reports.
        if (d->compiling)
            throw CaoError(err::CommandRefused, QStringLiteral("A compile is already running."));
        d->startCompile();
        return Variant();
    }
    if (is(command, "getCompileState")) {
        expectNoParameter(command, param);
        return Variant(d->pollCompile());
    }
    if (is(command, "saveFile")) {
        expectNoParameter(command, param);
        requireWrite(command);
        // A save that arrives during a compile waits for it, as the controller queues it behind
        // the compile; the installation sends it right after an error report ends its polling.
        if (d->compiling)
            d->finishCompile();
        // The counter is raised after any running compile has been finished.
        ++d->saveCount;
        return Variant();
    }
    if (is(command, "setExtension")) {
        const QString usage = QStringLiteral("[operation 1 set or 2 clear, extension number]");
        // Both values are read as integers before the range check, so a non-integer gets the
        // intArgument message instead of this one.
        if (args.size() != 2)
            throw CaoError(err::InvalidArg, QStringLiteral("setExtension expects %1.").arg(usage));
        const qint32 op = intArgument(command, args, 0, usage);
        const qint32 extension = intArgument(command, args, 1, usage);
        if ((op != 1 && op != 2) || !knownExtension(extension))
            throw CaoError(err::InvalidArg,
                           QStringLiteral("setExtension [%1, %2]: expected %3 with extension %4, %5 or %6.")
                               .arg(op)
                               .arg(extension)
                               .arg(usage)
                               .arg(ext::Remote)
                               .arg(ext::Multi)
                               .arg(ext::RemoteMulti));
        requireWrite(command);
        // The number is narrowed to qint16 only after knownExtension has limited it to the three
        // known values.
        if (op == 1)
            d->extensions.insert(qint16(extension));
        else
            d->extensions.remove(qint16(extension));
        return Variant();
    }
    if (is(command, "DoSignal")) {
        const QString usage = QStringLiteral("[0, 0|1|2] or [5, 0|1]");
        if (args.size() != 2)
            throw CaoError(err::InvalidArg, QStringLiteral("%1 expects %2.").arg(command, usage));
        const qint32 group = intArgument(command, args, 0, usage);
        const qint32 action = intArgument(command, args, 1, usage);
        // Group 0 brackets a read of the configuration files; it changes nothing here.
        if (group == 0 && action >= 0 && action <= 2)
            return Variant(qint32(0));
        if (group == 5 && action == 0) {
            d->requestCapture();
            return Variant(qint32(0));
        }
        if (group == 5 && action == 1)
            return Variant(d->askCapture());
        throw CaoError(err::InvalidArg,
                       QStringLiteral("%1 [%2, %3]: expected %4.").arg(command).arg(group).arg(action).arg(usage));
    }
    throw CaoError(err::UnknownCommand, QStringLiteral("The controller has no command \"%1\".").arg(command));
}

Variant SessionLink::executeRobot(const QString &command, const Variant &param)
{
    if (is(command, "MOTOR")) {
        const QList<Variant> args = arguments(param);
        const QString usage = QStringLiteral("[0] (off) or [1] (on)");
        // Any argument count other than one becomes -1, so it fails the same check as a value
        // outside 0 and 1.
        const qint32 on = args.size() == 1 ? intArgument(command, args, 0, usage) : -1;
        if (on != 0 && on != 1)
            throw CaoError(err::InvalidArg, QStringLiteral("MOTOR expects %1.").arg(usage));
        // Write permission and run authority are both required before the motor changes state.
        requireWrite(QStringLiteral("MOTOR"));
        requireRunAuthority(QStringLiteral("MOTOR"));
        d->switchMotor(on == 1);
        return Variant();
    }
    throw CaoError(err::UnknownCommand, QStringLiteral("Robot 0 has no command \"%1\".").arg(command));
}

} // namespace sim
