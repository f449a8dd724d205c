// SPDX-License-Identifier: Apache-2.0
#include "PanelFixture.h"
#include "VelmoraVersion.h"
#include "app/Settings.h"
#include "controller/CaoError.h"

#include <QAction>
#include <QCoreApplication>
#include <QtTest>

using namespace velmora;
using velmora::panel::tag;
using velmora::test::PanelFixture;
using Result = velmora::MessageBox::Result;
using Buttons = velmora::MessageBox::Buttons;

namespace
{

// Name of the compiled program the virtual controller lists in these tests; the controller-side
// calls (addVariable's target, taskStatus) use this form, while the panel's addTask call is
// expected as "controller Tandrel".
const QString kTask = QStringLiteral("TANDREL");
// Text the information line must show when an operation fails through failNext with
// cao::err::Unspecified and an empty description: the number, a colon, then the description.
const QString kUnspecified = QStringLiteral("-2147467259:Unspecified error");

// The commands the panel sent, as "name param" lines.
QStringList sentCommands(const sim::VirtualController &vc)
{
    QStringList out;
    // debugText carries the parameter's type as well as its value, so a wrong type fails the
    // comparison too; an Int16 of 2 for PutAutoMode reads "PutAutoMode Int16 2".
    for (const auto &c : vc.commands())
        out << c.name + QLatin1Char(' ') + c.param.debugText();
    return out;
}

// Task starts and stops, as "startTask 1" / "stopTask 4".
QStringList taskCalls(const sim::VirtualController &vc)
{
    QStringList out;
    for (const auto &c : vc.calls()) {
        // Only starts and stops are kept, so polling reads, addTask and addVariable do not disturb
        // the check; toText gives the bare value, as in "startTask 1".
        if (c.operation == QLatin1String("startTask") || c.operation == QLatin1String("stopTask"))
            out << c.operation + QLatin1Char(' ') + c.param.toText();
    }
    return out;
}

// The calls of one operation, as "target name".
QStringList callsOf(const sim::VirtualController &vc, const QString &operation)
{
    QStringList out;
    for (const auto &c : vc.calls()) {
        // Calls keep their recorded order, so a comparison with one line also proves the operation
        // ran exactly once.
        if (c.operation == operation)
            out << c.target + QLatin1Char(' ') + c.name;
    }
    return out;
}

} // namespace

