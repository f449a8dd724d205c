// SPDX-License-Identifier: Apache-2.0
// The wizard's pre-check and transfer against a controller on loopback that fails while they run.
// Both must end within one call's timeout, report in the wizard's own way (diagnostic lines, the
// "Invalid IP Address" row, text 1054), show no box for the failure, and succeed once the
// controller is reachable again.

#include "FaultRig.h"
#include "TestServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "ui/modLocale.h"
#include "wizard/CheckSetting.h"
#include "wizard/SetupTandrel.h"
#include "wizard/WizardConnection.h"

#include <QtTest>
#include <array>

using namespace velmora;
using namespace faults;
namespace err = cao::err;
using Result = MessageBox::Result;

Q_DECLARE_METATYPE(faults::Fault)

namespace
{

// Records everything the wizard reports instead of showing it. Rows are stored by their row index,
// and both setProgress and storeProgress write the same field. Progress starts at -1, so a test
// can tell whether it was ever set. checkResult hands the last pre-check outcome to the transfer.
class Host final : public WizardHost
{
public:
    QString parameter;
    bool checked = false;
    // One (text, state) pair per check row. at() throws std::out_of_range if the wizard passes a
    // row index of kCheckRows or more.
    std::array<QPair<QString, int>, kCheckRows> rows;
    qint32 progress = -1;
    QString info;

    QString connectParameter() const override { return parameter; }
    qint32 connectType() const override { return 0; }
    bool checkResult() const override { return checked; }
    void SetCheckResult(int row, const QString &text, int state) override { rows.at(row) = {text, state}; }
    void setProgress(qint32 percent) override { progress = percent; }
    void storeProgress(qint32 percent) override { progress = percent; }
    void setInfo(const QString &text) override { info = text; }
    QWidget *hostWindow() const override { return nullptr; }
};

// Fixes the language at 1033 before loading it, so the LStr texts compared below match what the
// wizard writes. The engine is released and set up again, and the loopback provider is registered
// before any connection is made. Every test starts from a fresh engine.
struct WizardRig {
    WizardRig()
    {
        SetSystemLanguageOverride(1033);
        LoadLanguage(1033, QString());
        ReleaseCaoEngine();
        InitCaoEngine();
        caoEngine->providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), loopbackTcpProvider());
        host.parameter = rig.address();
        // Makes the controller answer three compile-state polls before the compile ends. With skip
        // 1, a fault armed on "getCompileState" hits the second poll, while the compile is still
        // running.
        rig.vc->setCompilePolls(3);
    }
    ~WizardRig()
    {
        // Empties the wizard's link before the engine is released and the language override is
        // reset to 0.
        link = WizardLink{};
        ReleaseCaoEngine();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(WizardRig)

    bool check()
    {
        // Clears the debug output so the lines inspected come only from this call. The result is
        // stored in host.checked, where checkResult passes it to a later transfer.
        env.debugOutput.clear();
        bool ok = false;
        lastMs = elapsedMs([&] { ok = CheckSetting(host, link); });
        host.checked = ok;
        return ok;
    }
    bool transfer()
    {
        env.debugOutput.clear();
        env.messageBox.clear();
        // Queues Ok as the answer to the transfer's confirmation box. The box log is cleared
        // first, so the boxes inspected afterwards all come from this transfer.
        env.messageBox.answer(Result::Ok); // the confirmation
        bool ok = false;
        lastMs = elapsedMs([&] { ok = SetupTandrel(host, link); });
        return ok;
    }

    test::TestEnvironment env;
    FaultRig rig;
    Host host;
    WizardLink link;
    qint64 lastMs = 0;
};

// The line starts with the prefix and then "number:" (or, for the pre-check, the description).
bool hasLine(const QStringList &lines, const QString &prefix)
{
    // Checks for a line starting with the prefix, anywhere in the list. An empty list gives false.
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

class tst_WizardFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultDuringPreCheck_data();
    void faultDuringPreCheck();
    void faultDuringTransfer_data();
    void faultDuringTransfer();
    void killedBetweenPreCheckAndTransfer();
    void slowControllerPasses();
};

