// SPDX-License-Identifier: Apache-2.0
#include "PanelFixture.h"
#include "controller/CaoError.h"
#include "panel/PanelEntryPoints.h"
#include "screen/frmScreen.h"
#include "wizard/clsWizard.h"
#include "wizard/frmSetupWiz.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScreen>
#include <QtTest>
#include <functional>

using namespace velmora;
using velmora::test::PanelFixture;
using Result = velmora::MessageBox::Result;

namespace
{

// Indices into the wizard's cmdBtn array as recordWizard reads them.
constexpr int kBack = 0, kNext = 1, kFinished = 2, kCancel = 3;

// Watches for a window of type W being shown, lets the test look at it while it is open, and
// then closes it from the modal loop that shows it. By default it closes at once; with
// closeWhen() it waits for a condition (checked every few milliseconds, for at most 10 s).
template <typename W> class ModalWatch final : public QObject
{
public:
    // The filter goes on the application object, so Show events of every window pass through it,
    // including windows opened in a nested modal loop.
    explicit ModalWatch(std::function<void(W &)> onShown = {}) : m_onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
        // With a condition set, it is checked every 5 ms until it holds or the deadline passes.
        m_check.setInterval(5);
        QObject::connect(&m_check, &QTimer::timeout, this, [this] { closeIfDone(); });
    }
    // Removing the filter ends watching when the test's local watch goes out of scope.
    ~ModalWatch() override { qApp->removeEventFilter(this); }

    // Must be called before the window shows: eventFilter reads m_condition at the Show event to
    // choose between closing at once and waiting.
    void closeWhen(std::function<bool()> condition) { m_condition = std::move(condition); }
    int shown() const { return m_shown; }
    bool conditionMet() const { return m_conditionMet; }

protected:
    // Counts each non-spontaneous Show of a W, runs the callback while the window is open, then
    // schedules the close; it always returns false, so the event still reaches the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous())
            return false;
        W *w = qobject_cast<W *>(watched);
        if (!w)
            return false;
        ++m_shown;
        if (m_onShown)
            m_onShown(*w);
        m_window = w;
        if (m_condition) {
            // Ten seconds from the Show event; after that the window is closed even if the
            // condition never held.
            m_deadline = QDeadlineTimer(10000);
            m_check.start();
        } else {
            // The close is posted, not done here, so it runs from the modal loop after the show
            // completes; the context object w drops the call if the window is destroyed first.
            QTimer::singleShot(0, w, [w] { w->close(); });
        }
        return false;
    }

private:
    // Records the condition's result on every tick; when it holds or time is up, it stops the
    // timer and closes the window, so conditionMet() false afterwards means the deadline ended the
    // wait.
    void closeIfDone()
    {
        m_conditionMet = m_condition();
        if (!m_conditionMet && !m_deadline.hasExpired())
            return;
        m_check.stop();
        if (m_window)
            m_window->close();
    }

    std::function<void(W &)> m_onShown;
    std::function<bool()> m_condition;
    // A QPointer, so a window deleted before the condition holds is not touched.
    QPointer<W> m_window;
    QTimer m_check;
    QDeadlineTimer m_deadline;
    int m_shown = 0;
    bool m_conditionMet = false;
};

// What the wizard window showed while it was open.
struct WizardSeen {
    // Starts true, so checks that the panel was disabled pass only if the callback actually ran.
    bool panelEnabled = true;
    bool polling = false;
    bool showEx = false;
    // m_lCurPage of the wizard; -1 until recorded.
    qint32 page = -1;
    QString connectParameter;
    bool etherVisible = false;
    bool rs232cVisible = false;
    int visiblePage = -1; // -2: more than one
    bool pageNo = false, pageTitle = false, pageLine = false;
    bool back = false, next = false, cancel = false;
    QString cancelText;
    // Width the wizard reports in twips, compared with kWidthTwips or kPageWidth plus 15.
    qint32 widthTwips = 0;
};

