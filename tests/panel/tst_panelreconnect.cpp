// SPDX-License-Identifier: Apache-2.0
// "Reconnect automatically" on the in-process controller, with time from the test clock: the
// menu item and its setting, the waits and the information line, what stops the attempts,
// commands pressed meanwhile, readings shown stale with their age, and the lamp's link figures.

#include "PanelFixture.h"
#include "app/ReconnectSupervisor.h"
#include "app/Settings.h"
#include "panel/ReadingFreshness.h"

#include <QAction>
#include <QGraphicsColorizeEffect>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
namespace err = cao::err;

namespace
{

// Checks the panel's automatic reconnection against an in-process virtual controller, with all
// waiting driven by the test clock. Rig builds a connected, polled panel. The tests break its link
// by dropping or refusing connections, then step the clock with nextAttempt to fire each due
// attempt, reading the information line, the buttons and the lamps along the way. The helpers
// waitLine and promisesAttempt rebuild the countdown text, and paintedCentre samples rendered
// pixels to check how stale readings are drawn. Each test makes its own Rig, so settings saved in
// one row are written again before the next reads them.
const QString kDropped = QStringLiteral("-2147220980:The controller dropped the connection.");

// A panel connected to the in-process controller with the slave program running, polled once.
struct Rig : PanelFixture {
    // The setting is saved before load() so the form reads it while loading. The emergency stop
    // set here is why the EMG lamp reads red while the panel is live.
    explicit Rig(bool bAutoReconnect, qint32 language = 1033) : PanelFixture(language)
    {
        if (bAutoReconnect)
            SaveSetting(QStringLiteral("AutoReconnect"), QStringLiteral("true"));
        vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        vc->setMode(4);
        vc->setEmergencyStop(true);
        load();
    }
    // Two polls are needed before the slave program's lamp has a state. The result is true only if
    // the controller handle exists and the information line is empty, so a connect that reported
    // any error fails here.
    bool connectAndRead()
    {
        if (!connect())
            return false;
        poll(); // registers the task
        poll(); // reads its status
        return form->caoCtrl && form->lblInfo->text().isEmpty();
    }
    // The connection dies under the panel and the next poll finds out.
    void loseConnection()
    {
        vc->dropLinks();
        poll();
    }
    // Each recorded call adds 1 when its operation matches and, unless name is a null QString, its
    // name matches as well. So callsNamed("connect", QString()) counts every connect whatever its
    // name.
    int callsNamed(const QString &operation, const QString &name) const
    {
        int n = 0;
        for (const sim::VirtualController::Call &c : vc->calls())
            n += c.operation == operation && (name.isNull() || c.name == name);
        return n;
    }
    QString info() const { return form->lblInfo->text(); }
    ReconnectSupervisor *supervisor() const { return form->findChild<ReconnectSupervisor *>(); }
    // Lets the clock run to the attempt that is waited for (the line counts down on the way).
    bool nextAttempt()
    {
        ReconnectSupervisor *s = supervisor();
        if (!s || s->state() != ReconnectSupervisor::State::Waiting)
            return false;
        env.clock.advance(s->remainingMs());
        return true;
    }
};

// Rebuilds the last line the panel shows while waiting, so tests can compare it exactly or match
// it at the end.
QString waitLine(int seconds, int attempt)
{
    return QStringLiteral("Connecting again in %1 s (attempt %2).").arg(seconds).arg(attempt);
}

// The information line ends with the promise of this attempt after the wait the clock holds,
// which is the nominal one shortened by at most a fifth.
bool promisesAttempt(const QString &info, int attempt, qint64 nominalMs, qint64 dueInMs)
{
    const int seconds = int((dueInMs + 999) / 1000);
    const bool inRange = dueInMs <= nominalMs && dueInMs >= nominalMs * 4 / 5;
    const bool shown = info.endsWith(QLatin1Char('\n') + waitLine(seconds, attempt));
    if (!inRange || !shown)
        qWarning() << info << "due in" << dueInMs;
    return inRange && shown;
}

// The colour a widget is painted with at its centre, at the given device pixel ratio.
QColor paintedCentre(QWidget *window, QWidget *w, qreal ratio)
{
    QPixmap pixmap(window->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    window->render(&pixmap);
    const QPoint centre = w->mapTo(window, w->rect().center());
    return pixmap.toImage().pixelColor(QPointF(centre * ratio).toPoint());
}

} // namespace

class tst_PanelReconnect : public QObject
{
    Q_OBJECT

private slots:
    // Each language row carries the caption including its mnemonic marker.
    void menuItemInBothLanguages_data()
    {
        QTest::addColumn<qint32>("language");
        QTest::addColumn<QString>("caption");
        QTest::newRow("English") << 1033 << QStringLiteral("Reconnect &automatically");
        QTest::newRow("Japanese") << 1041 << QStringLiteral("自動的に再接続(&A)");
    }
    // The item must sit directly after mnuFileItem[2] and somewhere before mnuFileItem[3]. In the
    // mnemonic loop, every non-separator item must contain '&'. The following character is
    // upper-cased, so "a" and "A" count as the same key.
    void menuItemInBothLanguages()
    {
        QFETCH(qint32, language);
        QFETCH(QString, caption);
        Rig r(false, language);
        frmVelmora &f = *r.form;
        QCOMPARE(f.mnuAutoReconnect->text(), caption);
        QVERIFY(f.mnuAutoReconnect->isCheckable());
        QVERIFY(!f.mnuAutoReconnect->isChecked());
        // after the wizard's item, before the separator above Exit (the journal and the plant
        // overview come between)
        const QList<QAction *> items = f.mnuFile->actions();
        QCOMPARE(items.indexOf(f.mnuAutoReconnect), items.indexOf(f.mnuFileItem[2]) + 1);
        QVERIFY(items.indexOf(f.mnuAutoReconnect) < items.indexOf(f.mnuFileItem[3]));
        // every item of the menu has a mnemonic of its own
        QSet<QChar> mnemonics;
        for (const QAction *a : items) {
            if (a->isSeparator())
                continue;
            const qsizetype amp = a->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(a->text()));
            const QChar key = a->text().at(amp + 1).toUpper();
            QVERIFY2(!mnemonics.contains(key), qPrintable(a->text()));
            mnemonics.insert(key);
        }
    }

