// SPDX-License-Identifier: Apache-2.0
#include "ObjectModelSuite.h"

using cao::Variant;
namespace err = cao::err;
using Override = sim::VirtualController::Override;

namespace velmora::test
{

// Turns a four-plane image into one byte per pixel. Each plane holds 480 rows of 82 bytes with one
// bit per pixel, most significant bit first, and plane p supplies bit p of a colour index from 0
// to 15. Each row has 656 bits, of which only the first 640 are read.
QByteArray decodeRawScreen(const QByteArray &raw)
{
    constexpr int width = 640, height = 480, rowBytes = 82, header = 12, plane = height * rowBytes;
    QByteArray pixels(width * height, '\0');
    // Input too short for the header and four planes gives an empty result rather than the
    // zero-filled buffer.
    if (raw.size() < header + 4 * plane)
        return QByteArray();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int index = 0;
            for (int p = 0; p < 4; ++p) {
                // For example, the pixel at x 10 of row y reads byte y * 82 + 1 of each plane and
                // tests mask 0x20, since 10 / 8 = 1 and 10 % 8 = 2.
                if (quint8(raw.at(header + p * plane + y * rowBytes + x / 8)) & (0x80 >> (x % 8)))
                    index += 1 << p;
            }
            pixels[y * width + x] = char(index);
        }
    }
    return pixels;
}

cao::ControllerPtr ObjectModelSuite::connect()
{
    // Adds a controller through the provider's prog id with the suite's option(). The other two
    // strings are left empty.
    return m_controllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(), option());
}

// Opens the file with @Create, so it is created if missing, and writes the text. @ACTIVE is set
// only when active is 0 or 1; -1 leaves the flag unset. The file object is then removed, so
// c->files() is left as it was while the file stays on the controller.
void ObjectModelSuite::upload(const cao::ControllerPtr &c, const QString &name, const QString &text, int active)
{
    const cao::FilePtr f = c->addFile(name, QStringLiteral("@Create=1"));
    f->setValue(Variant(text));
    if (active == 0 || active == 1) {
        f->addVariable(QStringLiteral("@ACTIVE"));
        // The flag is set through the collection's item rather than through addVariable's return
        // value. Both reach the same flag, as fileActiveFlag shows.
        f->variables().item(QStringLiteral("@ACTIVE"))->setValue(Variant(qint16(active)));
    }
    c->files().remove(f->index());
}

void ObjectModelSuite::init()
{
    // A new virtual controller is registered as the target before the engine is made, so each
    // test's connections reach this fresh controller.
    m_vc = std::make_shared<sim::VirtualController>();
    registerTarget(m_vc);
    m_engine = std::make_shared<cao::CaoEngine>();
    // The suite works through the controller collection of workspace 0.
    m_controllers = m_engine->workspaces().item(Variant(qint32(0)))->controllers();
}

void ObjectModelSuite::cleanup()
{
    // Resources are released in the reverse order of init, so the collection and engine are gone
    // before the target is unregistered and its controller dropped.
    m_controllers.reset();
    m_engine.reset();
    unregisterTarget();
    m_vc.reset();
}