// Each slot builds its own PanelFixture and loads a fresh panel; most connect it to the fixture's
// virtual controller vc and then clear the recorded calls, so the checks see only what the button
// under test triggered.
class TestPanelCommands : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs the servo state before the click with the value MOTOR must carry: on sends 0,
    // off sends 1.
    void motorTogglesPower_data()
    {
        QTest::addColumn<bool>("servo");
        QTest::addColumn<qint16>("sent");
        QTest::newRow("motor on: switch it off") << true << qint16(0);
        QTest::newRow("motor off: switch it on") << false << qint16(1);
    }

    void motorTogglesPower()
    {
        QFETCH(bool, servo);
        QFETCH(qint16, sent);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setServo(servo);
        // Cleared after connecting so the connect's own reads and writes are not counted below.
        p.vc->clearCalls();

        f.cmdMotor->click();
        const QList<sim::VirtualController::Call> commands = p.vc->commands();
        // Exactly one command: the click sends MOTOR and nothing else through commands().
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first().name, QStringLiteral("MOTOR"));
        QCOMPARE(commands.first().target, QStringLiteral("robot 0"));
        // A one-element array of a 16-bit integer, nothing else.
        QCOMPARE(commands.first().param, cao::Variant::int16Array({sent}));
        // The controller's servo state is flipped, and a successful command leaves the information
        // line empty.
        QCOMPARE(p.vc->servo(), !servo);
        QVERIFY(f.lblInfo->text().isEmpty());
    }

    void externalModeSwitchesToExternalAuto()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setMode(3);
        // The panel enables cmdExtMode only from a polled mode, so the poll must come before the
        // check and the click.
        p.poll();
        QVERIFY(f.cmdExtMode->isEnabled());
        p.vc->clearCalls();

        f.cmdExtMode->click();
        QCOMPARE(sentCommands(*p.vc), QStringList{QStringLiteral("PutAutoMode Int16 2")});
        // The controller's mode moves from 3 to 4 on the command; the panel's caption changes only
        // on the next poll.
        QCOMPARE(p.vc->mode(), 4);
        p.poll();
        QCOMPARE(f.lblAuto->text(), QStringLiteral("EXT-AUTO"));
        QVERIFY(!f.cmdExtMode->isEnabled());
    }

    // The rows cover zero and a negative code: the panel sends whatever code it shows, with no
    // range check.
    void clearSendsTheCodeOnDisplay_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::newRow("no error on display") << 0;
        QTest::newRow("error 26") << 26;
        QTest::newRow("negative code") << -1;
    }

    void clearSendsTheCodeOnDisplay()
    {
        QFETCH(qint32, code);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setError(code, QStringLiteral("Some error"));
        p.poll();
        // The error label's tag holds the polled code as decimal text, for example "26"; the Clear
        // button sends this value.
        QCOMPARE(tag(f.lblErr), QString::number(code));
        // An earlier message is preset to prove that Clear empties the information line.
        f.lblInfo->setText(QStringLiteral("1:an earlier failure"));
        p.vc->clearCalls();

        f.cmdOK->click();
        QVERIFY(f.lblInfo->text().isEmpty());
        // With code 26 the expected line is "ClearError Int32 26"; the controller's error code
        // then reads 0.
        QCOMPARE(sentCommands(*p.vc), QStringList{QStringLiteral("ClearError Int32 %1").arg(code)});
        QCOMPARE(p.vc->errorCode(), 0);
    }

    // After DisconnectController the run, motor and external-mode buttons are forced enabled, and
    // each click must still neither reach the controller nor change the information line; only
    // Clear still acts, and only on the line.
    void withoutControllerNothingIsSent()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        f.DisconnectController();
        p.vc->clearCalls();
        // Even a button left enabled does nothing without a controller.
        for (QPushButton *b : {f.cmdMotor, f.cmdExtMode, f.cmdRob})
            b->setEnabled(true);
        f.cmdOK->setEnabled(true);
        f.lblInfo->setText(QStringLiteral("1:an earlier failure"));

        f.cmdMotor->click();
        f.cmdExtMode->click();
        f.cmdRob->click();
        QCOMPARE(f.lblInfo->text(), QStringLiteral("1:an earlier failure"));
        // Clear empties the information line all the same.
        f.cmdOK->click();
        QVERIFY(f.lblInfo->text().isEmpty());
        // No call at all reached the virtual controller and no message box was shown for any of
        // the four clicks.
        QVERIFY(p.vc->calls().isEmpty());
        QVERIFY(p.env.messageBox.shown().isEmpty());
    }

    // Each row names the button to click (found by findChild) and the operation that will fail;
    // operations are written "operation:name" or as the bare operation.
    void failureShowsInTheInfoLine_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation");
        QTest::newRow("motor: reading the motor state") << "cmdMotor"
                                                        << "getValue:@SERVO_ON";
        QTest::newRow("motor: the command") << "cmdMotor"
                                            << "execute:MOTOR";
        QTest::newRow("external mode") << "cmdExtMode"
                                       << "execute:PutAutoMode";
        QTest::newRow("clear") << "cmdOK"
                               << "execute:ClearError";
        QTest::newRow("run: task names") << "cmdRob"
                                         << "taskNames";
        QTest::newRow("run: status") << "cmdRob"
                                     << "getValue:@STATUS";
        QTest::newRow("run: start") << "cmdRob"
                                    << "startTask";
    }

    void failureShowsInTheInfoLine()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        PanelFixture p;
        // Automatic mode is set before loading, so Run reaches the status read and startTask
        // instead of the mode question that runWaitsForAutomaticMode scripts.
        p.vc->setMode(3);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        // Except for the taskNames row, the program is listed and a poll registers its task, so
        // Run gets as far as the operation made to fail.
        if (operation != QLatin1String("taskNames")) {
            p.vc->addCompiledProgram(kTask, 1);
            p.poll(); // registers the task
        }
        // One call of the named operation fails with Unspecified and an empty description; later
        // calls succeed.
        p.vc->failNext(1, cao::err::Unspecified, QString(), operation);

        QPushButton *b = f.findChild<QPushButton *>(button);
        QVERIFY(b && b->isEnabled());
        b->click();
        // The failure goes to the information line only: no message box, the controller stays held
        // and the refresh timer keeps running.
        QCOMPARE(f.lblInfo->text(), kUnspecified);
        // The panel stays connected and keeps polling.
        QVERIFY(f.caoCtrl);
        QVERIFY(f.tmRefresh->isActive());
        QVERIFY(p.env.messageBox.shown().isEmpty());
    }

    // The program is listed but no poll has run since, so its task is not yet a member of tasks();
    // Run must call addTask and addVariable for @STATUS before startTask, and the status then
    // reads 3.
    void runRegistersAListedProgramFirst()
    {
        PanelFixture p;
        p.vc->setMode(3);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        // Listed, but no poll has registered it yet.
        p.vc->addCompiledProgram(kTask, 1);
        p.vc->clearCalls();
        QVERIFY(!f.caoCtrl->tasks().isMember(QStringLiteral("Tandrel")));

        f.cmdRob->click();
        QCOMPARE(callsOf(*p.vc, QStringLiteral("addTask")), QStringList{QStringLiteral("controller Tandrel")});
        QCOMPARE(callsOf(*p.vc, QStringLiteral("addVariable")), QStringList{QStringLiteral("task TANDREL @STATUS")});
        QCOMPARE(taskCalls(*p.vc), QStringList{QStringLiteral("startTask 1")});
        QCOMPARE(p.vc->taskStatus(kTask), 3);
        QVERIFY(p.env.messageBox.shown().isEmpty());
        QVERIFY(f.lblInfo->text().isEmpty());
    }

    // addTask fails once, so the task stays missing; the panel shows no failure text but goes on
    // to the installation questions, which the scripted Cancel ends at the second box.
    void runIgnoresAFailingTaskRegistration()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->addCompiledProgram(kTask, 1);
        p.vc->failNext(1, cao::err::Unspecified, QString(), QStringLiteral("addTask"));
        // The task is still missing, so the panel offers the installation: stop at its question.
        p.env.messageBox.answer({Result::Ok, Result::Cancel});

        f.cmdRob->click();
        QVERIFY(f.lblInfo->text().isEmpty());
        // The first box is two strings joined by a carriage return and line feed; the second is
        // the installation's confirmation.
        QCOMPARE(p.env.messageBox.texts(), (QStringList{LStr(1025) + QStringLiteral("\r\n") + LStr(1026), LStr(1040)}));
    }

    // Each row gives the task status before the click, the single start or stop call expected, and
    // the status after it: 1 and 2 start to 3, while 3 and 4 stop to 1.
    void runHaltsOrStarts_data()
    {
        QTest::addColumn<qint32>("status");
        QTest::addColumn<QString>("call");
        QTest::addColumn<qint32>("after");
        QTest::newRow("1 stopped: start") << 1 << "startTask 1" << 3;
        QTest::newRow("2 suspended: start") << 2 << "startTask 1" << 3;
        QTest::newRow("3 running: halt") << 3 << "stopTask 4" << 1;
        // Step-wise shows "&Halt" on the panel, so it is halted too.
        QTest::newRow("4 step-wise: halt") << 4 << "stopTask 4" << 1;
    }

    void runHaltsOrStarts()
    {
        QFETCH(qint32, status);
        QFETCH(QString, call);
        QFETCH(qint32, after);
        PanelFixture p;
        p.vc->setMode(3);
        // The program is listed with the row's status before the panel loads, so the two polls
        // below register the task and then draw that status.
        p.vc->addCompiledProgram(kTask, status);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll(); // registers the task
        p.poll(); // shows its state
        // A tag other than "0" shows that the lamp was drawn from the task's state before the
        // click.
        QVERIFY(tag(f.shpRob) != QLatin1String("0"));
        p.vc->clearCalls();

        f.cmdRob->click();
        QCOMPARE(taskCalls(*p.vc), QStringList{call});
        // The controller's task status changes at once on the click, while the lamp tag reads "0"
        // until the next poll.
        QCOMPARE(p.vc->taskStatus(kTask), after);
        // The next poll redraws the lamp and the caption.
        QCOMPARE(tag(f.shpRob), QStringLiteral("0"));
        QVERIFY(p.env.messageBox.shown().isEmpty());
        p.poll();
        // Only status 3 after the click gives "&Halt"; status 1 gives "&Run".
        QCOMPARE(f.cmdRob->text(), after == 3 ? QStringLiteral("&Halt") : QStringLiteral("&Run"));
    }

    // answers holds the scripted replies to the mode question in order, autoAtBox the box during
    // which the mode turns automatic (0 never), started whether the task must start.
    void runWaitsForAutomaticMode_data()
    {
        QTest::addColumn<QList<Result>>("answers");
        QTest::addColumn<int>("autoAtBox"); // the box during which the controller turns automatic; 0 never
        QTest::addColumn<bool>("started");
        QTest::newRow("OK twice, then Cancel") << QList<Result>{Result::Ok, Result::Ok, Result::Cancel} << 0 << false;
        QTest::newRow("Cancel at once") << QList<Result>{Result::Cancel} << 0 << false;
        // The mode turns to 3 while the third box is open, so after that OK the panel finds
        // automatic mode and starts the task, and no fourth box appears.
        QTest::newRow("automatic during the third box")
            << QList<Result>{Result::Ok, Result::Ok, Result::Ok} << 3 << true;
    }

    void runWaitsForAutomaticMode()
    {
        QFETCH(QList<Result>, answers);
        QFETCH(int, autoAtBox);
        QFETCH(bool, started);
        PanelFixture p;
        frmVelmora &f = p.load();
        p.vc->addCompiledProgram(kTask, 1);
        QVERIFY(p.connect());
        p.poll();
        p.vc->clearCalls();
        for (Result r : answers)
            p.env.messageBox.answer(r);
        int boxes = 0;
        // Starts true and is combined with the timer state at every box, so one box shown with
        // polling stopped makes it false.
        bool pollingDuringBoxes = true;
        // Runs as each box is shown, counting boxes and switching the controller to automatic mode
        // at the chosen one.
        p.env.messageBox.onShow([&](const test::ShownBox &) {
            ++boxes;
            pollingDuringBoxes = pollingDuringBoxes && f.tmRefresh->isActive();
            if (boxes == autoAtBox)
                p.vc->setMode(3);
        });

        f.cmdRob->click();
        const QList<test::ShownBox> &shown = p.env.messageBox.shown();
        // One box per scripted answer; unscripted() of 0 means no box went without a prepared
        // reply.
        QCOMPARE(shown.size(), answers.size());
        for (const test::ShownBox &box : shown) {
            QCOMPARE(box.text, QStringLiteral("Switch mode to [AUTO]."));
            QCOMPARE(box.buttons, Buttons::OkCancel);
        }
        QCOMPARE(p.env.messageBox.unscripted(), 0);
        QCOMPARE(taskCalls(*p.vc), started ? QStringList{QStringLiteral("startTask 1")} : QStringList{});
        // Status 3 if the task started, otherwise it stays at the 1 given to addCompiledProgram.
        QCOMPARE(p.vc->taskStatus(kTask), started ? 3 : 1);
        // The question does not pause the status polling.
        QVERIFY(pollingDuringBoxes);
        QVERIFY(f.tmRefresh->isActive());
        QVERIFY(f.lblInfo->text().isEmpty());
    }

    // No program is listed, so Run explains the missing setup and then asks to install; declining
    // leaves no program file on the controller.
    void runWithoutTheProgramInstallsIt()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        // The explanation, then the installation's confirmation, which is declined here.
        p.env.messageBox.answer({Result::Ok, Result::Cancel});
        // Set only when the installation's confirmation shows, recording whether polling was
        // paused at that moment.
        bool pausedDuringInstall = false;
        p.env.messageBox.onShow([&](const test::ShownBox &box) {
            if (box.text == LStr(1040))
                pausedDuringInstall = !f.tmRefresh->isActive();
        });

        f.cmdRob->click();
        const QList<test::ShownBox> &shown = p.env.messageBox.shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text, QStringLiteral("The robot controller's setup for ORiN is not completed yet.\r\n"
                                               "Please follow the instruction that will be displayed next."));
        QCOMPARE(shown[0].buttons, Buttons::Ok);
        QCOMPARE(shown[1].text, LStr(1040));
        QCOMPARE(shown[1].buttons, Buttons::OkCancel);
        QVERIFY(pausedDuringInstall);
        QVERIFY(!p.vc->hasFile(QStringLiteral("Tandrel.kel")));
        // Polling runs again after the declined installation, although it was paused during the
        // confirmation.
        QVERIFY(f.tmRefresh->isActive());
    }

    // The compile is made to last several polls, so the panel pumps the sleeper while it waits;
    // the first pump presses Run again, and that second press must neither compile again nor
    // repeat either question.
    void runIsRefusedWhileTheInstallationRuns()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setCompilePolls(3);
        int clicks = 0;
        // The operator presses Run again while the compile is followed.
        p.env.sleeper.onPump([&] {
            // clicks counts every pump, but only the first one presses Run, so the re-entrant
            // click happens exactly once.
            if (clicks++ == 0)
                f.cmdRob->click();
        });

        f.cmdRob->click();
        QVERIFY(clicks > 0);
        QCOMPARE(p.vc->compileCount(), 1);
        const QStringList texts = p.env.messageBox.texts();
        QCOMPARE(texts.count(LStr(1025) + QStringLiteral("\r\n") + LStr(1026)), 1);
        QCOMPARE(texts.count(LStr(1040)), 1);
        // The last box is the one shown after the compile; the refused second press added no box
        // of its own.
        QCOMPARE(texts.last(), LStr(1049));
        QVERIFY(f.lblInfo->text().isEmpty());
    }

    // The version text is built by string-literal concatenation with VELMORA_VERSION at compile
    // time.
    void versionBox()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        // The first Help menu item shows one information box with an Ok button and the title
        // "Velmora".
        f.mnuHelpItem[0]->trigger();
        const QList<test::ShownBox> &shown = p.env.messageBox.shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Kavrin Velmora version " VELMORA_VERSION));
        QCOMPARE(shown[0].title, QStringLiteral("Velmora"));
        QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
        QCOMPARE(shown[0].buttons, Buttons::Ok);
    }

    // The first File menu item starts the running executable again, without arguments, through the
    // test environment's process launcher.
    void newInstanceStartsTheOwnProgram()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        f.mnuFileItem[0]->trigger();
        const auto &started = p.env.processLauncher.started();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0].program, QCoreApplication::applicationFilePath());
        QVERIFY(started[0].arguments.isEmpty());
        QVERIFY(p.env.messageBox.shown().isEmpty());
    }

    void newInstanceThatCannotStart()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        // The launcher reports failure, so the panel must show one box naming the executable path.
        p.env.processLauncher.setSucceed(false);
        f.mnuFileItem[0]->trigger();
        const QList<test::ShownBox> &shown = p.env.messageBox.shown();
        QCOMPARE(shown.size(), 1);
        // The description alone: no number in front of it.
        QVERIFY2(shown[0].text.contains(QCoreApplication::applicationFilePath()), qPrintable(shown[0].text));
        // Neither a digit nor a minus sign may lead, so a "code:description" form like
        // kUnspecified would fail here.
        QVERIFY(!shown[0].text.front().isDigit() && !shown[0].text.startsWith(QLatin1Char('-')));
        QCOMPARE(shown[0].title, QStringLiteral("Velmora"));
        QCOMPARE(shown[0].buttons, Buttons::Ok);
    }

    // The fifth File menu item releases the controller, stops polling, drops caoEngine, keeps the
    // used target as ConnHistory1 in the settings and leaves the virtual controller with no open
    // connection.
    void exitRunsTheCloseSequence()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect(QStringLiteral("eth:10.1.2.3")));
        f.mnuFileItem[4]->trigger();
        QVERIFY(!f.caoCtrl);
        QVERIFY(!f.tmRefresh->isActive());
        QVERIFY(!caoEngine);
        QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), QStringLiteral("eth:10.1.2.3"));
        QCOMPARE(p.vc->connectionCount(), 0);
    }
};

// Builds the test runner's main function for this class.
QTEST_MAIN(TestPanelCommands)
#include "tst_panelcommands.moc"
