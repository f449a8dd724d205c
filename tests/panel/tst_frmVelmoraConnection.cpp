// SPDX-License-Identifier: Apache-2.0
#include "PanelFixture.h"
#include "app/Settings.h"
#include "controller/CaoError.h"
#include "controller/ConnOptions.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QtTest>

using namespace velmora;
using velmora::test::PanelFixture;
namespace colour = velmora::panel::colour;

namespace
{

// The target the panel offers when the settings store holds no history.
const QString kDefault = QStringLiteral("eth:192.168.0.1");

// Writes ConnHistory1, ConnHistory2 and so on by list position. A null entry writes nothing, which
// leaves a gap in the numbered keys.
void storeHistory(const QStringList &entries)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).isNull())
            SaveSetting(QStringLiteral("ConnHistory%1").arg(i + 1), entries.at(i));
    }
}

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The disconnected look of Part of the panel that the connection code owns.
void verifyDisconnected(const frmVelmora &f)
{
    QVERIFY(!f.caoCtrl);
    QVERIFY(!f.tmRefresh->isActive());
    QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
    QCOMPARE(f.shpConn->fillColor(), colour::Gray);
    for (const QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdExtMode, f.cmdConfirm, f.cmdSetup, f.cmdOK})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
}

// Reads the virtual controller's call log and turns each addVariable call into "target name", in
// call order, so a test can compare what the panel registered.
QStringList registeredVariables(const sim::VirtualController &vc)
{
    QStringList names;
    for (const auto &call : vc.calls()) {
        if (call.operation == QLatin1String("addVariable"))
            names << call.target + QLatin1Char(' ') + call.name;
    }
    return names;
}

// Replaces the connection box's text the way an operator does: click into it, select all, type.
void typeTarget(frmVelmora &f, const QString &text)
{
    // Ctrl+A selects the whole text so the new text replaces it. Delete clears it when nothing is
    // to be typed, since keyClicks with an empty string would leave the selection in place.
    QTest::mouseClick(f.cboConn->lineEdit(), Qt::LeftButton);
    QTest::keyClick(f.cboConn, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(f.cboConn, Qt::Key_Delete);
    else
        QTest::keyClicks(f.cboConn, text);
}

// Shows the loaded panel and waits until it is the active window, so mnemonics reach it.
bool showActive(frmVelmora &f)
{
    // Mnemonic and mouse events only take effect on the active window, so callers must check the
    // result before sending keys.
    f.show();
    f.activateWindow();
    return QTest::qWaitForWindowActive(&f);
}

} // namespace

class TestFrmVelmoraConnection : public QObject
{
    Q_OBJECT

private slots:
    // With an empty store, load seeds the history with kDefault and creates the engine and
    // controller collection. Closing writes only ConnHistory1 plus the position keys, then
    // releases both globals.
    void firstStartWithEmptyStore()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QCOMPARE(f.colHistory, QStringList{kDefault});
        QCOMPARE(comboItems(f.cboConn), QStringList{kDefault});
        QCOMPARE(f.cboConn->currentText(), kDefault);
        verifyDisconnected(f);
        QVERIFY(caoEngine);
        QVERIFY(caoControllers);
        QVERIFY(f.lblInfo->text().isEmpty());

