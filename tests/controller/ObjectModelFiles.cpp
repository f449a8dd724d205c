// SPDX-License-Identifier: Apache-2.0
// Tasks, compile, files, configuration files and the pendant capture of the object-model suite.
#include "ObjectModelSuite.h"

using cao::Variant;
namespace err = cao::err;

namespace velmora::test
{

namespace
{

// Builds the list Variant that taskNames returns, one text entry per name, so expected lists can
// be written as plain string lists. An empty list gives an empty Variant list.
Variant texts(const QStringList &list)
{
    QList<Variant> v;
    for (const QString &s : list)
        v.append(Variant(s));
    return Variant(v);
}

} // namespace

void ObjectModelSuite::tasksAppearAfterCompile()
{
    const cao::ControllerPtr c = connect();
    QCOMPARE(c->taskNames(), texts({}));
    // The last argument of upload sets @ACTIVE to 1. The header uses -1, which skips @ACTIVE
    // entirely, so the header is left without an active flag.
    upload(c, QStringLiteral("Userextension.kel"), QStringLiteral("#include \"Tandrel.h\"\r\n"), 1);
    upload(c, QStringLiteral("Tandrel.h"), QStringLiteral("#define TANDREL 1\r\n"), -1);
    upload(c, QStringLiteral("Tandrel.kel"), QStringLiteral("PROGRAM Tandrel\r\nEND\r\n"), 1);
    // upload removes each file object after use, so c's file collection is empty while the files
    // stay on the controller.
    QCOMPARE(c->files().count(), 0);
    // A file whose flag was never set reports std::nullopt, which is distinct from an explicit 0.
    QCOMPARE(vc().fileActive(QStringLiteral("Tandrel.h")), std::nullopt);
    QCOMPARE(vc().fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>(1));
    QCOMPARE(vc().fileText(QStringLiteral("Tandrel.kel")), QStringLiteral("PROGRAM Tandrel\r\nEND\r\n"));

    // With two polls set, getCompileState reports 1 twice before reporting 0.
    vc().setCompilePolls(2);
    c->execute(QStringLiteral("compile"));
    // compile returns without waiting for the result, and task names stay empty until a poll has
    // returned 0.
    QCOMPARE(c->taskNames(), texts({})); // not before the compile has ended
    QCOMPARE(c->execute(QStringLiteral("getCompileState")), Variant(qint32(1)));
    QCOMPARE(c->execute(QStringLiteral("getCompileState")), Variant(qint32(1)));
    QCOMPARE(c->execute(QStringLiteral("getCompileState")), Variant(qint32(0)));
    // Both active .kel files become programs, with upper-case names. The header does not become a
    // program.
    QCOMPARE(c->taskNames(), texts({QStringLiteral("TANDREL"), QStringLiteral("USEREXTENSION")}));
    QCOMPARE(vc().compileCount(), 1);

    // The task lookup ignores case, so "Tandrel" finds the program TANDREL, and isMember accepts
    // the same spelling that was added.
    const cao::TaskPtr task = c->addTask(QStringLiteral("Tandrel"));
    QVERIFY(c->tasks().isMember(QStringLiteral("Tandrel")));
    // A task for a freshly compiled program reads status 1.
    QCOMPARE(task->addVariable(QStringLiteral("@STATUS"))->value(), Variant(qint32(1)));

    c->execute(QStringLiteral("saveFile"));
    QCOMPARE(vc().saveCount(), 1);
}

// polls is how many getCompileState polls report 1 before the end. result is the final state: 0
// for success, -1 for a compile error, -2 for an unexpected error. states lists each poll's
// answer. The final value repeats, so in "compile error" one poll gives 1 and then -1 twice.
void ObjectModelSuite::compileStates_data()
{
    QTest::addColumn<int>("polls");
    QTest::addColumn<qint32>("result");
    QTest::addColumn<QList<int>>("states");
    QTest::newRow("done at the first poll") << 0 << 0 << QList<int>{0, 0};
    QTest::newRow("two polls compiling") << 2 << 0 << QList<int>{1, 1, 0, 0};
    QTest::newRow("compile error") << 1 << -1 << QList<int>{1, -1, -1};
    QTest::newRow("unexpected error") << 0 << -2 << QList<int>{-2};
}

void ObjectModelSuite::compileStates()
{
    QFETCH(int, polls);
    QFETCH(qint32, result);
    QFETCH(QList<int>, states);
    vc().setCompilePolls(polls);
    vc().setCompileResult(result);
    const cao::ControllerPtr c = connect();
    upload(c, QStringLiteral("Tandrel.kel"), QStringLiteral("PROGRAM Tandrel\r\n"), 1);
    // Before any compile the state is 0, the same value as a finished compile, so the state alone
    // cannot show that a compile has run.
    QCOMPARE(c->execute(QStringLiteral("getCompileState")), Variant(qint32(0))); // nothing compiled yet
    c->execute(QStringLiteral("compile"));
    // Only rows with pending polls try a second compile, and it is refused while the first is
    // still compiling.
    if (polls > 0)
        VERIFY_CAO_ERROR(err::CommandRefused, c->execute(QStringLiteral("compile")));
    QList<int> seen;
    for (int i = 0; i < states.size(); ++i)
        seen << c->execute(QStringLiteral("getCompileState")).toInt32();
    QCOMPARE(seen, states);
    // The program name appears only when the compile succeeded.
    QCOMPARE(vc().programNames().contains(QStringLiteral("TANDREL")), result == 0);
    // In every row, the controller has stopped compiling once the last listed poll has been
    // answered.
    QCOMPARE(vc().compiling(), false);
}

// The armed error is raised by the compile. @ERROR_CODE goes from 0 to 26 (0x1A), and
// @ERROR_DESCRIPTION takes the given text.
void ObjectModelSuite::errorDuringCompile()
{
    vc().setErrorDuringCompile(0x1A, QStringLiteral("Syntax error in Tandrel.kel"));
    const cao::ControllerPtr c = connect();
    const cao::VariablePtr code = c->addVariable(QStringLiteral("@ERROR_CODE"));
    QCOMPARE(code->value(), Variant(qint32(0)));
    c->execute(QStringLiteral("compile"));
    QCOMPARE(code->value(), Variant(qint32(26)));
    QCOMPARE(c->addVariable(QStringLiteral("@ERROR_DESCRIPTION"))->value(),
             Variant(QStringLiteral("Syntax error in Tandrel.kel")));
}

void ObjectModelSuite::addTaskUnknownProgram()
{
    const cao::ControllerPtr c = connect();
    // The error names the unknown program, and the failed add leaves the task collection empty.
    VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, QStringLiteral("Tandrel"), c->addTask(QStringLiteral("Tandrel")));
    QCOMPARE(c->tasks().count(), 0);
    QVERIFY(!c->tasks().isMember(QStringLiteral("Tandrel")));
    vc().addCompiledProgram(QStringLiteral("Tandrel"), 2);
    // Once the program is compiled, the lower-case name "tandrel" finds it, and @STATUS reports
    // the seeded 2.
    QCOMPARE(c->addTask(QStringLiteral("tandrel"))->addVariable(QStringLiteral("@STATUS"))->value(),
             Variant(qint32(2)));
}