// The returned callback holds f and seen by reference, so both must outlive the ModalWatch that
// calls it; it runs from the Show event while the wizard is open.
std::function<void(frmSetupWiz &)> recordWizard(const frmVelmora &f, WizardSeen &seen)
{
    return [&f, &seen](frmSetupWiz &w) {
        const WizControls &c = w.controls();
        // Visibility relative to the wizard, so it does not depend on whether the wizard window
        // itself is already mapped on screen.
        const auto shown = [&w](const QWidget *x) { return x->isVisibleTo(&w); };
        seen.panelEnabled = f.isEnabled();
        seen.polling = f.tmRefresh->isActive();
        seen.showEx = w.m_bShowEx;
        seen.page = w.m_lCurPage;
        seen.connectParameter = w.ConnectParameter();
        seen.etherVisible = w.EtherVisible();
        seen.rs232cVisible = w.RS232CVisible();
        // The first visible page is stored; any further one turns the value into -2. Pages 7 alone
        // give 7; pages 0 and 7 give -2.
        for (int i = 0; i < WizControls::kPages; ++i) {
            if (shown(c.fraWizPage[i]))
                seen.visiblePage = seen.visiblePage < 0 && seen.visiblePage != -2 ? i : -2;
        }
        const size_t p = size_t(w.m_lCurPage);
        seen.pageNo = shown(c.lblPageNo.at(p));
        seen.pageTitle = shown(c.lblPageTitle.at(p));
        seen.pageLine = shown(c.linePageMain.at(p));
        seen.back = shown(c.cmdBtn[kBack]);
        seen.next = shown(c.cmdBtn[kNext]);
        seen.cancel = shown(c.cmdBtn[kCancel]);
        seen.cancelText = c.cmdBtn[kCancel]->text();
        seen.widthTwips = w.windowWidthTwips();
    };
}

// What the panel looked like while the viewer was open.
struct ViewerSeen {
    // Starts true, so the check that polling paused passes only if the viewer was really shown.
    bool polling = true;
    QWidget *owner = nullptr;
    bool modal = false;
};

// Captures f and seen by reference and records, while the viewer is open, the timer state, the
// viewer's parent widget and whether it is modal.
std::function<void(frmScreen &)> recordViewer(const frmVelmora &f, ViewerSeen &seen)
{
    return [&f, &seen](frmScreen &s) {
        seen.polling = f.tmRefresh->isActive();
        seen.owner = s.parentWidget();
        seen.modal = s.isModal();
    };
}

// A real press and release at the widget's centre, for widgets such as labels and the error icon
// that have no click() slot.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

} // namespace

