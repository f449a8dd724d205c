// SPDX-License-Identifier: Apache-2.0
#include "NetTestSupport.h"

#include "sim/ControllerServer.h"
#include "sim/ServerConsole.h"
#include "sim/VirtualController.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nettest;
using namespace cao::proto;
using sim::VirtualController;

using ControllerCheck = std::function<bool(const VirtualController &)>;
// QFETCH can only read a column whose type QMetaType knows, so the predicate type is declared here
// to let each data row carry its own check on the controller.
Q_DECLARE_METATYPE(ControllerCheck)

namespace
{

// Each test builds its own controller, a server on it, and a console that shares that controller
// and saves into a fresh temporary directory, so no test sees another's changes. Members
// initialize in declaration order: vc must exist before server and console take it, and state must
// exist before console reads its path.
struct Fixture {
    std::shared_ptr<VirtualController> vc = std::make_shared<VirtualController>();
    sim::ControllerServer server{vc};
    QTemporaryDir state;
    sim::ServerConsole console{vc, &server, state.path()};

    // The server listens from construction, so tests that open a RawClient find server.port()
    // already bound.
    Fixture() { server.listen(); }
};

} // namespace

class tst_ServerConsole : public QObject
{
    Q_OBJECT

private slots:
    void commandsSteerTheController_data();
    void commandsSteerTheController();
    void badArguments_data();
    void badArguments();
    void servoRefusedUnderEmergencyStop();
    void helpListsEveryCommand();
    void status();
    void failKnobReachesClients();
    void dropEndsNetworkClients();
    void clientSaveFileSavesState();
    void quit();
};

// Each row pairs a console line with its exact reply and a predicate run on the controller
// afterwards, so both the answer and the effect are checked.
void tst_ServerConsole::commandsSteerTheController_data()
{
    using O = VirtualController::Override;
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<ControllerCheck>("check");
    // The console line doubles as the row name, so a failing row reports the command that failed.
    auto row = [](const char *line, const char *answer, ControllerCheck check) {
        QTest::newRow(line) << QString::fromUtf8(line) << QString::fromUtf8(answer) << check;
    };
    row("mode 4", "mode 4 (external auto)",
        [](const VirtualController &vc) { return vc.mode() == 4 && vc.autoMode(); });
    // The command word in upper case still selects mode, so command words are expected to match
    // regardless of case.
    row("MODE 1", "mode 1 (manual)", [](const VirtualController &vc) { return vc.mode() == 1; });
    row("estop on", "emergency stop on", [](const VirtualController &vc) { return vc.emergencyStop() && !vc.servo(); });
    row("servo on", "motor power on", [](const VirtualController &vc) { return vc.servo(); });
    // The two spaces inside the description collapse to one in both the reply and the stored text,
    // so the description is expected to be rebuilt from the split words.
    row("error 4096 Motor  overheat", "error 4096 \"Motor overheat\"", [](const VirtualController &vc) {
        return vc.errorCode() == 4096 && vc.errorDescription() == QLatin1String("Motor overheat");
    });
    // A hex code above the signed range is taken as a 32-bit pattern: 0x80004005 is reported as
    // -2147467259, equal to qint32(0x80004005), and a missing description shows as empty quotes.
    row("error 0x80004005", "error -2147467259 \"\"",
        [](const VirtualController &vc) { return vc.errorCode() == qint32(0x80004005); });
    row("version 3.100", "version 3.100",
        [](const VirtualController &vc) { return vc.version() == QLatin1String("3.100"); });
    row("permission eth 0", "Ethernet permission 0",
        [](const VirtualController &vc) { return vc.ethernetPermission() == 0; });
    row("authority 1 192.168.0.20", "run authority 1 192.168.0.20", [](const VirtualController &vc) {
        return vc.runAuthorityHolder() == 1 && vc.runAuthorityAddress() == QByteArray::fromHex("c0a80014");
    });
    // Only the named override changes: extspeed becomes 50 while speed stays at 100.
    row("override extspeed 50", "extspeed 50%", [](const VirtualController &vc) {
        return vc.overrideValue(O::ExtSpeed) == 50 && vc.overrideValue(O::Speed) == 100;
    });
    // Program names are expected to be stored in upper case, so "Tandrel" is looked up as TANDREL
    // with status 3.
    row("program add Tandrel 3", "programs: TANDREL",
        [](const VirtualController &vc) { return vc.taskStatus(QStringLiteral("TANDREL")) == 3; });
    // A named extension answers with its number (multi is 1002), and a bare number (1001) selects
    // the same extension as its name (remote).
    row("extension multi on", "extension 1002 on",
        [](const VirtualController &vc) { return vc.extension(sim::ext::Multi); });
    row("extension 1001 on", "extension 1001 on",
        [](const VirtualController &vc) { return vc.extension(sim::ext::Remote); });
    row("delay 250", "call delay 250 ms", [](const VirtualController &vc) { return vc.callDelayMs() == 250; });
}