// Each row gives a setup, a controller variable name and the value expected. The rows show the
// defaults (mode 1, no error, empty description), @AUTO_MODE true only in modes 3 and 4, a
// negative error code passing through unchanged, and a lower-case variable name still being found.
void ObjectModelSuite::controllerVariables_data()
{
    QTest::addColumn<ControllerSetup>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Variant>("expected");
    const ControllerSetup none = [](sim::VirtualController &) {};
    auto mode = [](qint32 m) { return ControllerSetup([m](sim::VirtualController &vc) { vc.setMode(m); }); };
    const ControllerSetup error = [](sim::VirtualController &vc) { vc.setError(26, QStringLiteral("Overheat")); };

    QTest::newRow("emergency stop off") << none << "@EMERGENCY_STOP" << Variant(false);
    QTest::newRow("emergency stop on") << ControllerSetup([](sim::VirtualController &vc) { vc.setEmergencyStop(true); })
                                       << "@EMERGENCY_STOP" << Variant(true);
    QTest::newRow("mode default manual") << none << "@MODE" << Variant(qint32(1));
    QTest::newRow("mode external auto") << mode(4) << "@MODE" << Variant(qint32(4));
    QTest::newRow("auto mode in 1") << none << "@AUTO_MODE" << Variant(false);
    QTest::newRow("auto mode in 2") << mode(2) << "@AUTO_MODE" << Variant(false);
    QTest::newRow("auto mode in 3") << mode(3) << "@AUTO_MODE" << Variant(true);
    QTest::newRow("auto mode in 4") << mode(4) << "@AUTO_MODE" << Variant(true);
    QTest::newRow("no error") << none << "@ERROR_CODE" << Variant(qint32(0));
    QTest::newRow("error code") << error << "@ERROR_CODE" << Variant(qint32(26));
    QTest::newRow("negative error code") << ControllerSetup([](sim::VirtualController &vc) { vc.setError(-1); })
                                         << "@ERROR_CODE" << Variant(qint32(-1));
    QTest::newRow("error description") << error << "@ERROR_DESCRIPTION" << Variant(QStringLiteral("Overheat"));
    QTest::newRow("no error description") << none << "@ERROR_DESCRIPTION" << Variant(QString());
    QTest::newRow("version default") << none << "@VERSION" << Variant(QStringLiteral("2.330"));
    QTest::newRow("version set") << ControllerSetup([](sim::VirtualController &vc) { vc.setVersion("1.9"); })
                                 << "@VERSION" << Variant(QStringLiteral("1.9"));
    QTest::newRow("name in lower case") << mode(3) << "@mode" << Variant(qint32(3));
}

void ObjectModelSuite::controllerVariables()
{
    QFETCH(ControllerSetup, setup);
    QFETCH(QString, name);
    QFETCH(Variant, expected);
    // The setup runs before connect, so the first read already sees the changed state.
    setup(vc());
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr v = c->addVariable(name);
    QCOMPARE(v->value(), expected);
    // isMember finds the variable under the same name it was added with, including the lower-case
    // spelling.
    QVERIFY(c->variables().isMember(name));
}

void ObjectModelSuite::robotVariables_data()
{
    QTest::addColumn<ControllerSetup>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Variant>("expected");
    const ControllerSetup none = [](sim::VirtualController &) {};
    // Builds a setup that sets one override. Overrides left unset read 100, as the default rows
    // show.
    auto set = [](Override which, qint32 v) {
        return ControllerSetup([which, v](sim::VirtualController &vc) { vc.setOverride(which, v); });
    };
    QTest::newRow("servo off") << none << "@SERVO_ON" << Variant(false);
    QTest::newRow("servo on") << ControllerSetup([](sim::VirtualController &vc) { vc.setServo(true); }) << "@SERVO_ON"
                              << Variant(true);
    QTest::newRow("tool") << ControllerSetup([](sim::VirtualController &vc) { vc.setTool(3); }) << "@CURRENT_TOOL"
                          << Variant(qint32(3));
    QTest::newRow("work") << ControllerSetup([](sim::VirtualController &vc) { vc.setWork(2); }) << "@CURRENT_WORK"
                          << Variant(qint32(2));
    QTest::newRow("speed default") << none << "@SPEED" << Variant(qint32(100));
    QTest::newRow("speed") << set(Override::Speed, 50) << "@SPEED" << Variant(qint32(50));
    QTest::newRow("accel") << set(Override::Accel, 40) << "@ACCEL" << Variant(qint32(40));
    QTest::newRow("decel") << set(Override::Decel, 30) << "@DECEL" << Variant(qint32(30));
    QTest::newRow("ext speed") << set(Override::ExtSpeed, 20) << "@EXTSPEED" << Variant(qint32(20));
    QTest::newRow("ext accel") << set(Override::ExtAccel, 10) << "@EXTACCEL" << Variant(qint32(10));
    QTest::newRow("ext decel") << set(Override::ExtDecel, 5) << "@EXTDECEL" << Variant(qint32(5));
    QTest::newRow("ext decel default") << none << "@EXTDECEL" << Variant(qint32(100));
}

void ObjectModelSuite::robotVariables()
{
    QFETCH(ControllerSetup, setup);
    QFETCH(QString, name);
    QFETCH(Variant, expected);
    setup(vc());
    const cao::ControllerPtr c = connect();
    c->addRobot(QStringLiteral("0"));
    // The robot is fetched back through robots().item to show that item returns the robot just
    // added.
    const cao::RobotPtr robot = c->robots().item(QStringLiteral("0"));
    QCOMPARE(robot->addVariable(name)->value(), expected);
}

