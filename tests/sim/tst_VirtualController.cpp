// SPDX-License-Identifier: Apache-2.0
// The virtual controller at the Link level: handle tables, tasks, compile, files, capture,
// and the state accessors tests of other parts rely on.
#include "ObjectModelSuite.h"

#include "sim/SessionLink.h"

using cao::Handle;
using cao::Variant;
namespace err = cao::err;
using velmora::test::failureOf;

// Drives a virtual controller through the cao::Link calls a client makes; init gives each test its
// own controller, so no state carries over between tests.
class tst_VirtualController final : public QObject
{
    Q_OBJECT

    std::shared_ptr<sim::VirtualController> m_vc;

    // Connects by adding the "Conn=" prefix; with no argument it connects over Ethernet to the
    // local address.
    std::shared_ptr<cao::Link> open(const QString &conn = QStringLiteral("eth:127.0.0.1"))
    {
        return m_vc->connect(cao::ConnOptions::parse(QStringLiteral("Conn=") + conn));
    }

    // Counts the entries in the link's handle table; it returns -1 when the link is not a
    // SessionLink, so comparisons fail instead of crashing.
    static int handles(const std::shared_ptr<cao::Link> &link)
    {
        auto *session = dynamic_cast<sim::SessionLink *>(link.get());
        return session ? session->handleCount() : -1;
    }

private slots:
    // Runs before each test function and replaces the controller with a fresh one.
    void init() { m_vc = std::make_shared<sim::VirtualController>(); }
    void cleanup() { m_vc.reset(); }

    void handleTable()
    {
        const auto link = open();
        // A new link starts with only the controller handle in its table.
        QCOMPARE(handles(link), 1); // the controller
        const Handle robot = link->addRobot(QStringLiteral("0"), QString());
        const Handle servo = link->addVariable(robot, QStringLiteral("@SERVO_ON"), QString());
        const Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
        QVERIFY(robot != cao::kControllerHandle);
        QVERIFY(servo != robot && mode != servo && mode != robot);
        // The table now holds the controller, the robot and its two variables, four in all.
        QCOMPARE(handles(link), 4);

        link->release(robot); // with the variables registered on it
        // Releasing the robot also removes @SERVO_ON, which was added under it, leaving the
        // controller and @MODE.
        QCOMPARE(handles(link), 2);
        // The error text names the stale handle number.
        VERIFY_CAO_ERROR_TEXT(err::InvalidArg, QString::number(servo), link->getValue(servo));
        // @MODE was added under the controller, so it still answers, with the fresh controller's
        // mode of 1.
        QCOMPARE(link->getValue(mode), Variant(qint32(1)));
        // Releasing the same handle a second time is an error.
        VERIFY_CAO_ERROR(err::InvalidArg, link->release(robot));
        link->release(cao::kControllerHandle); // the controller stays until close
        QCOMPARE(handles(link), 2);

        // handles belong to their connection
        const auto other = open();
        // A second connection rejects a handle taken on the first, even if the same number exists
        // in its own table.
        VERIFY_CAO_ERROR(err::InvalidArg, other->getValue(mode));
    }