// Every row starts from a fresh fixture, so the predicate sees only the effect of its own line.
void tst_ServerConsole::commandsSteerTheController()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    QFETCH(ControllerCheck, check);
    Fixture fx;
    QCOMPARE(fx.console.execute(line), answer);
    QVERIFY(check(*fx.vc));
}

// Every refused line answers with its command's usage text, an unknown name answers with a pointer
// to help, and a blank line answers with nothing.
void tst_ServerConsole::badArguments_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("mode out of range") << "mode 9"
                                       << "usage: mode 1|2|3|4";
    QTest::newRow("mode missing") << "mode"
                                  << "usage: mode 1|2|3|4";
    QTest::newRow("estop maybe") << "estop maybe"
                                 << "usage: estop on|off";
    QTest::newRow("address") << "authority 1 example"
                             << "usage: authority HOLDER [A.B.C.D]";
    QTest::newRow("override name") << "override turbo 5"
                                   << "usage: override speed|accel|decel|extspeed|extaccel|extdecel PERCENT";
    QTest::newRow("fail count") << "fail x 5"
                                << "usage: fail COUNT NUMBER [OPERATION [DESCRIPTION]]";
    // numbers wider than 32 bits are refused, never cut to fit
    const QString error = QStringLiteral("usage: error CODE [DESCRIPTION] | error clear");
    // 2147483648 is one above the largest signed 32-bit value; the next row is one below the
    // smallest.
    QTest::newRow("error above 32-bit signed") << "error 2147483648" << error;
    QTest::newRow("error below 32-bit signed") << "error -2147483649" << error;
    // 0x100000000 needs 33 bits; the next row puts a sign inside a hex literal.
    QTest::newRow("error of nine hex digits") << "error 0x100000000" << error;
    QTest::newRow("error of negative hex") << "error 0x-1" << error;
    // 4294967296 is 2^32, the first value that no longer fits in 32 unsigned bits.
    QTest::newRow("tool of 33 bits") << "tool 4294967296"
                                     << "usage: tool N";
    // 18446744073709551615 is 2^64 - 1; the row checks that even a 64-bit overflow is refused.
    QTest::newRow("work of 64 bits") << "work 18446744073709551615"
                                     << "usage: work N";
    QTest::newRow("failure number too wide") << "fail 1 99999999999"
                                             << "usage: fail COUNT NUMBER [OPERATION [DESCRIPTION]]";
    // 4294967297 is 2^32 + 1, which cut to 32 bits would become 1, a valid mode; the row requires
    // the usage text instead.
    QTest::newRow("mode of 33 bits") << "mode 4294967297"
                                     << "usage: mode 1|2|3|4";
    QTest::newRow("unknown") << "reboot now"
                             << "unknown command \"reboot\"; \"help\" lists the commands";
    QTest::newRow("blank") << "   "
                           << "";
}

// Mode 1 and error 0 are the fixture's starting values, so these two checks show that a refused
// line changed nothing.
void tst_ServerConsole::badArguments()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    Fixture fx;
    QCOMPARE(fx.console.execute(line), answer);
    QCOMPARE(fx.vc->mode(), 1);
    QCOMPARE(fx.vc->errorCode(), 0);
}