// A task starts only in mode 3 or 4 without an emergency stop. Every other combination fails with
// CommandRefused.
void ObjectModelSuite::taskStartStop_data()
{
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<bool>("emergency");
    QTest::addColumn<qint32>("startError");
    QTest::newRow("internal automatic") << 3 << false << 0;
    QTest::newRow("external automatic") << 4 << false << 0;
    QTest::newRow("manual") << 1 << false << err::CommandRefused;
    QTest::newRow("teach check") << 2 << false << err::CommandRefused;
    QTest::newRow("emergency stop") << 3 << true << err::CommandRefused;
}

void ObjectModelSuite::taskStartStop()
{
    QFETCH(qint32, mode);
    QFETCH(bool, emergency);
    QFETCH(qint32, startError);
    vc().addCompiledProgram(QStringLiteral("TANDREL"), 1);
    vc().setMode(mode);
    vc().setEmergencyStop(emergency);
    const cao::ControllerPtr c = connect();
    const cao::TaskPtr task = c->addTask(QStringLiteral("Tandrel"));
    const cao::VariablePtr status = task->addVariable(QStringLiteral("@STATUS"));
    QCOMPARE(failureOf([&] { task->start(1); }), startError);
    // A refused start leaves the seeded status 1; a started task reads 3.
    QCOMPARE(status->value(), Variant(qint32(startError ? 1 : 3)));
    if (startError)
        return;
    // stop(4) returns the task to status 1, seen both through @STATUS and directly on the
    // controller.
    task->stop(4);
    QCOMPARE(status->value(), Variant(qint32(1)));
    QCOMPARE(vc().taskStatus(QStringLiteral("TANDREL")), 1);
}

