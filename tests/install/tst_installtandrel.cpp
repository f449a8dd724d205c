// SPDX-License-Identifier: Apache-2.0
#include "InstallRig.h"
#include "app/Settings.h"
#include "controller/CaoError.h"
#include "install/Extensions.h"
#include "install/InstallTandrel.h"
#include "ui/modLocale.h"

#include <QtTest>

using namespace velmora;
using velmora::test::InstallRig;
using Result = MessageBox::Result;
using Buttons = MessageBox::Buttons;

namespace
{

// The box texts below are compared word for word with what the message-box double records, so they
// hold only while the English table loaded in initTestCase is active.
const QString kManual = QStringLiteral("First, Switch mode to [MANUAL].");
const QString kWait = QStringLiteral("Please wait...");
const QString kCompileError = QStringLiteral("COMPILE ERROR !");
const QString kUnexpected = QStringLiteral("UNEXPECTED ERROR !");
const QString kMulti = QStringLiteral("Do you want to set the multi-connection option?");
const QString kBackToAuto = QStringLiteral("Switch to [AUTO] mode.");
const QString kAttentionTitle = QStringLiteral("[ ATTENTION ]");

// Taken from the loaded language table rather than written out, so the expected text follows
// whatever entry 1040 holds; initTestCase checks only its opening words.
QString confirmText()
{
    return LStr(1040);
}
// Taken from the table like confirmText; this is the warning that closes a successful
// installation, and several tests expect it as the last box.
QString reservedText()
{
    return LStr(1049);
}

// The files the installation uploads, in the order filesAdded reports them; comparing the whole
// list shows that every upload was attempted and none was repeated.
const QStringList kSlaveFiles{QStringLiteral("Userextension.kel"), QStringLiteral("Tandrel.h"),
                              QStringLiteral("Tandrel.kel")};

// Progress lines change from poll to poll, so only their frame is checked: "Please wait... (x)"
// passes, while the saving line, which starts "Please wait...(" with no space, fails the prefix
// test.
bool isProgress(const QString &info)
{
    return info.startsWith(QLatin1String("Please wait... (")) && info.endsWith(QLatin1Char(')'));
}

} // namespace

// The installer's extension numbers must equal those the simulated controller understands;
// otherwise extensionCalls() and extension() would be checked against a different table, and the
// check would fail at build time instead of in a test.
static_assert(extension::RemoteAccess == sim::ext::Remote);
static_assert(extension::MultiConnection == sim::ext::Multi);
static_assert(extension::RemoteMulti == sim::ext::RemoteMulti);