// Each test builds its own PanelFixture; the modal windows are closed by ModalWatch objects, which
// must exist before the click that opens them.
class TestPanelEntry : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Every test starts with a wizard window of its own.
        DestroyWizardWindow();
    }

    // Rows check that only a leading "eth:" prefix, in any letter case, is removed: a leading
    // space, a serial target or a string shorter than the prefix stays unchanged, and "ETH:" alone
    // gives an empty string.
    void wizardTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper-case prefix") << "ETH:10.0.0.5"
                                           << "10.0.0.5";
        QTest::newRow("the default target") << "eth:192.168.0.1"
                                            << "192.168.0.1";
        QTest::newRow("mixed case") << "eTh:host.local:5007"
                                    << "host.local:5007";
        QTest::newRow("serial target unchanged") << "com:1:38400"
                                                 << "com:1:38400";
        QTest::newRow("prefix elsewhere") << " eth:10.0.0.5"
                                          << " eth:10.0.0.5";
        QTest::newRow("shorter than the prefix") << "eth"
                                                 << "eth";
        QTest::newRow("prefix alone") << "ETH:"
                                      << "";
    }

    void wizardTarget()
    {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QCOMPARE(panel::PanelEntryPoints::WizardTarget(target), expected);
    }

    // Each of the seven values must be a QMetaType::Short, not a plain int, holding 0, 1, 1, 0, 0,
    // 1, 0 in this order.
    void singlePageSwitchesAreSevenInt16()
    {
        const QVariantList switches = panel::PanelEntryPoints::SinglePageSwitches().toList();
        QCOMPARE(switches.size(), 7);
        const QList<int> expected{0, 1, 1, 0, 0, 1, 0};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(switches[i].typeId(), int(QMetaType::Short));
            QCOMPARE(switches[i].toInt(), expected[i]);
        }
    }

    void confirmAndSetupReachTheWizardWithTheTarget_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Confirm, ETH:10.0.0.5") << "cmdConfirm"
                                               << "ETH:10.0.0.5"
                                               << "10.0.0.5";
        QTest::newRow("Setup, eth:192.168.0.1") << "cmdSetup"
                                                << "eth:192.168.0.1"
                                                << "192.168.0.1";
        QTest::newRow("Setup, serial target") << "cmdSetup"
                                              << "com:1:38400"
                                              << "com:1:38400";
    }

    void confirmAndSetupReachTheWizardWithTheTarget()
    {
        QFETCH(QString, button);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        f.cboConn->setEditText(target);
        WizardSeen seen;
        ModalWatch<frmSetupWiz> watch(recordWizard(f, seen));

        f.findChild<QPushButton *>(button)->click();
        QCOMPARE(watch.shown(), 1);
        QCOMPARE(seen.connectParameter, expected);
        QVERIFY(seen.etherVisible);
        QVERIFY(seen.rs232cVisible);
    }

    // Confirm opens page 7 and Setup page 8, each alone in the extended show.
    void confirmAndSetupShowOnePage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("Confirm: the pre-check") << "cmdConfirm" << 7;
        QTest::newRow("Setup: the transfer") << "cmdSetup" << 8;
    }

    void confirmAndSetupShowOnePage()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        WizardSeen seen;
        ModalWatch<frmSetupWiz> watch(recordWizard(f, seen));

        f.findChild<QPushButton *>(button)->click();
        QCOMPARE(watch.shown(), 1);
        QVERIFY(seen.showEx);
        QCOMPARE(seen.page, page);
        QCOMPARE(seen.visiblePage, page);
        // The seven switches: no number, title and line, no Back or Next, "Close", narrow window.
        QVERIFY(!seen.pageNo);
        QVERIFY(seen.pageTitle);
        QVERIFY(seen.pageLine);
        QVERIFY(!seen.back);
        QVERIFY(!seen.next);
        QVERIFY(seen.cancel);
        QCOMPARE(seen.cancelText, QStringLiteral("Close"));
        // The single page is 15 twips wider than kPageWidth.
        QCOMPARE(seen.widthTwips, WizControls::kPageWidth + 15);
        // The panel is disabled meanwhile, and keeps polling.
        QVERIFY(!seen.panelEnabled);
        QVERIFY(seen.polling);

        // After the modal loop returns, the panel is enabled again and the wizard is no longer
        // showing.
        QVERIFY(f.isEnabled());
        QVERIFY(!WizardShowing());
        // The extended show closes without the cancel question.
        QVERIFY(p.env.messageBox.shown().isEmpty());
        QVERIFY(f.caoCtrl);
    }

    // The third File menu item opens the whole wizard at page 0, without the panel's target;
    // closing it asks once whether to cancel, and the scripted Yes accepts.
    void wizardFromTheMenuStartsAtTheFirstPage()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect(QStringLiteral("eth:10.0.0.9")));
        WizardSeen seen;
        ModalWatch<frmSetupWiz> watch(recordWizard(f, seen));
        // Closing the whole wizard asks whether to cancel.
        p.env.messageBox.answer(Result::Yes);

        f.mnuFileItem[2]->trigger();
        QCOMPARE(watch.shown(), 1);
        QVERIFY(!seen.showEx);
        QCOMPARE(seen.page, 0);
        // The whole wizard: page number, Next and Cancel (no Back on the first page), full width.
        QVERIFY(seen.pageNo);
        QVERIFY(!seen.back);
        QVERIFY(seen.next);
        QVERIFY(seen.cancel);
        QVERIFY(seen.cancelText != QLatin1String("Close"));
        QCOMPARE(seen.widthTwips, frmSetupWiz::kWidthTwips);
        QVERIFY(seen.etherVisible);
        QVERIFY(seen.rs232cVisible);
        // The panel's target is not passed.
        QVERIFY(!seen.connectParameter.contains(QStringLiteral("10.0.0.9")));
        QVERIFY(!seen.panelEnabled);
        QVERIFY(seen.polling);
        QVERIFY(f.isEnabled());
        // The cancel question is the only box shown.
        QCOMPARE(p.env.messageBox.texts(), QStringList{LStr(1055)});
    }

    // The menu entry works without a controller; the panel is still disabled while the wizard is
    // open and enabled afterwards.
    void wizardFromTheMenuWhileDisconnected()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        WizardSeen seen;
        ModalWatch<frmSetupWiz> watch(recordWizard(f, seen));
        p.env.messageBox.answer(Result::Yes);

        // The menu entry is always available.
        QVERIFY(f.mnuFileItem[2]->isEnabled());
        f.mnuFileItem[2]->trigger();
        QCOMPARE(watch.shown(), 1);
        QVERIFY(!seen.panelEnabled);
        QVERIFY(f.isEnabled());
    }

    // The wizard restores the enabled state the panel had before, so a panel disabled beforehand
    // stays disabled.
    void aDisabledPanelStaysDisabled()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        ModalWatch<frmSetupWiz> watch;
        f.setEnabled(false);
        f.OpenWizardPage(7);
        QCOMPARE(watch.shown(), 1);
        QVERIFY(!f.isEnabled());
    }

    void pollingGoesOnWhileTheWizardIsOpen()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->clearCalls();
        ModalWatch<frmSetupWiz> watch;
        // Keep the wizard open until the panel has polled the controller.
        watch.closeWhen([&] {
            for (const auto &c : p.vc->calls()) {
                if (c.operation == QLatin1String("getValue") && c.name == QLatin1String("@EMERGENCY_STOP"))
                    return true;
            }
            return false;
        });
        // The mode is set before the click, so the poll made during the wizard shows "INT-AUTO".
        p.vc->setMode(3);

        f.cmdConfirm->click();
        QCOMPARE(watch.shown(), 1);
        QVERIFY(watch.conditionMet());
        QCOMPARE(f.lblAuto->text(), QStringLiteral("INT-AUTO"));
    }

    // Error 5 and a poll make the error icon visible; clicking it opens the viewer as a modal
    // child of the panel, with polling paused while it is open and running again after.
    void errorIconOpensTheViewer()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setError(5, QStringLiteral("Some error"));
        p.poll();
        QVERIFY(!f.picErr->isHidden());
        ViewerSeen seen;
        ModalWatch<frmScreen> watch(recordViewer(f, seen));

        click(f.picErr);
        QCOMPARE(watch.shown(), 1);
        QCOMPARE(seen.owner, &f);
        QVERIFY(seen.modal);
        // Paused while the viewer is open, running again afterwards.
        QVERIFY(!seen.polling);
        QVERIFY(f.tmRefresh->isActive());
        QVERIFY(f.caoCtrl);
    }

    // The panel stands near the screen's left edge; the wide windows it opens stay whole on its screen.
    void openedWindowsStayOnThePanelsScreen()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        // Placed near the left edge, so a wide window centred on the panel would reach past the
        // screen's edge.
        f.move(2, 10);
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QRect area = f.screen()->availableGeometry();
        QVERIFY(p.connect());
        p.vc->setError(5, QStringLiteral("Some error"));
        p.poll();

        QRect viewerFrame;
        // Read once the window has placed itself, before the watch closes it.
        ModalWatch<frmScreen> viewer([&viewerFrame](frmScreen &s) {
            // Read on the next event-loop turn, after the viewer has placed itself, and before the
            // watch's own posted close.
            QTimer::singleShot(0, &s, [&viewerFrame, &s] { viewerFrame = s.frameGeometry(); });
        });
        click(f.picErr);
        QCOMPARE(viewer.shown(), 1);
        QVERIFY(area.contains(viewerFrame));
        // The viewer is pushed right up to the left edge of the available area.
        QCOMPARE(viewerFrame.left(), area.left());

        QRect wizardFrame;
        ModalWatch<frmSetupWiz> wizard([&wizardFrame](frmSetupWiz &w) {
            QTimer::singleShot(0, &w, [&wizardFrame, &w] { wizardFrame = w.frameGeometry(); });
        });
        p.env.messageBox.answer(Result::Yes); // closing the wizard asks whether to cancel
        f.mnuFileItem[2]->trigger();
        QCOMPARE(wizard.shown(), 1);
        QVERIFY(area.contains(wizardFrame));
    }

    // Only code 0 opens no viewer; 5 and -1 each open one.
    void errorTextOpensTheViewerOnlyWithAnError_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::addColumn<int>("viewers");
        QTest::newRow("no error held") << 0 << 0;
        QTest::newRow("error 5") << 5 << 1;
        QTest::newRow("negative code") << -1 << 1;
    }

    void errorTextOpensTheViewerOnlyWithAnError()
    {
        QFETCH(qint32, code);
        QFETCH(int, viewers);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.vc->setError(code, QStringLiteral("Some error"));
        p.poll();
        ModalWatch<frmScreen> watch;

        click(f.lblErr);
        QCOMPARE(watch.shown(), viewers);
        QVERIFY(f.tmRefresh->isActive());
    }

    // One read of the Shift key per click, through the test environment's keyboard; only Shift
    // opens the viewer.
    void infoLineOpensTheViewerOnlyWithShift_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("viewers");
        QTest::newRow("plain click") << false << 0;
        QTest::newRow("Shift-click") << true << 1;
    }

    void infoLineOpensTheViewerOnlyWithShift()
    {
        QFETCH(bool, shift);
        QFETCH(int, viewers);
        PanelFixture p;
        frmVelmora &f = p.load();
        QVERIFY(p.connect());
        p.env.keyboard.setShift(shift);
        ModalWatch<frmScreen> watch;

        click(f.lblInfo);
        QCOMPARE(watch.shown(), viewers);
        QCOMPARE(p.env.keyboard.reads(), 1);
    }

    // Without a controller neither a Shift-click nor ShowPendantScreen opens the viewer, and
    // polling stays off.
    void noViewerWithoutController()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        p.env.keyboard.setShift(true);
        ModalWatch<frmScreen> watch;
        click(f.lblInfo);
        f.ShowPendantScreen();
        QCOMPARE(watch.shown(), 0);
        QVERIFY(!f.tmRefresh->isActive());
    }

    // The version read fails once, so connect() reports failure although the controller stays held
    // and polling never started; the viewer still opens, and polling is not started when it
    // closes.
    void pollingResumesOnlyIfItRanBefore()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        // Half-open: the controller is held, but the version read failed and polling never began.
        p.vc->failNext(1, cao::err::Unspecified, QString(), QStringLiteral("getValue:@VERSION"));
        QVERIFY(!p.connect());
        QVERIFY(f.caoCtrl);
        QVERIFY(!f.tmRefresh->isActive());
        p.env.keyboard.setShift(true);
        ModalWatch<frmScreen> watch;

        click(f.lblInfo);
        QCOMPARE(watch.shown(), 1);
        QVERIFY(!f.tmRefresh->isActive());
        QVERIFY(f.caoCtrl);
    }
};

// Builds the test runner's main function for this class.
QTEST_MAIN(TestPanelEntry)
#include "tst_panelentry.moc"