void ObjectModelSuite::fileActiveFlag()
{
    const cao::ControllerPtr c = connect();
    // @Create with a new name creates an empty file on the controller.
    const cao::FilePtr f = c->addFile(QStringLiteral("Tandrel.kel"), QStringLiteral("@Create=1"));
    QVERIFY(vc().hasFile(QStringLiteral("Tandrel.kel")));
    QCOMPARE(f->value(), Variant(QString()));
    const cao::VariablePtr active = f->addVariable(QStringLiteral("@ACTIVE"));
    // A new file's @ACTIVE reads 0 and accepts only int16 0 or 1.
    QCOMPARE(active->value(), Variant(qint16(0)));
    active->setValue(Variant(qint16(1)));
    QCOMPARE(vc().fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>(1));
    // Looking the flag up through the file's variable collection gives the same value as the
    // variable the test holds.
    QCOMPARE(f->variables().item(QStringLiteral("@ACTIVE"))->value(), Variant(qint16(1)));
    // 2 is out of range and text has the wrong type. Both are refused, and the next check shows
    // the flag still at 1.
    VERIFY_CAO_ERROR(err::InvalidArg, active->setValue(Variant(qint16(2))));
    VERIFY_CAO_ERROR(err::TypeMismatch, active->setValue(Variant(QStringLiteral("yes"))));
    QCOMPARE(vc().fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>(1));
    active->setValue(Variant(qint16(0)));
    QCOMPARE(vc().fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>(0));

    // every other variable is read only
    const cao::VariablePtr mode = c->addVariable(QStringLiteral("@MODE"));
    // Writing @MODE is refused with an error naming the variable, and the mode stays at its
    // default 1.
    VERIFY_CAO_ERROR_TEXT(err::AccessDenied, QStringLiteral("@MODE"), mode->setValue(Variant(qint32(4))));
    QCOMPARE(vc().mode(), 1);
}

void ObjectModelSuite::fileContentKinds()
{
    const cao::ControllerPtr c = connect();
    const cao::FilePtr f = c->addFile(QStringLiteral("Data.bin"), QStringLiteral("@Create=1"));
    // The text mixes CRLF line endings and non-ASCII characters to show that text content comes
    // back unchanged.
    const QString text = QStringLiteral("PROGRAM x\r\n' \u30ed\u30dc\u30c3\u30c8\r\n");
    f->setValue(Variant(text));
    QCOMPARE(f->value(), Variant(text));
    QCOMPARE(vc().fileText(QStringLiteral("Data.bin")), text);

    // The bytes include 0x00 and bytes above 0x7F. A file holding bytes reads back as the Bytes
    // kind, not as text.
    const QByteArray bytes("\x00\x01\xff\x80", 4);
    f->setValue(Variant(bytes));
    QCOMPARE(f->value(), Variant(bytes));
    QCOMPARE(vc().fileBytes(QStringLiteral("data.BIN")), bytes); // names compare without case
    // Integers are not accepted as file content.
    VERIFY_CAO_ERROR(err::TypeMismatch, f->setValue(Variant(qint32(5))));
    // Opening the existing file again without @Create, under a name in different case, returns the
    // stored bytes.
    QCOMPARE(c->addFile(QStringLiteral("DATA.BIN"))->value(), Variant(bytes));
}

void ObjectModelSuite::missingFile()
{
    const cao::ControllerPtr c = connect();
    // Without @Create, a missing name fails with NoSuchObject naming the file, and nothing is
    // created on either side.
    VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, QStringLiteral("Nope.kel"), c->addFile(QStringLiteral("Nope.kel")));
    QCOMPARE(c->files().count(), 0);
    QVERIFY(!vc().hasFile(QStringLiteral("Nope.kel")));
    // An empty name is refused with InvalidArg even when @Create is given.
    VERIFY_CAO_ERROR(err::InvalidArg, c->addFile(QString(), QStringLiteral("@Create=1")));
    // the capture image exists only after a capture
    const cao::FilePtr dram = c->addFile(QStringLiteral("/dram"));
    VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, QStringLiteral("S.RAW"), dram->addFile(QStringLiteral("S.RAW")));
    QCOMPARE(dram->files().count(), 0);
}