// firstLine is the prefix the first debug line must start with. For file and timeout cases it
// contains the error number, for example the Timeout number after "GetFile(@CNF_BACKPRM,True) ".
// invalidAddressRow marks the faults that must also fail the destination row.
void tst_WizardFaults::faultDuringPreCheck_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("invalidAddressRow");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("killed at the greeting") << Fault::Kill << "hello"
                                            << "" << false << "Error frmSetupWiz::CheckSetting(),";
    QTest::newRow("stalled reading a configuration file")
        << Fault::Stall << "getValue"
        << "@CNF_BACKPRM" << true
        << QStringLiteral("Error frmSetupWiz::GetFile(@CNF_BACKPRM,True) %1:").arg(err::Timeout);
    QTest::newRow("garbage for a configuration file")
        << Fault::Garbage << "addFile"
        << "@DAT_OPTION" << true
        << QStringLiteral("Error frmSetupWiz::GetFile(@DAT_OPTION,True) %1:").arg(err::ProtocolError);
    QTest::newRow("closed mid-reply on the signal") << Fault::CloseMidReply << "execute"
                                                    << "doSignal" << false << "Error frmSetupWiz::Receive(True) ";
    QTest::newRow("oversize frame for the mode") << Fault::Oversize << "getValue"
                                                 << "@AUTO_MODE" << false << "Error frmSetupWiz::CheckSetting(),";
}

void tst_WizardFaults::faultDuringPreCheck()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(bool, invalidAddressRow);
    QFETCH(QString, firstLine);
    WizardRig w;
    // The fault is armed without a skip, so it fires on the first matching request.
    w.rig.arm(fault, {operation, name});

    QVERIFY(!w.check());
    QVERIFY2(w.lastMs < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(w.lastMs)));
    QCOMPARE(w.rig.fired(), 1);
    QCOMPARE(w.rig.requestsAfterFault(), 0);
    QVERIFY(w.env.messageBox.shown().isEmpty());
    const QStringList lines = w.env.debugOutput.lines();
    // The first diagnostic line must start with the row's prefix and name the controller's
    // address.
    QVERIFY2(!lines.isEmpty() && lines.first().startsWith(firstLine), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.first().contains(w.rig.address()), qPrintable(lines.first()));
    // For these faults the destination row must show text 2084 as failed, and the permission row
    // must stay empty and unchecked.
    if (invalidAddressRow) {
        QCOMPARE(w.host.rows[RowDestination], qMakePair(LStr(2084), int(CheckFailed)));
        QCOMPARE(w.host.rows[RowPermission], qMakePair(QString(), int(CheckNone)));
    }
    QCOMPARE(w.host.rows[RowManual].second, int(CheckNone)); // never reached

    // the operator presses Confirm again once the controller is back
    if (fault == Fault::Kill)
        w.rig.restart();
    QVERIFY(w.check());
    QCOMPARE(w.host.rows[RowDestination], qMakePair(w.rig.address(), int(CheckPassed)));
    QCOMPARE(w.host.rows[RowManual], qMakePair(LStr(2082), int(CheckPassed)));
    // A passing pre-check writes no diagnostic lines.
    QVERIFY(w.env.debugOutput.lines().isEmpty());
}

// number is the error expected in the sequence's last line. upload marks faults hit during a file
// upload, which add a PutFile line before it. The Fault::None row arms nothing and has the
// controller refuse connections instead.
void tst_WizardFaults::faultDuringTransfer_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("skip");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<bool>("upload");
    QTest::newRow("nothing listening") << Fault::None << ""
                                       << "" << 0 << err::ConnectionRefused << false;
    QTest::newRow("stalled writing a program") << Fault::Stall << "putValue"
                                               << "Tandrel.kel" << 0 << err::Timeout << true;
    QTest::newRow("killed creating a file") << Fault::Kill << "addFile"
                                            << "Tandrel.h" << 0 << err::ConnectionClosed << true;
    QTest::newRow("killed at the compile") << Fault::Kill << "execute"
                                           << "compile" << 0 << err::ConnectionClosed << false;
    QTest::newRow("closed mid-reply in the compile wait") << Fault::CloseMidReply << "execute"
                                                          << "getCompileState" << 1 << err::ConnectionClosed << false;
    QTest::newRow("garbage in the compile wait") << Fault::Garbage << "execute"
                                                 << "getCompileState" << 1 << err::ProtocolError << false;
}