// Each owner accepts only its own variable names: controller names are refused on the robot and
// vice versa, @ACTIVE only on plain files, @STATUS only on tasks. A configuration file accepts no
// variable at all.
void ObjectModelSuite::unknownVariable_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("name");
    QTest::newRow("robot variable on the controller") << "controller"
                                                      << "@SERVO_ON";
    QTest::newRow("made-up controller variable") << "controller"
                                                 << "@NOPE";
    QTest::newRow("controller variable on the robot") << "robot"
                                                      << "@MODE";
    QTest::newRow("file variable on a task") << "task"
                                             << "@ACTIVE";
    QTest::newRow("task variable on a file") << "file"
                                             << "@STATUS";
    QTest::newRow("variable on a configuration file") << "config"
                                                      << "@ACTIVE";
}

void ObjectModelSuite::unknownVariable()
{
    QFETCH(QString, owner);
    QFETCH(QString, name);
    // The program and file exist, so addTask and addFile succeed and only addVariable can fail.
    vc().addCompiledProgram(QStringLiteral("TANDREL"));
    vc().putFile(QStringLiteral("A.kel"), Variant(QStringLiteral("x")));
    const cao::ControllerPtr c = connect();
    // object starts as the controller. The typed pointers below keep the chosen owner alive while
    // object, a raw pointer, is used.
    cao::CaoObject *object = c.get();
    cao::RobotPtr robot;
    cao::TaskPtr task;
    cao::FilePtr file;
    if (owner == QLatin1String("robot"))
        object = (robot = c->addRobot(QStringLiteral("0"))).get();
    else if (owner == QLatin1String("task"))
        object = (task = c->addTask(QStringLiteral("Tandrel"))).get();
    else if (owner == QLatin1String("file"))
        object = (file = c->addFile(QStringLiteral("A.kel"))).get();
    else if (owner == QLatin1String("config"))
        object = (file = c->addFile(QStringLiteral("@CNF_RAW_COM"))).get();
    // The error names the refused variable, and the owner's variable collection stays empty.
    VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, name, object->addVariable(name));
    QCOMPARE(object->variables().count(), 0);
}

void ObjectModelSuite::ifNotMember()
{
    const cao::ControllerPtr c = connect();
    // Counts how many addVariable operations reached the controller.
    auto addCalls = [this] {
        int n = 0;
        for (const auto &call : vc().calls())
            n += call.operation == QLatin1String("addVariable");
        return n;
    };
    const cao::VariablePtr a = c->addVariable(QStringLiteral("@MODE"), QStringLiteral("@IfNotMember=True"));
    // With @IfNotMember=True, adding a name that is already present returns the existing variable
    // without asking the controller again.
    const cao::VariablePtr b = c->addVariable(QStringLiteral("@MODE"), QStringLiteral("@IfNotMember=True"));
    QCOMPARE(a, b);
    QCOMPARE(c->variables().count(), 1);
    QCOMPARE(addCalls(), 1);

    // Without the option, the same name gives a second, separate variable and a second addVariable
    // call.
    const cao::VariablePtr second = c->addVariable(QStringLiteral("@MODE"));
    QVERIFY(second != a);
    QCOMPARE(c->variables().count(), 2);
    QCOMPARE(addCalls(), 2);
    vc().setMode(3);
    // Both variables read the live mode, not a value cached when they were added.
    QCOMPARE(a->value(), Variant(qint32(3)));
    QCOMPARE(second->value(), Variant(qint32(3)));
}

void ObjectModelSuite::onlyRobotZero()
{
    const cao::ControllerPtr c = connect();
    // The error text contains the refused robot name in double quotes.
    VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, QStringLiteral("\"1\""), c->addRobot(QStringLiteral("1")));
    QCOMPARE(c->robots().count(), 0);
    c->addRobot(QStringLiteral("0"));
    QVERIFY(c->robots().isMember(QStringLiteral("0")));
}

