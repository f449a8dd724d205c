// SPDX-License-Identifier: Apache-2.0
#include "../panel/PanelFixture.h"
#include "../wizard/WizardConnectionRig.h"
#include "JournalTestSupport.h"
#include "journal/JournalModel.h"
#include "journal/JournalRecord.h"
#include "journal/JournalWindow.h"
#include "screen/frmScreen.h"
#include "wizard/CheckSetting.h"
#include "wizard/SetupTandrel.h"
#include "wizard/frmSetupWiz.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace velmora;
using namespace velmora::journal;
using velmora::test::PanelFixture;
using velmora::test::TempJournal;
using Result = velmora::MessageBox::Result;

namespace
{

// A panel on the in-process controller with a journal of its own. The journal is made first, so
// the panel finds it, and goes last.
struct JournalRig {
    // Members are built in declaration order (temp, journal, panel), not in the order of this
    // list. The panel is therefore built after the journal and destroyed before it.
    explicit JournalRig(qint32 language = 1033) : panel(language) {}
    TempJournal temp;
    Journal journal{temp.options()};
    PanelFixture panel;

    // Flushes first, so entries still queued in memory reach the file before it is read through a
    // separate read-only connection.
    std::vector<Entry> entries(const Filter &filter = {})
    {
        journal.flush();
        return test::readEntries(temp.path(), filter);
    }
    // kind: text strings, oldest first.
    QStringList texts(const Filter &filter = {}) { return test::kindsAndTexts(entries(filter)); }
    // The entries written since the last call, oldest first.
    QStringList newTexts()
    {
        // m_seen counts lines already returned. With 3 seen and 5 in the file, the last 2 are
        // returned and m_seen becomes 5. This works only while nothing is removed from the file.
        const QStringList all = texts();
        const QStringList fresh = all.mid(m_seen);
        m_seen = int(all.size());
        return fresh;
    }
    // Only warns when the window is not shown: QVERIFY cannot be used in a helper that returns a
    // reference.
    frmVelmora &showPanel()
    {
        frmVelmora &f = panel.load();
        f.show();
        if (!QTest::qWaitForWindowExposed(&f))
            qWarning("the panel was not shown");
        return f;
    }

private:
    int m_seen = 0;
};

void click(QWidget *w)
{
    // Left click at the widget's centre.
    QTest::mouseClick(w, Qt::LeftButton);
}

// Ctrl+J reaches the panel's shortcut only when the panel is the active window. Each failed wait
// returns nullptr, for the caller to QVERIFY.
JournalWindow *openByShortcut(frmVelmora &f)
{
    f.activateWindow();
    if (!QTest::qWaitForWindowActive(&f))
        return nullptr;
    QTest::keyClick(&f, Qt::Key_J, Qt::ControlModifier);
    // The journal window is looked up among the panel's children.
    auto *w = f.findChild<JournalWindow *>();
    if (!w || !QTest::qWaitForWindowExposed(w))
        return nullptr;
    // Activated so that later key clicks go to the journal window.
    w->activateWindow();
    return QTest::qWaitForWindowActive(w) ? w : nullptr;
}

} // namespace

// Each slot builds its own JournalRig, so panel, controller and journal file start empty in every
// test.
class tst_JournalPanel : public QObject
{
    Q_OBJECT

private slots:
    // A scripted session: the controller changed through its API, the commands by mouse.
    void sessionRecordsEachKind()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        sim::VirtualController &vc = *r.panel.vc;
        // Set before connecting; the first poll reports this mode as INT-AUTO.
        vc.setMode(3);
        click(f.cmdConnect);
        QVERIFY(f.caoCtrl);
        QCOMPARE(r.newTexts(), QStringList{"connect: Connected, controller version 2.330"});

        // The first poll after connecting writes the whole state: five entries.
        r.panel.poll(); // the whole state, once
        QCOMPARE(r.newTexts(),
                 (QStringList{"mode: Mode: INT-AUTO", "motor-power: Motor power off",
                              "emergency-stop: Emergency stop released", "tool: Tool 0", "work: Work 0"}));
        // An unchanged poll writes nothing.
        r.panel.poll();
        QCOMPARE(r.newTexts(), QStringList{});

