// SPDX-License-Identifier: Apache-2.0
#include "ServerConsole.h"

#include "ControllerServer.h"
#include "VirtualController.h"
#include "controller/CaoError.h"

#include <QHostAddress>
#include <optional>

namespace sim
{

namespace
{

// Thrown by a command whose arguments do not fit: the console prints its usage.
struct Usage {
};

// A 32-bit number: decimal within the signed range, or 0x followed by up to eight hex digits
// for failure numbers (0x80004005), taken as the bits they spell. Anything wider is refused
// rather than cut to 32 bits.
qint32 number(const QString &text)
{
    // The hex form is for failure numbers: "0xFFFFFFFF" gives -1 and "0x80004005" gives the
    // negative qint32 with those bits. A value over eight hex digits makes toUInt fail, which
    // becomes Usage.
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QStringView digits = QStringView(text).mid(2);
        const quint32 bits = digits.toUInt(&ok, 16);
        // A sign after "0x" is refused, so "0x-1" is a usage error rather than a number.
        if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            throw Usage{};
        return qint32(bits);
    }
    // In decimal, toInt fails outside the signed range, so "4294967295" is refused while
    // "0xFFFFFFFF" is accepted.
    const qint32 v = text.toInt(&ok, 10);
    if (!ok)
        throw Usage{};
    return v;
}

qint32 numberIn(const QString &text, qint32 low, qint32 high)
{
    const qint32 v = number(text);
    // Both bounds are inclusive: numberIn("4", 1, 4) returns 4, numberIn("5", 1, 4) throws Usage.
    if (v < low || v > high)
        throw Usage{};
    return v;
}

bool onOff(const QString &text)
{
    // The comparison ignores case, so "ON", "True" and "1" all count as on.
    const QString t = text.toLower();
    if (t == QLatin1String("on") || t == QLatin1String("1") || t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("off") || t == QLatin1String("0") || t == QLatin1String("false"))
        return false;
    throw Usage{};
}

const QString &arg(const QStringList &args, int i)
{
    // A missing word ends the command with its usage text instead of an index error.
    if (i >= args.size())
        throw Usage{};
    return args.at(i);
}

QString rest(const QStringList &args, int from)
{
    // Words are joined with single spaces. Because execute() simplifies the line first, "bad
    // thing" becomes "bad thing"; with no words left the result is empty.
    return args.mid(from).join(QLatin1Char(' '));
}

QString onOffText(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString modeName(qint32 mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("manual");
    case 2:
        return QStringLiteral("teach check");
    case 3:
        return QStringLiteral("internal auto");
    case 4:
        return QStringLiteral("external auto");
    default:
        return QStringLiteral("unknown");
    }
}

QString taskStatusName(qint32 status)
{
    static const char *const names[] = {"none", "stopped", "suspended", "running", "step"};
    // 0 to 4 have names; any other status is shown as its number.
    return status >= 0 && status <= 4 ? QString::fromLatin1(names[status]) : QString::number(status);
}

QByteArray address4(const QString &text)
{
    bool ok = false;
    // Only an IPv4 address passes; a host name or an IPv6 address makes ok false, which becomes
    // Usage.
    const quint32 ip = QHostAddress(text).toIPv4Address(&ok);
    if (!ok)
        throw Usage{};
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(ip >> (24 - 8 * i));
    return bytes;
}

QString dotted(const QByteArray &a)
{
    // An address that is not four bytes prints as "-" rather than as partial octets.
    if (a.size() != 4)
        return QStringLiteral("-");
    return QStringLiteral("%1.%2.%3.%4").arg(quint8(a[0])).arg(quint8(a[1])).arg(quint8(a[2])).arg(quint8(a[3]));
}

struct NamedOverride {
    const char *name;
    VirtualController::Override which;
};
// The words the override command accepts, mapped to the controller's overrides; matching ignores
// case.
constexpr NamedOverride kOverrides[] = {
    {"speed", VirtualController::Override::Speed},       {"accel", VirtualController::Override::Accel},
    {"decel", VirtualController::Override::Decel},       {"extspeed", VirtualController::Override::ExtSpeed},
    {"extaccel", VirtualController::Override::ExtAccel}, {"extdecel", VirtualController::Override::ExtDecel},
};

struct NamedExtension {
    const char *name;
    qint16 number;
};
// The names the extension command and status() use; any other extension is given by number.
constexpr NamedExtension kExtensions[] = {
    {"remote", ext::Remote}, {"multi", ext::Multi}, {"remotemulti", ext::RemoteMulti}};

qint16 extensionNumber(const QString &text)
{
    for (const NamedExtension &e : kExtensions) {
        if (text.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.number;
    }
    // A name that matches none of kExtensions must be a number from 1 to 32767.
    return qint16(numberIn(text, 1, 32767));
}

} // namespace

// The controller must not be null, as it is read here already. The server may be null: the console
// then runs without client events, and clients and drop skip it. Starting m_lastSaveCount at the
// current save count means saves made before the console existed do not trigger a save at the
// first request.
ServerConsole::ServerConsole(std::shared_ptr<VirtualController> controller, ControllerServer *server,
                             const QString &stateFolder, QObject *parent)
    : QObject(parent), m_vc(std::move(controller)), m_server(server), m_stateFolder(stateFolder),
      m_lastSaveCount(m_vc->saveCount())
{
    addCommands();
    if (m_server) {
        // Each served request gets a chance to notice a client's save and write the state to the
        // folder.
        connect(m_server, &ControllerServer::requestServed, this, &ServerConsole::onRequestServed);
        connect(m_server, &ControllerServer::clientConnected, this,
                [this](const QString &peer) { emit message(QStringLiteral("client %1 connected").arg(peer)); });
        connect(m_server, &ControllerServer::clientDisconnected, this,
                [this](const QString &peer) { emit message(QStringLiteral("client %1 disconnected").arg(peer)); });
        connect(m_server, &ControllerServer::protocolViolation, this, [this](const QString &peer, const QString &why) {
            emit message(QStringLiteral("client %1 broke the protocol: %2").arg(peer, why));
        });
        connect(m_server, &ControllerServer::clientTurnedAway, this, [this](const QString &peer, const QString &why) {
            emit message(QStringLiteral("client %1 turned away: %2").arg(peer, why));
        });
    }
}

ServerConsole::~ServerConsole() = default;

bool ServerConsole::save()
{
    // The count is taken before saving, so a failed save is not retried on every later request. It
    // waits for the next change. With no state folder this reports success without writing
    // anything.
    m_lastSaveCount = m_vc->saveCount();
    return m_stateFolder.isEmpty() || m_vc->saveState(m_stateFolder);
}

void ServerConsole::onRequestServed()
{
    // a client's "saveFile" is the moment a real controller writes its memory to flash
    if (m_vc->saveCount() == m_lastSaveCount || m_stateFolder.isEmpty())
        return;
    // Only the save count moving since the last save leads here, so ordinary requests stay quiet.
    emit message(save() ? QStringLiteral("state saved to %1").arg(m_stateFolder)
                        : QStringLiteral("could not save the state to %1").arg(m_stateFolder));
}

QString ServerConsole::execute(const QString &line)
{
    // Runs of whitespace collapse into one separator, so "mode    3" and "mode 3" give the same
    // words.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    // Command names match without regard to case, since they are registered in lower case and the
    // typed word is lowered here.
    const QString name = words.first().toLower();
    const auto it = m_commands.constFind(name);
    if (it == m_commands.constEnd())
        return QStringLiteral("unknown command \"%1\"; \"help\" lists the commands").arg(words.first());
    try {
        // Only Usage and CaoError become replies; any other exception leaves execute().
        return it->run(words.mid(1));
    } catch (const Usage &) {
        return QStringLiteral("usage: %1").arg(it->usage);
    } catch (const cao::CaoError &e) {
        return QStringLiteral("failed: %1").arg(e.text());
    }
}

QString ServerConsole::helpText() const
{
    QStringList lines{QStringLiteral("commands:")};
    // m_order keeps the commands in the order add() registered them.
    for (const QString &name : m_order) {
        const Command &c = m_commands.value(name);
        constexpr int kColumn = 40;
        // A usage shorter than 40 characters is padded so the purpose lines up at column 40. A
        // longer one gets its own line, with the purpose indented 40 spaces on the next.
        if (c.usage.size() < kColumn)
            lines << QStringLiteral("  %1%2").arg(c.usage.leftJustified(kColumn), c.purpose);
        else
            lines << QStringLiteral("  %1").arg(c.usage)
                  << QStringLiteral("  %1%2").arg(QString(kColumn, QLatin1Char(' ')), c.purpose);
    }
    return lines.join(QLatin1Char('\n'));
}

void ServerConsole::add(const QString &name, const QString &usage, const QString &purpose, Handler run)
{
    m_order << name;
    // The name is listed in m_order for help, and the command is looked up in m_commands by
    // execute().
    m_commands.insert(name, Command{usage, purpose, std::move(run)});
}

void ServerConsole::addCommands()
{
    // The lambdas below hold this reference. That works because the console keeps m_vc alive for
    // as long as its commands can run.
    VirtualController &vc = *m_vc;
    add(QStringLiteral("help"), QStringLiteral("help"), QStringLiteral("this list"),
        [this](const QStringList &) { return helpText(); });
    add(QStringLiteral("status"), QStringLiteral("status"), QStringLiteral("the controller's state"),
        [this](const QStringList &) { return status(); });
    add(QStringLiteral("clients"), QStringLiteral("clients"), QStringLiteral("the connected clients"),
        [this](const QStringList &) {
            const QStringList peers = m_server ? m_server->clientPeers() : QStringList();
            return peers.isEmpty() ? QStringLiteral("no clients") : peers.join(QLatin1Char('\n'));
        });
    add(QStringLiteral("mode"), QStringLiteral("mode 1|2|3|4"),
        QStringLiteral("1 manual, 2 teach check, 3 internal auto, 4 external auto"), [&vc](const QStringList &a) {
            // Values outside 1 to 4 are refused before the controller is touched.
            vc.setMode(numberIn(arg(a, 0), 1, 4));
            // The reply reads the mode back, so it shows what the controller holds after the call.
            return QStringLiteral("mode %1 (%2)").arg(vc.mode()).arg(modeName(vc.mode()));
        });
    add(QStringLiteral("estop"), QStringLiteral("estop on|off"),
        QStringLiteral("emergency stop (on drops motor power)"), [&vc](const QStringList &a) {
            vc.setEmergencyStop(onOff(arg(a, 0)));
            // The reply reads back the controller's flag rather than echoing the argument.
            return QStringLiteral("emergency stop %1").arg(onOffText(vc.emergencyStop()));
        });
    add(QStringLiteral("servo"), QStringLiteral("servo on|off"), QStringLiteral("motor power, switched at the pendant"),
        [&vc](const QStringList &a) {
            vc.switchMotor(onOff(arg(a, 0)));
            // Reports the servo state the controller ends up with after the switch, which is read
            // back here.
            return QStringLiteral("motor power %1").arg(onOffText(vc.servo()));
        });
    add(QStringLiteral("error"), QStringLiteral("error CODE [DESCRIPTION] | error clear"),
        QStringLiteral("raise or clear the controller error"), [&vc](const QStringList &a) {
            // "clear" in any case resets the code to 0; any other first word must be a number, and
            // the words after it form the description.
            if (arg(a, 0).compare(QLatin1String("clear"), Qt::CaseInsensitive) == 0)
                vc.setError(0);
            else
                vc.setError(number(a.at(0)), rest(a, 1));
            return QStringLiteral("error %1 \"%2\"").arg(vc.errorCode()).arg(vc.errorDescription());
        });
    add(QStringLiteral("version"), QStringLiteral("version TEXT"), QStringLiteral("the controller version"),
        [&vc](const QStringList &a) {
            vc.setVersion(arg(a, 0));
            return QStringLiteral("version %1").arg(vc.version());
        });
    add(QStringLiteral("permission"), QStringLiteral("permission eth|serial 0|1|2|3"),
        QStringLiteral("0 disabled, 1 read only, 2 read/write, 3 by address"), [&vc](const QStringList &a) {
            const QString which = arg(a, 0).toLower();
            // The value is checked before the target word, so an out-of-range value gives the
            // usage text whatever the first word is.
            const qint32 value = numberIn(arg(a, 1), 0, 3);
            if (which == QLatin1String("eth"))
                vc.setEthernetPermission(value);
            else if (which == QLatin1String("serial"))
                vc.setSerialPermission(value);
            else
                throw Usage{};
            // Unlike most commands, this reply echoes the value given rather than reading it back.
            return QStringLiteral("%1 permission %2")
                .arg(which == QLatin1String("eth") ? "Ethernet" : "serial")
                .arg(value);
        });
    add(QStringLiteral("authority"), QStringLiteral("authority HOLDER [A.B.C.D]"),
        QStringLiteral("run authority: 0 I/O, 1 Ethernet, ..., 65535 open"), [&vc](const QStringList &a) {
            const quint32 holder = quint32(numberIn(arg(a, 0), 0, 65535));
            // Without an address, four zero bytes are passed as the address.
            vc.setRunAuthority(holder, a.size() > 1 ? address4(a.at(1)) : QByteArray(4, '\0'));
            return QStringLiteral("run authority %1 %2")
                .arg(vc.runAuthorityHolder())
                .arg(dotted(vc.runAuthorityAddress()));
        });
    add(QStringLiteral("override"), QStringLiteral("override speed|accel|decel|extspeed|extaccel|extdecel PERCENT"),
        QStringLiteral("robot 0 override values"), [&vc](const QStringList &a) {
            for (const NamedOverride &o : kOverrides) {
                if (arg(a, 0).compare(QLatin1String(o.name), Qt::CaseInsensitive) == 0) {
                    // The percentage is read only after the name has matched, so an unknown name
                    // gives the usage text even when no percentage follows.
                    vc.setOverride(o.which, numberIn(arg(a, 1), 0, 100));
                    return QStringLiteral("%1 %2%").arg(QLatin1String(o.name)).arg(vc.overrideValue(o.which));
                }
            }
            throw Usage{};
        });
    add(QStringLiteral("tool"), QStringLiteral("tool N"), QStringLiteral("robot 0 current tool"),
        [&vc](const QStringList &a) {
            // Any 32-bit number is passed on as it is; no range is checked here.
            const qint32 n = number(arg(a, 0));
            vc.setTool(n);
            return QStringLiteral("tool %1").arg(n);
        });
    add(QStringLiteral("work"), QStringLiteral("work N"), QStringLiteral("robot 0 current work"),
        [&vc](const QStringList &a) {
            const qint32 n = number(arg(a, 0));
            vc.setWork(n);
            return QStringLiteral("work %1").arg(n);
        });
    add(QStringLiteral("program"), QStringLiteral("program add NAME [STATUS] | program remove NAME"),
        QStringLiteral("compiled programs"), [&vc](const QStringList &a) {
            const QString op = arg(a, 0).toLower();
            const QString name = arg(a, 1);
            if (op == QLatin1String("add"))
                vc.addCompiledProgram(name, a.size() > 2 ? numberIn(a.at(2), 1, 4) : 1);
            else if (op == QLatin1String("remove"))
                vc.removeProgram(name);
            else
                throw Usage{};
            // The reply lists every program name after the change, not only the one named.
            return QStringLiteral("programs: %1").arg(vc.programNames().join(QLatin1Char(' ')));
        });
    add(QStringLiteral("task"), QStringLiteral("task NAME 1|2|3|4"),
        QStringLiteral("1 stopped, 2 suspended, 3 running, 4 step"), [&vc](const QStringList &a) {
            // The status is read back afterwards so the reply shows what the controller holds. The
            // name is upper-cased only for display.
            vc.setTaskStatus(arg(a, 0), numberIn(arg(a, 1), 1, 4));
            const qint32 s = vc.taskStatus(a.at(0));
            return QStringLiteral("task %1 %2 (%3)").arg(a.at(0).toUpper()).arg(s).arg(taskStatusName(s));
        });
    add(QStringLiteral("extension"), QStringLiteral("extension remote|multi|remotemulti|NUMBER on|off"),
        QStringLiteral("installed extension options"), [&vc](const QStringList &a) {
            // Accepts a name from kExtensions or a plain number, so "extension remote on" and
            // "extension 7 on" both work.
            const qint16 n = extensionNumber(arg(a, 0));
            vc.setExtension(n, onOff(arg(a, 1)));
            return QStringLiteral("extension %1 %2").arg(n).arg(onOffText(vc.extension(n)));
        });
    add(QStringLiteral("files"), QStringLiteral("files"), QStringLiteral("the controller's files"),
        [this](const QStringList &) { return files(); });
    add(QStringLiteral("delay"), QStringLiteral("delay MS"),
        QStringLiteral("every call but release waits this long first (only its caller waits)"),
        [&vc](const QStringList &a) {
            // The delay is limited to 600000 ms, ten minutes.
            vc.setCallDelayMs(numberIn(arg(a, 0), 0, 600000));
            return QStringLiteral("call delay %1 ms").arg(vc.callDelayMs());
        });
    add(QStringLiteral("fail"), QStringLiteral("fail COUNT NUMBER [OPERATION [DESCRIPTION]]"),
        QStringLiteral("the next COUNT calls (e.g. getValue:@MODE, execute:compile) fail"),
        [&vc](const QStringList &a) {
            const int count = numberIn(arg(a, 0), 1, 1000000);
            const qint32 n = number(arg(a, 1));
            // The operation is optional: value() returns an empty string when it is missing. The
            // description is every word after it, joined with single spaces.
            const QString operation = a.value(2);
            vc.failNext(count, n, rest(a, 3), operation);
            return QStringLiteral("the next %1 %2 fail with %3")
                .arg(count)
                .arg(operation.isEmpty() ? QStringLiteral("calls") : QStringLiteral("\"%1\" calls").arg(operation))
                .arg(n);
        });
    add(QStringLiteral("drop"), QStringLiteral("drop"), QStringLiteral("drop every connection"),
        [this, &vc](const QStringList &) {
            // Both the controller's own links and the server's TCP clients and serial sessions are
            // dropped, as a pulled cable would do.
            vc.dropLinks();
            if (m_server)
                m_server->dropClients();
            return QStringLiteral("every connection dropped");
        });
    add(QStringLiteral("refuse"), QStringLiteral("refuse on|off"), QStringLiteral("refuse new connections"),
        [&vc](const QStringList &a) {
            const bool on = onOff(arg(a, 0));
            vc.setRefuseConnections(on);
            // The reply echoes the requested setting rather than reading it back.
            return QStringLiteral("refusing new connections %1").arg(onOffText(on));
        });
    add(QStringLiteral("faults"), QStringLiteral("faults clear"), QStringLiteral("clear every fault knob"),
        [&vc](const QStringList &a) {
            // Only the exact word "clear", in any case, is accepted, so a bare "faults" gives the
            // usage text rather than clearing.
            if (arg(a, 0).compare(QLatin1String("clear"), Qt::CaseInsensitive) != 0)
                throw Usage{};
            vc.clearFaults();
            return QStringLiteral("faults cleared");
        });
    add(QStringLiteral("compile"),
        QStringLiteral("compile polls N | compile result 0|-1|-2 | compile error CODE [TEXT]"),
        QStringLiteral("how the next compile goes"), [&vc](const QStringList &a) {
            const QString what = arg(a, 0).toLower();
            if (what == QLatin1String("polls")) {
                vc.setCompilePolls(numberIn(arg(a, 1), 0, 100000));
                // The count is echoed as typed, so "compile polls 0x10" replies "16 times" only in
                // effect: the text shows "0x10".
                return QStringLiteral("compile answers \"busy\" %1 times").arg(a.at(1));
            }
            if (what == QLatin1String("result")) {
                // The result must be 0, -1 or -2; anything else gives the usage text.
                vc.setCompileResult(numberIn(arg(a, 1), -2, 0));
                return QStringLiteral("compile ends with %1").arg(a.at(1));
            }
            if (what == QLatin1String("error")) {
                const qint32 code = number(arg(a, 1));
                // The text after the code becomes the error's description; it may be empty.
                vc.setErrorDuringCompile(code, rest(a, 2));
                return QStringLiteral("compile raises error %1").arg(code);
            }
            throw Usage{};
        });
    add(QStringLiteral("capture"), QStringLiteral("capture ready N"),
        QStringLiteral("the screen capture is ready after N asks"), [&vc](const QStringList &a) {
            if (arg(a, 0).compare(QLatin1String("ready"), Qt::CaseInsensitive) != 0)
                throw Usage{};
            // 0 to 100000 asks are accepted; the count is echoed as typed.
            vc.setCaptureReadyAfter(numberIn(arg(a, 1), 0, 100000));
            return QStringLiteral("capture ready after %1 asks").arg(a.at(1));
        });
    add(QStringLiteral("tick"), QStringLiteral("tick [N]"),
        QStringLiteral("advance a running compile or capture N steps"), [&vc](const QStringList &a) {
            // Without an argument one tick is made; a given count must be between 1 and 100000.
            const int n = a.isEmpty() ? 1 : numberIn(a.at(0), 1, 100000);
            for (int i = 0; i < n; ++i)
                vc.tick();
            return QStringLiteral("%1 ticks").arg(n);
        });
    add(QStringLiteral("save"), QStringLiteral("save"), QStringLiteral("save the state now (--state)"),
        [this](const QStringList &) {
            // Unlike save(), which reports success when no folder is set, this command says
            // plainly that nothing was saved.
            if (m_stateFolder.isEmpty())
                return QStringLiteral("no state folder (start with --state DIR)");
            return save() ? QStringLiteral("state saved to %1").arg(m_stateFolder)
                          : QStringLiteral("could not save the state to %1").arg(m_stateFolder);
        });
    add(QStringLiteral("quit"), QStringLiteral("quit"), QStringLiteral("save the state and stop"),
        [this](const QStringList &) {
            // The command only emits quitRequested; the saving and stopping its purpose names are
            // up to whatever handles that signal.
            emit quitRequested();
            return QStringLiteral("stopping");
        });
}

QString ServerConsole::status() const
{
    // Read only: status() changes nothing on the controller.
    const VirtualController &vc = *m_vc;
    using O = VirtualController::Override;
    QStringList lines;
    lines << QStringLiteral("mode %1 (%2), emergency stop %3, motor power %4")
                 .arg(vc.mode())
                 .arg(modeName(vc.mode()), onOffText(vc.emergencyStop()), onOffText(vc.servo()));
    lines << QStringLiteral("error %1 \"%2\"").arg(vc.errorCode()).arg(vc.errorDescription());
    lines << QStringLiteral("version %1").arg(vc.version());
    lines << QStringLiteral("Ethernet permission %1, serial permission %2")
                 .arg(vc.ethernetPermission())
                 .arg(vc.serialPermission());
    lines << QStringLiteral("run authority %1 %2").arg(vc.runAuthorityHolder()).arg(dotted(vc.runAuthorityAddress()));
    lines << QStringLiteral("override speed %1 accel %2 decel %3, external speed %4 accel %5 decel %6")
                 .arg(vc.overrideValue(O::Speed))
                 .arg(vc.overrideValue(O::Accel))
                 .arg(vc.overrideValue(O::Decel))
                 .arg(vc.overrideValue(O::ExtSpeed))
                 .arg(vc.overrideValue(O::ExtAccel))
                 .arg(vc.overrideValue(O::ExtDecel));
    QStringList programs;
    for (const QString &p : vc.programNames())
        programs << QStringLiteral("%1 (%2)").arg(p, taskStatusName(vc.taskStatus(p)));
    // The compile line appears only while a compile runs, just before the programs line.
    if (vc.compiling())
        lines << QStringLiteral("compile running");
    lines << QStringLiteral("programs: %1")
                 .arg(programs.isEmpty() ? QStringLiteral("none") : programs.join(QLatin1String(", ")));
    QStringList extensions;
    // Only the named extensions are listed; extensions set by number do not appear here.
    for (const NamedExtension &e : kExtensions)
        extensions << QStringLiteral("%1 %2").arg(QLatin1String(e.name), onOffText(vc.extension(e.number)));
    lines << QStringLiteral("extensions: %1").arg(extensions.join(QLatin1String(", ")));
    lines << QStringLiteral("connections: %1 open, call delay %2 ms").arg(vc.connectionCount()).arg(vc.callDelayMs());
    return lines.join(QLatin1Char('\n'));
}

QString ServerConsole::files() const
{
    QStringList lines;
    for (const QString &path : m_vc->filePaths()) {
        // The @ACTIVE part is added only for files that have such a value.
        const std::optional<qint16> active = m_vc->fileActive(path);
        lines << QStringLiteral("%1  %2 bytes%3")
                     .arg(path)
                     .arg(m_vc->fileBytes(path).size())
                     .arg(active ? QStringLiteral(", @ACTIVE %1").arg(*active) : QString());
    }
    // An empty file list prints "no files" rather than an empty reply.
    return lines.isEmpty() ? QStringLiteral("no files") : lines.join(QLatin1Char('\n'));
}

} // namespace sim
