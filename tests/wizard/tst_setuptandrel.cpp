// SPDX-License-Identifier: Apache-2.0
#include "WizardConnectionRig.h"
#include "controller/CaoError.h"
#include "ui/modLocale.h"
#include "wizard/CheckSetting.h"
#include "wizard/SetupTandrel.h"
#include "wizard/frmSetupWiz.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::WizardConnectionRig;
using Result = velmora::MessageBox::Result;

namespace
{

const QStringList kFiles{QStringLiteral("Userextension.kel"), QStringLiteral("Tandrel.h"),
                         QStringLiteral("Tandrel.kel")};

// A program folder holding the slave program files (all but `missing`).
class ProgramFiles final
{
public:
    // With the default empty `missing` no name matches, so all three files are written. Naming one
    // leaves it out of the folder, and the transfer then fails on that file with error 53 "File
    // not found".
    explicit ProgramFiles(const QString &missing = QString())
    {
        for (const QString &name : kFiles) {
            if (name == missing)
                continue;
            // Each file holds one comment line naming the file and one assignment, with CRLF line
            // ends. Its content is only there so the upload has bytes to send.
            QFile f(m_dir.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write("' " + name.toLatin1() + "\r\nI[10] = 1\r\n");
        }
    }
    QString path() const { return m_dir.path(); }

private:
    // QTemporaryDir deletes the folder and everything in it when the object is destroyed, so each
    // test starts from a fresh folder.
    QTemporaryDir m_dir;
};

// A manual-mode controller that compiles after `polls` answers of 1.
void prepare(WizardConnectionRig &rig, const ProgramFiles &files, int polls = 2, const QString &version = "2.330")
{
    // Mode 1 is the manual mode the transfer needs. With it, no "switch to MANUAL" question is
    // asked and only the confirmation box consumes an answer.
    rig.vc->setMode(1);
    rig.vc->setVersion(version);
    // The simulated controller reports a running compile for `polls` answers of getCompileState
    // and a finished one on the next call. For example, polls 2 gives three getCompileState
    // commands, as versionTwoCompilesAndActivates checks.
    rig.vc->setCompilePolls(polls);
    // The transfer reads the files to send from the link's programFolder, so it must point at the
    // temporary folder.
    rig.link.programFolder = files.path();
}

// The controller may hold an uploaded name with or without a leading slash, so both spellings are
// checked.
bool uploaded(sim::VirtualController &vc, const QString &name)
{
    return vc.hasFile(name) || vc.hasFile(QLatin1Char('/') + name);
}

// Returns the activation flag under either spelling of the name. nullopt means the controller has
// no flag for the file, which the tests read as "not activated".
std::optional<qint16> activeOf(sim::VirtualController &vc, const QString &name)
{
    const std::optional<qint16> a = vc.fileActive(name);
    return a ? a : vc.fileActive(QLatin1Char('/') + name);
}

// Builds the grid progress writes the transfer is expected to make: 0 at the start, 2 more per
// poll until 70, then `save` when it is nonzero, then 100. Example: polls 2 and save 90 give {0,
// 2, 4, 90, 100}. With 40 polls the value reaches 70 at the 35th poll and repeats 70 for the last
// five.
QList<qint32> progressRun(int polls, qint32 save)
{
    QList<qint32> writes{0};
    qint32 p = 0;
    for (int i = 0; i < polls; ++i) {
        if (p < 70)
            p += 2;
        writes << p;
    }
    if (save)
        writes << save;
    writes << 100;
    return writes;
}

} // namespace

class TestSetupTandrel : public QObject
{
    Q_OBJECT

private slots:
    // Language 1033 with a resource path that does not exist. The assertions below compare LStr
    // texts with plain English strings, such as "Please wait... (" and "Sending programs was
    // completed.".
    void initTestCase() { LoadLanguage(1033, QStringLiteral("/nonexistent/LangRes.dll")); }

