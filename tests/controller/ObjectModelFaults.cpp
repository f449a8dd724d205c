// SPDX-License-Identifier: Apache-2.0
// Permissions, run authority, fault knobs and connection lifecycle of the object-model suite.
#include "ObjectModelSuite.h"

using cao::Variant;
namespace err = cao::err;

namespace velmora::test
{

namespace
{

// Wraps one controller-level execute in a ControllerAction so a test row can carry it. When param
// is left out, the call sends Variant::missing(), the same value the call log shows for a
// getCompileState sent without a parameter.
ControllerAction command(const QString &name, const Variant &param = Variant::missing())
{
    // Name and param are captured by value because the lambda is stored in the QTest data table
    // and runs long after this helper has returned.
    return [name, param](const cao::ControllerPtr &c) { c->execute(name, param); };
}

// Builds an action that sends MOTOR to robot "0" with a one-element int16 array. In motor_data, 1
// switches the servo on and 0 switches it off.
ControllerAction motorAction(qint16 on)
{
    return [on](const cao::ControllerPtr &c) {
        // Robot "0" is the only robot the controller accepts (see onlyRobotZero), so any failure
        // here comes from the MOTOR command and not from adding the robot.
        c->addRobot(QStringLiteral("0"))->execute(QStringLiteral("MOTOR"), Variant::int16Array({on}));
    };
}

// Builds an action that starts or stops task TANDREL. The program must already be compiled on the
// virtual controller; otherwise addTask fails with NoSuchObject, as addTaskUnknownProgram shows.
ControllerAction taskAction(bool start)
{
    return [start](const cao::ControllerPtr &c) {
        const cao::TaskPtr t = c->addTask(QStringLiteral("TANDREL"));
        // start(1) and stop(4) are the same calls taskStartStop makes, so a refusal here differs
        // from that test only in what is being checked.
        start ? t->start(1) : t->stop(4);
    };
}

} // namespace

// Each row gives a permission level, an action and the error expected. At level 1, reads, task
// names, signals, capture and opening an existing file with @Create pass, while writing, creating,
// motor, mode, clearing errors, compile, save, extension and task changes are refused. The level-2
// rows show motor, create and compile allowed. The one level-3 row puts @ACTIVE.
void ObjectModelSuite::permissionRefusals_data()
{
    QTest::addColumn<qint32>("permission");
    QTest::addColumn<ControllerAction>("action");
    QTest::addColumn<qint32>("expectedError");
    // The error is held as qint32 because QTest checks that each streamed value has exactly the
    // type its column was declared with.
    const qint32 denied = err::PermissionDenied;
    const ControllerAction readVariable = [](const cao::ControllerPtr &c) {
        // The value is thrown away; the row only cares whether the read raises an error.
        c->addVariable(QStringLiteral("@MODE"))->value();
    };
    const ControllerAction readFile = [](const cao::ControllerPtr &c) { c->addFile(QStringLiteral("A.kel"))->value(); };
    const ControllerAction writeFile = [](const cao::ControllerPtr &c) {
        c->addFile(QStringLiteral("A.kel"))->setValue(Variant(QStringLiteral("y")));
    };
    const ControllerAction putActive = [](const cao::ControllerPtr &c) {
        c->addFile(QStringLiteral("A.kel"))->addVariable(QStringLiteral("@ACTIVE"))->setValue(Variant(qint16(1)));
    };
    const ControllerAction createFile = [](const cao::ControllerPtr &c) {
        c->addFile(QStringLiteral("New.kel"), QStringLiteral("@Create=1"));
    };
    const ControllerAction openWithCreate = [](const cao::ControllerPtr &c) {
        // A.kel already exists (permissionRefusals puts it there), so @Create creates nothing and
        // a read-only connection is allowed to do this.
        c->addFile(QStringLiteral("A.kel"), QStringLiteral("@Create=1"));
    };
    const ControllerAction taskNames = [](const cao::ControllerPtr &c) { c->taskNames(); };

    QTest::newRow("read only: read a variable") << 1 << readVariable << 0;
    QTest::newRow("read only: read a file") << 1 << readFile << 0;
    QTest::newRow("read only: task names") << 1 << taskNames << 0;
    QTest::newRow("read only: open an existing file with @Create") << 1 << openWithCreate << 0;
    QTest::newRow("read only: getCompileState") << 1 << command(QStringLiteral("getCompileState")) << 0;
    QTest::newRow("read only: doSignal") << 1 << command(QStringLiteral("doSignal"), Variant::int16Array({0, 0})) << 0;
    // DoSignal with {5, 0} is the capture request used in captureFile, so a read-only client may
    // ask for a screen capture.
    QTest::newRow("read only: capture") << 1 << command(QStringLiteral("DoSignal"), Variant::int16Array({5, 0})) << 0;
    // From this row through the stop row, level 1 must be refused. The test body then checks that
    // the refused action left the virtual controller unchanged.
    QTest::newRow("read only: write a file") << 1 << writeFile << denied;
    QTest::newRow("read only: put @ACTIVE") << 1 << putActive << denied;
    QTest::newRow("read only: create a file") << 1 << createFile << denied;
    QTest::newRow("read only: motor") << 1 << motorAction(1) << denied;
    QTest::newRow("read only: PutAutoMode")
        << 1 << command(QStringLiteral("PutAutoMode"), Variant(qint16(2))) << denied;
    QTest::newRow("read only: ClearError") << 1 << command(QStringLiteral("ClearError"), Variant(qint32(0))) << denied;
    QTest::newRow("read only: compile") << 1 << command(QStringLiteral("compile")) << denied;
    QTest::newRow("read only: saveFile") << 1 << command(QStringLiteral("saveFile")) << denied;
    QTest::newRow("read only: setExtension")
        << 1 << command(QStringLiteral("setExtension"), Variant::int16Array({1, sim::ext::Remote})) << denied;
    QTest::newRow("read only: start") << 1 << taskAction(true) << denied;
    QTest::newRow("read only: stop") << 1 << taskAction(false) << denied;
    // The same motor, create and compile actions refused at level 1 succeed once level 2 is
    // granted.
    QTest::newRow("read/write: motor") << 2 << motorAction(1) << 0;
    QTest::newRow("read/write: create a file") << 2 << createFile << 0;
    QTest::newRow("read/write: compile") << 2 << command(QStringLiteral("compile")) << 0;
    QTest::newRow("individual IP: put @ACTIVE") << 3 << putActive << 0;
}

// Prepares the controller before connecting: TANDREL is compiled with status 3, A.kel holds "x"
// and the mode is 3. The permission level is also set before connect, so it applies from the first
// call.
void ObjectModelSuite::permissionRefusals()
{
    QFETCH(qint32, permission);
    QFETCH(ControllerAction, action);
    QFETCH(qint32, expectedError);
    vc().addCompiledProgram(QStringLiteral("TANDREL"), 3);
    vc().putFile(QStringLiteral("A.kel"), Variant(QStringLiteral("x")));
    // Mode 3 is internal automatic, where taskStartStop lets a task start, so a refused start or
    // stop here can only be caused by the permission level.
    vc().setMode(3);
    vc().setEthernetPermission(permission);
    const cao::ControllerPtr c = connect();
    // failureOf gives the error number the action fails with. Rows that must succeed expect 0.
    QCOMPARE(failureOf([&] { action(c); }), expectedError);
    // A refused action must leave no trace. Each check below covers the side effect of one of the
    // refused actions.
    if (expectedError == err::PermissionDenied) {
        QVERIFY(!vc().hasFile(QStringLiteral("New.kel")));
        QCOMPARE(vc().fileText(QStringLiteral("A.kel")), QStringLiteral("x"));
        QCOMPARE(vc().servo(), false);
        QCOMPARE(vc().compileCount(), 0);
        // TANDREL was seeded with status 3. A stop that slipped through would have set it to 1, as
        // taskStartStop shows, so an unchanged 3 proves stop(4) was refused.
        QCOMPARE(vc().taskStatus(QStringLiteral("TANDREL")), 3);
    }
}

// Runs in two phases. With permission 0 the connection itself is refused, with an error text
// mentioning Ethernet. After a connection exists, withdrawing the permission makes its next call
// fail.
void ObjectModelSuite::connectRefusedWithoutPermission()
{
    vc().setEthernetPermission(0);
    VERIFY_CAO_ERROR_TEXT(err::PermissionDenied, QStringLiteral("Ethernet"), connect());
    // A refused connect must leave neither a controller in the collection nor a link open on the
    // controller side.
    QCOMPARE(controllers().count(), 0);
    QCOMPARE(vc().connectionCount(), 0);

    // taken away while connected: the next call is refused
    vc().setEthernetPermission(2);
    const cao::ControllerPtr c = connect();
    // The variable is added while the permission is still 2, so only the later read, not
    // addVariable, meets the withdrawn permission.
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    vc().setEthernetPermission(0);
    // The permission is checked on each call, not only when connecting.
    VERIFY_CAO_ERROR(err::PermissionDenied, mode->value());
}

// holder is the run-authority owner and address is that owner's client address. In these rows,
// 65535 ("open") lets the client run, and holder 1 (Ethernet) lets it run only when the address is
// its own. Holders 0 (I/O), 2 and 4 (COM), and 7 refuse it in automatic mode.
void ObjectModelSuite::runAuthority_data()
{
    QTest::addColumn<quint32>("holder");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<qint32>("motorError");
    QTest::addColumn<qint32>("startError");
    // Holder 1 with this address grants run authority to the test's own client. The other address
    // names a different client.
    const QByteArray loopback("\x7F\x00\x00\x01", 4);
    const QByteArray other("\xC0\xA8\x00\x0A", 4);
    const qint32 refused = err::NoRunAuthority;
    QTest::newRow("open") << 65535u << QByteArray(4, '\0') << 3 << 0 << 0;
    QTest::newRow("Ethernet, this client") << 1u << loopback << 3 << 0 << 0;
    // A different client holding the Ethernet authority blocks both MOTOR and task start, in
    // internal and external automatic mode alike.
    QTest::newRow("Ethernet, another client") << 1u << other << 3 << refused << refused;
    QTest::newRow("Ethernet, another client, external auto") << 1u << other << 4 << refused << refused;
    QTest::newRow("I/O") << 0u << loopback << 3 << refused << refused;
    QTest::newRow("COM2") << 2u << loopback << 4 << refused << refused;
    QTest::newRow("COM4") << 4u << loopback << 3 << refused << refused;
    QTest::newRow("unknown holder") << 7u << loopback << 3 << refused << refused;
    // outside automatic mode the run authority is not asked; starting still needs automatic mode
    QTest::newRow("I/O, manual mode") << 0u << loopback << 1 << 0 << err::CommandRefused;
}

void ObjectModelSuite::runAuthority()
{
    QFETCH(quint32, holder);
    QFETCH(QByteArray, address);
    QFETCH(qint32, mode);
    QFETCH(qint32, motorError);
    QFETCH(qint32, startError);
    // TANDREL starts at status 1, so a successful start shows up as the change to 3.
    vc().addCompiledProgram(QStringLiteral("TANDREL"), 1);
    vc().setRunAuthority(holder, address);
    vc().setMode(mode);
    const cao::ControllerPtr c = connect();
    // motorAction(1) builds the action and the trailing (c) runs it at once inside failureOf.
    QCOMPARE(failureOf([&] { motorAction(1)(c); }), motorError);
    // The servo is on exactly when MOTOR succeeded.
    QCOMPARE(vc().servo(), motorError == 0);
    QCOMPARE(failureOf([&] { taskAction(true)(c); }), startError);
    // A refused start leaves the seeded status 1; a successful start gives 3.
    QCOMPARE(vc().taskStatus(QStringLiteral("TANDREL")), startError ? 1 : 3);
    // reading is never a matter of run authority
    QCOMPARE(c->addVariable(QStringLiteral("@MODE"))->value(), Variant(mode));
}

// failNext(count, error, text, operation) makes the next count calls that match operation fail
// with that error. This test uses the filters "getValue:<variable>", "execute:<command>" and
// "connect".
void ObjectModelSuite::failNextByOperation()
{
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    const cao::VariablePtr code = c->addVariable(QStringLiteral("@ERROR_CODE"));
    // With empty text the error carries its standard description, which here is "Unspecified
    // error".
    vc().failNext(1, err::Unspecified, QString(), QStringLiteral("getValue:@MODE"));
    // The read of @ERROR_CODE does not match the filter, so it succeeds and does not use up the
    // armed fault.
    QCOMPARE(code->value(), Variant(qint32(0))); // another variable is not affected
    VERIFY_CAO_ERROR_TEXT(err::Unspecified, QStringLiteral("Unspecified error"), mode->value());
    // The failed read used up the count of 1, so this read succeeds with the default mode 1.
    QCOMPARE(mode->value(), Variant(qint32(1))); // only once

    vc().failNext(1, err::Unspecified, QStringLiteral("Compiler crashed"), QStringLiteral("execute:compile"));
    // getCompileState does not match "execute:compile" and passes untouched.
    QCOMPARE(c->execute(QStringLiteral("getCompileState")), Variant(qint32(0)));
    VERIFY_CAO_ERROR_TEXT(err::Unspecified, QStringLiteral("Compiler crashed"), c->execute(QStringLiteral("compile")));
    // The faulted compile never reached the compiler, so the compile count stays 0.
    QCOMPARE(vc().compileCount(), 0);

    vc().failNext(1, err::ConnectFailed, QStringLiteral("No route to the controller"), QStringLiteral("connect"));
    VERIFY_CAO_ERROR_TEXT(err::ConnectFailed, QStringLiteral("No route"), connect());
    // Only the controller connected at the start of this test remains; the faulted connect added
    // none.
    QCOMPARE(controllers().count(), 1);
    // The connect fault is used up, so this connection succeeds and adds a second controller.
    connect();
    QCOMPARE(controllers().count(), 2);
}

// readValues reads several variables in one exchange and returns one entry per variable, each
// holding either a Variant or a CaoError. A failure on one entry does not fail the whole call.
void ObjectModelSuite::readManyInOneCall()
{
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    const cao::VariablePtr code = c->addVariable(QStringLiteral("@ERROR_CODE"));
    const cao::RobotPtr robot = c->addRobot(QStringLiteral("0"));
    const cao::VariablePtr tool = robot->addVariable(QStringLiteral("@CURRENT_TOOL"));
    vc().setMode(3);
    vc().setError(26);
    vc().setTool(5);
    // Only the next read of @ERROR_CODE fails, and only once, so the later calls in this test read
    // it normally.
    vc().failNext(1, err::AccessDenied, QStringLiteral("Not now"), QStringLiteral("getValue:@ERROR_CODE"));

    // each entry in the order asked; a refused read is that entry's failure alone
    cao::ReadResults results = c->readValues({mode, code, tool, mode});
    QCOMPARE(results.size(), 4);
    QCOMPARE(std::get<Variant>(results.at(0)), Variant(qint32(3)));
    QVERIFY(std::holds_alternative<cao::CaoError>(results.at(1)));
    // An entry's error text is the error number, a colon, then the fault text, for example the
    // AccessDenied number followed by ":Not now".
    QCOMPARE(std::get<cao::CaoError>(results.at(1)).text(),
             QString::number(err::AccessDenied) + QStringLiteral(":Not now"));
    QCOMPARE(std::get<Variant>(results.at(2)), Variant(qint32(5)));
    QCOMPARE(std::get<Variant>(results.at(3)), Variant(qint32(3)));
    // the connection stays usable, and the same call without waiting gives the same entries
    bool called = false;
    // readValuesLater delivers its results to the callback later, so QTRY_VERIFY spins the event
    // loop until the callback has run. The fault was used up above, so @ERROR_CODE now reads 26.
    c->readValuesLater({code, mode}, [&](const cao::ReadResults &later) {
        called = true;
        results = later;
    });
    QTRY_VERIFY(called);
    QCOMPARE(std::get<Variant>(results.at(0)), Variant(qint32(26)));
    QCOMPARE(std::get<Variant>(results.at(1)), Variant(qint32(3)));
    // the program names come in the same exchange when asked for
    vc().addCompiledProgram(QStringLiteral("PRO1"));
    // Passing true appends one more entry after the variable entries, holding the program names.
    // With one variable, that gives two entries, the second equal to taskNames().
    results = c->readValues({mode}, true);
    QCOMPARE(results.size(), 2);
    QCOMPARE(std::get<Variant>(results.at(1)), c->taskNames());

    // a call made while such a read is on its way is answered in step, after it
    called = false;
    c->readValuesLater({mode, tool}, [&](const cao::ReadResults &later) {
        called = true;
        results = later;
    });
    QCOMPARE(code->value(), Variant(qint32(26)));
    QTRY_VERIFY(called);
    QCOMPARE(std::get<Variant>(results.at(0)), Variant(qint32(3)));
    QCOMPARE(std::get<Variant>(results.at(1)), Variant(qint32(5)));

    // a variable of another connection is refused before anything is sent
    const cao::ControllerPtr other = connect();
    const cao::VariablePtr foreign = other->addVariable(QStringLiteral("@MODE"));
    // Mixing variables from two connections fails the whole call with InvalidArg, rather than
    // producing one failed entry.
    VERIFY_CAO_ERROR(err::InvalidArg, c->readValues({mode, foreign}));
    c->close();
    results = {};
    // After close, the callback runs before readValuesLater returns, since results are checked
    // without waiting. Each entry holds a NotConnected error.
    c->readValuesLater({mode}, [&](const cao::ReadResults &later) { results = later; });
    QCOMPARE(results.size(), 1);
    QCOMPARE(std::get<cao::CaoError>(results.at(0)).number(), err::NotConnected);
}

// With no operation filter, failNext matches any call. A count of 2 fails the read and then
// taskNames, and the third call succeeds.
void ObjectModelSuite::failNextCountsDown()
{
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    vc().failNext(2, err::InjectedFault, QString());
    // With empty text the error carries cao::standardDescription of its number.
    VERIFY_CAO_ERROR_TEXT(err::InjectedFault, cao::standardDescription(err::InjectedFault), mode->value());
    VERIFY_CAO_ERROR(err::InjectedFault, c->taskNames());
    QCOMPARE(mode->value(), Variant(qint32(1)));

    // clearFaults disarms a fault even when its count has not run out, so the getValue right after
    // it succeeds.
    vc().failNext(5, err::InjectedFault, QString(), QStringLiteral("getValue"));
    vc().clearFaults();
    QCOMPARE(mode->value(), Variant(qint32(1)));
}

// dropLinks cuts every open link from the controller side. The client sees an error, and a new
// connect works again.
void ObjectModelSuite::dropLinks()
{
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    vc().dropLinks();
    VERIFY_CAO_ERROR(err::ConnectionClosed, mode->value());
    // A second call on the dropped connection also fails. Its expected error number comes from
    // failureAfterDrop() and is not pinned to ConnectionClosed here.
    VERIFY_CAO_ERROR(failureAfterDrop(), c->execute(QStringLiteral("getCompileState")));
    QCOMPARE(vc().connectionCount(), 0);
    // Reconnecting after the drop gives a working link that reads the default mode 1.
    const cao::ControllerPtr again = connect();
    QCOMPARE(again->addVariable(QStringLiteral("@MODE"))->value(), Variant(qint32(1)));
    QCOMPARE(vc().connectionCount(), 1);
}

// While refusal is on, connect fails with ConnectionRefused and adds no controller to the
// collection. Turning refusal off lets the next connect through.
void ObjectModelSuite::refuseConnections()
{
    vc().setRefuseConnections(true);
    VERIFY_CAO_ERROR(err::ConnectionRefused, connect());
    QCOMPARE(controllers().count(), 0);
    vc().setRefuseConnections(false);
    connect();
    QCOMPARE(vc().connectionCount(), 1);
}

// Removing a controller from its collection closes it. Variables and robots obtained from it then
// fail with NotConnected instead of reaching the controller.
void ObjectModelSuite::removedControllerFails()
{
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    const cao::RobotPtr robot = c->addRobot(QStringLiteral("0"));
    QCOMPARE(vc().connectionCount(), 1);
    // remove takes the controller's index, not its name.
    controllers().remove(c->index());
    QCOMPARE(controllers().count(), 0);
    QVERIFY(!c->isOpen());
    VERIFY_CAO_ERROR(err::NotConnected, mode->value());
    VERIFY_CAO_ERROR(err::NotConnected, robot->execute(QStringLiteral("MOTOR"), Variant::int16Array({1})));
    VERIFY_CAO_ERROR(err::NotConnected, c->execute(QStringLiteral("getCompileState")));
    // Even opening a file with @Create fails on the closed controller. The last check below
    // confirms no file was made.
    VERIFY_CAO_ERROR(err::NotConnected, c->addFile(QStringLiteral("A.kel"), QStringLiteral("@Create=1")));
    VERIFY_CAO_ERROR(err::NotConnected, c->taskNames());
    // QTRY_COMPARE waits for the controller side to register the close, which need not happen
    // within the remove call.
    QTRY_COMPARE(vc().connectionCount(), 0);
    // The MOTOR call above never reached the controller, so the servo stays off.
    QVERIFY(!vc().servo());
    QVERIFY(!vc().hasFile(QStringLiteral("A.kel")));
}

void ObjectModelSuite::indexOutOfRange()
{
    const cao::ControllerPtr c = connect();
    // A separate engine from the suite's. Only workspace index 0 is valid, since both 1 and -1
    // fail with SubscriptOutOfRange.
    cao::CaoEngine engine;
    VERIFY_CAO_ERROR(err::SubscriptOutOfRange, engine.workspaces().item(Variant(qint32(1))));
    VERIFY_CAO_ERROR(err::SubscriptOutOfRange, engine.workspaces().item(Variant(qint32(-1))));
    // A text key on the workspace collection is a TypeMismatch rather than a missing member.
    VERIFY_CAO_ERROR(err::TypeMismatch, engine.workspaces().item(Variant(QStringLiteral("first"))));
    // Removing an unknown index fails and leaves the one controller in place.
    VERIFY_CAO_ERROR(err::NotMember, controllers().remove(c->index() + 100));
    QCOMPARE(controllers().count(), 1);
    VERIFY_CAO_ERROR(err::NotMember, c->files().remove(123456));
    // item finds only objects already added through this connection. Nothing has been added to c
    // yet, so these fail even for names the controller knows.
    VERIFY_CAO_ERROR(err::NotMember, c->variables().item(QStringLiteral("@MODE")));
    VERIFY_CAO_ERROR(err::NotMember, c->robots().item(QStringLiteral("0")));
    VERIFY_CAO_ERROR(err::NotMember, c->tasks().item(QStringLiteral("Tandrel")));
}

// calls() logs every operation sent to the controller; commands() keeps only the execute calls.
// clearCalls empties both, so only the three calls below are counted.
void ObjectModelSuite::callLogRecordsCommands()
{
    vc().setServo(true);
    const cao::ControllerPtr c = connect();
    const cao::RobotPtr robot = c->addRobot(QStringLiteral("0"));
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    vc().clearCalls();
    robot->execute(QStringLiteral("MOTOR"), Variant::int16Array({0}));
    c->execute(QStringLiteral("getCompileState"));
    mode->value();

    const auto commands = vc().commands();
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).operation, QStringLiteral("execute"));
    // The target names the object a call was made on: "robot 0" for the robot and "controller" for
    // controller-level calls.
    QCOMPARE(commands.at(0).target, QStringLiteral("robot 0"));
    QCOMPARE(commands.at(0).name, QStringLiteral("MOTOR"));
    QCOMPARE(commands.at(0).param, Variant::int16Array({0}));
    QCOMPARE(commands.at(1).target, QStringLiteral("controller"));
    QCOMPARE(commands.at(1).name, QStringLiteral("getCompileState"));
    QCOMPARE(commands.at(1).param, Variant::missing());
    const auto calls = vc().calls();
    QCOMPARE(calls.size(), 3);
    // The variable read is the third logged call, and the variable's name is recorded in the name
    // field.
    QCOMPARE(calls.at(2).operation, QStringLiteral("getValue"));
    QCOMPARE(calls.at(2).target, QStringLiteral("controller"));
    QCOMPARE(calls.at(2).name, QStringLiteral("@MODE"));
}

} // namespace velmora::test