// MOTOR takes a one-element int16 array holding 0 or 1. Switching on under an emergency stop is
// refused, but switching off is allowed. Any other parameter shape fails with InvalidArg and
// leaves the servo as it was, so "out of range" stays on.
void ObjectModelSuite::motor_data()
{
    QTest::addColumn<ControllerSetup>("setup");
    QTest::addColumn<Variant>("param");
    QTest::addColumn<qint32>("expectedError");
    QTest::addColumn<bool>("expectedServo");
    const ControllerSetup none = [](sim::VirtualController &) {};
    const ControllerSetup servoOn = [](sim::VirtualController &vc) { vc.setServo(true); };
    const ControllerSetup emergency = [](sim::VirtualController &vc) { vc.setEmergencyStop(true); };
    QTest::newRow("on") << none << Variant::int16Array({1}) << 0 << true;
    QTest::newRow("off") << servoOn << Variant::int16Array({0}) << 0 << false;
    QTest::newRow("on under emergency stop") << emergency << Variant::int16Array({1}) << err::CommandRefused << false;
    QTest::newRow("off under emergency stop") << emergency << Variant::int16Array({0}) << 0 << false;
    QTest::newRow("two elements") << none << Variant::int16Array({1, 1}) << err::InvalidArg << false;
    QTest::newRow("out of range") << servoOn << Variant::int16Array({2}) << err::InvalidArg << true;
    QTest::newRow("omitted") << none << Variant::missing() << err::InvalidArg << false;
    QTest::newRow("text") << none << Variant(QList<Variant>{Variant("on")}) << err::InvalidArg << false;
}

void ObjectModelSuite::motor()
{
    QFETCH(ControllerSetup, setup);
    QFETCH(Variant, param);
    QFETCH(qint32, expectedError);
    QFETCH(bool, expectedServo);
    setup(vc());
    const cao::ControllerPtr c = connect();
    const cao::RobotPtr robot = c->addRobot(QStringLiteral("0"));
    QCOMPARE(failureOf([&] { robot->execute(QStringLiteral("MOTOR"), param); }), expectedError);
    QCOMPARE(vc().servo(), expectedServo);
    // The servo state is checked both on the controller and through the robot's @SERVO_ON.
    QCOMPARE(robot->addVariable(QStringLiteral("@SERVO_ON"))->value(), Variant(expectedServo));
}

// PutAutoMode with int16 2 only switches mode 3 to mode 4. Other modes give CommandRefused, other
// parameters give InvalidArg, and the mode is unchanged on any failure.
void ObjectModelSuite::putAutoMode_data()
{
    QTest::addColumn<qint32>("startMode");
    QTest::addColumn<Variant>("param");
    QTest::addColumn<qint32>("expectedError");
    QTest::addColumn<qint32>("expectedMode");
    QTest::newRow("internal to external auto") << 3 << Variant(qint16(2)) << 0 << 4;
    QTest::newRow("manual") << 1 << Variant(qint16(2)) << err::CommandRefused << 1;
    QTest::newRow("teach check") << 2 << Variant(qint16(2)) << err::CommandRefused << 2;
    QTest::newRow("already external") << 4 << Variant(qint16(2)) << err::CommandRefused << 4;
    QTest::newRow("wrong parameter") << 3 << Variant(qint16(1)) << err::InvalidArg << 3;
    QTest::newRow("omitted parameter") << 3 << Variant::missing() << err::InvalidArg << 3;
}

void ObjectModelSuite::putAutoMode()
{
    QFETCH(qint32, startMode);
    QFETCH(Variant, param);
    QFETCH(qint32, expectedError);
    QFETCH(qint32, expectedMode);
    vc().setMode(startMode);
    const cao::ControllerPtr c = connect();
    QCOMPARE(failureOf([&] { c->execute(QStringLiteral("PutAutoMode"), param); }), expectedError);
    QCOMPARE(vc().mode(), expectedMode);
}

