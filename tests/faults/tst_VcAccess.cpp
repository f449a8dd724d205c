// SPDX-License-Identifier: Apache-2.0
// velmora-vc as shipped keeps its controller's access rules for network clients: under read-only
// permission it refuses writes and commands, in automatic mode it refuses motor power and task
// start to a client without the run authority, and without --listen it serves on loopback only.

#include "FaultRig.h"
#include "VcProcess.h"
#include "controller/CaoEngine.h"
#include "controller/CaoError.h"
#include "controller/CaoObjects.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <functional>

using cao::Variant;
namespace err = cao::err;

namespace
{

// One velmora-vc process, steered through its console.
using Vc = vcprocess::VcProcess;

using Action = std::function<void(const cao::ControllerPtr &)>;

// Runs the action and turns its outcome into a number: the CaoError number if it throws one, or 0
// if it completes. The allowed rows can therefore expect 0. Exceptions of any other type are not
// caught and fail the test.
qint32 failureOf(const cao::ControllerPtr &c, const Action &action)
{
    try {
        action(c);
    } catch (const cao::CaoError &e) {
        return e.number();
    }
    return 0;
}

// Captures the command name and parameter by value, so the returned Action stays valid after the
// data function returns. Without a second argument the command is sent with Variant::missing() as
// its parameter.
Action command(const QString &name, const Variant &param = Variant::missing())
{
    return [name, param](const cao::ControllerPtr &c) { c->execute(name, param); };
}

// Sends MOTOR to robot "0" with a one-element 16-bit array. For example, motor(1) sends [1]. The
// robot is added on each call, so the action works on any fresh connection.
Action motor(qint16 on)
{
    return [on](const cao::ControllerPtr &c) {
        c->addRobot(QStringLiteral("0"))->execute(QStringLiteral("MOTOR"), Variant::int16Array({on}));
    };
}

// Starts task TANDREL with argument 1. Each test creates that program through the console with
// "program add TANDREL 1" before any client uses this action.
const Action startTask = [](const cao::ControllerPtr &c) { c->addTask(QStringLiteral("TANDREL"))->start(1); };

struct Client {
    explicit Client(quint16 port)
    {
        engine.providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), faults::loopbackTcpProvider());
        controller = engine.workspaces()
                         .item(Variant(qint32(0)))
                         ->controllers()
                         ->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                               QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=5000").arg(port));
    }
    cao::CaoEngine engine;
    cao::ControllerPtr controller;
};

} // namespace

// Lets QTest::addColumn<Action> and QFETCH store the std::function values in the test data table.
Q_DECLARE_METATYPE(Action)

class tst_VcAccess : public QObject
{
    Q_OBJECT

private slots:
    void readOnlyRefusesWritesAndCommands_data();
    void readOnlyRefusesWritesAndCommands();
    void runAuthorityInAutomaticMode_data();
    void runAuthorityInAutomaticMode();
    void servesLoopbackUnlessTold();
};

// Each row pairs an action with the error expected under Ethernet permission 1. The last two rows
// expect 0, which shows that read-only permission still allows reads.
void tst_VcAccess::readOnlyRefusesWritesAndCommands_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<qint32>("expected");
    const qint32 denied = err::PermissionDenied;
    QTest::newRow("write a file") << Action([](const cao::ControllerPtr &c) {
        c->addFile(QStringLiteral("A.kel"))->setValue(Variant(QStringLiteral("changed")));
    }) << denied;
    QTest::newRow("create a file") << Action([](const cao::ControllerPtr &c) {
        c->addFile(QStringLiteral("New.kel"), QStringLiteral("@Create=1"));
    }) << denied;
    QTest::newRow("compile") << command(QStringLiteral("compile")) << denied;
    QTest::newRow("saveFile") << command(QStringLiteral("saveFile")) << denied;
    QTest::newRow("setExtension") << command(QStringLiteral("setExtension"), Variant::int16Array({1, 1001})) << denied;
    QTest::newRow("PutAutoMode") << command(QStringLiteral("PutAutoMode"), Variant(qint16(2))) << denied;
    QTest::newRow("ClearError") << command(QStringLiteral("ClearError"), Variant(qint32(0))) << denied;
    QTest::newRow("motor on") << motor(1) << denied;
    QTest::newRow("start the task") << startTask << denied;
    QTest::newRow("read a variable is allowed")
        << Action([](const cao::ControllerPtr &c) { c->addVariable(QStringLiteral("@MODE"))->value(); }) << 0;
    QTest::newRow("read a file is allowed")
        << Action([](const cao::ControllerPtr &c) { c->addFile(QStringLiteral("A.kel"))->value(); }) << 0;
}