// remove and clear act only on the client's file objects. The files themselves stay on the
// controller.
void ObjectModelSuite::filesRemoveAndClear()
{
    vc().putFile(QStringLiteral("A.kel"), Variant(QStringLiteral("a")));
    vc().putFile(QStringLiteral("B.kel"), Variant(QStringLiteral("b")));
    const cao::ControllerPtr c = connect();
    const cao::FilePtr a = c->addFile(QStringLiteral("A.kel"));
    const cao::FilePtr b = c->addFile(QStringLiteral("B.kel"));
    QCOMPARE(c->files().count(), 2);
    // The indexes differ, so remove(index) drops exactly one of the two objects.
    QVERIFY(a->index() != b->index());

    c->files().remove(a->index());
    QCOMPARE(c->files().count(), 1);
    QVERIFY(!c->files().contains(a->index()));
    QVERIFY(c->files().contains(b->index()));
    // Removing the same index twice fails with NotMember.
    VERIFY_CAO_ERROR(err::NotMember, c->files().remove(a->index()));
    // a dropped file object no longer reaches the controller
    VERIFY_CAO_ERROR(err::InvalidArg, a->value());

    c->files().clear();
    QCOMPARE(c->files().count(), 0);
    QVERIFY(vc().hasFile(QStringLiteral("A.kel")));
    QVERIFY(vc().hasFile(QStringLiteral("B.kel")));
}

// Each row gives a controller setup, a configuration file name, its expected byte size and
// offset/value pairs read as unsigned bytes. The rows show serial permission at offset 44 and
// Ethernet at 116 (both 2 by default), the run-authority holder at 23972, and the four address
// bytes in order at 23976 to 23979. The Remote, Multi and RemoteMulti extensions set offsets 56,
// 58 and 10 respectively.
void ObjectModelSuite::configFileLayout_data()
{
    QTest::addColumn<ControllerSetup>("setup");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("offsetValuePairs");
    const ControllerSetup none = [](sim::VirtualController &) {};
    auto holder = [](quint32 h, QByteArray address) {
        return ControllerSetup([h, address](sim::VirtualController &vc) { vc.setRunAuthority(h, address); });
    };
    auto extension = [](qint16 e) {
        return ControllerSetup([e](sim::VirtualController &vc) { vc.setExtension(e, true); });
    };
    QTest::newRow("permissions default") << none << "@CNF_RAW_COM" << 128
                                         << QList<int>{44, 2, 45, 0, 46, 0, 47, 0, 116, 2, 117, 0, 118, 0, 119, 0};
    QTest::newRow("serial 1, Ethernet 2") << ControllerSetup([](sim::VirtualController &vc) {
        vc.setSerialPermission(1);
        vc.setEthernetPermission(2);
    }) << "@CNF_RAW_COM" << 128 << QList<int>{44, 1, 116, 2};
    QTest::newRow("run authority open") << none << "@CNF_BACKPRM" << 23980
                                        << QList<int>{23972, 0xFF, 23973, 0xFF, 23976, 0, 23979, 0};
    QTest::newRow("run authority Ethernet")
        << holder(1, QByteArray("\xC0\xA8\x00\x0A", 4)) << "@CNF_BACKPRM" << 23980
        << QList<int>{23972, 1, 23973, 0, 23976, 192, 23977, 168, 23978, 0, 23979, 10};
    // Configuration file names are matched without regard to case.
    QTest::newRow("run authority COM3") << holder(3, QByteArray()) << "@cnf_backprm" << 23980
                                        << QList<int>{23972, 3, 23973, 0};
    QTest::newRow("no extension") << none << "@DAT_OPTION" << 64 << QList<int>{10, 0, 56, 0, 58, 0};
    QTest::newRow("remote") << extension(sim::ext::Remote) << "@DAT_OPTION" << 64 << QList<int>{10, 0, 56, 1, 58, 0};
    QTest::newRow("multi") << extension(sim::ext::Multi) << "@DAT_OPTION" << 64 << QList<int>{10, 0, 56, 0, 58, 1};
    QTest::newRow("remote with multi") << extension(sim::ext::RemoteMulti) << "@DAT_OPTION" << 64
                                       << QList<int>{10, 1, 56, 0, 58, 0};
}

