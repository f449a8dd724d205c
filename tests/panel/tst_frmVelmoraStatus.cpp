// SPDX-License-Identifier: Apache-2.0
#include "PanelFixture.h"
#include "controller/CaoError.h"

#include <QGroupBox>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

using namespace velmora;
using velmora::panel::tag;
using velmora::test::PanelFixture;
using Override = sim::VirtualController::Override;
namespace colour = velmora::panel::colour;

class TestFrmVelmoraStatus : public QObject
{
    Q_OBJECT

private slots:
    // A poll on a live controller leaves tmRefresh running, so polling continues.
    void pollRearmsItsTimer()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        QVERIFY(f.tmRefresh->isActive());
        // connect leaves caoCtrl set. Resetting it below puts the form into the state of having no
        // controller.
        QVERIFY(f.caoCtrl);

        // Without a controller the poll stops its timer and does nothing else.
        f.caoCtrl.reset();
        // The timer is started by hand so that the poll's stopping of it can be observed.
        f.tmRefresh->start();
        p.poll();
        QVERIFY(!f.tmRefresh->isActive());
    }

    // The EMG lamp is red while the stop is pressed and grey once it is released. The motor label
    // goes from grey to green after the stop is released and the servo is switched on.
    void emergencyStopAndMotorLamps()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setEmergencyStop(true);
        p.poll();
        QCOMPARE(f.shpEMG->fillColor(), colour::Red);
        QCOMPARE(panel::backColor(f.lblMotor), colour::Gray);
        // cmdMotor stays enabled during an emergency stop; its enabling follows the controller
        // version, as modeLamp checks.
        QVERIFY(f.cmdMotor->isEnabled());

        p.vc->setEmergencyStop(false);
        p.vc->setServo(true);
        p.poll();
        QCOMPARE(f.shpEMG->fillColor(), colour::Gray);
        QCOMPARE(panel::backColor(f.lblMotor), colour::Green);
    }

    // Modes 1 to 4 each have a caption and a lamp colour, while 0, 5 and -1 give a red lamp with
    // no caption. Among these rows, the Ext button is enabled only for mode 3 on version 2.330,
    // not on 1.9.
    void modeLamp_data()
    {
        QTest::addColumn<qint32>("mode");
        QTest::addColumn<QString>("version");
        QTest::addColumn<quint32>("lamp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("extEnabled");
        QTest::newRow("4 external auto") << 4 << "2.330" << colour::Green << "EXT-AUTO" << false;
        QTest::newRow("3 internal auto") << 3 << "2.330" << colour::Yellow << "INT-AUTO" << true;
        QTest::newRow("3 on an old controller") << 3 << "1.9" << colour::Yellow << "INT-AUTO" << false;
        QTest::newRow("2 teach check") << 2 << "2.330" << colour::Red << "T.C." << false;
        QTest::newRow("1 manual") << 1 << "2.330" << colour::Red << "MANUAL" << false;
        QTest::newRow("0") << 0 << "2.330" << colour::Red << "" << false;
        QTest::newRow("5") << 5 << "2.330" << colour::Red << "" << false;
        QTest::newRow("-1") << -1 << "2.330" << colour::Red << "" << false;
    }

    void modeLamp()
    {
        QFETCH(qint32, mode);
        QFETCH(QString, version);
        QFETCH(quint32, lamp);
        QFETCH(QString, text);
        QFETCH(bool, extEnabled);
        PanelFixture p;
        p.vc->setVersion(version);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        // Start from a different mode so that every row shows a change.
        p.vc->setMode(mode == 3 ? 4 : 3);
        p.poll();
        p.vc->setMode(mode);
        p.poll();
        QCOMPARE(panel::backColor(f.lblAuto), lamp);
        QCOMPARE(f.lblAuto->text(), text);
        QCOMPARE(f.cmdExtMode->isEnabled(), extEnabled);
        // The version is compared as a string, so "2.330" counts as at least "2.0" and "1.9" does
        // not.
        QCOMPARE(f.cmdMotor->isEnabled(), version >= QLatin1String("2.0"));
    }

    // Codes are shown in hexadecimal as their 32-bit two's complement: 26 gives 1A, 4096 gives
    // 1000, -1 gives FFFFFFFF and the smallest int gives 80000000.
    void errorDisplay_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("26") << 26 << "ERROR 1A";
        QTest::newRow("-1") << -1 << "ERROR FFFFFFFF";
        QTest::newRow("4096") << 4096 << "ERROR 1000";
        // Written as -2147483647 - 1 because 2147483648 does not fit in an int, so a literal
        // -2147483648 would not have type int.
        QTest::newRow("min") << qint32(-2147483647 - 1) << "ERROR 80000000";
    }

    void errorDisplay()
    {
        QFETCH(qint32, code);
        QFETCH(QString, text);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        QVERIFY(f.picErr->isHidden());
        QCOMPARE(panel::backColor(f.lblErrBk), colour::White);

        p.vc->setError(code, QStringLiteral("Some error"));
        p.poll();
        QCOMPARE(f.lblErr->text(), text);
        // The tag keeps the code in decimal, such as "26" or "-1", while the caption shows it in
        // hexadecimal.
        QCOMPARE(tag(f.lblErr), QString::number(code));
        QVERIFY(!f.picErr->isHidden());
        QCOMPARE(panel::backColor(f.lblErrBk), colour::Red);

        // Code 0 means no error: empty caption, tag "0", icon hidden and background back to white.
        p.vc->setError(0);
        p.poll();
        QVERIFY(f.lblErr->text().isEmpty());
        QCOMPARE(tag(f.lblErr), QStringLiteral("0"));
        QVERIFY(f.picErr->isHidden());
        QCOMPARE(panel::backColor(f.lblErrBk), colour::White);
    }

    // A different code rewrites the caption and the tag at once, without the error being cleared
    // first.
    void newErrorReplacesTheOneOnDisplay()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setError(5);
        p.poll();
        QCOMPARE(f.lblErr->text(), QStringLiteral("ERROR 5"));
        p.vc->setError(7);
        p.poll();
        QCOMPARE(f.lblErr->text(), QStringLiteral("ERROR 7"));
        QCOMPARE(tag(f.lblErr), QStringLiteral("7"));
        QVERIFY(!f.picErr->isHidden());

        // The same code again does not rewrite the display.
        f.lblErr->setText(QStringLiteral("kept"));
        // The cached tag still equals 7, so the poll leaves the hand-set text alone.
        p.poll();
        QCOMPARE(f.lblErr->text(), QStringLiteral("kept"));
    }

    // Tool and work labels are written only when a reading differs from the number held in their
    // tag.
    void toolAndWork()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        p.vc->setTool(-1);
        p.vc->setWork(0);
        QVERIFY(p.connect());
        p.poll();
        // -1 equals the reset cache: the label keeps its idle text.
        QCOMPARE(f.lblTool->text(), QStringLiteral("TOOL"));
        QCOMPARE(tag(f.lblTool), QStringLiteral("-1"));
        // Work 0 differs from the reset value -1, so it is written, with the number appended as
        // "WORK 0".
        QCOMPARE(f.lblWork->text(), QStringLiteral("WORK 0"));
        QCOMPARE(tag(f.lblWork), QStringLiteral("0"));

        p.vc->setTool(3);
        p.vc->setWork(12);
        p.poll();
        QCOMPARE(f.lblTool->text(), QStringLiteral("TOOL 3"));
        QCOMPARE(tag(f.lblTool), QStringLiteral("3"));
        QCOMPARE(f.lblWork->text(), QStringLiteral("WORK 12"));

        // Unchanged numbers are not written again.
        f.lblTool->setText(QStringLiteral("kept"));
        p.poll();
        QCOMPARE(f.lblTool->text(), QStringLiteral("kept"));
    }

    // Each of the six overrides shows as a percentage on its label and as the same value on its
    // bar. The values 0, 1, 99 and 100 cover both ends of the bar's range.
    void overrideValues()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        p.vc->setOverride(Override::Speed, 35);
        p.vc->setOverride(Override::Accel, 0);
        p.vc->setOverride(Override::Decel, 100);
        p.vc->setOverride(Override::ExtSpeed, 40);
        p.vc->setOverride(Override::ExtAccel, 1);
        p.vc->setOverride(Override::ExtDecel, 99);
        QVERIFY(p.connect());
        p.poll();
        const QList<std::pair<QLabel *, QProgressBar *>> pairs{
            {f.lblSpeed[0], f.pbrSpeed[0]}, {f.lblAccel[0], f.pbrAccel[0]}, {f.lblDecel[0], f.pbrDecel[0]},
            {f.lblSpeed[1], f.pbrSpeed[1]}, {f.lblAccel[1], f.pbrAccel[1]}, {f.lblDecel[1], f.pbrDecel[1]}};
        const QList<int> values{35, 0, 100, 40, 1, 99};
        for (int i = 0; i < pairs.size(); ++i) {
            QCOMPARE(pairs.at(i).first->text(), QStringLiteral("%1%").arg(values.at(i)));
            QCOMPARE(pairs.at(i).second->value(), values.at(i));
        }
    }

    // On version 1.9 the three internal overrides read "n/a" with empty bars. The external ones
    // still show their readings, and the motor button is disabled.
    void oldControllerShowsNotAvailable()
    {
        PanelFixture p;
        p.vc->setVersion(QStringLiteral("1.9"));
        p.vc->setOverride(Override::Speed, 35);
        p.vc->setOverride(Override::ExtSpeed, 40);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        for (QLabel *l : {f.lblSpeed[0], f.lblAccel[0], f.lblDecel[0]})
            QCOMPARE(l->text(), QStringLiteral("n/a"));
        for (QProgressBar *b : {f.pbrSpeed[0], f.pbrAccel[0], f.pbrDecel[0]})
            QCOMPARE(b->value(), 0);
        QCOMPARE(f.lblSpeed[1]->text(), QStringLiteral("40%"));
        QCOMPARE(f.pbrSpeed[1]->value(), 40);
        QVERIFY(!f.cmdMotor->isEnabled());

        // Written on every poll.
        f.lblSpeed[0]->setText(QStringLiteral("x"));
        // "n/a" is not cached the way tool, work and error are, so the poll rewrites the hand-set
        // text.
        p.poll();
        QCOMPARE(f.lblSpeed[0]->text(), QStringLiteral("n/a"));
    }

    // Each row gives the readings in polling order, the label text expected after the last one and
    // the expected bar value.
    void readingsOutsideTheBarsRange_data()
    {
        QTest::addColumn<QList<int>>("readings");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bar");
        QTest::newRow("above") << QList<int>{150} << "150%" << 100;
        QTest::newRow("below") << QList<int>{-5} << "-5%" << 0;
        QTest::newRow("back to the end value") << QList<int>{150, 100} << "100%" << 100;
        QTest::newRow("back to zero") << QList<int>{-5, 0} << "0%" << 0;
    }

    // The label shows the raw reading while the bar stays within 0 to 100, so 150 gives "150%" on
    // a full bar. The last two rows check that a return to 100 or to 0 still rewrites the label,
    // although the bar value stays the same.
    void readingsOutsideTheBarsRange()
    {
        QFETCH(QList<int>, readings);
        QFETCH(QString, text);
        QFETCH(int, bar);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        for (int r : readings) {
            p.vc->setOverride(Override::ExtAccel, r);
            p.poll();
        }
        QCOMPARE(f.lblAccel[1]->text(), text);
        QCOMPARE(f.pbrAccel[1]->value(), bar);
    }

    // A zero reading on the first poll after connect leaves the label at "0%" and the bar at 0.
    void firstZeroReadingAfterResetKeepsTheLabel()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        p.vc->setOverride(Override::Decel, 0);
        QVERIFY(p.connect());
        f.lblDecel[0]->setText(QStringLiteral("0%"));
        p.poll();
        QCOMPARE(f.lblDecel[0]->text(), QStringLiteral("0%"));
        QCOMPARE(f.pbrDecel[0]->value(), 0);
    }

    // Statuses 3 and 4 mean running, shown green with "&Halt", and 2 shows yellow. The other
    // statuses here (0, 1 and 7) show red and start the blinking mark. On version 1.9 the run
    // button is disabled whatever the status.
    void slaveProgramLamp_data()
    {
        QTest::addColumn<qint32>("status");
        QTest::addColumn<QString>("version");
        QTest::addColumn<quint32>("lamp");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("blinking");
        QTest::addColumn<bool>("runEnabled");
        QTest::newRow("3 running") << 3 << "2.330" << colour::Green << "&Halt" << false << true;
        QTest::newRow("4 running") << 4 << "2.330" << colour::Green << "&Halt" << false << true;
        QTest::newRow("2") << 2 << "2.330" << colour::Yellow << "&Run" << false << true;
        QTest::newRow("2 old controller") << 2 << "1.9" << colour::Yellow << "&Run" << false << false;
        QTest::newRow("1 stopped") << 1 << "2.330" << colour::Red << "&Run" << true << true;
        QTest::newRow("0") << 0 << "2.330" << colour::Red << "&Run" << true << true;
        QTest::newRow("7 old controller") << 7 << "1.9" << colour::Red << "&Run" << true << false;
    }

    void slaveProgramLamp()
    {
        QFETCH(qint32, status);
        QFETCH(QString, version);
        QFETCH(quint32, lamp);
        QFETCH(QString, caption);
        QFETCH(bool, blinking);
        QFETCH(bool, runEnabled);
        PanelFixture p;
        p.vc->setVersion(version);
        p.vc->addCompiledProgram(QStringLiteral("TANDREL"), status);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll(); // registers the task and its status
        p.poll();
        QCOMPARE(f.shpRob->fillColor(), lamp);
        // The tag caches the lamp colour as its decimal number.
        QCOMPARE(tag(f.shpRob), QString::number(lamp));
        QCOMPARE(f.cmdRob->text(), caption);
        QCOMPARE(f.tmLive->isActive(), blinking);
        QCOMPARE(!f.lblLive->isHidden(), blinking);
        // The running state leaves the button as the connect set it.
        QCOMPARE(f.cmdRob->isEnabled(), runEnabled);

        // Redrawn only when the cached state differs.
        f.cmdRob->setText(QStringLiteral("kept"));
        p.poll();
        QCOMPARE(f.cmdRob->text(), QStringLiteral("kept"));
        // Setting the tag to the reset value "0" makes the cache differ from the reading, so the
        // next poll redraws the caption.
        panel::setTag(f.shpRob, QStringLiteral("0"));
        p.poll();
        QCOMPARE(f.cmdRob->text(), caption);
    }

    // Each call of tmLive_Timer toggles lblLive between visible and hidden, so three calls
    // starting from visible leave it hidden.
    void stoppedProgramBlinksUntilItRuns()
    {
        PanelFixture p;
        p.vc->addCompiledProgram(QStringLiteral("TANDREL"), 1);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        p.poll();
        QVERIFY(f.tmLive->isActive());
        QCOMPARE(f.tmLive->interval(), 500);
        QVERIFY(!f.lblLive->isHidden());
        f.tmLive_Timer();
        QVERIFY(f.lblLive->isHidden());
        f.tmLive_Timer();
        QVERIFY(!f.lblLive->isHidden());
        f.tmLive_Timer();

        // Once the program runs, the blink timer stops, the mark stays hidden and the lamp turns
        // green.
        p.vc->setTaskStatus(QStringLiteral("TANDREL"), 3);
        p.poll();
        QVERIFY(!f.tmLive->isActive());
        QVERIFY(f.lblLive->isHidden());
        QCOMPARE(f.shpRob->fillColor(), colour::Green);
    }

    // A program compiled after connect is picked up by a later poll and registered as task
    // "Tandrel" with its "@STATUS" variable. The lamp changes only on the poll after that.
    void programAppearingIsRegistered()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        QVERIFY(!f.caoCtrl->tasks().isMember(QStringLiteral("Tandrel")));
        QCOMPARE(f.shpRob->fillColor(), colour::Gray);

        p.vc->addCompiledProgram(QStringLiteral("TANDREL"), 1);
        p.poll();
        QVERIFY(f.caoCtrl->tasks().isMember(QStringLiteral("Tandrel")));
        QVERIFY(f.caoCtrl->tasks().item(QStringLiteral("Tandrel"))->variables().isMember(QStringLiteral("@STATUS")));
        // The status is first read on the following poll.
        QCOMPARE(f.shpRob->fillColor(), colour::Gray);
        QCOMPARE(tag(f.shpRob), QStringLiteral("0"));

        p.poll();
        // Status 1 shows the stopped colour, red, and the refresh timer keeps running.
        QCOMPARE(f.shpRob->fillColor(), colour::Red);
        QVERIFY(f.tmRefresh->isActive());
    }

    // TANDREL2, which merely begins with the watched name, and PRO1 are both ignored, leaving no
    // task and a grey lamp.
    void otherProgramNamesAreIgnored()
    {
        PanelFixture p;
        p.vc->addCompiledProgram(QStringLiteral("TANDREL2"), 1);
        p.vc->addCompiledProgram(QStringLiteral("PRO1"), 1);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        p.poll();
        QVERIFY(!f.caoCtrl->tasks().isMember(QStringLiteral("Tandrel")));
        QCOMPARE(f.shpRob->fillColor(), colour::Gray);
    }

    void failedTaskRegistrationIsIgnored()
    {
        PanelFixture p;
        p.vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        // failNext makes the next addTask on p.vc fail with the injected fault.
        p.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("busy"), QStringLiteral("addTask"));
        // A failed registration keeps the connection, the running refresh timer and an empty info
        // line; the task is simply absent.
        p.poll();
        QVERIFY(f.caoCtrl);
        QVERIFY(f.tmRefresh->isActive());
        QVERIFY(f.lblInfo->text().isEmpty());
        QVERIFY(!f.caoCtrl->tasks().isMember(QStringLiteral("Tandrel")));
        // The second poll registers the task and the third reads its status 3, so the lamp ends
        // green.
        p.poll();
        p.poll();
        QCOMPARE(f.shpRob->fillColor(), colour::Green);
    }

    // Each row names one operation made to fail during a poll. @STATUS is read only once a
    // program's task is registered, so that row adds a program.
    void pollFailureDisconnects_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("withProgram");
        QTest::newRow("emergency stop") << QStringLiteral("getValue:@EMERGENCY_STOP") << false;
        QTest::newRow("mode") << QStringLiteral("getValue:@MODE") << false;
        QTest::newRow("error code") << QStringLiteral("getValue:@ERROR_CODE") << false;
        QTest::newRow("external decel") << QStringLiteral("getValue:@EXTDECEL") << false;
        QTest::newRow("task names") << QStringLiteral("taskNames") << false;
        QTest::newRow("task status") << QStringLiteral("getValue:@STATUS") << true;
    }

    // Any failing read disconnects without a message box: the controller is gone, the timer is
    // stopped, the connect caption is restored, the connection lamp turns grey and lblInfo shows
    // the failure as code:description.
    void pollFailureDisconnects()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withProgram);
        PanelFixture p;
        if (withProgram)
            p.vc->addCompiledProgram(QStringLiteral("TANDREL"), 1);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        // Mode 4 gives the stale check below a known caption, EXT-AUTO.
        p.vc->setMode(4);
        p.poll(); // registers the task where there is one
        p.vc->failNext(1, cao::err::Unspecified, QStringLiteral("Unspecified error"), operation);
        p.poll();

        QVERIFY(!f.caoCtrl);
        QVERIFY(!f.tmRefresh->isActive());
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
        QCOMPARE(f.shpConn->fillColor(), colour::Gray);
        QCOMPARE(f.lblInfo->text(), QStringLiteral("-2147467259:Unspecified error"));
        // p.vc reports no open connection afterwards.
        QCOMPARE(p.vc->connectionCount(), 0);
        QCOMPARE(p.env.messageBox.shown().size(), 0);
        // The last readings stay, shown stale: the mode caption on its green lamp, greyed.
        QCOMPARE(f.lblAuto->text(), QStringLiteral("EXT-AUTO"));
        QCOMPARE(panel::backColor(f.lblAuto), colour::Green);
        QVERIFY(f.readingsStale());
        // readingsStale reports the state, and lblAuto carries a graphics effect for the greying.
        QVERIFY(f.lblAuto->graphicsEffect());
    }

    void droppedConnectionDisconnects()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->dropLinks();
        p.poll();
        QVERIFY(!f.caoCtrl);
        // A dropped link disconnects on the next poll, and lblInfo's text starts with the failure
        // code.
        QVERIFY(f.lblInfo->text().startsWith(QStringLiteral("-2147220980:")));
    }

    // The narrow line cuts a long failure text; its tool tip holds all of it until a connect succeeds.
    void failureTextWholeInToolTipUntilConnectedAgain()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        const QString description = QStringLiteral("Connection to 127.0.0.1:5007 lost. The controller closed it during "
                                                   "\"getValue\"; connect again to continue.");
        p.vc->failNext(1, cao::err::ConnectionClosed, description);
        p.poll();
        QVERIFY(!f.caoCtrl);
        const QString text = QStringLiteral("-2147220980:") + description;
        // The whole text, code prefix included, is on the label and in its tool tip, even though
        // the label is too narrow to show all of it.
        QCOMPARE(f.lblInfo->text(), text);
        QCOMPARE(f.lblInfo->toolTip(), text);
        QVERIFY(f.lblInfo->textOverflows());

        // A successful connect from the button turns the connection lamp green and clears both the
        // text and its tool tip.
        QTest::mouseClick(f.cmdConnect, Qt::LeftButton);
        QVERIFY(f.caoCtrl);
        QCOMPARE(f.shpConn->fillColor(), colour::Green);
        QVERIFY(f.lblInfo->text().isEmpty());
        QVERIFY(f.lblInfo->toolTip().isEmpty());
    }

    // Each lamp and bar says in words what it shows, as accessible name and tool tip alike; the
    // tool tip adds the accessible description (link figures, a reading's age) on a line of its own.
    void lampsAndBarsDescribedInWords()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        const auto said = [&f](const char *name) {
            const QWidget *w = f.findChild<QWidget *>(QString::fromLatin1(name));
            if (!w)
                return QStringLiteral("<none>");
            const QString detail = w->accessibleDescription();
            const QString tip =
                detail.isEmpty() ? w->accessibleName() : w->accessibleName() + QLatin1Char('\n') + detail;
            return w->toolTip() == tip ? w->accessibleName() : QStringLiteral("<differs>");
        };
        // QTRY_COMPARE keeps processing events and retrying until its timeout, so text set by a
        // later event is still seen.
        QTRY_COMPARE(said("shpConn"), QStringLiteral("Connection: not connected"));
        QCOMPARE(said("shpRob"), QStringLiteral("Slave program: no reading"));
        QCOMPARE(said("lblMotor"), QStringLiteral("Motor: no reading"));
        QCOMPARE(said("lblAuto"), QStringLiteral("Mode: no reading"));
        QCOMPARE(said("shpEMG"), QStringLiteral("Emergency stop: no reading"));
        QCOMPARE(said("lblErr"), QStringLiteral("Error: no reading"));
        QCOMPARE(said("pbrSpeed0"), QStringLiteral("Speed: no reading"));

        p.vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        p.vc->setMode(4);
        p.vc->setServo(true);
        // 0x1A is 26, which the error caption shows as ERROR 1A.
        p.vc->setError(0x1A);
        p.vc->setOverride(Override::Speed, 50);
        p.vc->setOverride(Override::ExtDecel, 20);
        QVERIFY(p.connect());
        p.poll();
        p.poll();
        QTRY_COMPARE(said("shpConn"), QStringLiteral("Connection: connected"));
        // the descriptions follow once the poll's event is done
        QTRY_COMPARE(said("shpRob"), QStringLiteral("Slave program: running"));
        QCOMPARE(said("lblLive"), QStringLiteral("Slave program: running"));
        QCOMPARE(said("lblMotor"), QStringLiteral("Motor: on"));
        QCOMPARE(said("lblAuto"), QStringLiteral("Mode: EXT-AUTO"));
        QCOMPARE(said("shpEMG"), QStringLiteral("Emergency stop: released"));
        QCOMPARE(said("lblErr"), QStringLiteral("Error: ERROR 1A"));
        QCOMPARE(said("picErr"), QStringLiteral("Error: ERROR 1A"));
        QCOMPARE(said("pbrSpeed0"), QStringLiteral("Speed: 50%"));
        QCOMPARE(said("lblSpeed0"), QStringLiteral("Speed: 50%"));
        QCOMPARE(said("pbrDecel1"), QStringLiteral("External deceleration: 20%"));

        p.vc->setEmergencyStop(true);
        p.vc->setError(0);
        p.vc->setMode(1);
        p.vc->setTaskStatus(QStringLiteral("TANDREL"), 1);
        p.poll();
        QTRY_COMPARE(said("shpEMG"), QStringLiteral("Emergency stop: pressed"));
        QCOMPARE(said("lblMotor"), QStringLiteral("Motor: off"));
        QCOMPARE(said("lblErr"), QStringLiteral("Error: none"));
        QCOMPARE(said("lblAuto"), QStringLiteral("Mode: MANUAL"));
        QCOMPARE(said("shpRob"), QStringLiteral("Slave program: stopped"));

        // A lamp lets the mouse through; its frame shows the lamp's tool tip.
        QHelpEvent help(QEvent::ToolTip, f.shpConn->geometry().center(), f.shpConn->mapToGlobal(QPoint(2, 2)));
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCoreApplication::sendEvent(f.fraConn, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Connection: connected\nConnected to eth:192.168.0.1; round trip "
                                                      "0 ms; last reading 10:21:03"));
    }

    void lampsDescribedInJapanese()
    {
        PanelFixture p(1041);
        frmVelmora &f = p.load();
        // After connect, only the tool tip's first line, the name, is compared; the description is
        // checked on its own.
        QTRY_COMPARE(f.shpConn->accessibleName(), QString::fromUtf8("接続：未接続"));
        QVERIFY(p.connect());
        QTRY_COMPARE(f.shpConn->toolTip().section(QLatin1Char('\n'), 0, 0), QString::fromUtf8("接続：接続中"));
        QCOMPARE(f.shpConn->accessibleDescription(), QString::fromUtf8("eth:192.168.0.1 に接続中"));
    }

    // A connect click while connected disconnects and returns every lamp, cache and reading to its
    // idle state.
    void disconnectResetsTheDisplay()
    {
        PanelFixture p;
        p.vc->addCompiledProgram(QStringLiteral("TANDREL"), 1);
        p.vc->setError(26);
        p.vc->setTool(2);
        p.vc->setWork(4);
        p.vc->setOverride(Override::Speed, 50);
        p.vc->setOverride(Override::ExtDecel, 20);
        p.vc->setMode(1);
        p.vc->setEmergencyStop(true);
        p.vc->setServo(true);
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.poll();
        p.poll();
        QCOMPARE(f.cmdRob->text(), QStringLiteral("&Run"));
        f.lblInfo->setText(QStringLiteral("something"));

        // Called directly rather than through a mouse click, while the controller is connected.
        f.cmdConnect_Click();
        QVERIFY(f.lblInfo->text().isEmpty());
        QVERIFY(!f.tmLive->isActive());
        QVERIFY(f.lblLive->isHidden());
        QCOMPARE(tag(f.shpRob), QStringLiteral("0"));
        // All three lamps turn grey, the connection lamp included.
        for (const panel::ShapeWidget *s : {f.shpRob, f.shpConn, f.shpEMG})
            QCOMPARE(s->fillColor(), colour::Gray);
        QCOMPARE(panel::backColor(f.lblAuto), colour::Gray);
        QCOMPARE(panel::backColor(f.lblMotor), colour::Gray);
        QCOMPARE(panel::backColor(f.lblErrBk), colour::White);
        QVERIFY(f.lblErr->text().isEmpty());
        QCOMPARE(tag(f.lblErr), QStringLiteral("0"));
        QVERIFY(f.picErr->isHidden());
        QCOMPARE(f.lblTool->text(), QStringLiteral("TOOL"));
        QCOMPARE(tag(f.lblTool), QStringLiteral("-1"));
        QCOMPARE(f.lblWork->text(), QStringLiteral("WORK"));
        QCOMPARE(tag(f.lblWork), QStringLiteral("-1"));
        for (int i = 0; i < 2; ++i) {
            for (QLabel *l : {f.lblSpeed[i], f.lblAccel[i], f.lblDecel[i]})
                QCOMPARE(l->text(), QStringLiteral("0%"));
            for (QProgressBar *b : {f.pbrSpeed[i], f.pbrAccel[i], f.pbrDecel[i]})
                QCOMPARE(b->value(), 0);
        }
        // Not reset: the last mode text and the run button caption.
        QCOMPARE(f.lblAuto->text(), QStringLiteral("MANUAL"));
        QCOMPARE(f.cmdRob->text(), QStringLiteral("&Run"));
    }
};

// QTEST_MAIN supplies main and runs each private slot, once per data row where a _data slot
// exists.
QTEST_MAIN(TestFrmVelmoraStatus)
#include "tst_frmVelmoraStatus.moc"