        QVERIFY(f.close());
        QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), kDefault);
        QVERIFY(!HasSetting(QStringLiteral("ConnHistory2")));
        QVERIFY(HasSetting(QStringLiteral("FormLeft")));
        QVERIFY(HasSetting(QStringLiteral("FormTop")));
        QVERIFY(!caoControllers);
        QVERIFY(!caoEngine);
    }

    void connectAndDisconnect()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        bVersion2 = 0;
        // bVersion2 is cleared first, so the 1 seen after connecting can only come from the
        // version read during the connect.
        QVERIFY(p.connect());

        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Disconnect"));
        QCOMPARE(f.shpConn->fillColor(), colour::Green);
        // Once connected, the refresh timer polls every 200 ms.
        QCOMPARE(f.tmRefresh->interval(), 200);
        QCOMPARE(bVersion2, 1);
        for (const QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdConfirm, f.cmdSetup, f.cmdOK})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        // cmdExtMode stays disabled even when connected, unlike the other five buttons.
        QVERIFY(!f.cmdExtMode->isEnabled());
        QCOMPARE(p.vc->connectionCount(), 1);
        QCOMPARE(caoControllers->count(), 1);
        // Six controller variables are registered first, then robot 0 and its nine variables, in
        // this order.
        QCOMPARE(registeredVariables(*p.vc),
                 (QStringList{"controller @EMERGENCY_STOP", "controller @MODE", "controller @AUTO_MODE",
                              "controller @ERROR_CODE", "controller @ERROR_DESCRIPTION", "controller @VERSION",
                              "robot 0 @SERVO_ON", "robot 0 @CURRENT_TOOL", "robot 0 @CURRENT_WORK",
                              "robot 0 @EXTSPEED", "robot 0 @EXTACCEL", "robot 0 @EXTDECEL", "robot 0 @SPEED",
                              "robot 0 @ACCEL", "robot 0 @DECEL"}));
        QCOMPARE(p.env.messageBox.shown().size(), 0);

        f.cmdConnect->click();
        verifyDisconnected(f);
        QCOMPARE(p.vc->connectionCount(), 0);
        QCOMPARE(caoControllers->count(), 0);
        QCOMPARE(bVersion2, 1); // not reset on disconnect
    }

    // The controller reports version 1.998, so the connect sets bVersion2 to 0. It also disables
    // cmdRob and cmdMotor while the other buttons come on.
    void connectToOldController()
    {
        PanelFixture p;
        p.vc->setVersion(QStringLiteral("1.998"));
        frmVelmora &f = p.load();
        bVersion2 = 1;
        QVERIFY(p.connect());
        QCOMPARE(bVersion2, 0);
        QVERIFY(!f.cmdRob->isEnabled());
        QVERIFY(!f.cmdMotor->isEnabled());
        for (const QPushButton *b : {f.cmdConfirm, f.cmdSetup, f.cmdOK})
            QVERIFY(b->isEnabled());
    }

    // Each row names the one operation the virtual controller fails during the connect; opening
    // the connection itself always succeeds.
    void failureInSteps3to5LeavesHalfOpen_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("versionRead");
        QTest::newRow("controller variable") << QStringLiteral("addVariable:@MODE") << false;
        QTest::newRow("robot") << QStringLiteral("addRobot") << false;
        QTest::newRow("robot variable") << QStringLiteral("addVariable:@DECEL") << false;
        QTest::newRow("version") << QStringLiteral("getValue:@VERSION") << false;
    }

    void failureInSteps3to5LeavesHalfOpen()
    {
        QFETCH(QString, operation);
        PanelFixture p;
        frmVelmora &f = p.load();
        bVersion2 = 0;
        // Only the next matching operation fails, so a later connect in the same test goes
        // through.
        p.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("Injected by the test"), operation);

        // connect reports false because the refresh timer never starts, even though caoCtrl is
        // already set.
        QVERIFY(!p.connect(QStringLiteral("eth:10.0.0.9")));
        QCOMPARE(p.env.messageBox.shown().size(), 1);
        const test::ShownBox box = p.env.messageBox.shown().constFirst();
        // The box text is the error code in decimal, a colon, then the controller's description.
        QCOMPARE(box.text, QStringLiteral("-2147220978:Injected by the test"));
        QCOMPARE(box.title, QStringLiteral("Velmora"));
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);

        // Half-open: the controller is held, but nothing else says so.
        QVERIFY(f.caoCtrl);
        QVERIFY(!f.tmRefresh->isActive());
        QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
        QCOMPARE(f.shpConn->fillColor(), colour::Gray);
        for (const QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdConfirm, f.cmdSetup, f.cmdOK})
            QVERIFY(!b->isEnabled());
        QCOMPARE(bVersion2, 0);
        QVERIFY(!f.colHistory.contains(QStringLiteral("eth:10.0.0.9")));
        // The connection stays open on the virtual controller while the panel shows a disconnected
        // state.
        QCOMPARE(p.vc->connectionCount(), 1);

        // The next press only releases it; the one after connects.
        f.cmdConnect_Click();
        verifyDisconnected(f);
        QCOMPARE(p.vc->connectionCount(), 0);
        QCOMPARE(p.env.messageBox.shown().size(), 1);
        // The injected fault was used up by the first attempt, so this press connects fully and
        // puts the target first in the history.
        f.cmdConnect_Click();
        QVERIFY(f.caoCtrl);
        QVERIFY(f.tmRefresh->isActive());
        QCOMPARE(f.colHistory.constFirst(), QStringLiteral("eth:10.0.0.9"));
    }

    // When the open itself is refused, nothing is held and the history is untouched. The box still
    // keeps the refused text the user typed.
    void failureToOpenLeavesDisconnected()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        p.vc->setRefuseConnections(true);
        QVERIFY(!p.connect(QStringLiteral("eth:10.0.0.7")));
        QCOMPARE(p.env.messageBox.texts(),
                 QStringList{QStringLiteral("-2147220979:The controller refuses new connections.")});
        verifyDisconnected(f);
        QCOMPARE(f.colHistory, QStringList{kDefault});
        QCOMPARE(comboItems(f.cboConn), QStringList{kDefault});
        QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:10.0.0.7"));
    }

    void optionTextCarriesTheBoxUnchanged_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("default") << kDefault;
        QTest::newRow("upper case, port") << QStringLiteral("ETH:127.0.0.1:5007");
        QTest::newRow("empty") << QString();
    }

    void optionTextCarriesTheBoxUnchanged()
    {
        QFETCH(QString, target);
        PanelFixture p;
        // Recording is set up before load so that the panel's first connect goes through the
        // recording factory.
        const QList<cao::ConnOptions> &seen = p.recordConnections();
        frmVelmora &f = p.load();
        p.connect(target);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.constFirst().conn, target);
        // Every connect passes the box text as is, with an 800 ms timeout and the Invisible option
        // set to True.
        QCOMPARE(seen.constFirst().timeoutMs, 800);
        QCOMPARE(seen.constFirst().value(QStringLiteral("Invisible")), QStringLiteral("True"));
        if (target.isEmpty()) {
            // The in-process provider refuses an empty target, as a real one would.
            QCOMPARE(p.env.messageBox.shown().size(), 1);
            verifyDisconnected(f);
        } else {
            QVERIFY(f.caoCtrl);
        }
    }

    void typedTargetIsUsedExactly_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("typed");
        // Each row sets up a history entry that starts with, or differs only in case from, the
        // typed text, so any completion would change the target.
        QTest::newRow("longer entry with the typed one as prefix")
            << QStringList{QStringLiteral("eth:127.0.0.1:15001"), QStringLiteral("eth:127.0.0.1:1500")}
            << QStringLiteral("eth:127.0.0.1:1500");
        QTest::newRow("prefix of a longer entry, not itself listed")
            << QStringList{QStringLiteral("eth:10.0.0.15"), kDefault} << QStringLiteral("eth:10.0.0.1");
        QTest::newRow("other case than a longer entry")
            << QStringList{QStringLiteral("eth:127.0.0.1:15001")} << QStringLiteral("ETH:127.0.0.1");
    }

    // Typed key by key and connected with the mouse: the target, the option text and the history
    // all carry exactly what was typed, whatever longer history entry starts with it.
    void typedTargetIsUsedExactly()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, typed);
        PanelFixture p;
        const QList<cao::ConnOptions> &seen = p.recordConnections();
        storeHistory(history);
        frmVelmora &f = p.load();
        QVERIFY(showActive(f));

        typeTarget(f, typed);
        QCOMPARE(f.cboConn->currentText(), typed);
        // A real mouse click is used instead of cmdConnect_Click, so the combo's own completion
        // and focus handling run before the connect reads the text.
        QTest::mouseClick(f.cmdConnect, Qt::LeftButton);
        QVERIFY(f.caoCtrl);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.constFirst().conn, typed);
        QCOMPARE(f.colHistory.constFirst(), typed);
        QCOMPARE(f.cboConn->currentText(), typed);
        // Entries equal to the typed text ignoring case are replaced by the new spelling; every
        // other stored entry must survive.
        for (const QString &entry : history) {
            if (entry.compare(typed, Qt::CaseInsensitive) != 0)
                QVERIFY2(f.colHistory.contains(entry), qPrintable(entry));
        }
    }

    void unclaimedAltLetterTypesNothing_data()
    {
        QTest::addColumn<int>("key");
        // R is used by the disabled Run item, so pressing Alt+R must neither trigger anything nor
        // type into the box.
        QTest::newRow("Alt+R, Run disabled") << int(Qt::Key_R);
        QTest::newRow("Alt+Q, nobody's") << int(Qt::Key_Q);
        QTest::newRow("Alt+5") << int(Qt::Key_5);
    }

    void unclaimedAltLetterTypesNothing()
    {
        QFETCH(int, key);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(showActive(f));
        typeTarget(f, QStringLiteral("eth:10.0.0.9"));

        QTest::keyClick(f.cboConn, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:10.0.0.9"));
        QTest::keyClick(f.cboConn, Qt::Key_Home);
        // The same key is tried again with the cursor at the start, so text inserted at either end
        // would be caught.
        QTest::keyClick(f.cboConn, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:10.0.0.9"));
        verifyDisconnected(f);

        // A claimed one still works, and typing without Alt still types.
        QTest::keyClick(f.cboConn, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(f.caoCtrl);
        QCOMPARE(f.colHistory.constFirst(), QStringLiteral("eth:10.0.0.9"));
        QTest::keyClick(f.cboConn, Qt::Key_End);
        // Without Alt the same box still takes plain digits, which shows Alt was filtered and not
        // all typing.
        QTest::keyClick(f.cboConn, Qt::Key_1);
        QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:10.0.0.91"));
    }

    // A target equal to a stored one ignoring case replaces that entry and moves it to the front
    // in its new spelling, instead of adding a second entry.
    void historyReplacesAnEntryEqualIgnoringCase()
    {
        PanelFixture p;
        storeHistory({kDefault, QStringLiteral("eth:10.0.0.2")});
        frmVelmora &f = p.load();
        QCOMPARE(f.cboConn->currentText(), kDefault);
        QVERIFY(p.connect(QStringLiteral("ETH:192.168.0.1")));
        const QStringList expected{QStringLiteral("ETH:192.168.0.1"), QStringLiteral("eth:10.0.0.2")};
        QCOMPARE(f.colHistory, expected);
        QCOMPARE(comboItems(f.cboConn), expected);
        QCOMPARE(f.cboConn->currentText(), QStringLiteral("ETH:192.168.0.1"));

        f.cmdConnect_Click();
        QVERIFY(p.connect(QStringLiteral("eth:10.0.0.2")));
        QCOMPARE(f.colHistory, (QStringList{QStringLiteral("eth:10.0.0.2"), QStringLiteral("ETH:192.168.0.1")}));
    }

    // The history holds at most ten targets. The new one goes first and the tenth is dropped, and
    // closing writes exactly ten keys with no ConnHistory11.
    void eleventhTargetDropsTheOldest()
    {
        PanelFixture p;
        QStringList stored;
        for (int i = 1; i <= 10; ++i)
            stored << QStringLiteral("eth:10.0.0.%1").arg(i);
        storeHistory(stored);
        frmVelmora &f = p.load();
        QCOMPARE(f.colHistory, stored);

        QVERIFY(p.connect(QStringLiteral("eth:10.0.0.99")));
        QStringList expected = QStringList{QStringLiteral("eth:10.0.0.99")} + stored.mid(0, 9);
        QCOMPARE(f.colHistory, expected);
        QCOMPARE(comboItems(f.cboConn), expected);

        QVERIFY(f.close());
        for (int i = 0; i < 10; ++i)
            QCOMPARE(GetSetting(QStringLiteral("ConnHistory%1").arg(i + 1)), expected.at(i));
        QVERIFY(!HasSetting(QStringLiteral("ConnHistory11")));
    }

    void addingTheOnlyEntryAgainKeepsOne()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        // The only entry, kDefault, is replaced by its upper-case spelling, so the list still
        // holds one item.
        f.AddConnHistory(QStringLiteral("ETH:192.168.0.1"));
        QCOMPARE(f.colHistory, QStringList{QStringLiteral("ETH:192.168.0.1")});
        QCOMPARE(f.cboConn->count(), 1);
    }

    // An empty ConnHistory2 is skipped on load, so the list closes up around the gap.
    void storedHistoryWithGaps()
    {
        PanelFixture p;
        SaveSetting(QStringLiteral("ConnHistory1"), QStringLiteral("eth:10.0.0.1"));
        SaveSetting(QStringLiteral("ConnHistory2"), QString());
        SaveSetting(QStringLiteral("ConnHistory3"), QStringLiteral("eth:10.0.0.3"));
        frmVelmora &f = p.load();
        const QStringList loaded{QStringLiteral("eth:10.0.0.1"), QStringLiteral("eth:10.0.0.3")};
        QCOMPARE(f.colHistory, loaded);
        QCOMPARE(comboItems(f.cboConn), loaded);
        QCOMPARE(f.cboConn->currentText(), loaded.constFirst());
        QVERIFY(f.close());

        // Keys 1 and 2 are rewritten; key 3 keeps its old text and is read again next time.
        QCOMPARE(GetSetting(QStringLiteral("ConnHistory2")), QStringLiteral("eth:10.0.0.3"));
        QCOMPARE(GetSetting(QStringLiteral("ConnHistory3")), QStringLiteral("eth:10.0.0.3"));
        // A second form on the same store must load the same two targets even though key 3 still
        // duplicates key 2.
        frmVelmora again;
        again.formLoad(false);
        QCOMPARE(again.colHistory, loaded);
        QCOMPARE(comboItems(again.cboConn), loaded);
    }

    void storedHistoryListsEachTargetOnce_data()
    {
        QTest::addColumn<QStringList>("stored"); // by key from ConnHistory1; a null entry leaves the key unset
        QTest::addColumn<QStringList>("loaded");
        const QString a = QStringLiteral("eth:10.0.0.1"), b = QStringLiteral("eth:10.0.0.2");
        // Key 3 is unset and key 4 repeats b, so the load keeps only the first b.
        QTest::newRow("stale key after a gap") << QStringList{a, b, QString(), b} << QStringList{a, b};
        QTest::newRow("case variants, first kept")
            << QStringList{QStringLiteral("ETH:10.0.0.1"), b, a} << QStringList{QStringLiteral("ETH:10.0.0.1"), b};
        // Keys 2 to 9 are unset, and key 10 repeats key 1 in another case, so only the first
        // spelling is loaded.
        QTest::newRow("repeats at the tenth key")
            << QStringList{a,         QString(), QString(), QString(), QString(),
                           QString(), QString(), QString(), QString(), QStringLiteral("Eth:10.0.0.1")}
            << QStringList{a};
    }

    // Saving is unchanged, so files written before still load; the load lists each target once.
    void storedHistoryListsEachTargetOnce()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, loaded);
        PanelFixture p;
        storeHistory(stored);
        frmVelmora &f = p.load();
        QCOMPARE(f.colHistory, loaded);
        QCOMPARE(comboItems(f.cboConn), loaded);
        QCOMPARE(f.cboConn->currentText(), loaded.constFirst());
        QVERIFY(f.close());
        // Only the keys up to the loaded count are checked; later stale keys are left as they
        // were.
        for (int i = 0; i < loaded.size(); ++i)
            QCOMPARE(GetSetting(QStringLiteral("ConnHistory%1").arg(i + 1)), loaded.at(i));
    }

    // Stored twips are divided by 15: 1140 and 900 place the form at 76, 60. After move(80, 61),
    // closing stores 80 * 15 = 1200 and 61 * 15 = 915.
    void positionIsRestoredAndSaved()
    {
        PanelFixture p;
        SaveSetting(QStringLiteral("FormLeft"), QStringLiteral("1140"));
        SaveSetting(QStringLiteral("FormTop"), QStringLiteral("900"));
        frmVelmora &f = p.load();
        QCOMPARE(f.pos(), QPoint(76, 60));
        f.move(80, 61);
        QVERIFY(f.close());
        QCOMPARE(GetSetting(QStringLiteral("FormLeft")), QStringLiteral("1200"));
        QCOMPARE(GetSetting(QStringLiteral("FormTop")), QStringLiteral("915"));
    }

    void storedPositionThatIsNotANumber_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QPoint>("expected"); // -1: the edge stays where it was before the load
        QTest::newRow("both text") << QStringLiteral("left") << QStringLiteral("") << QPoint(-1, -1);
        // "1500" is 100 pixels, while "12abc" is not a whole number, so top stays where it was.
        QTest::newRow("left only") << QStringLiteral("1500") << QStringLiteral("12abc") << QPoint(100, -1);
        // "nan" is rejected, and " 450 " with blanks gives 30.
        QTest::newRow("top only") << QStringLiteral("nan") << QStringLiteral(" 450 ") << QPoint(-1, 30);
    }

    void storedPositionThatIsNotANumber()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QPoint, expected);
        PanelFixture p;
        SaveSetting(QStringLiteral("FormLeft"), left);
        SaveSetting(QStringLiteral("FormTop"), top);
        const QPoint before(45, 75);
        // The form is built by hand so it can be moved before formLoad runs, which load() would
        // not allow.
        p.form = std::make_unique<frmVelmora>();
        p.form->move(before);
        p.form->formLoad(false);
        QCOMPARE(p.form->pos().x(), expected.x() < 0 ? before.x() : expected.x());
        QCOMPARE(p.form->pos().y(), expected.y() < 0 ? before.y() : expected.y());
    }

    void positionOffEveryScreenIsBroughtBack_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        // Each row stores values whose pixel position is far off every screen, so it must be
        // pulled back during load, before the form is shown.
        QTest::newRow("far left and up") << QStringLiteral("-300000") << QStringLiteral("-300000");
        QTest::newRow("far right") << QStringLiteral("3E+07") << QStringLiteral("150");
        QTest::newRow("below") << QStringLiteral("150") << QStringLiteral("1e30");
    }

    void positionOffEveryScreenIsBroughtBack()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        PanelFixture p;
        SaveSetting(QStringLiteral("FormLeft"), left);
        SaveSetting(QStringLiteral("FormTop"), top);
        frmVelmora &f = p.load();
        // Only the primary screen is checked, so this assumes the test desktop places the
        // brought-back form there.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.contains(f.frameGeometry().topLeft()), qPrintable(QStringLiteral("%1,%2").arg(f.x()).arg(f.y())));
        QVERIFY(area.intersects(f.frameGeometry()));
    }

    // Shown, the window has its frame: all of it, title bar included, stands on the screen.
    void wholeFrameOnScreenOnceShown_data() { positionOffEveryScreenIsBroughtBack_data(); }

    // After showing, the frame includes the title bar. The whole frame, not just its corner, must
    // fit. QTRY_VERIFY waits for the window system to settle its position.
    void wholeFrameOnScreenOnceShown()
    {
        QFETCH(QString, left);
        QFETCH(QString, top);
        PanelFixture p;
        SaveSetting(QStringLiteral("FormLeft"), left);
        SaveSetting(QStringLiteral("FormTop"), top);
        frmVelmora &f = p.load();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY2(area.contains(f.frameGeometry()), qPrintable(QStringLiteral("frame %1,%2 %3x%4 geometry %5,%6")
                                                                      .arg(f.frameGeometry().x())
                                                                      .arg(f.frameGeometry().y())
                                                                      .arg(f.frameGeometry().width())
                                                                      .arg(f.frameGeometry().height())
                                                                      .arg(f.geometry().x())
                                                                      .arg(f.geometry().y())));
    }

    // Closing while minimized saves the history but leaves the stored position unchanged.
    void closingWhileMinimizedKeepsThePosition()
    {
        PanelFixture p;
        SaveSetting(QStringLiteral("FormLeft"), QStringLiteral("1140"));
        SaveSetting(QStringLiteral("FormTop"), QStringLiteral("900"));
        frmVelmora &f = p.load();
        f.show();
        f.move(300, 200);
        f.setWindowState(Qt::WindowMinimized);
        QVERIFY(f.isMinimized());
        QVERIFY(f.close());
        QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), kDefault);
        QCOMPARE(GetSetting(QStringLiteral("FormLeft")), QStringLiteral("1140"));
        QCOMPARE(GetSetting(QStringLiteral("FormTop")), QStringLiteral("900"));
    }

    // Exit from the File menu must release the controller, stop the timer, free the collection and
    // engine, close the connection and still save the history.
    void closingWhileConnectedReleasesEverything()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        f.mnuFileItem[4]->trigger(); // Exit
        QVERIFY(!f.caoCtrl);
        QVERIFY(!f.tmRefresh->isActive());
        QVERIFY(!caoControllers);
        QVERIFY(!caoEngine);
        QCOMPARE(p.vc->connectionCount(), 0);
        QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), kDefault);
    }

    void failedRemovalStillDisconnects()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        // The collection no longer holds the controller (as after an engine swap).
        caoControllers->remove(f.caoCtrl->index());
        f.cmdConnect_Click();
        verifyDisconnected(f);
        // The failure writes exactly one debug line with the method name and code, and the panel
        // still ends up disconnected.
        QCOMPARE(p.env.debugOutput.lines().size(), 1);
        QVERIFY(p.env.debugOutput.lines().constFirst().startsWith(
            QLatin1String("Error frmVelmora::DisconnectController() -2147220985:")));
    }
};

QTEST_MAIN(TestFrmVelmoraConnection)
#include "tst_frmVelmoraConnection.moc"