class TestInstallTandrel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test: it forces language 1033 and loads its table, so that LStr and
    // the literal texts above agree; the three checks stop the run early if the table is not the
    // expected one.
    void initTestCase()
    {
        SetSystemLanguageOverride(1033);
        LoadLanguage(1033, QString());
        QCOMPARE(LStr(1041), kWait);
        QVERIFY(confirmText().startsWith(QLatin1String("Following program files")));
        QVERIFY(reservedText().startsWith(QLatin1String("All global variables (I,F,D,V,P,J,T,S)")));
    }

    // The whole dialogue on a controller in manual mode whose compile takes two polls.
    void fullInstallation()
    {
        // The default rig is a controller in manual mode whose compile answers "compiling" twice
        // before it finishes, as the three getCompileState calls below show.
        InstallRig rig;
        // Starting the host timer lets the test see that the installation stops it while boxes are
        // open and starts it again at the end.
        rig.host.timer.start();
        QList<bool> timerDuringBoxes;
        // Records the timer state each time a box appears; all three entries must be false.
        rig.env.messageBox.onShow([&](const auto &) { timerDuringBoxes << rig.host.timer.isActive(); });
        // Three OKs answer the confirmation, the request to switch back to automatic mode and the
        // closing warning; unscripted() then shows that no other box needed an answer.
        rig.env.messageBox.answer({Result::Ok, Result::Ok, Result::Ok});

        InstallTandrel(rig.host);

        const auto &boxes = rig.env.messageBox.shown();
        QCOMPARE(rig.env.messageBox.texts(), (QStringList{confirmText(), kBackToAuto, reservedText()}));
        QCOMPARE(boxes[0].buttons, Buttons::OkCancel);
        QCOMPARE(boxes[1].buttons, Buttons::Ok);
        QCOMPARE(boxes[2].buttons, Buttons::Ok);
        QCOMPARE(boxes[2].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[2].title, kAttentionTitle);
        QVERIFY(boxes[0].title.isEmpty());
        QCOMPARE(rig.env.messageBox.unscripted(), 0);
        QCOMPARE(timerDuringBoxes, (QList<bool>{false, false, false}));

        // Of the three uploads only the two .kel files get @ACTIVE set to 1; the header gets none,
        // and no engine file object is left open afterwards.
        QCOMPARE(rig.filesAdded(), kSlaveFiles);
        QCOMPARE(rig.vc->fileActive(QStringLiteral("Userextension.kel")), std::optional<qint16>(1));
        QCOMPARE(rig.vc->fileActive(QStringLiteral("Tandrel.h")), std::optional<qint16>());
        QCOMPARE(rig.vc->fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>(1));
        QVERIFY(!rig.vc->fileText(QStringLiteral("Tandrel.kel")).isEmpty());
        QCOMPARE(rig.host.controller->files().count(), 0);

        // One compile, three polls (compiling, compiling, finished), then one save and one
        // extension call; saving comes only after polling has ended.
        QCOMPARE(rig.commandNames(), (QStringList{"compile", "getCompileState", "getCompileState", "getCompileState",
                                                  "saveFile", "setExtension"}));
        // Every command except setExtension is sent without a parameter.
        for (const auto &c : rig.vc->commands()) {
            if (c.name != QLatin1String("setExtension"))
                QVERIFY2(c.param.isMissing(), qPrintable(c.name));
        }
        // Without Shift only remote access is set, with value 1, and the controller reports it as
        // enabled afterwards.
        QCOMPARE(rig.extensionCalls(), (QList<QList<int>>{{1, extension::RemoteAccess}}));
        QVERIFY(rig.vc->extension(extension::RemoteAccess));
        QCOMPARE(rig.vc->saveCount(), 1);
        QVERIFY(rig.vc->programNames().contains(QStringLiteral("TANDREL")));

        // Information line: wait, progress per polling answer 1, saving, then empty.
        const QStringList &info = rig.host.infoHistory;
        // Five entries: the wait text, one progress line for each of the two polls that answered
        // "compiling", the saving line, and the cleared line.
        QCOMPARE(info.size(), 5);
        QCOMPARE(info[0], kWait);
        QVERIFY2(isProgress(info[1]) && isProgress(info[2]), qPrintable(info.join(QLatin1Char('|'))));
        QVERIFY2(info[3].startsWith(QLatin1String("Please wait...(")) && info[3].contains(QLatin1String("Saving")),
                 qPrintable(info[3]));
        QCOMPARE(info[4], QString());

        // The wait between polls sleeps and then lets events run; one sleep before the compile,
        // one before saving.
        QCOMPARE(rig.env.sleeper.sleeps(), (QList<int>{100, 100, 100, 100}));
        // Two event rounds match the two "compiling" polls; the sleeps before the compile and
        // before saving have no event round after them.
        QCOMPARE(rig.env.sleeper.pumps(), 2);
        QVERIFY(rig.host.timer.isActive());
        // After a normal end the timer runs again and the running flag is cleared, so a later
        // click can start a new installation.
        QVERIFY(!InstallTandrelRunning());
    }

    void noController()
    {
        // Without a controller the installation returns before touching anything: no box, no Shift
        // read, the information line as it was, no call on the simulator and the timer still
        // running.
        InstallRig rig;
        rig.host.controller.reset();
        rig.host.timer.start();
        rig.host.info = QStringLiteral("untouched");

        InstallTandrel(rig.host);

        QVERIFY(rig.host.timer.isActive());
        QVERIFY(rig.env.messageBox.shown().isEmpty());
        QCOMPARE(rig.env.keyboard.reads(), 0);
        QCOMPARE(rig.host.info, QStringLiteral("untouched"));
        QVERIFY(rig.vc->calls().isEmpty());
    }

    // "ManualOnly" decides the mode check and the request to switch back to automatic mode.
    void manualOnlySetting_data()
    {
        QTest::addColumn<QString>("stored"); // null: key missing
        QTest::addColumn<bool>("manualOnly");
        // A missing key counts as true; "True" and "-1" mean true, while "False", "false" and "0"
        // mean false.
        QTest::newRow("missing") << QString() << true;
        QTest::newRow("True") << QStringLiteral("True") << true;
        QTest::newRow("-1") << QStringLiteral("-1") << true;
        QTest::newRow("False") << QStringLiteral("False") << false;
        QTest::newRow("false") << QStringLiteral("false") << false;
        QTest::newRow("0") << QStringLiteral("0") << false;
    }
    void manualOnlySetting()
    {
        QFETCH(QString, stored);
        QFETCH(bool, manualOnly);
        InstallRig rig;
        if (!stored.isNull())
            SaveSetting(QStringLiteral("ManualOnly"), stored);
        // Mode 3 is automatic, so when ManualOnly is true the mode question appears; the handler
        // turns the mode to 1 at that box, so one OK is enough.
        rig.vc->setMode(3); // internal automatic
        rig.env.messageBox.onShow([&](const auto &box) {
            if (box.text == kManual)
                rig.vc->setMode(1); // the operator turns the key switch, then presses OK
        });

        InstallTandrel(rig.host);

        // The mode question and the request to return to automatic mode are expected only when
        // ManualOnly is true; the confirmation and the closing warning always appear.
        QStringList expected;
        if (manualOnly)
            expected << kManual;
        expected << confirmText();
        if (manualOnly)
            expected << kBackToAuto;
        expected << reservedText();
        QCOMPARE(rig.env.messageBox.texts(), expected);
        QCOMPARE(rig.filesAdded(), kSlaveFiles);
    }

    // A value that is neither a flag nor a number ends the installation before any box or
    // controller call; the information line gets the conversion error number and text, and the
    // timer keeps running.
    void manualOnlyNotAFlag()
    {
        InstallRig rig;
        SaveSetting(QStringLiteral("ManualOnly"), QStringLiteral("sometimes"));
        rig.host.timer.start();

        InstallTandrel(rig.host);

        QCOMPARE(rig.host.info, QStringLiteral("13:Type mismatch"));
        QVERIFY(rig.env.messageBox.shown().isEmpty());
        QVERIFY(rig.vc->calls().isEmpty());
        QVERIFY(rig.host.timer.isActive());
    }

    // The mode question repeats after each OK until the controller leaves automatic mode.
    void modeCheckRepeats()
    {
        InstallRig rig;
        // Mode 4 keeps the controller out of manual mode until the third mode box, so the question
        // is expected three times before the confirmation.
        rig.vc->setMode(4);
        int asked = 0;
        rig.env.messageBox.onShow([&](const auto &box) {
            if (box.text == kManual && ++asked == 3)
                rig.vc->setMode(1);
        });

        InstallTandrel(rig.host);

        const QStringList texts = rig.env.messageBox.texts();
        QCOMPARE(texts.mid(0, 4), (QStringList{kManual, kManual, kManual, confirmText()}));
        // The mode question offers Cancel as well as OK, which is the path cancel() takes.
        QCOMPARE(rig.env.messageBox.shown()[0].buttons, Buttons::OkCancel);
        QCOMPARE(rig.filesAdded(), kSlaveFiles);
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("inAutoMode");
        QTest::addColumn<bool>("timerWasActive");
        QTest::addColumn<QStringList>("dialogue");
        // Cancel is the answer to the first box: in automatic mode that is the mode question,
        // otherwise it is the confirmation.
        QTest::newRow("at 1039, timer on") << true << true << QStringList{kManual};
        QTest::newRow("at 1039, timer off") << true << false << QStringList{kManual};
        QTest::newRow("at 1040, timer on") << false << true << QStringList{confirmText()};
        QTest::newRow("at 1040, timer off") << false << false << QStringList{confirmText()};
    }
    void cancel()
    {
        QFETCH(bool, inAutoMode);
        QFETCH(bool, timerWasActive);
        QFETCH(QStringList, dialogue);
        InstallRig rig;
        rig.vc->setMode(inAutoMode ? 3 : 1);
        if (timerWasActive)
            rig.host.timer.start();
        rig.env.messageBox.answer(Result::Cancel);

        InstallTandrel(rig.host);

        // Whichever box is cancelled, nothing is uploaded or sent, the information line is never
        // written, and the timer ends as it was before, running or stopped.
        QCOMPARE(rig.env.messageBox.texts(), dialogue);
        QVERIFY(rig.filesAdded().isEmpty());
        QVERIFY(rig.vc->commands().isEmpty());
        QVERIFY(rig.host.infoHistory.isEmpty());
        QCOMPARE(rig.host.timer.isActive(), timerWasActive);
    }

    void multiConnection_data()
    {
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<QList<int>>>("extensions");
        const int remote = extension::RemoteAccess;
        const int multi = extension::MultiConnection;
        // Holding Shift adds a Yes/No question: Yes sends the multi-connection extension with 1,
        // No sends it with 2, and without Shift it is not sent at all.
        QTest::newRow("shift, yes") << true << int(Result::Yes) << QList<QList<int>>{{1, remote}, {1, multi}};
        QTest::newRow("shift, no") << true << int(Result::No) << QList<QList<int>>{{1, remote}, {2, multi}};
        QTest::newRow("no shift") << false << 0 << QList<QList<int>>{{1, remote}};
    }
    void multiConnection()
    {
        QFETCH(bool, shift);
        QFETCH(int, answer);
        QFETCH(QList<QList<int>>, extensions);
        InstallRig rig;
        rig.env.keyboard.setShift(shift);
        QList<int> readsAtBoxes;
        // Recording the keyboard read count at each box shows that Shift was read before the first
        // box appeared.
        rig.env.messageBox.onShow([&](const auto &) { readsAtBoxes << rig.env.keyboard.reads(); });
        rig.env.messageBox.answer(Result::Ok);
        // The second answer is queued only when Shift adds the extra question, so each answer
        // meets the box it belongs to.
        if (shift)
            rig.env.messageBox.answer(Result(answer));

        InstallTandrel(rig.host);

        QStringList expected{confirmText()};
        if (shift)
            expected << kMulti;
        expected << kBackToAuto << reservedText();
        QCOMPARE(rig.env.messageBox.texts(), expected);
        if (shift)
            QCOMPARE(rig.env.messageBox.shown()[1].buttons, Buttons::YesNo);
        QCOMPARE(rig.extensionCalls(), extensions);
        QCOMPARE(rig.vc->extension(extension::MultiConnection), shift && Result(answer) == Result::Yes);
        // Shift is read once, before the first box.
        QCOMPARE(rig.env.keyboard.reads(), 1);
        QCOMPARE(readsAtBoxes.first(), 1);
    }

    // A compile that has finished at the first poll gives no progress line and no event round; the
    // information line goes straight from waiting to saving.
    void compileFinishedAtOnce()
    {
        InstallRig rig;
        rig.vc->setCompilePolls(0);

        InstallTandrel(rig.host);

        QCOMPARE(rig.host.infoHistory.size(), 3);
        QCOMPARE(rig.host.infoHistory[0], kWait);
        QVERIFY(rig.host.infoHistory[1].contains(QLatin1String("Saving")));
        QCOMPARE(rig.host.infoHistory[2], QString());
        QCOMPARE(rig.commandNames(), (QStringList{"compile", "getCompileState", "saveFile", "setExtension"}));
        QCOMPARE(rig.env.sleeper.pumps(), 0);
    }

    // A failed compile ends the sequence after its box: no save, no extension, no notice.
    void compileFails_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("compile error") << -1 << kCompileError;
        QTest::newRow("unexpected error") << -2 << kUnexpected;
    }
    void compileFails()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        InstallRig rig;
        // A state of -1 or -2 shows its own box with only OK and ends the sequence there; the
        // timer is still started again.
        rig.vc->setCompileResult(state);
        rig.host.timer.start();

        InstallTandrel(rig.host);

        QCOMPARE(rig.env.messageBox.texts(), (QStringList{confirmText(), text}));
        QCOMPARE(rig.env.messageBox.shown()[1].buttons, Buttons::Ok);
        const QStringList sent = rig.commandNames();
        QCOMPARE(sent.first(), QStringLiteral("compile"));
        QVERIFY(!sent.contains(QStringLiteral("saveFile")));
        QVERIFY(!sent.contains(QStringLiteral("setExtension")));
        QVERIFY(rig.host.timer.isActive());
    }

    // An error raised during the compile is shown and ends the polling, but saving and the
    // extension still follow; only the request to return to automatic mode is left out.
    void errorDuringCompile()
    {
        InstallRig rig;
        // Error code 26 appears in the box as hexadecimal 1A: "ERROR:1A:" followed by the
        // controller's text.
        rig.vc->setErrorDuringCompile(26, QStringLiteral("Servo amplifier alarm"));
        rig.env.messageBox.onShow([&](const auto &box) {
            // The compile runs on while the operator reads the error; it has ended before OK.
            if (box.text.startsWith(QLatin1String("ERROR:"))) {
                // The ticks advance the simulated compile while the box is open, so it is over
                // when the installation goes on to save.
                for (int i = 0; i < 5; ++i)
                    rig.vc->tick();
            }
        });

        InstallTandrel(rig.host);

        QCOMPARE(rig.env.messageBox.texts(),
                 (QStringList{confirmText(), QStringLiteral("ERROR:1A:Servo amplifier alarm"), reservedText()}));
        QCOMPARE(rig.env.messageBox.shown()[1].buttons, Buttons::Ok);
        // Only one poll is sent, because the error ends polling, yet the save and the extension
        // still follow and the information line ends empty.
        QCOMPARE(rig.commandNames(), (QStringList{"compile", "getCompileState", "saveFile", "setExtension"}));
        QCOMPARE(rig.host.info, QString());
    }

    // A negative error code is not an error of the compile: polling goes on to the end.
    void negativeErrorCodeIgnored()
    {
        InstallRig rig;
        // -5 is below zero, so no ERROR box appears and all three polls run as in a normal
        // compile.
        rig.vc->setError(-5, QStringLiteral("Warning"));

        InstallTandrel(rig.host);

        const QStringList texts = rig.env.messageBox.texts();
        for (const QString &t : texts)
            QVERIFY2(!t.startsWith(QLatin1String("ERROR:")), qPrintable(t));
        QCOMPARE(rig.commandNames(), (QStringList{"compile", "getCompileState", "getCompileState", "getCompileState",
                                                  "saveFile", "setExtension"}));
        QCOMPARE(texts.last(), reservedText());
    }

    void notManualModeSkipsSave()
    {
        InstallRig rig;
        // With ManualOnly false and the controller in mode 3, the compile and the extension run,
        // but saveFile is never sent and no saving line is shown.
        SaveSetting(QStringLiteral("ManualOnly"), QStringLiteral("False"));
        rig.vc->setMode(3);

        InstallTandrel(rig.host);

        QCOMPARE(rig.env.messageBox.texts(), (QStringList{confirmText(), reservedText()}));
        QCOMPARE(rig.commandNames(),
                 (QStringList{"compile", "getCompileState", "getCompileState", "getCompileState", "setExtension"}));
        QCOMPARE(rig.vc->saveCount(), 0);
        for (const QString &info : rig.host.infoHistory)
            QVERIFY2(!info.contains(QLatin1String("Saving")), qPrintable(info));
    }

    // The upload shows its box, the next file is not sent, nothing is compiled, and the
    // information line gets the number with its standard description.
    void secondUploadFails()
    {
        InstallRig rig;
        rig.host.timer.start();
        // The fault is armed only once the confirmation appears, which keeps it away from any call
        // made before the uploads; its last argument ties it to adding Tandrel.h.
        rig.env.messageBox.onShow([&](const auto &box) {
            if (box.text == confirmText())
                rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("Disk full"),
                                 QStringLiteral("addFile:Tandrel.h"));
        });

        InstallTandrel(rig.host);

        QCOMPARE(rig.env.messageBox.texts(), (QStringList{confirmText(), QStringLiteral("Tandrel.h : Disk full")}));
        // Tandrel.h still counts as added because the attempt is recorded, but Tandrel.kel is
        // never tried and no command is sent.
        QCOMPARE(rig.filesAdded(), (QStringList{QStringLiteral("Userextension.kel"), QStringLiteral("Tandrel.h")}));
        QVERIFY(rig.vc->commands().isEmpty());
        // The box shows the engine's own text ("Disk full"), while the information line gets the
        // number with the standard description.
        QCOMPARE(rig.host.info, QString::number(cao::err::InjectedFault) + QLatin1Char(':') +
                                    cao::standardDescription(cao::err::InjectedFault));
        QVERIFY(rig.host.timer.isActive());
    }

    // A controller failure later on ends the sequence with the engine's number and text.
    void commandFails()
    {
        InstallRig rig;
        // Here the save fails: the information line gets the engine's own text rather than the
        // standard one, no box is shown for it, and the extension is never set.
        rig.vc->failNext(1, cao::err::CommandRefused, QStringLiteral("Refused while busy"),
                         QStringLiteral("execute:saveFile"));

        InstallTandrel(rig.host);

        QCOMPARE(rig.host.info, QStringLiteral("%1:Refused while busy").arg(cao::err::CommandRefused));
        QCOMPARE(rig.env.messageBox.texts(), QStringList{confirmText()});
        QVERIFY(!rig.commandNames().contains(QStringLiteral("setExtension")));
    }

    // A click that starts the installation again while the compile is followed does nothing.
    void reentryRefused()
    {
        InstallRig rig;
        rig.host.timer.start();
        int nested = 0;
        bool runningInside = false;
        qsizetype boxesBefore = -1, boxesAfter = -1, callsBefore = -1, callsAfter = -1;
        // The first event round during polling calls InstallTandrel again; the nested counter
        // keeps any later round from running the handler a second time.
        rig.env.sleeper.onPump([&] {
            if (nested++ > 0)
                return;
            runningInside = InstallTandrelRunning();
            boxesBefore = rig.env.messageBox.shown().size();
            callsBefore = rig.vc->calls().size();
            InstallTandrel(rig.host);
            boxesAfter = rig.env.messageBox.shown().size();
            callsAfter = rig.vc->calls().size();
        });

        InstallTandrel(rig.host);

        QVERIFY(nested > 0);
        QVERIFY(runningInside);
        // The refused inner call shows no box and makes no controller call, and Shift was read
        // only once, by the outer call.
        QCOMPARE(boxesAfter, boxesBefore);
        QCOMPARE(callsAfter, callsBefore);
        QCOMPARE(rig.env.keyboard.reads(), 1);
        // The outer installation carries on undisturbed to its closing warning and ends with the
        // timer running and the flag cleared.
        QCOMPARE(rig.filesAdded(), kSlaveFiles);
        QCOMPARE(rig.env.messageBox.texts().last(), reservedText());
        QVERIFY(rig.host.timer.isActive());
        QVERIFY(!InstallTandrelRunning());
    }
};

QTEST_MAIN(TestInstallTandrel)
#include "tst_installtandrel.moc"