// Reads one configuration file between doSignal {0,0} and {0,1}. The log must then hold exactly
// those two commands, so opening, reading and removing the file send no execute of their own.
void ObjectModelSuite::configFileLayout()
{
    QFETCH(ControllerSetup, setup);
    QFETCH(QString, file);
    QFETCH(int, size);
    QFETCH(QList<int>, offsetValuePairs);
    setup(vc());
    const cao::ControllerPtr c = connect();
    vc().clearCalls();
    QCOMPARE(c->execute(QStringLiteral("doSignal"), Variant::int16Array({0, 0})), Variant(qint32(0)));
    const cao::FilePtr f = c->addFile(file);
    const Variant value = f->value();
    QCOMPARE(value.kind(), Variant::Kind::Bytes);
    const QByteArray bytes = value.bytes();
    QCOMPARE(bytes.size(), size);
    // The loop steps by two, and i + 1 < size stops before an unpaired last offset.
    for (int i = 0; i + 1 < offsetValuePairs.size(); i += 2)
        QCOMPARE(int(quint8(bytes.at(offsetValuePairs[i]))), offsetValuePairs[i + 1]);
    c->files().remove(f->index());
    c->execute(QStringLiteral("doSignal"), Variant::int16Array({0, 1}));
    const auto commands = vc().commands();
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).param, Variant::int16Array({0, 0}));
    QCOMPARE(commands.at(1).param, Variant::int16Array({0, 1}));
}

// Writing a configuration file is refused even when it was opened with @Create. An override
// replaces the served bytes until clearConfigOverrides restores the generated 128-byte content.
void ObjectModelSuite::configFilesAreReadOnly()
{
    const cao::ControllerPtr c = connect();
    const cao::FilePtr f = c->addFile(QStringLiteral("@CNF_RAW_COM"), QStringLiteral("@Create=1"));
    VERIFY_CAO_ERROR(err::AccessDenied, f->setValue(Variant(QByteArray(128, '\0'))));
    // The default Ethernet permission byte at offset 116 still reads 2 after the refused write.
    QCOMPARE(vc().configFile(QStringLiteral("@CNF_RAW_COM")).at(116), char(2));

    vc().overrideConfigFile(QStringLiteral("@CNF_RAW_COM"), QByteArray(100, '\x01'));
    QCOMPARE(f->value(), Variant(QByteArray(100, '\x01')));
    vc().clearConfigOverrides();
    QCOMPARE(f->value().bytes().size(), 128);
}

void ObjectModelSuite::captureFile()
{
    // The screen time is fixed before the capture so that the capture and the later
    // renderPendantScreen call see the same time.
    vc().setScreenTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    // The capture becomes ready after two polls, so polling with {5, 1} answers non-zero twice and
    // then 0.
    vc().setCaptureReadyAfter(2);
    const cao::ControllerPtr c = connect();
    const Variant request = Variant::int16Array({5, 0});
    const Variant ask = Variant::int16Array({5, 1});
    c->files().clear();
    QCOMPARE(c->execute(QStringLiteral("DoSignal"), request), Variant(qint32(0)));
    QVERIFY(c->execute(QStringLiteral("DoSignal"), ask).toInt32() != 0);
    QVERIFY(c->execute(QStringLiteral("DoSignal"), ask).toInt32() != 0);
    QCOMPARE(c->execute(QStringLiteral("DoSignal"), ask), Variant(qint32(0)));

    const cao::FilePtr raw = c->addFile(QStringLiteral("/dram"))->addFile(QStringLiteral("S.RAW"));
    const Variant value = raw->value();
    QCOMPARE(value.kind(), Variant::Kind::Bytes);
    const QByteArray bytes = value.bytes();
    // The size is a 12-byte header plus four planes of 39360 bytes each, which is 480 rows of 82
    // bytes, the layout decodeRawScreen reads.
    QCOMPARE(bytes.size(), 12 + 4 * 39360);
    QCOMPARE(bytes.left(4), QByteArray("SRAW"));
    const QByteArray pixels = decodeRawScreen(bytes);
    QCOMPARE(int(pixels.at(0)), 9);              // navy title bar at the top left
    // Index 479 * 640 is x 0 of the last of the 480 rows.
    QCOMPARE(int(pixels.at(479 * 640)), 8);      // grey status bar at the bottom left
    QCOMPARE(bytes, vc().renderPendantScreen()); // the image shows the present state
    // The capture file cannot be written.
    VERIFY_CAO_ERROR(err::AccessDenied, raw->setValue(Variant(QByteArray("x"))));
    c->files().clear();
    QCOMPARE(c->files().count(), 0);
}

} // namespace velmora::test