// The pendant's motor switch obeys the emergency stop, as a client's MOTOR command does.
void tst_ServerConsole::servoRefusedUnderEmergencyStop()
{
    // The emergency stop and the motor command are applied in sequence on one controller, so each
    // step depends on the one before it.
    Fixture fx;
    QCOMPARE(fx.console.execute(QStringLiteral("estop on")), QStringLiteral("emergency stop on"));
    // A refused command answers "failed: NUMBER:description", with the number from
    // cao::err::CommandRefused.
    QCOMPARE(fx.console.execute(QStringLiteral("servo on")),
             QStringLiteral("failed: %1:Emergency stop is on: the motor cannot be switched on.")
                 .arg(cao::err::CommandRefused));
    QVERIFY(!fx.vc->servo());
    // Switching the motor off is accepted even while the emergency stop is on.
    QCOMPARE(fx.console.execute(QStringLiteral("servo off")), QStringLiteral("motor power off"));
    QCOMPARE(fx.console.execute(QStringLiteral("estop off")), QStringLiteral("emergency stop off"));
    // Once the stop is released, the same command that was refused before now succeeds.
    QCOMPARE(fx.console.execute(QStringLiteral("servo on")), QStringLiteral("motor power on"));
    QVERIFY(fx.vc->servo());
}

void tst_ServerConsole::helpListsEveryCommand()
{
    Fixture fx;
    const QString help = fx.console.execute(QStringLiteral("help"));
    // Twenty-six command names; adding a console command without listing it in help, or the
    // reverse, makes this test fail.
    const QStringList expected{"status",     "clients",   "mode",     "estop", "servo", "error",   "version",
                               "permission", "authority", "override", "tool",  "work",  "program", "task",
                               "extension",  "files",     "delay",    "fail",  "drop",  "refuse",  "faults",
                               "compile",    "capture",   "tick",     "save",  "quit"};
    for (const QString &command : expected) {
        // Each name must start an indented line, so a name appearing inside another line's text
        // does not count; quit is swapped for help when executed, because running it would raise
        // quitRequested, which the quit test checks on its own.
        QVERIFY2(help.contains(QStringLiteral("\n  %1").arg(command)), qPrintable(command));
        // and each one answers something other than "unknown command"
        QVERIFY(!fx.console.execute(command == QLatin1String("quit") ? QStringLiteral("help") : command)
                     .startsWith(QLatin1String("unknown")));
    }
}

void tst_ServerConsole::status()
{
    Fixture fx;
    // The replies are ignored here; only the status summary that follows is compared.
    for (const char *line :
         {"mode 3", "estop on", "error 26 Overheat", "version 2.500", "permission serial 1", "authority 1 10.0.0.7",
          "override decel 40", "program add TANDREL 3", "extension remote on", "delay 5"})
        fx.console.execute(QString::fromLatin1(line));
    // The link is kept alive until the end so that status counts one open connection.
    auto link = fx.vc->connect(cao::ConnOptions::parse(QStringLiteral("Conn=eth:127.0.0.1")));
    // Mode 3 is labelled internal auto, and the motor reads off because the emergency stop is on.
    // Setting only the serial permission leaves Ethernet at 2, decel 40 changes only the internal
    // decel, and program status 3 is shown as running.
    QCOMPARE(fx.console.execute(QStringLiteral("status")),
             QStringLiteral("mode 3 (internal auto), emergency stop on, motor power off\n"
                            "error 26 \"Overheat\"\n"
                            "version 2.500\n"
                            "Ethernet permission 2, serial permission 1\n"
                            "run authority 1 10.0.0.7\n"
                            "override speed 100 accel 100 decel 40, external speed 100 accel 100 decel 100\n"
                            "programs: TANDREL (running)\n"
                            "extensions: remote on, multi off, remotemulti off\n"
                            "connections: 1 open, call delay 5 ms"));
}