    // Only "true", in any letter case, turns the item on. Damaged or absent values read as off.
    void settingRemembered_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("true") << QStringLiteral("true") << true;
        QTest::newRow("TRUE") << QStringLiteral("TRUE") << true;
        QTest::newRow("false") << QStringLiteral("false") << false;
        QTest::newRow("damaged") << QStringLiteral("yes please") << false;
        QTest::newRow("absent") << QString() << false;
    }
    // The toggle goes through Alt+F and then A, so it also proves that A is the item's mnemonic in
    // the open File menu. After the toggle the stored value is always lower-case "true" or
    // "false", even when the old value was "TRUE" or damaged.
    void settingRemembered()
    {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        Rig r(false);
        if (!stored.isNull())
            SaveSetting(QStringLiteral("AutoReconnect"), stored);
        r.load();
        frmVelmora &f = *r.form;
        QCOMPARE(f.mnuAutoReconnect->isChecked(), on);
        QCOMPARE(GetSetting(QStringLiteral("AutoReconnect")), stored); // loading writes nothing

        // the operator turns it over through the menu, with the keyboard
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QTest::keyClick(&f, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(f.mnuFile->isVisible());
        QTest::keyClick(f.mnuFile, Qt::Key_A);
        QTRY_COMPARE(f.mnuAutoReconnect->isChecked(), !on);
        QCOMPARE(GetSetting(QStringLiteral("AutoReconnect")), on ? QStringLiteral("false") : QStringLiteral("true"));
    }

    // With the item off, a failed poll leaves the panel disconnected, with no attempt.
    void offByDefaultNothingFollows()
    {
        // After the drop the panel must look exactly like a manual disconnect: the button offers
        // Connect, no supervisor is waiting and no timer is pending.
        Rig r(false);
        QVERIFY(r.connectAndRead());
        r.loseConnection();
        frmVelmora &f = *r.form;
        QVERIFY(!f.caoCtrl);
        QCOMPARE(r.info(), kDropped);
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
        QVERIFY(!f.reconnecting());
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        for (QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdExtMode, f.cmdOK, f.cmdConfirm, f.cmdSetup})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        // An hour on the clock with still no connection shows that nothing was scheduled behind
        // the panel's back.
        r.env.clock.advance(60 * 60 * 1000);
        QCOMPARE(r.vc->connectionCount(), 0);
    }

    void reconnectsAfterRefusalsEnd()
    {
        // Refusals are turned on before the drop, so every attempt fails until they are turned off
        // again.
        Rig r(true);
        QVERIFY(r.connectAndRead());
        r.vc->setRefuseConnections(true);
        r.loseConnection();
        frmVelmora &f = *r.form;
        QVERIFY(f.reconnecting());
        QVERIFY(!f.caoCtrl);
        // The first wait is shown as exactly 1 s for attempt 1. The tooltip repeats the whole
        // line, which may be too long for the label.
        QCOMPARE(r.info(), kDropped + QLatin1Char('\n') + waitLine(1, 1));
        QCOMPARE(f.lblInfo->toolTip(), r.info());
        // While attempts are pending the button offers Disconnect, which is how the operator stops
        // them.
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Disconnect"));

        // each refused attempt waits longer; the line shows the attempt's own failure
        const QList<qint64> waits{2000, 4000, 8000};
        for (int i = 0; i < waits.size(); ++i) {
            QVERIFY(r.nextAttempt());
            QVERIFY(!f.caoCtrl);
            QVERIFY2(r.info().startsWith(QString::number(err::ConnectionRefused) + QLatin1Char(':')),
                     qPrintable(r.info()));
            QVERIFY(promisesAttempt(r.info(), i + 2, waits.at(i), r.supervisor()->remainingMs()));
        }
        // The count is 4: the connect made by connectAndRead plus the three refused attempts fired
        // in the loop.
        QCOMPARE(r.callsNamed(QStringLiteral("connect"), QString()), 1 + 3); // the first connect, then 3 attempts

        r.vc->setRefuseConnections(false);
        // With refusals lifted, the fifth attempt connects. Polling restarts and no timer may be
        // left behind.
        QVERIFY(r.nextAttempt());
        QVERIFY(f.caoCtrl);
        QVERIFY(!f.reconnecting());
        QVERIFY(f.tmRefresh->isActive());
        QCOMPARE(r.info(), QString()); // cleared as a manual connect clears it
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Disconnect"));
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        // the poll resumes and the slave program lamp is drawn again
        r.poll();
        r.poll();
        QCOMPARE(lampColour(f.shpRob), panel::colour::Green);
        QCOMPARE(f.cmdRob->text(), QStringLiteral("&Halt"));
        QVERIFY(!f.readingsStale());
    }

    // The line counts the wait down a second at a time.
    void waitCountedDown()
    {
        // Attempt 3 has a nominal 4000 ms wait, shortened to 3200 ms at most, so its rounded-up
        // display always starts at 4 s.
        Rig r(true);
        QVERIFY(r.connectAndRead());
        r.vc->setRefuseConnections(true);
        r.loseConnection();
        QVERIFY(r.nextAttempt());
        QVERIFY(r.nextAttempt()); // attempt 3 waits 3.2 to 4 s
        const qint64 wait = r.supervisor()->remainingMs();
        QVERIFY(r.info().endsWith(waitLine(4, 3)));
        // Leaving exactly 3000 ms shows 3 s, then 2 s and 1 s at each further second. This checks
        // that the display rounds up at whole-second boundaries.
        r.env.clock.advance(wait - 3000);
        QVERIFY2(r.info().endsWith(waitLine(3, 3)), qPrintable(r.info()));
        r.env.clock.advance(1000);
        QVERIFY(r.info().endsWith(waitLine(2, 3)));
        r.env.clock.advance(1000);
        QVERIFY(r.info().endsWith(waitLine(1, 3)));
        QCOMPARE(r.supervisor()->remainingMs(), 1000);
        QCOMPARE(r.supervisor()->attempt(), 3);
        // a command refused meanwhile keeps the count
        r.env.clock.advance(400);
        QTest::mouseClick(r.form->cmdMotor, Qt::LeftButton);
        QVERIFY(r.info().contains(waitLine(1, 3) + QLatin1Char('\n')));
    }

    void lastingRefusalIsNotRetried_data()
    {
        QTest::addColumn<bool>("duringAttempt");
        QTest::newRow("the poll is refused") << false;
        QTest::newRow("an attempt is refused") << true;
    }
    // Both rows set the controller's Ethernet permission to 0, once before a poll and once before
    // a reconnect attempt. Either way the PermissionDenied failure must end the reconnection at
    // once, with no wait line and no timer.
    void lastingRefusalIsNotRetried()
    {
        QFETCH(bool, duringAttempt);
        Rig r(true);
        QVERIFY(r.connectAndRead());
        frmVelmora &f = *r.form;
        if (duringAttempt) {
            r.loseConnection();
            QVERIFY(f.reconnecting());
            r.vc->setEthernetPermission(0);
            QVERIFY(r.nextAttempt());
        } else {
            r.vc->setEthernetPermission(0);
            r.poll();
        }
        QVERIFY(!f.caoCtrl);
        QVERIFY(!f.reconnecting());
        QVERIFY2(r.info().startsWith(QString::number(err::PermissionDenied) + QLatin1Char(':')), qPrintable(r.info()));
        QVERIFY(!r.info().contains(QLatin1Char('\n')));
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        for (QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdExtMode, f.cmdOK})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        // The permission is restored before an hour passes, so a hidden retry would succeed and
        // show up in connectionCount.
        r.vc->setEthernetPermission(2);
        r.env.clock.advance(60 * 60 * 1000);
        QCOMPARE(r.vc->connectionCount(), 0);
    }

    void attemptsStop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect") << QStringLiteral("disconnect");
        QTest::newRow("item turned off") << QStringLiteral("off");
        QTest::newRow("another target typed") << QStringLiteral("typed");
        QTest::newRow("another target picked") << QStringLiteral("picked");
        QTest::newRow("Exit") << QStringLiteral("exit");
    }
    // Each row stops pending attempts a different way. The checks then show that no timer remains
    // and that an hour brings no further connect.
    void attemptsStop()
    {
        QFETCH(QString, how);
        Rig r(true);
        QVERIFY(r.connectAndRead());
        frmVelmora &f = *r.form;
        // The address added last heads the history and is the one shown. So editing it or picking
        // another entry changes the target.
        f.AddConnHistory(QStringLiteral("eth:127.0.0.2"));
        f.AddConnHistory(QStringLiteral("eth:192.168.0.1")); // first in the list, and the one shown
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        r.vc->setRefuseConnections(true);
        r.loseConnection();
        QVERIFY(r.nextAttempt()); // attempt 1 refused, attempt 2 waits
        QVERIFY(f.reconnecting());
        // Refusals are lifted before stopping, so any attempt that still fired would connect and
        // show up in caoCtrl and connectionCount.
        r.vc->setRefuseConnections(false);

        if (how == QLatin1String("disconnect")) {
            QTest::mouseClick(f.cmdConnect, Qt::LeftButton);
        } else if (how == QLatin1String("off")) {
            f.mnuAutoReconnect->trigger();
            QCOMPARE(GetSetting(QStringLiteral("AutoReconnect")), QStringLiteral("false"));
        } else if (how == QLatin1String("typed")) {
            f.cboConn->lineEdit()->setFocus();
            QTest::keyClick(f.cboConn->lineEdit(), Qt::Key_End);
            QTest::keyClick(f.cboConn->lineEdit(), Qt::Key_Backspace);
            QTest::keyClicks(f.cboConn->lineEdit(), QStringLiteral("2"));
        } else if (how == QLatin1String("picked")) {
            f.cboConn->setFocus();
            QTest::keyClick(f.cboConn, Qt::Key_Down);
        } else {
            f.mnuFileItem[4]->trigger();
        }

        QVERIFY(!f.reconnecting());
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        const int connects = r.callsNamed(QStringLiteral("connect"), QString());
        r.env.clock.advance(60 * 60 * 1000);
        QCOMPARE(r.callsNamed(QStringLiteral("connect"), QString()), connects);
        QVERIFY(!f.caoCtrl);
        QCOMPARE(r.vc->connectionCount(), 0);
        // After Exit only the absence of attempts and connections is checked; the form's widgets
        // are not examined further.
        if (how == QLatin1String("exit"))
            return;
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
        for (QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdExtMode, f.cmdOK})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        if (how == QLatin1String("disconnect")) {
            // the idle look: nothing stale, nothing on the line
            QCOMPARE(r.info(), QString());
            QVERIFY(!f.readingsStale());
            QCOMPARE(lampColour(f.shpEMG), panel::colour::Gray);
        } else {
            // the last failure stays, without a promise of another attempt
            QVERIFY2(r.info().startsWith(QString::number(err::ConnectionRefused) + QLatin1Char(':')),
                     qPrintable(r.info()));
            QVERIFY(!r.info().contains(QLatin1Char('\n')));
            QVERIFY(f.readingsStale());
        }
    }

    void commandsWhileReconnectingAreRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::newRow("Motor") << QStringLiteral("cmdMotor") << QStringLiteral("execute") << QStringLiteral("MOTOR");
        QTest::newRow("Clear") << QStringLiteral("cmdOK") << QStringLiteral("execute") << QStringLiteral("ClearError");
        QTest::newRow("Halt") << QStringLiteral("cmdRob") << QStringLiteral("stopTask") << QStringLiteral("TANDREL");
    }
    // The buttons stay enabled while the panel waits to reconnect. Pressing one sends nothing and
    // adds a refusal line under the countdown.
    void commandsWhileReconnectingAreRefused()
    {
        QFETCH(QString, button);
        QFETCH(QString, operation);
        QFETCH(QString, name);
        Rig r(true);
        QVERIFY(r.connectAndRead());
        frmVelmora &f = *r.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        r.loseConnection();
        auto *b = f.findChild<QPushButton *>(button);
        QVERIFY(b);
        QVERIFY(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(r.info(), kDropped + QLatin1Char('\n') + waitLine(1, 1) + QLatin1Char('\n') +
                               QStringLiteral("Not connected: the command was not sent. Give it again once the panel "
                                              "is connected."));

        // back, polled a few times: the press is never sent
        QVERIFY(r.nextAttempt());
        QVERIFY(f.caoCtrl);
        for (int i = 0; i < 3; ++i)
            r.poll();
        QVERIFY(f.caoCtrl);
        QCOMPARE(r.callsNamed(operation, name), 0);
        QCOMPARE(r.env.messageBox.shown().size(), 0);
    }

    void readingsShowTheirAge_data()
    {
        QTest::addColumn<qint32>("language");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("age");
        QTest::newRow("English") << 1033 << qreal(1) << QStringLiteral("last reading at 10:21:03");
        QTest::newRow("English 2x") << 1033 << qreal(2) << QStringLiteral("last reading at 10:21:03");
        QTest::newRow("Japanese") << 1041 << qreal(1) << QStringLiteral("最終読み取り 10:21:03");
        QTest::newRow("Japanese 2x") << 1041 << qreal(2) << QStringLiteral("最終読み取り 10:21:03");
    }
    // The clock is set before the first reading, and advanced 4 s before the drop. The age shown
    // is therefore the reading's time, 10:21:03, not the time of the loss.
    void readingsShowTheirAge()
    {
        QFETCH(qint32, language);
        QFETCH(qreal, ratio);
        QFETCH(QString, age);
        Rig r(false, language);
        r.env.clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 21, 3)));
        QVERIFY(r.connectAndRead());
        frmVelmora &f = *r.form;
        const QColor live = paintedCentre(&f, f.shpEMG, ratio);
        // The live EMG lamp must paint strongly red at its centre, which gives the baseline the
        // grey check compares against.
        QVERIFY2(live.red() > 200 && live.green() < 60, qPrintable(live.name()));

        r.env.clock.advance(4000);
        r.loseConnection();
        QVERIFY(f.readingsStale());
        // the last state stays, greyed alike everywhere
        QCOMPARE(lampColour(f.shpEMG), panel::colour::Red);
        QCOMPARE(lampColour(f.shpRob), panel::colour::Green);
        QCOMPARE(panel::backColor(f.lblAuto), panel::colour::Green);
        const QColor stale = paintedCentre(&f, f.shpEMG, ratio);
        // Low saturation at the lamp's centre shows the colorize effect greys the drawing, while
        // lampColour still reports the last real colour.
        QVERIFY2(stale.hsvSaturation() < 80, qPrintable(stale.name()));
        for (QWidget *w : f.freshness().indicators()) {
            QVERIFY2(qobject_cast<QGraphicsColorizeEffect *>(w->graphicsEffect()), qPrintable(w->objectName()));
            QCOMPARE(w->accessibleDescription(), age);
        }
        // the descriptions still name the last state, with the age under it
        QTRY_VERIFY(f.lblMotor->toolTip().endsWith(QLatin1Char('\n') + age));
        QVERIFY(f.shpEMG->toolTip().startsWith(f.shpEMG->accessibleName() + QLatin1Char('\n')));
        QVERIFY(!f.shpEMG->accessibleName().contains(LStr(3026)));

        // a fresh reading restores them
        f.cmdConnect_Click();
        r.poll();
        QVERIFY(!f.readingsStale());
        for (QWidget *w : f.freshness().indicators()) {
            QVERIFY2(!w->graphicsEffect(), qPrintable(w->objectName()));
            QCOMPARE(w->accessibleDescription(), QString());
        }
        // The same ratio must give the exact live colour back, so the effect is removed and not
        // merely weakened.
        QCOMPARE(paintedCentre(&f, f.shpEMG, ratio), live);
    }

    void lampDescribesTheLink()
    {
        // The shown target comes from the fixture. Connecting alone gives only the target; the
        // round trip and reading time appear after the first poll.
        Rig r(false);
        r.env.clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 21, 3)));
        QVERIFY(r.connect());
        frmVelmora &f = *r.form;
        QCOMPARE(f.shpConn->accessibleDescription(), QStringLiteral("Connected to eth:192.168.0.1"));
        r.poll();
        // The test clock does not move during the poll, so the measured round trip is 0 ms.
        QCOMPARE(f.shpConn->accessibleDescription(),
                 QStringLiteral("Connected to eth:192.168.0.1; round trip 0 ms; last reading 10:21:03"));
        // The tooltip puts a "Connection: connected" line above the same description, and it is
        // updated later, hence QTRY_COMPARE.
        QTRY_COMPARE(f.shpConn->toolTip(), QStringLiteral("Connection: connected\nConnected to eth:192.168.0.1; "
                                                          "round trip 0 ms; last reading 10:21:03"));
        // Disconnecting clears the description.
        f.cmdConnect_Click();
        QCOMPARE(f.shpConn->accessibleDescription(), QString());
    }

    // The round trip shown is the median of the last ten polls.
    void roundTripIsTheMedianOfTenPolls()
    {
        Rig r(false);
        r.env.clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 21, 3)));
        QVERIFY(r.connect());
        // The separate ReadingFreshness writes to the form's connection lamp, as the final check
        // shows. It reports -1 before any reading.
        panel::ReadingFreshness quality(*r.form, {});
        quality.connectedTo(QStringLiteral("eth:10.0.0.5"));
        QCOMPARE(quality.medianRoundTripMs(), -1);
        // an outlier among the first polls, then ten steady ones push it out
        for (const qint64 ms : {5000, 90, 110})
            quality.freshReading(ms);
        QCOMPARE(quality.medianRoundTripMs(), 110);
        quality.freshReading(100);
        QCOMPARE(quality.medianRoundTripMs(), 105);
        // After nine readings of 102, the last ten are 100 and nine 102s, so 5000, 90 and 110 have
        // dropped out and the median is 102.
        for (int i = 0; i < 9; ++i)
            quality.freshReading(102);
        QCOMPARE(quality.medianRoundTripMs(), 102);
        r.env.clock.advance(1000);
        // The reading of 40 pushes out 100, and nine 102s against one 40 keep the median at 102.
        // The reading time moves to 10:21:04 after the one-second advance.
        quality.freshReading(40);
        QCOMPARE(r.form->shpConn->accessibleDescription(),
                 QStringLiteral("Connected to eth:10.0.0.5; round trip 102 ms; last reading 10:21:04"));
    }
};

// Generates main() for the test class. The .moc include supplies the meta-object code for this
// single-file Q_OBJECT class.
QTEST_MAIN(tst_PanelReconnect)
#include "tst_panelreconnect.moc"