        // Error and tool change together; one poll writes both, alarm first.
        vc.setError(0x1A, QStringLiteral("非常停止"));
        vc.setTool(3);
        r.panel.poll();
        QCOMPARE(r.newTexts(), (QStringList{"alarm: ERROR 1A: 非常停止", "tool: Tool 3"}));
        // Clear writes its own command entry and acknowledges the alarm row; it does not add
        // another alarm row.
        click(f.cmdOK);
        QCOMPARE(r.newTexts(), QStringList{"clear: Clear ERROR 1A: done"});
        // The alarm row is marked cleared in place, so no new line appears.
        r.panel.poll(); // the controller's error is 0 again
        QCOMPARE(r.newTexts(), QStringList{});

        // The command entry is written on the press, the motor-power change only at the next poll.
        click(f.cmdMotor);
        r.panel.poll();
        QCOMPARE(r.newTexts(), (QStringList{"motor: Motor on: done", "motor-power: Motor power on"}));
        // Newest first: index 0 is the motor-power observation, index 1 the motor command, which
        // carries the operator's user and host.
        const Entry motor = r.entries().at(1);
        QCOMPARE(motor.user, operatorUser());
        QCOMPARE(motor.host, operatorHost());
        QVERIFY(!motor.user.isEmpty());

        click(f.cmdExtMode);
        r.panel.poll();
        QCOMPARE(r.newTexts(), (QStringList{"ext: External automatic mode: done", "mode: Mode: EXT-AUTO"}));

        // The first poll after the program appears registers the task; only the second reports its
        // status.
        vc.addCompiledProgram(QStringLiteral("TANDREL"), 1);
        r.panel.poll(); // registers the task
        r.panel.poll();
        QCOMPARE(r.newTexts(), QStringList{"slave-program: Slave program: stopped (1)"});
        click(f.cmdRob);
        r.panel.poll();
        QCOMPARE(r.newTexts(),
                 (QStringList{"run: Run the slave program: done", "slave-program: Slave program: running (3)"}));
        // The second press halts the program. There is no poll after it, so only the command entry
        // appears.
        click(f.cmdRob);
        QCOMPARE(r.newTexts(), QStringList{"halt: Halt the slave program: done"});

        vc.setEmergencyStop(true);
        // Makes the next MOTOR execute fail with AccessDenied. The failed entry ends with the text
        // shown on the information line.
        vc.failNext(1, cao::err::AccessDenied, QStringLiteral("not now"), QStringLiteral("execute:MOTOR"));
        click(f.cmdMotor);
        // the emergency stop took the motor power: the press asks for it again and is refused
        QCOMPARE(r.newTexts().value(0), QStringLiteral("motor: Motor on: failed, %1").arg(f.lblInfo->text()));

        // The connect button toggles; pressing it while connected disconnects.
        click(f.cmdConnect);
        QVERIFY(!f.caoCtrl);
        QCOMPARE(r.newTexts(), QStringList{"disconnect: Disconnected by the operator"});

        click(f.cmdConnect);
        // Discards the connect entries so that only the link-lost line is compared.
        r.newTexts();
        // Drops the links under the panel; the next poll finds the link gone.
        vc.dropLinks();
        r.panel.poll();
        QVERIFY(!f.caoCtrl);
        QCOMPARE(r.newTexts(), QStringList{QStringLiteral("link-lost: Link lost: ") + f.lblInfo->text()});