    void releasingAFolderDropsItsFiles()
    {
        // With no delay, a capture is ready as soon as it is started.
        m_vc->setCaptureReadyAfter(0);
        const auto link = open();
        // DoSignal {5,0} starts a capture, and {5,1} asks whether it is ready; 0 means ready.
        link->execute(cao::kControllerHandle, QStringLiteral("DoSignal"), Variant::int16Array({5, 0}));
        QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("DoSignal"), Variant::int16Array({5, 1})),
                 Variant(qint32(0)));
        const Handle dram = link->addFile(cao::kControllerHandle, QStringLiteral("/dram"), QString());
        const Handle raw = link->addFile(dram, QStringLiteral("s.raw"), QString());
        // With no override, the captured image is 12 + 4 × 39360 = 157452 bytes.
        QCOMPARE(link->getValue(raw).bytes().size(), 12 + 4 * 39360);
        // Releasing the folder releases s.raw, which was opened through it, leaving only the
        // controller.
        link->release(dram);
        VERIFY_CAO_ERROR(err::InvalidArg, link->getValue(raw));
        QCOMPARE(handles(link), 1);
    }

    void closeEndsTheLink()
    {
        auto link = open();
        auto kept = open();
        // connectionCount counts open links, while connectionsEverOpened keeps counting after
        // links close.
        QCOMPARE(m_vc->connectionCount(), 2);
        QCOMPARE(m_vc->connectionsEverOpened(), 2);
        link->close();
        // A second close does nothing: the call log holds only one close.
        link->close();
        QCOMPARE(m_vc->connectionCount(), 1);
        VERIFY_CAO_ERROR(err::NotConnected, link->addRobot(QStringLiteral("0"), QString()));
        int closes = 0;
        for (const auto &c : m_vc->calls())
            closes += c.operation == QLatin1String("close");
        QCOMPARE(closes, 1);
        // Dropping the last reference to a link closes it; the count of links ever opened stays at
        // 2.
        kept.reset(); // a dropped link closes itself
        QCOMPARE(m_vc->connectionCount(), 0);
        QCOMPARE(m_vc->connectionsEverOpened(), 2);
    }

    // Every call uses a handle of the wrong kind. A wrong kind gives InvalidArg, writing or
    // creating inside /dram gives AccessDenied, and unknown names give NoSuchObject.
    void callsOnTheWrongKindOfObject()
    {
        m_vc->addCompiledProgram(QStringLiteral("TANDREL"));
        m_vc->putFile(QStringLiteral("A.kel"), Variant(QStringLiteral("a")));
        const auto link = open();
        const Handle robot = link->addRobot(QStringLiteral("0"), QString());
        const Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
        const Handle file = link->addFile(cao::kControllerHandle, QStringLiteral("A.kel"), QString());
        const Handle dram = link->addFile(cao::kControllerHandle, QStringLiteral("/dram"), QString());
        QCOMPARE(failureOf([&] { link->getValue(robot); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->putValue(cao::kControllerHandle, Variant(1)); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->execute(mode, QStringLiteral("compile"), Variant::missing()); }),
                 err::InvalidArg);
        QCOMPARE(failureOf([&] { link->startTask(robot, 1, QString()); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->stopTask(file, 4, QString()); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->addFile(robot, QStringLiteral("x"), QString()); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->addVariable(mode, QStringLiteral("@MODE"), QString()); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->addFile(file, QStringLiteral("x"), QStringLiteral("@Create=1")); }),
                 err::InvalidArg);
        // A /dram file cannot be opened by full path from the controller; it has to be opened
        // through the folder handle.
        QCOMPARE(failureOf([&] { link->addFile(cao::kControllerHandle, QStringLiteral("/dram/S.RAW"), QString()); }),
                 err::InvalidArg);
        QCOMPARE(failureOf([&] { link->addFile(dram, QStringLiteral("New"), QStringLiteral("@Create=1")); }),
                 err::AccessDenied);
        // A name with a slash is refused inside a folder, so folders do not nest.
        QCOMPARE(failureOf([&] { link->addFile(dram, QStringLiteral("a/b"), QString()); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->getValue(dram); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { link->putValue(dram, Variant(QStringLiteral("x"))); }), err::AccessDenied);
        QCOMPARE(failureOf([&] { link->addVariable(dram, QStringLiteral("@ACTIVE"), QString()); }), err::NoSuchObject);
        QCOMPARE(failureOf([&] { link->addTask(QString(), QString()); }), err::NoSuchObject);
        // The refused create left no file behind.
        QVERIFY(!m_vc->hasFile(QStringLiteral("/dram/New")));
    }

    // The rows take their status values from the row names: 1 stopped, 2 suspended, 3 running, 4
    // step-wise. Stop modes 2 and 4 stop the task, 0 and 1 suspend a task that is running or
    // step-wise, and a mode outside 0..4 is refused with the status unchanged.
    void stopModes_data()
    {
        QTest::addColumn<qint32>("before");
        QTest::addColumn<qint32>("mode");
        QTest::addColumn<qint32>("error");
        QTest::addColumn<qint32>("after");
        QTest::newRow("running, mode 4") << 3 << 4 << 0 << 1;
        QTest::newRow("step-wise, mode 4") << 4 << 4 << 0 << 1;
        QTest::newRow("suspended, mode 4") << 2 << 4 << 0 << 1;
        QTest::newRow("running, mode 1 halts") << 3 << 1 << 0 << 2;
        QTest::newRow("step-wise, mode 0 halts") << 4 << 0 << 0 << 2;
        QTest::newRow("stopped, mode 2") << 1 << 2 << 0 << 1;
        QTest::newRow("mode 5") << 3 << 5 << err::InvalidArg << 3;
        QTest::newRow("mode -1") << 3 << -1 << err::InvalidArg << 3;
    }

    void stopModes()
    {
        QFETCH(qint32, before);
        QFETCH(qint32, mode);
        QFETCH(qint32, error);
        QFETCH(qint32, after);
        // The program is added in lower case, opened in upper case and read in mixed case, so
        // program names match regardless of case.
        m_vc->addCompiledProgram(QStringLiteral("tandrel"), before);
        const auto link = open();
        const Handle task = link->addTask(QStringLiteral("TANDREL"), QString());
        // An error of 0 in a row means the stop must succeed.
        QCOMPARE(failureOf([&] { link->stopTask(task, mode, QString()); }), error);
        QCOMPARE(m_vc->taskStatus(QStringLiteral("Tandrel")), after);
    }

    void startNeedsModeOne()
    {
        m_vc->addCompiledProgram(QStringLiteral("TANDREL"));
        m_vc->setMode(3);
        const auto link = open();
        const Handle task = link->addTask(QStringLiteral("TANDREL"), QString());
        // Start mode 2 is refused with a message naming mode 1, and the task stays stopped.
        VERIFY_CAO_ERROR_TEXT(err::InvalidArg, QStringLiteral("mode 1"), link->startTask(task, 2, QString()));
        QCOMPARE(m_vc->taskStatus(QStringLiteral("TANDREL")), 1);
        link->startTask(task, 1, QString());
        QCOMPARE(m_vc->taskStatus(QStringLiteral("TANDREL")), 3);
    }

    // Handles remain in the table after the controller deletes their objects; using them then
    // fails with NoSuchObject, and the message names the object.
    void objectsThatDisappear()
    {
        m_vc->addCompiledProgram(QStringLiteral("TANDREL"));
        m_vc->putFile(QStringLiteral("A.kel"), Variant(QStringLiteral("a")));
        m_vc->setMode(3);
        const auto link = open();
        const Handle task = link->addTask(QStringLiteral("TANDREL"), QString());
        const Handle status = link->addVariable(task, QStringLiteral("@STATUS"), QString());
        const Handle file = link->addFile(cao::kControllerHandle, QStringLiteral("A.kel"), QString());
        const Handle active = link->addVariable(file, QStringLiteral("@ACTIVE"), QString());
        m_vc->removeProgram(QStringLiteral("Tandrel"));
        // The file is removed using a name in different case, so file names also match regardless
        // of case.
        m_vc->removeFile(QStringLiteral("a.KEL"));
        VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, QStringLiteral("TANDREL"), link->getValue(status));
        VERIFY_CAO_ERROR(err::NoSuchObject, link->startTask(task, 1, QString()));
        VERIFY_CAO_ERROR_TEXT(err::NoSuchObject, QStringLiteral("A.kel"), link->getValue(file));
        VERIFY_CAO_ERROR(err::NoSuchObject, link->putValue(file, Variant(QStringLiteral("b"))));
        VERIFY_CAO_ERROR(err::NoSuchObject, link->getValue(active));
        QVERIFY(!m_vc->hasFile(QStringLiteral("A.kel")));
    }

    // Each active file becomes a program named by its name up to the last dot, in upper case.
    void compileNamesPrograms()
    {
        // With zero polls the compile finishes at once, so getCompileState reports 0 right away.
        m_vc->setCompilePolls(0);
        m_vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        const auto link = open();
        // An active value of -1 means no @ACTIVE variable is written for that file.
        auto put = [&](const QString &name, int active) {
            const Handle f = link->addFile(cao::kControllerHandle, name, QStringLiteral("@Create=1"));
            link->putValue(f, Variant(QStringLiteral("x")));
            if (active >= 0)
                link->putValue(link->addVariable(f, QStringLiteral("@ACTIVE"), QString()), Variant(qint16(active)));
        };
        // Worked names: Main.pro.kel becomes MAIN.PRO, NoExtension becomes NOEXTENSION and
        // Tandrel.kel becomes TANDREL; Lib.kel has @ACTIVE 0 and Tandrel.h has none, so neither
        // becomes a program.
        put(QStringLiteral("Main.pro.kel"), 1);
        put(QStringLiteral("Lib.kel"), 0);
        put(QStringLiteral("NoExtension"), 1);
        put(QStringLiteral("Tandrel.kel"), 1);
        put(QStringLiteral("Tandrel.h"), -1);
        link->execute(cao::kControllerHandle, QStringLiteral("compile"), Variant::missing());
        QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("getCompileState"), Variant::missing()),
                 Variant(qint32(0)));
        QCOMPARE(m_vc->programNames(), (QStringList{"MAIN.PRO", "NOEXTENSION", "TANDREL"}));
        QCOMPARE(m_vc->taskStatus(QStringLiteral("TANDREL")), 3); // a recompile keeps the task running
        // The compile runs once for all files.
        QCOMPARE(m_vc->compileCount(), 1);
    }

    // A save sent while the compile still runs (the installation after an error report) waits
    // for the compile, so the compiled programs are what gets saved.
    void saveDuringCompileFinishesIt()
    {
        // Five polls keep the compile running after the compile call returns.
        m_vc->setCompilePolls(5);
        const auto link = open();
        const Handle f = link->addFile(cao::kControllerHandle, QStringLiteral("T.kel"), QStringLiteral("@Create=1"));
        link->putValue(link->addVariable(f, QStringLiteral("@ACTIVE"), QString()), Variant(qint16(1)));
        link->execute(cao::kControllerHandle, QStringLiteral("compile"), Variant::missing());
        QVERIFY(m_vc->compiling());
        // saveFile finishes the pending compile before saving, so T is compiled and a single save
        // is counted.
        link->execute(cao::kControllerHandle, QStringLiteral("saveFile"), Variant::missing());
        QVERIFY(!m_vc->compiling());
        QCOMPARE(m_vc->saveCount(), 1);
        QCOMPARE(m_vc->programNames(), QStringList{QStringLiteral("T")});
    }

    void tickAdvancesCompileAndCapture()
    {
        // Both the compile and the capture are set to 2.
        m_vc->setCompilePolls(2);
        m_vc->setCaptureReadyAfter(2);
        const auto link = open();
        const Handle f = link->addFile(cao::kControllerHandle, QStringLiteral("T.kel"), QStringLiteral("@Create=1"));
        link->putValue(link->addVariable(f, QStringLiteral("@ACTIVE"), QString()), Variant(qint16(1)));
        link->execute(cao::kControllerHandle, QStringLiteral("compile"), Variant::missing());
        link->execute(cao::kControllerHandle, QStringLiteral("DoSignal"), Variant::int16Array({5, 0}));
        QVERIFY(m_vc->compiling());
        m_vc->tick();
        m_vc->tick();
        // After two ticks both are still pending; the third tick completes the compile and the
        // capture together.
        QVERIFY(m_vc->compiling());
        QVERIFY(!m_vc->hasFile(QStringLiteral("/dram/S.RAW")));
        m_vc->tick();
        QVERIFY(!m_vc->compiling());
        QCOMPARE(m_vc->programNames(), QStringList{QStringLiteral("T")});
        QVERIFY(m_vc->hasFile(QStringLiteral("/dram/S.RAW")));
        QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("getCompileState"), Variant::missing()),
                 Variant(qint32(0)));
    }

    void captureAnswers()
    {
        const auto link = open();
        const Variant ask = Variant::int16Array({5, 1});
        auto doSignal = [&](const Variant &p) {
            return link->execute(cao::kControllerHandle, QStringLiteral("DoSignal"), p).toInt32();
        };
        // Before any capture, the ready query answers a nonzero value.
        QVERIFY(doSignal(ask) != 0); // nothing was ever captured
        m_vc->setCaptureReadyAfter(0);
        // The bytes given here replace the generated image as the content of /dram/S.RAW.
        m_vc->overrideCapture(QByteArray("raw bytes"));
        doSignal(Variant::int16Array({5, 0}));
        QCOMPARE(doSignal(ask), 0);
        // Asking again still answers ready; the query does not use up the capture.
        QCOMPARE(doSignal(ask), 0); // stays ready
        QCOMPARE(m_vc->fileBytes(QStringLiteral("/dram/S.RAW")), QByteArray("raw bytes"));
        // An empty override goes back to the generated image of 157452 bytes.
        m_vc->overrideCapture(QByteArray());
        doSignal(Variant::int16Array({5, 0}));
        QCOMPARE(doSignal(ask), 0);
        QCOMPARE(m_vc->fileBytes(QStringLiteral("/dram/S.RAW")).size(), 12 + 4 * 39360);
        // A second value of 2, a first value other than 5, or a single element are all refused.
        QCOMPARE(failureOf([&] { doSignal(Variant::int16Array({5, 2})); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { doSignal(Variant::int16Array({0, 3})); }), err::InvalidArg);
        QCOMPARE(failureOf([&] { doSignal(Variant::int16Array({5})); }), err::InvalidArg);
    }

    void stateAccessors()
    {
        m_vc->setServo(true);
        m_vc->setEmergencyStop(true);
        // Setting emergency stop turns servo off.
        QVERIFY(!m_vc->servo()); // emergency stop drops motor power
        // setServo still sets it afterwards, since this setter does not check emergency stop.
        m_vc->setServo(true);    // the pendant's view ignores the interlock
        QVERIFY(m_vc->servo());
        m_vc->addCompiledProgram(QStringLiteral("tandrel"), 2);
        QCOMPARE(m_vc->programNames(), QStringList{QStringLiteral("TANDREL")});
        // Setting the status of an unknown program does nothing and does not create one.
        m_vc->setTaskStatus(QStringLiteral("Nope"), 3);
        QCOMPARE(m_vc->taskStatus(QStringLiteral("Nope")), 0);
        QCOMPARE(m_vc->programNames().size(), 1);
        // A holder of 70000 is capped at 65535, and a one-byte address is padded with zeros to
        // four bytes.
        m_vc->setRunAuthority(70000, QByteArray("\x01", 1));
        QCOMPARE(m_vc->runAuthorityHolder(), 65535u);
        QCOMPARE(m_vc->runAuthorityAddress(), QByteArray("\x01\x00\x00\x00", 4));
        // An unknown config file name is refused with InvalidArg.
        QCOMPARE(failureOf([&] { m_vc->overrideConfigFile(QStringLiteral("@NOPE"), QByteArray()); }), err::InvalidArg);
    }

    void publicFileAccess()
    {
        m_vc->putFile(QStringLiteral("T.kel"), Variant(QStringLiteral("\u00e9t\u00e9")));
        // Text is stored as UTF-8, so "été" reads back as five bytes.
        QCOMPARE(m_vc->fileBytes(QStringLiteral("T.kel")), QStringLiteral("\u00e9t\u00e9").toUtf8());
        m_vc->putFile(QStringLiteral("B.bin"), Variant(QByteArray("\xe9", 1)));
        // A lone 0xE9 byte is not valid UTF-8, yet it reads back as é.
        QCOMPARE(m_vc->fileText(QStringLiteral("B.bin")), QStringLiteral("\u00e9"));
        // Names starting with @ go to the config files, matched regardless of case, and they are
        // not listed in filePaths.
        m_vc->putFile(QStringLiteral("@DAT_OPTION"), Variant(QByteArray(3, '\x07')));
        QCOMPARE(m_vc->configFile(QStringLiteral("@dat_option")), QByteArray(3, '\x07'));
        // @CNF_BACKPRM exists without ever being put.
        QVERIFY(m_vc->hasFile(QStringLiteral("@CNF_BACKPRM")));
        QCOMPARE(m_vc->filePaths(), (QStringList{"/dram", "B.bin", "T.kel"}));

        // putFile can write into /dram directly, even though a write through the link is refused.
        m_vc->putFile(QStringLiteral("/dram/S.RAW"), Variant(QByteArray("img")));
        const auto link = open();
        const Handle dram = link->addFile(cao::kControllerHandle, QStringLiteral("/dram"), QString());
        const Handle raw = link->addFile(dram, QStringLiteral("S.RAW"), QString());
        QCOMPARE(link->getValue(raw), Variant(QByteArray("img")));
        QCOMPARE(failureOf([&] { link->putValue(raw, Variant(QByteArray("x"))); }), err::AccessDenied);
        // Removing /DRAM, in any case, removes the folder with its contents, and the folder is no
        // longer listed.
        m_vc->removeFile(QStringLiteral("/DRAM"));
        QVERIFY(!m_vc->hasFile(QStringLiteral("/dram/S.RAW")));
        QCOMPARE(m_vc->filePaths(), (QStringList{"B.bin", "T.kel"}));
    }

    void serialAndPermissionValues()
    {
        // Permission 3 allows creating a file over Ethernet.
        m_vc->setEthernetPermission(3); // individual IP acts as read/write
        const auto link = open();
        link->addFile(cao::kControllerHandle, QStringLiteral("N.kel"), QStringLiteral("@Create=1"));
        QVERIFY(m_vc->hasFile(QStringLiteral("N.kel")));
        // Value 7 refuses new connections and also calls on the link that is already open, so the
        // permission is checked on each call.
        m_vc->setEthernetPermission(7); // not a permission: disabled
        QCOMPARE(failureOf([&] { open(); }), err::PermissionDenied);
        QCOMPARE(failureOf([&] { link->taskNames(QString()); }), err::PermissionDenied);
        // the serial port has its own permission
        QCOMPARE(m_vc->serialPermission(), 2);
        const auto serial = open(QStringLiteral("com:COM2"));
        QCOMPARE(serial->taskNames(QString()), Variant(QList<Variant>{}));
    }

    void inProcessProvider()
    {
        // The factory connects each request to this shared controller.
        const cao::ProviderFactory factory = sim::inProcessProvider(m_vc);
        // An empty Conn value fails with ConnectFailed.
        QCOMPARE(failureOf([&] { factory(cao::ConnOptions::parse(QStringLiteral("Conn="))); }), err::ConnectFailed);
        const auto link = factory(cao::ConnOptions::parse(QStringLiteral("Conn=eth:10.1.2.3")));
        QVERIFY(link);
        QCOMPARE(m_vc->connectionCount(), 1);
        const auto calls = m_vc->calls();
        QCOMPARE(calls.last().operation, QStringLiteral("connect"));
        QCOMPARE(calls.last().target, QStringLiteral("127.0.0.1")); // the client is this process
        QCOMPARE(calls.last().name, QStringLiteral("eth:10.1.2.3"));
    }
};

QTEST_GUILESS_MAIN(tst_VirtualController)
#include "tst_VirtualController.moc"