    // After a passed CheckSetting the transfer uses the same controller and auto-mode variable
    // objects. Only one connection is ever opened, and only one set of connect options is
    // recorded.
    void reusesThePreCheckConnection()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        rig.host.checked = CheckSetting(rig.host, rig.link);
        QVERIFY(rig.host.checked);
        const cao::ControllerPtr checked = rig.link.caoCtrl;
        const cao::VariablePtr autoMode = rig.link.caoAutoMode;
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.options.size(), 1);
        QCOMPARE(rig.vc->connectionsEverOpened(), 1);
        QCOMPARE(rig.link.caoCtrl, checked);
        QCOMPARE(rig.link.caoAutoMode, autoMode);
    }

    // Without a passed check the transfer connects with the bare option, replacing the old connection.
    void opensItsOwnConnection()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        // Mode 4 is not manual, so CheckSetting fails. Mode 1 is then restored, so the transfer
        // itself asks no manual-mode question.
        rig.vc->setMode(4);
        QVERIFY(!CheckSetting(rig.host, rig.link));
        rig.vc->setMode(1);
        rig.host.checked = false;
        rig.host.parameter = QStringLiteral("192.168.0.7");
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        // Index 0 holds the failed check's options and index 1 the transfer's own connect. That
        // connect uses "eth:" plus the parameter, no extra options and the default timeout.
        QCOMPARE(rig.options.size(), 2);
        const cao::ConnOptions &o = rig.options.at(1);
        QCOMPARE(o.conn, QStringLiteral("eth:192.168.0.7"));
        QVERIFY(o.others.isEmpty());
        QCOMPARE(o.timeoutMs, cao::kDefaultTimeoutMs);
        // One open connection and one registered controller show that the new connection replaced
        // the check's connection and did not sit beside it.
        QCOMPARE(rig.vc->connectionCount(), 1);
        QCOMPARE(caoControllers->count(), 1);
    }

    void versionBelowTwoSkipsTheCompile()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files, 2, QStringLiteral("1.9"));
        // Set to 1 first, so the check below proves the transfer clears it for a version below 2.
        bVersion2 = 1;
        rig.env.messageBox.answer({Result::Ok, Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(bVersion2, 0);
        // Below version 2 neither compile nor state polling is sent, but the save still runs once.
        // The operator is told to compile at the teach pendant, and the uploaded files stay
        // without an activation flag.
        QCOMPARE(rig.commandCount(QStringLiteral("compile")), 0);
        QCOMPARE(rig.commandCount(QStringLiteral("getCompileState")), 0);
        QCOMPARE(rig.commandCount(QStringLiteral("saveFile")), 1);
        QCOMPARE(rig.commandCount(QStringLiteral("setExtension")), 0);
        const auto &boxes = rig.env.messageBox.shown();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0).text, LStr(1040));
        QCOMPARE(boxes.at(1).text, QStringLiteral("Compile by the teach pendant."));
        QCOMPARE(boxes.at(1).icon, velmora::MessageBox::Icon::Information);
        QCOMPARE(boxes.at(1).buttons, velmora::MessageBox::Buttons::Ok);
        for (const QString &name : kFiles) {
            QVERIFY2(uploaded(*rig.vc, name), qPrintable(name));
            QVERIFY2(!activeOf(*rig.vc, name), qPrintable(name));
        }
        QCOMPARE(rig.host.info, QStringLiteral("Sending programs was completed."));
        // With no polling the grid jumps from 0 straight to the save value 90 and then to 100.
        QCOMPARE(rig.host.gridWrites, (QList<qint32>{0, 90, 100}));
    }

    void versionTwoCompilesAndActivates()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files, 2, QStringLiteral("2.330"));
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(bVersion2, 1);
        QCOMPARE(rig.commandCount(QStringLiteral("compile")), 1);
        // Two polls answered "running" and a third answered "done" make three state requests. See
        // prepare.
        QCOMPARE(rig.commandCount(QStringLiteral("getCompileState")), 3);
        QCOMPARE(rig.commandCount(QStringLiteral("saveFile")), 1);
        QCOMPARE(activeOf(*rig.vc, QStringLiteral("Userextension.kel")), std::optional<qint16>(1));
        QCOMPARE(activeOf(*rig.vc, QStringLiteral("Tandrel.kel")), std::optional<qint16>(1));
        // Only the two .kel files are activated. The header Tandrel.h is uploaded but gets no
        // flag.
        QVERIFY(!activeOf(*rig.vc, QStringLiteral("Tandrel.h")));
        QCOMPARE(rig.env.messageBox.texts(), QStringList{LStr(1040)});
        // The info line is cleared first and then shows the wait text, before the polling texts
        // follow. The last text is the success text 1053.
        QCOMPARE(rig.host.infos.first(), QString());
        QCOMPARE(rig.host.infos.at(1), QStringLiteral("Please wait..."));
        QCOMPARE(rig.host.info, LStr(1053));
        QVERIFY(rig.env.debugOutput.lines().isEmpty());
        // The transfer leaves no file objects held on the controller object after it is done.
        QCOMPARE(rig.link.caoCtrl->files().count(), 0);
    }

    // 100 ms before each poll, 100 ms and pending events after it.
    void waitRhythm()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files, 2);
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        // For two polls the wait loop makes nine sleeps of 100 ms and five event pumps. A change
        // to the order of waits in the transfer shows up in these two counts.
        QCOMPARE(rig.env.sleeper.sleeps(), QList<int>(9, 100));
        QCOMPARE(rig.env.sleeper.pumps(), 5);
    }

    void progressTable_data()
    {
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<qint32>>("writes");
        // Ten polls stay well below the cap: 0, 2 … 20, then 90 and 100.
        QTest::newRow("ten polls") << 10 << 1 << progressRun(10, 90);
        QTest::newRow("thirty-five polls") << 35 << 1 << progressRun(35, 90);
        // At 40 polls the five polls after the 35th all write 70 again, which proves the cap
        // holds.
        QTest::newRow("forty polls stay at 70") << 40 << 1 << progressRun(40, 90);
        // Mode 2 is not manual, so the transfer writes no save value and sends no saveFile. The
        // expected list has no 90 between the last poll and 100.
        QTest::newRow("no save outside manual mode") << 10 << 2 << progressRun(10, 0);
    }
    void progressTable()
    {
        QFETCH(int, polls);
        QFETCH(int, mode);
        QFETCH(QList<qint32>, writes);
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files, polls);
        rig.vc->setMode(mode);
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.host.gridWrites, writes);
        QCOMPARE(rig.host.progress, 100);
        QCOMPARE(rig.commandCount(QStringLiteral("saveFile")), mode == 1 ? 1 : 0);
        // Thirty-five polls at 2 each are the first count that reaches the cap of 70.
        if (polls >= 35)
            QVERIFY(rig.host.gridWrites.contains(70));
        // LStr(1042) carries a "%1%" percentage placeholder. The text before it is the prefix of
        // each polling info line, and the count of those lines must equal the number of polls.
        const QString polling = LStr(1042).section(QStringLiteral("%1%"), 0, 0);
        QCOMPARE(polling, QStringLiteral("Please wait... ("));
        int pollTexts = 0;
        for (const QString &t : rig.host.infos)
            pollTexts += t.startsWith(polling) ? 1 : 0;
        QCOMPARE(pollTexts, polls);
    }

    void compileFailure_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("box");
        // Compile state -1 means a compile error and -2 an unexpected error, each with its own box
        // after the confirmation.
        QTest::newRow("compile error") << -1 << "COMPILE ERROR !";
        QTest::newRow("unexpected error") << -2 << "UNEXPECTED ERROR !";
    }
    void compileFailure()
    {
        QFETCH(int, state);
        QFETCH(QString, box);
        WizardConnectionRig rig;
        ProgramFiles files;
        // Three polls before the failing result explain the writes 0, 2, 4, 6. On failure the
        // progress drops back to 0, nothing is saved, and one sequence error line is logged with
        // number 0.
        prepare(rig, files, 3);
        rig.vc->setCompileResult(state);
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.env.messageBox.texts(), (QStringList{LStr(1040), box}));
        QCOMPARE(rig.host.info, QStringLiteral("Failed to send programs."));
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{"Error frmSetupWiz::SetupTandrel() 0:"});
        QCOMPARE(rig.host.progress, 0);
        QCOMPARE(rig.host.gridWrites, (QList<qint32>{0, 2, 4, 6}));
        QCOMPARE(rig.commandCount(QStringLiteral("saveFile")), 0);
    }

    void errorCodeDuringCompile()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files, 3);
        // Error number 26 is shown in hex, so the box reads "ERROR:1A:Syntax" (26 = 0x1A).
        rig.vc->setErrorDuringCompile(26, QStringLiteral("Syntax"));
        // the compile ends while the operator reads the error; a running compile refuses "saveFile"
        rig.env.messageBox.onShow([&rig](const test::ShownBox &) {
            // The simulated compile is advanced while the error box is open, at most ten ticks, so
            // the save that follows finds the compile ended.
            for (int i = 0; i < 10 && rig.vc->compiling(); ++i)
                rig.vc->tick();
        });
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.env.messageBox.texts(), (QStringList{LStr(1040), QStringLiteral("ERROR:1A:Syntax")}));
        QCOMPARE(rig.commandCount(QStringLiteral("saveFile")), 1);
        // An error code during the compile is only reported. The transfer still saves and ends
        // with the success text 1053.
        QCOMPARE(rig.host.info, LStr(1053));
    }

    void cancelAtManualModeQuestion()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        // In mode 4 the manual-mode question repeats while the controller stays out of manual
        // mode. The Ok leaves the mode at 4, so the question comes again as LStr(1039), and the
        // Cancel then ends the transfer before any info text, progress write or upload.
        rig.vc->setMode(4);
        rig.env.messageBox.answer({Result::Ok, Result::Cancel});
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.env.messageBox.texts(), (QStringList{"First, Switch mode to [MANUAL].", LStr(1039)}));
        QCOMPARE(rig.env.messageBox.shown().at(0).buttons, velmora::MessageBox::Buttons::OkCancel);
        QVERIFY(rig.host.infos.isEmpty());
        QVERIFY(rig.host.gridWrites.isEmpty());
        QVERIFY(rig.env.debugOutput.lines().isEmpty());
        for (const QString &name : kFiles)
            QVERIFY(!uploaded(*rig.vc, name));
    }

    void manualModeReachedWhileAsking()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        rig.vc->setMode(4);
        // The controller reaches manual mode while the first question is open, so after its Ok the
        // transfer goes straight on to the confirmation 1040.
        rig.env.messageBox.onShow([&rig](const test::ShownBox &) { rig.vc->setMode(1); });
        rig.env.messageBox.answer({Result::Ok, Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.env.messageBox.texts(), (QStringList{LStr(1039), LStr(1040)}));
    }

    void cancelAtConfirmation()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        // Cancel at the confirmation. By then the info line has been cleared and the grid reset to
        // 0, but nothing has been sent and nothing is logged.
        rig.env.messageBox.answer({Result::Cancel});
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.env.messageBox.texts().size(), 1);
        QVERIFY(rig.env.messageBox.texts().at(0).contains(QStringLiteral("are transmitted to the controller.")));
        QCOMPARE(rig.host.infos, QStringList{QString()});
        QCOMPARE(rig.host.gridWrites, QList<qint32>{0});
        QVERIFY(rig.env.debugOutput.lines().isEmpty());
        for (const QString &name : kFiles)
            QVERIFY(!uploaded(*rig.vc, name));
    }

    // The upload reports once, the sequence once more with the same number and its standard text.
    void uploadFailure()
    {
        WizardConnectionRig rig;
        // Tandrel.h is left out of the folder, so its upload fails after Userextension.kel and
        // before Tandrel.kel. No compile is started, and the progress returns to 0.
        ProgramFiles files(QStringLiteral("Tandrel.h"));
        prepare(rig, files);
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        const QStringList lines = rig.env.debugOutput.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Error frmSetupWiz::PutFile(Tandrel.h) 53:")),
                 qPrintable(lines.at(0)));
        // The sequence repeats the upload's error number 53 with the standard text "File not
        // found", not with the detail that PutFile logged.
        QCOMPARE(lines.at(1), QStringLiteral("Error frmSetupWiz::SetupTandrel() 53:File not found"));
        QCOMPARE(rig.env.messageBox.texts(), QStringList{LStr(1040)});
        QCOMPARE(rig.host.info, LStr(1054));
        QCOMPARE(rig.host.progress, 0);
        QVERIFY(uploaded(*rig.vc, QStringLiteral("Userextension.kel")));
        QVERIFY(!uploaded(*rig.vc, QStringLiteral("Tandrel.kel")));
        QCOMPARE(rig.commandCount(QStringLiteral("compile")), 0);
        QCOMPARE(rig.link.caoCtrl->files().count(), 0);
    }

    void engineRefusesTheUpload()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        // The first putValue fails with "disk full". The PutFile line carries that message, while
        // the sequence line carries the standard description of the same number.
        rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("disk full"), QStringLiteral("putValue"));
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        const QString n = QString::number(cao::err::InjectedFault);
        QCOMPARE(rig.env.debugOutput.lines(),
                 (QStringList{"Error frmSetupWiz::PutFile(Userextension.kel) " + n + ":disk full",
                              "Error frmSetupWiz::SetupTandrel() " + n + ":" +
                                  cao::standardDescription(cao::err::InjectedFault)}));
        QCOMPARE(rig.link.caoCtrl->files().count(), 0);
    }

    void noEngine()
    {
        WizardConnectionRig rig;
        // With the engine released, the transfer stops at once with 424 "Object required", before
        // any question box.
        ReleaseCaoEngine();
        QVERIFY(!SetupTandrel(rig.host, rig.link));
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{"Error frmSetupWiz::SetupTandrel() 424:Object required"});
        QCOMPARE(rig.host.info, LStr(1054));
        QVERIFY(rig.env.messageBox.shown().isEmpty());
    }

    // A Trans or Confirm click handled during a wait is turned away; the running transfer goes on.
    void reentryRefused()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files, 3);
        QList<bool> inner;
        // Each event pump during the running transfer's waits tries a second transfer and a
        // pre-check, two attempts in all. Both must return false while the outer transfer keeps
        // its single connection and ends with the link no longer busy.
        rig.env.sleeper.onPump([&rig, &inner] {
            if (inner.size() < 2) {
                inner << SetupTandrel(rig.host, rig.link);
                inner << CheckSetting(rig.host, rig.link);
            }
        });
        rig.env.messageBox.answer({Result::Ok});
        QVERIFY(SetupTandrel(rig.host, rig.link));
        QCOMPARE(inner, (QList<bool>{false, false}));
        QCOMPARE(rig.vc->connectionsEverOpened(), 1);
        QCOMPARE(rig.env.messageBox.shown().size(), 1);
        QVERIFY(rig.host.rowWrites.isEmpty());
        QVERIFY(!rig.link.busy);
    }

    // Confirm and Trans of the window run the pre-check and the transfer on the window's connection.
    void windowButtons()
    {
        WizardConnectionRig rig;
        ProgramFiles files;
        prepare(rig, files);
        // The window uses its own link, but the connection still reaches the rig's simulated
        // controller, which counts every connection.
        frmSetupWiz wiz;
        wiz.SetConnectParameter(QStringLiteral("192.168.0.1"));
        wiz.SetConnectType(0);
        wiz.link().programFolder = files.path();
        // Page 7 is the page with Confirm, cmdBtn[4]. Ten clicks run ten pre-checks, and each one
        // replaces the previous connection, so one stays open.
        wiz.prepareShow(7);
        const WizControls &c = wiz.controls();
        for (int i = 0; i < 10; ++i)
            c.cmdBtn[4]->click();
        QVERIFY(wiz.m_bCheckResult);
        QVERIFY(c.cmdBtn[1]->isEnabled());
        QCOMPARE(c.lblResult[0]->text(), QStringLiteral("192.168.0.1"));
        // lblResult[0] shows the connect parameter and lblResult[5] the mode text of the passed
        // check.
        QCOMPARE(c.lblResult[5]->text(), QStringLiteral("In manual mode"));
        QCOMPARE(rig.vc->connectionCount(), 1);

        // Page 8 carries Trans, cmdBtn[5]. The transfer reuses the connection of the last Confirm,
        // so the count of connections ever opened stays at 10.
        wiz.SelectPage(8);
        rig.env.messageBox.answer({Result::Ok});
        c.cmdBtn[5]->click();
        QVERIFY(wiz.m_bSetupResult);
        QCOMPARE(wiz.m_lProgress, 100);
        QCOMPARE(c.lblInfo->text(), QStringLiteral("Sending programs was completed."));
        QCOMPARE(rig.vc->connectionsEverOpened(), 10);
        QCOMPARE(rig.vc->connectionCount(), 1);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSetupTandrel)
#include "tst_setuptandrel.moc"