        // the alarm's one row: raised, acknowledged by Clear, cleared by the next poll
        Filter alarms;
        // Across raise, Clear and the clearing poll there is only one alarm row, with
        // acknowledgement and clearing times that never precede it.
        alarms.category = Category::Alarm;
        const auto rows = r.entries(alarms);
        QCOMPARE(rows.size(), size_t(1));
        QVERIFY(rows.front().acknowledgedMs >= rows.front().timeMs);
        QVERIFY(rows.front().clearedMs >= rows.front().acknowledgedMs);
    }

    // The description rides along in the poll's exchange for the alarm; without it the poll and
    // the alarm go on.
    void alarmWithoutItsDescription()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        click(f.cmdConnect);
        r.panel.poll();
        // Discards the connect entry and the whole-state entries.
        r.newTexts();
        r.panel.vc->setError(7, QStringLiteral("Overload"));
        // Only the description's read fails. The poll still reports the code, and the entry text
        // ends with an empty description after "ERROR 7: ".
        r.panel.vc->failNext(1, cao::err::AccessDenied, QStringLiteral("not now"),
                             QStringLiteral("getValue:@ERROR_DESCRIPTION"));
        r.panel.poll();
        QVERIFY(f.caoCtrl);
        QVERIFY(f.lblInfo->text().isEmpty());
        QCOMPARE(f.lblErr->text(), QStringLiteral("ERROR 7"));
        QCOMPARE(r.newTexts(), QStringList{"alarm: ERROR 7: "});
    }

    void closingThePanelDisconnects()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        click(f.cmdConnect);
        r.newTexts();
        // Closing the panel writes the same disconnect entry as the button.
        f.close();
        QCOMPARE(r.newTexts(), QStringList{"disconnect: Disconnected by the operator"});
    }

    void installationSteps()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        // Mode before connecting; the installation is offered from this state by the next press on
        // cmdRob.
        r.panel.vc->setMode(1);
        click(f.cmdConnect);
        r.panel.poll();
        r.newTexts();
        // the explanation, the confirmation, then every notice of the sequence
        r.panel.env.messageBox.answer({Result::Ok, Result::Ok, Result::Ok, Result::Ok, Result::Ok});
        click(f.cmdRob);
        QCOMPARE(r.newTexts(),
                 (QStringList{"install: Installation: Userextension.kel uploaded",
                              "install: Installation: Tandrel.h uploaded",
                              "install: Installation: Tandrel.kel uploaded", "install: Installation: compiled",
                              "install: Installation: saved", "install: Installation: extension added"}));
    }

    void installationCancelledAndFailed()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        r.panel.vc->setMode(1);
        click(f.cmdConnect);
        r.panel.poll();
        r.newTexts();
        // OK for the explanation, Cancel for the confirmation: one cancelled entry and no uploads.
        r.panel.env.messageBox.answer({Result::Ok, Result::Cancel});
        click(f.cmdRob);
        QCOMPARE(r.newTexts(), QStringList{"install: Installation of the slave program: cancelled"});

        // The compile now fails. Entries 0 to 2 are the uploads, so index 3 is the failure;
        // value() yields an empty string if fewer were written.
        r.panel.vc->setCompileResult(-1);
        r.panel.env.messageBox.answer({Result::Ok, Result::Ok, Result::Ok});
        click(f.cmdRob);
        const QStringList texts = r.newTexts();
        QCOMPARE(texts.value(3), QStringLiteral("install: Installation failed: COMPILE ERROR !"));
    }

    void preCheckRowsAndTransfer()
    {
        JournalRig r;
        frmSetupWiz wizard;
        wizard.SetConnectParameter(QStringLiteral("192.168.0.9"));
        // A passed check writes the value, a failed check writes "failed, " before it, and
        // CheckNone writes nothing.
        wizard.SetCheckResult(RowDestination, QStringLiteral("192.168.0.9"), CheckPassed);
        wizard.SetCheckResult(RowManual, QStringLiteral("Auto mode"), CheckFailed);
        wizard.SetCheckResult(RowOption, QString(), CheckNone); // a row emptied before a check: not a result
        QCOMPARE(r.newTexts(), (QStringList{"pre-check: Pre-check, Destination: 192.168.0.9",
                                            "pre-check: Pre-check, Manual Mode: failed, Auto mode"}));
        // The target of these entries is the connect parameter given to the wizard.
        QCOMPARE(r.entries().front().target, QStringLiteral("192.168.0.9"));

        // A separate rig; its transfer entry still lands in r's journal, which it is never handed.
        test::WizardConnectionRig rig;
        rig.host.parameter = QStringLiteral("192.168.0.7");
        rig.vc->setMode(4); // the transfer asks for manual mode: cancelled here
        rig.env.messageBox.answer({Result::Cancel});
        // SetupTandrel returns false when the manual-mode question is cancelled.
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        QCOMPARE(r.newTexts(), QStringList{"transfer: Transfer of the slave program: cancelled"});
    }

    void viewerCapture()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        click(f.cmdConnect);
        r.newTexts();
        // The viewer uses the panel's controller and target, so its entries name the panel's
        // target.
        frmScreen viewer(f.caoCtrl, &f);
        viewer.strTarget = f.strTarget;
        viewer.fetchCapture();
        // Only the second capture fails, with AccessDenied and "busy".
        r.panel.vc->failNext(1, cao::err::AccessDenied, QStringLiteral("busy"));
        viewer.fetchCapture();
        const QStringList texts = r.newTexts();
        QCOMPARE(texts.value(0), QStringLiteral("capture: Screen capture: done"));
        QVERIFY2(texts.value(1).startsWith(QStringLiteral("capture: Screen capture: failed, ")),
                 qPrintable(texts.value(1)));
        QCOMPARE(r.entries().front().target, QStringLiteral("eth:192.168.0.1"));
    }

    void menuItemInBothLanguages_data()
    {
        QTest::addColumn<qint32>("language");
        QTest::addColumn<QString>("caption");
        QTest::newRow("English") << 1033 << QStringLiteral("&Journal...");
        // Same action, Japanese caption with its own mnemonic; the shortcut stays Ctrl+J.
        QTest::newRow("Japanese") << 1041 << QStringLiteral("ジャーナル(&J)...");
    }

    void menuItemInBothLanguages()
    {
        QFETCH(qint32, language);
        QFETCH(QString, caption);
        JournalRig r(language);
        frmVelmora &f = r.panel.load();
        QCOMPARE(f.mnuJournal->text(), caption);
        QCOMPARE(f.mnuJournal->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
        // The item sits in the File menu.
        QVERIFY(f.mnuFile->actions().contains(f.mnuJournal));
    }

    // Opened with Ctrl+J and used with the keyboard alone: search, acknowledge, kind, export.
    void windowByKeyboard()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        click(f.cmdConnect);
        r.panel.vc->setError(0x1A, QStringLiteral("Motor overheated, \"M2\""));
        r.panel.poll();
        // Flushes so that the window's first read already includes the alarm.
        r.journal.flush();

        JournalWindow *w = openByShortcut(f);
        QVERIFY(w);
        JournalModel *m = w->model();
        // QTRY_ retries until the model holds the connect, state and alarm rows.
        QTRY_VERIFY(m->rowCount() >= 6);
        w->cboKind->setFocus();
        // Tab order: kind, search, period, table, acknowledge.
        QTest::keyClick(w->cboKind, Qt::Key_Tab);
        QVERIFY(w->txtSearch->hasFocus());
        QTest::keyClicks(w->txtSearch, QStringLiteral("overheated"));
        // The search narrows the rows to the alarm whose description contains the word.
        QTRY_COMPARE(m->rowCount(), 1);
        QCOMPARE(m->index(0, JournalModel::KindColumn).data().toString(), QStringLiteral("Alarm (active)"));
        QCOMPARE(m->index(0, JournalModel::TextColumn).data().toString(),
                 QStringLiteral("ERROR 1A: Motor overheated, \"M2\""));
        // Background of an active alarm row.
        QCOMPARE(m->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 160, 160));

        QTest::keyClick(w->txtSearch, Qt::Key_Tab);
        QVERIFY(w->cboPeriod->hasFocus());
        QTest::keyClick(w->cboPeriod, Qt::Key_Tab);
        QVERIFY(w->tblEntries->hasFocus());
        // Home moves to the first row and Space selects it, which enables Acknowledge for an
        // unacknowledged alarm.
        QTest::keyClick(w->tblEntries, Qt::Key_Home);
        QTest::keyClick(w->tblEntries, Qt::Key_Space);
        QTRY_VERIFY(w->cmdAcknowledge->isEnabled());
        QTest::keyClick(w->tblEntries, Qt::Key_Tab);
        QVERIFY(w->cmdAcknowledge->hasFocus());
        QTest::keyClick(w->cmdAcknowledge, Qt::Key_Space);
        // the acknowledgement is an entry of its own, above the alarm, which it names
        QTRY_COMPARE(m->rowCount(), 2);
        QCOMPARE(m->entry(0).kind, QStringLiteral("acknowledge"));
        QCOMPARE(m->index(1, JournalModel::KindColumn).data().toString(), QStringLiteral("Alarm (acknowledged)"));
        QVERIFY(m->index(1, JournalModel::TextColumn).data().toString().contains(QStringLiteral("; acknowledged ")));
        // Background of an acknowledged alarm.
        QCOMPARE(m->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 220, 140));
        // Disabled because the selected row is already acknowledged.
        QVERIFY(!w->cmdAcknowledge->isEnabled());

        // the controller's error returns to 0: the row turns gray, still one row
        r.panel.vc->setError(0);
        r.panel.poll();
        QTRY_COMPARE(m->index(1, JournalModel::KindColumn).data().toString(), QStringLiteral("Alarm (cleared)"));
        QCOMPARE(m->rowCount(), 2);

        // kind filter: all kinds again, then commands (the acknowledgement is one)
        QTest::keyClick(w->txtSearch, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->txtSearch, Qt::Key_Delete);
        // Alt+K is the kind box's mnemonic. Two Downs move from the first item to "Commands", so
        // this depends on the item order.
        QTest::keyClick(w, Qt::Key_K, Qt::AltModifier);
        QVERIFY(w->cboKind->hasFocus());
        QTest::keyClick(w->cboKind, Qt::Key_Down);
        QTest::keyClick(w->cboKind, Qt::Key_Down);
        QCOMPARE(w->cboKind->currentText(), QStringLiteral("Commands"));
        QTRY_COMPARE(m->rowCount(), 1);
        QCOMPARE(m->entry(0).kind, QStringLiteral("acknowledge"));

        // export what is shown
        const QString file = r.temp.dir.filePath(QStringLiteral("commands.csv"));
        // Alt+E opens a non-native QFileDialog as a child of the window, so its fileNameEdit can
        // be typed into.
        QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QFileDialog *>()) && dialog->isVisible());
        QLineEdit *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTRY_VERIFY(name->hasFocus());
        name->selectAll();
        QTest::keyClicks(name, file);
        QTest::keyClick(name, Qt::Key_Return);
        // Only the shown rows are exported, here the single command row.
        QTRY_COMPARE(w->lblStatus->text(), QStringLiteral("1 entries exported."));
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        // UTF-8 byte order mark, then the header.
        QVERIFY(lines.at(0).startsWith("\xEF\xBB\xBFtime,target,kind,text,"));
        // The file ends in a line end, so split gives header, row and an empty rest.
        QCOMPARE(lines.size(), 3); // header, one entry, the empty rest after the last line end
        QVERIFY(lines.at(1).contains(",acknowledge,"));

        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!w->isVisible());
    }

    void exportFailureSaysWhy()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        click(f.cmdConnect);
        JournalWindow *w = openByShortcut(f);
        QVERIFY(w);
        QSignalSpy finished(w, &JournalWindow::exportFinished);
        // The folder does not exist, so writing must fail.
        w->exportTo(r.temp.dir.filePath(QStringLiteral("no such folder/journal.csv")));
        QTRY_COMPARE(finished.size(), 1);
        // The first argument of exportFinished tells whether the export succeeded.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The failure is reported in one message box with its reason.
        QCOMPARE(r.panel.env.messageBox.shown().size(), 1);
        QVERIFY(r.panel.env.messageBox.shown().at(0).text.startsWith(
            QStringLiteral("The journal could not be exported: ")));
        // The Export button is enabled again after the failure.
        QVERIFY(w->cmdExport->isEnabled());
    }

    void windowIsLive()
    {
        JournalRig r;
        frmVelmora &f = r.showPanel();
        JournalWindow *w = openByShortcut(f);
        QVERIFY(w);
        // The row count before connecting; the connect entry must arrive without reopening the
        // window.
        const int before = w->model()->rowCount();
        click(f.cmdConnect);
        QTRY_COMPARE(w->model()->rowCount(), before + 1);
        // New entries appear at the top.
        QCOMPARE(w->model()->entry(0).kind, QStringLiteral("connect"));
    }

    void noticeOnTheInformationLine()
    {
        TempJournal temp;
        QVERIFY(QDir().mkpath(temp.stateFolder()));
        // A file takes the place of the velmora folder, so the journal cannot create its file.
        QFile block(temp.stateFolder() + QStringLiteral("/velmora"));
        QVERIFY(block.open(QIODevice::WriteOnly));
        // The journal is made before the panel, so the panel finds it.
        Journal journal(temp.options());
        PanelFixture p;
        frmVelmora &f = p.load();
        journal.add({Change::Type::Add, makeEntry(Kind::Start, QString(), QStringLiteral("start"))});
        // QTRY_ waits for the notice to reach the information line.
        QTRY_VERIFY(f.lblInfo->text().startsWith(QStringLiteral("Journal: entries are kept in memory")));
        // the panel goes on working
        QVERIFY(p.connect());
        p.poll();
        QVERIFY(f.caoCtrl);
        // Connect and poll entries pile up in memory while the file stays unwritable.
        QVERIFY(journal.unwritten() > 1);
    }
};

// Full GUI main: these tests show windows and wait for them.
QTEST_MAIN(tst_JournalPanel)
#include "tst_journalpanel.moc"