void tst_WizardFaults::faultDuringTransfer()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(int, skip);
    QFETCH(qint32, number);
    QFETCH(bool, upload);
    WizardRig w;
    if (fault == Fault::None)
        w.rig.setRefusing(true);
    else
        w.rig.arm(fault, {operation, name, skip});

    QVERIFY(!w.transfer());
    // The failed transfer must return within one call timeout plus slack, and no request may reach
    // the controller after the fault.
    QVERIFY2(w.lastMs < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(w.lastMs)));
    QCOMPARE(w.rig.requestsAfterFault(), 0);
    // Text 1054 and progress 0 are the wizard's own report of a failed transfer.
    QCOMPARE(w.host.info, LStr(1054));
    QCOMPARE(w.host.progress, 0);
    const QStringList lines = w.env.debugOutput.lines();
    const QString last = QStringLiteral("Error frmSetupWiz::SetupTandrel() %1:").arg(number);
    QVERIFY2(!lines.isEmpty() && lines.last().startsWith(last), qPrintable(lines.join(QLatin1Char('\n'))));
    if (upload) {
        // the upload's own line first, with the engine's text; the sequence's line carries the number alone
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Error frmSetupWiz::PutFile(%1) %2:").arg(name).arg(number)),
                 qPrintable(lines.first()));
        QCOMPARE(lines.last(), last + cao::standardDescription(number));
    } else {
        // Without an upload, the sequence's single line must name the controller's address.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.last().contains(w.rig.address()), qPrintable(lines.last()));
    }
    // no box reports the failure: only the confirmation was shown, if the connection stood
    for (const auto &box : w.env.messageBox.shown())
        QCOMPARE(box.text, LStr(1040));

    // a compile the controller was running goes on without its client; its clock ends it
    for (int i = 0; i < 5; ++i)
        w.rig.vc->tick();
    // Five ticks let the controller's clock finish the compile that was still running. The
    // controller is then restarted, and the retry must end with text 1053, progress 100 and no
    // diagnostic lines.
    w.rig.restart();
    QVERIFY(w.transfer());
    QCOMPARE(w.host.info, LStr(1053));
    QCOMPARE(w.host.progress, 100);
    QVERIFY(w.env.debugOutput.lines().isEmpty());
}

void tst_WizardFaults::killedBetweenPreCheckAndTransfer()
{
    WizardRig w;
    QVERIFY(w.check());
    // the controller dies and comes back: the transfer still holds the pre-check's dead connection
    w.rig.kill();
    w.rig.restart();
    QVERIFY(!w.transfer());
    QVERIFY2(w.lastMs < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(w.lastMs)));
    QCOMPARE(w.host.info, LStr(1054));
    QVERIFY(hasLine(w.env.debugOutput.lines(),
                    QStringLiteral("Error frmSetupWiz::SetupTandrel() %1:").arg(err::ConnectionClosed)));

    // a new pre-check connects afresh, and the transfer then goes through on it
    QVERIFY(w.check());
    QVERIFY(w.transfer());
    QCOMPARE(w.host.info, LStr(1053));
}

void tst_WizardFaults::slowControllerPasses()
{
    WizardRig w;
    // Each Slow fault is armed just before the call it delays. The pre-check and the transfer must
    // both succeed while taking at least kSlowMs.
    w.rig.arm(Fault::Slow, {QStringLiteral("getValue"), QStringLiteral("@CNF_RAW_COM")}, kSlowMs);
    QVERIFY(w.check());
    QVERIFY(w.lastMs >= kSlowMs);
    w.rig.arm(Fault::Slow, {QStringLiteral("execute"), QStringLiteral("getCompileState")}, kSlowMs);
    QVERIFY(w.transfer());
    QVERIFY(w.lastMs >= kSlowMs);
    QCOMPARE(w.host.info, LStr(1053));
}

QTEST_MAIN(tst_WizardFaults)
#include "tst_WizardFaults.moc"