void tst_ServerConsole::failKnobReachesClients()
{
    Fixture fx;
    // The line is parsed as count 1, number 0x80004005, operation getValue:@MODE, and the rest as
    // the description; the reply quotes the operation and gives the number in signed form.
    QCOMPARE(fx.console.execute(QStringLiteral("fail 1 0x80004005 getValue:@MODE Servo amplifier fault")),
             QStringLiteral("the next 1 \"getValue:@MODE\" calls fail with -2147467259"));
    auto link = fx.vc->connect(cao::ConnOptions::parse(QStringLiteral("Conn=eth:127.0.0.1")));
    const cao::Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
    try {
        link->getValue(mode);
        QFAIL("no failure");
    } catch (const CaoError &e) {
        // The injected number is expected to compare equal to err::Unspecified, and the
        // description text reaches the client unchanged.
        QCOMPARE(e.number(), err::Unspecified);
        QCOMPARE(e.description(), QStringLiteral("Servo amplifier fault"));
    }
    // The count of 1 is used up by the first call, so the second call reads the real mode, 1.
    QCOMPARE(link->getValue(mode).toInt32(), 1);
}

void tst_ServerConsole::dropEndsNetworkClients()
{
    Fixture fx;
    // The hello's answer is the first received frame; waiting for it makes sure the server has
    // registered the client before clients is queried.
    RawClient client(fx.server.port());
    client.hello();
    QTRY_COMPARE(client.received.size(), 1);
    // Each client is listed by its address and the client's own local port.
    QCOMPARE(fx.console.execute(QStringLiteral("clients")),
             QStringLiteral("127.0.0.1:%1 (connected)").arg(client.socket.localPort()));
    QCOMPARE(fx.console.execute(QStringLiteral("drop")), QStringLiteral("every connection dropped"));
    // The close reaches the client asynchronously, so this waits with QTRY.
    QTRY_VERIFY(client.closed());
    QCOMPARE(fx.console.execute(QStringLiteral("clients")), QStringLiteral("no clients"));
    // Dropping the network clients also releases their connections to the controller.
    QCOMPARE(fx.vc->connectionCount(), 0);
}

void tst_ServerConsole::clientSaveFileSavesState()
{
    Fixture fx;
    // The console reports a save through its message signal, which the spy records.
    QSignalSpy messages(&fx.console, &sim::ServerConsole::message);
    fx.console.execute(QStringLiteral("mode 3"));
    RawClient client(fx.server.port());
    client.hello();
    // This is request id 1: Execute on the controller handle with the command "saveFile".
    client.send(Request{1, Op::Execute, cao::kControllerHandle, QStringLiteral("saveFile"), {}, 0, Variant::missing()});
    // Two frames are expected: the greeting's answer and the answer to saveFile.
    QTRY_COMPARE(client.received.size(), 2);
    // The answer must be a Result, not an error; describe() prints it if the check fails.
    QVERIFY2(std::holds_alternative<Result>(client.received.last()), qPrintable(describe(client.received.last())));
    QVERIFY(messages.contains(QVariantList{QStringLiteral("state saved to %1").arg(fx.state.path())}));

    // A separate controller loading the same directory shows that mode 3 was written to disk.
    VirtualController reloaded;
    QVERIFY(reloaded.loadState(fx.state.path()));
    QCOMPARE(reloaded.mode(), 3);

    // other requests do not save again
    messages.clear();
    // Request id 2 is a TaskNames request, used to show that ordinary requests trigger no save.
    client.send(Request{2, Op::TaskNames, 0, {}, {}, 0, {}});
    QTRY_COMPARE(client.received.size(), 3);
    QVERIFY(!messages.contains(QVariantList{QStringLiteral("state saved to %1").arg(fx.state.path())}));
}

// quit answers "stopping" and emits quitRequested exactly once.
void tst_ServerConsole::quit()
{
    Fixture fx;
    QSignalSpy quit(&fx.console, &sim::ServerConsole::quitRequested);
    QCOMPARE(fx.console.execute(QStringLiteral("quit")), QStringLiteral("stopping"));
    QCOMPARE(quit.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ServerConsole)
#include "tst_ServerConsole.moc"