// The ClearError parameter is an error code, either plain or as a one-element array. It clears the
// error only when it equals the current code, so 0 or an older code succeeds but clears nothing.
void ObjectModelSuite::clearError_data()
{
    QTest::addColumn<qint32>("current");
    QTest::addColumn<Variant>("param");
    QTest::addColumn<qint32>("expectedError");
    QTest::addColumn<qint32>("expectedCode");
    QTest::newRow("matching code") << 26 << Variant(qint32(26)) << 0 << 0;
    QTest::newRow("matching code in an array") << 26 << Variant(QList<Variant>{Variant(qint32(26))}) << 0 << 0;
    QTest::newRow("zero clears nothing") << 26 << Variant(qint32(0)) << 0 << 26;
    QTest::newRow("older code") << 7 << Variant(qint32(5)) << 0 << 7;
    QTest::newRow("no error") << 0 << Variant(qint32(0)) << 0 << 0;
    QTest::newRow("omitted parameter") << 26 << Variant::missing() << err::InvalidArg << 26;
    QTest::newRow("text parameter") << 26 << Variant(QStringLiteral("x")) << err::InvalidArg << 26;
}

void ObjectModelSuite::clearError()
{
    QFETCH(qint32, current);
    QFETCH(Variant, param);
    QFETCH(qint32, expectedError);
    QFETCH(qint32, expectedCode);
    // A description is set only for a non-zero code, so the last check can tie an empty
    // description to code 0.
    vc().setError(current, current ? QStringLiteral("Some error") : QString());
    const cao::ControllerPtr c = connect();
    QCOMPARE(failureOf([&] { c->execute(QStringLiteral("ClearError"), param); }), expectedError);
    QCOMPARE(vc().errorCode(), expectedCode);
    // The description is cleared together with the code and kept whenever the code is kept.
    QCOMPARE(vc().errorDescription().isEmpty(), expectedCode == 0);
}

// The setExtension parameter is {operation, extension}, where 1 sets and 2 clears. An unknown
// operation, an unknown extension or a single element fails with InvalidArg and leaves the flags
// unchanged.
void ObjectModelSuite::setExtension_data()
{
    QTest::addColumn<bool>("multiBefore");
    QTest::addColumn<Variant>("param");
    QTest::addColumn<qint32>("expectedError");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("multi");
    QTest::newRow("set remote") << false << Variant::int16Array({1, sim::ext::Remote}) << 0 << true << false;
    QTest::newRow("set multi") << false << Variant::int16Array({1, sim::ext::Multi}) << 0 << false << true;
    QTest::newRow("clear multi") << true << Variant::int16Array({2, sim::ext::Multi}) << 0 << false << false;
    QTest::newRow("unknown operation") << true << Variant::int16Array({3, sim::ext::Multi}) << err::InvalidArg << false
                                       << true;
    QTest::newRow("unknown extension") << false << Variant::int16Array({1, 999}) << err::InvalidArg << false << false;
    QTest::newRow("one element") << false << Variant::int16Array({1}) << err::InvalidArg << false << false;
}

void ObjectModelSuite::setExtension()
{
    QFETCH(bool, multiBefore);
    QFETCH(Variant, param);
    QFETCH(qint32, expectedError);
    QFETCH(bool, remote);
    QFETCH(bool, multi);
    // The Multi flag is seeded first, so the "clear multi" row has something to clear and the
    // "unknown operation" row can show it survives.
    vc().setExtension(sim::ext::Multi, multiBefore);
    const cao::ControllerPtr c = connect();
    QCOMPARE(failureOf([&] { c->execute(QStringLiteral("setExtension"), param); }), expectedError);
    QCOMPARE(vc().extension(sim::ext::Remote), remote);
    QCOMPARE(vc().extension(sim::ext::Multi), multi);
    // None of these rows touches RemoteMulti, so it stays off throughout.
    QVERIFY(!vc().extension(sim::ext::RemoteMulti));
}

void ObjectModelSuite::unknownCommand()
{
    const cao::ControllerPtr c = connect();
    // Commands are checked against the object they are sent to, and the error text names the
    // unknown command.
    VERIFY_CAO_ERROR_TEXT(err::UnknownCommand, QStringLiteral("Fly"), c->execute(QStringLiteral("Fly")));
    const cao::RobotPtr robot = c->addRobot(QStringLiteral("0"));
    // compile is known on the controller but unknown on a robot, so this call compiles nothing, as
    // the count confirms.
    VERIFY_CAO_ERROR_TEXT(err::UnknownCommand, QStringLiteral("compile"), robot->execute(QStringLiteral("compile")));
    QCOMPARE(vc().compileCount(), 0);
}

} // namespace velmora::test