void tst_VcAccess::readOnlyRefusesWritesAndCommands()
{
    QFETCH(Action, action);
    QFETCH(qint32, expected);
    // Port 0 lets the system pick a free port. The process prints the port it got on its
    // "listening on" line, and capture group 1 holds it.
    Vc vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    const quint16 port =
        quint16(vc.waitFor(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).captured(1).toUInt());
    // toUInt returns 0 when the captured text is empty or not a number, so 0 means the listening
    // line was not found.
    QVERIFY(port != 0);
    // Adds the program, selects mode 3 and sets run authority 65535 first. Later refusals can then
    // come only from the permission setting, not from a missing task or run authority.
    QVERIFY(vc.command(QStringLiteral("program add TANDREL 1"), QStringLiteral("^programs: TANDREL$")));
    QVERIFY(vc.command(QStringLiteral("mode 3"), QStringLiteral("^mode 3 ")));
    QVERIFY(vc.command(QStringLiteral("authority 65535"), QStringLiteral("^run authority 65535")));

    // a file to refuse writing to, written while writing is still allowed
    Client writer(port);
    // "@Create=1" makes the file if it is absent. This writer connects before the permission
    // drops, so the original content is in place before any refused write is tried.
    writer.controller->addFile(QStringLiteral("A.kel"), QStringLiteral("@Create=1"))
        ->setValue(Variant(QStringLiteral("original")));

    // The refused client connects only after the permission has been lowered to 1.
    QVERIFY(vc.command(QStringLiteral("permission eth 1"), QStringLiteral("^Ethernet permission 1$")));
    Client client(port);
    QCOMPARE(failureOf(client.controller, action), expected);

    // nothing changed on the controller
    QVERIFY(vc.command(QStringLiteral("permission eth 2"), QStringLiteral("^Ethernet permission 2$")));
    // Permission 2 is restored before the checks, so this reader can see that the refused action
    // left the file text, servo state, mode 3 and task status 1 unchanged.
    Client reader(port);
    QCOMPARE(reader.controller->addFile(QStringLiteral("A.kel"))->value().toText(), QStringLiteral("original"));
    const cao::RobotPtr robot = reader.controller->addRobot(QStringLiteral("0"));
    QCOMPARE(robot->addVariable(QStringLiteral("@SERVO_ON"))->value().toBool(), false);
    QCOMPARE(reader.controller->addVariable(QStringLiteral("@MODE"))->value().toInt32(), 3);
    QCOMPARE(reader.controller->addTask(QStringLiteral("TANDREL"))
                 ->addVariable(QStringLiteral("@STATUS"))
                 ->value()
                 .toInt32(),
             1);
    // Without "@Create", opening an absent file fails with NoSuchObject. This proves the "create a
    // file" row created nothing.
    QCOMPARE(failureOf(reader.controller, [](const cao::ControllerPtr &c) { c->addFile(QStringLiteral("New.kel")); }),
             err::NoSuchObject);
}

void tst_VcAccess::runAuthorityInAutomaticMode_data()
{
    QTest::addColumn<QString>("authority");
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint32>("expected");
    const qint32 refused = err::NoRunAuthority;
    QTest::newRow("another Ethernet client, internal auto") << "1 192.168.0.10" << 3 << refused;
    QTest::newRow("another Ethernet client, external auto") << "1 192.168.0.10" << 4 << refused;
    QTest::newRow("I/O holds it") << "0" << 4 << refused;
    QTest::newRow("a serial port holds it") << "3" << 3 << refused;
    QTest::newRow("this client holds it") << "1 127.0.0.1" << 3 << 0;
    QTest::newRow("open to all") << "65535" << 4 << 0;
}

void tst_VcAccess::runAuthorityInAutomaticMode()
{
    QFETCH(QString, authority);
    QFETCH(int, mode);
    QFETCH(qint32, expected);
    Vc vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    const quint16 port =
        quint16(vc.waitFor(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).captured(1).toUInt());
    QVERIFY(port != 0);
    QVERIFY(vc.command(QStringLiteral("program add TANDREL 1"), QStringLiteral("^programs: TANDREL$")));
    // Only the "run authority " prefix is matched, because the echoed text after it differs from
    // row to row.
    QVERIFY(vc.command(QStringLiteral("authority ") + authority, QStringLiteral("^run authority ")));
    QVERIFY(vc.command(QStringLiteral("mode %1").arg(mode), QStringLiteral("^mode %1 ").arg(mode)));

    Client client(port);
    // The same expected number applies to both motor power and task start, so each row checks both
    // operations.
    QCOMPARE(failureOf(client.controller, motor(1)), expected);
    QCOMPARE(failureOf(client.controller, startTask), expected);
    const cao::RobotPtr robot = client.controller->addRobot(QStringLiteral("0"));
    // Servo power is on exactly when the motor command was accepted. The task status reads 3 after
    // an accepted start and stays at 1, the value set by "program add", when refused.
    QCOMPARE(robot->addVariable(QStringLiteral("@SERVO_ON"))->value().toBool(), expected == 0);
    QCOMPARE(client.controller->addTask(QStringLiteral("TANDREL"))
                 ->addVariable(QStringLiteral("@STATUS"))
                 ->value()
                 .toInt32(),
             expected == 0 ? 3 : 1);
}

void tst_VcAccess::servesLoopbackUnlessTold()
{
    // Hold the default port if it is free, so the program can only say where it tried to listen;
    // if someone else holds it the answer is the same, and if it was freed meanwhile the program
    // says where it listens.
    QTcpServer holder;
    holder.listen(QHostAddress::LocalHost, cao::kDefaultPort);
    Vc vc(QStringList{});
    const QString where = QStringLiteral("127\\.0\\.0\\.1:%1").arg(cao::kDefaultPort);
    // Reaching this line means the process listens on the loopback address at the default port,
    // which is all the test requires.
    if (vc.waitFor(QStringLiteral("^listening on ") + where + QLatin1Char('$')).hasMatch())
        return;
    // The process may already have exited. Otherwise the test waits up to 10000 ms for it to
    // finish before reading its error output.
    QVERIFY(vc.process().state() == QProcess::NotRunning || vc.process().waitForFinished(10000));
    const QString errors = QString::fromUtf8(vc.process().readAllStandardError());
    QVERIFY2(errors.startsWith(QStringLiteral("velmora-vc: cannot listen on 127.0.0.1:%1: ").arg(cao::kDefaultPort)),
             qPrintable(errors));
    // Exit code 1 is the refusal to start expected when the default port cannot be used.
    QCOMPARE(vc.process().exitCode(), 1);
}

QTEST_GUILESS_MAIN(tst_VcAccess)
#include "tst_VcAccess.moc"
