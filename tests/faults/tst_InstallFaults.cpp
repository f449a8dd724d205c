// SPDX-License-Identifier: Apache-2.0
// The panel's installation of the slave program against a controller on loopback that fails
// during an upload and during the compile wait. The sequence must end at once with
// "number:description" in the information line, give the status timer back its state, never wait
// more than one call's timeout, and a new connection must install normally afterwards.

#include "FaultRig.h"
#include "TestServices.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "install/InstallTandrel.h"
#include "install/PanelInstallHost.h"
#include "ui/modLocale.h"

#include <QTimer>
#include <QtTest>

using namespace velmora;
using namespace faults;
namespace err = cao::err;
using Result = MessageBox::Result;

// Registers Fault as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(faults::Fault)

namespace
{

// The panel as the installation sees it, on a controller connected the way the panel connects.
class Host final : public PanelInstallHost
{
public:
    // The interval is set once; install() restarts the timer with it.
    Host() { timer.setInterval(200); }
    cao::ControllerPtr panelController() override { return controller; }
    QTimer *refreshTimer() override { return &timer; }
    void setInfo(const QString &text) override { info = text; }
    QWidget *window() override { return nullptr; }

    cao::ControllerPtr controller;
    QTimer timer;
    QString info;
};

struct InstallRig {
    // Builds a fresh engine, then registers the loopback provider on it under the identifier
    // connect() adds controllers with; the compile-poll count is set before any install, and the
    // wait rows arm the second compile-state round.
    InstallRig()
    {
        SetSystemLanguageOverride(1033);
        LoadLanguage(1033, QString());
        ReleaseCaoEngine();
        InitCaoEngine();
        caoEngine->providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), loopbackTcpProvider());
        rig.vc->setCompilePolls(3);
    }
    ~InstallRig()
    {
        // The controller reference goes before the engine is released; rig and env are destroyed
        // after this body, env last.
        host.controller.reset();
        ReleaseCaoEngine();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(InstallRig)

    // What the panel's connect registers.
    void connect()
    {
        // A reconnect first removes the earlier controller from caoControllers by its index, so it
        // does not stay registered beside the new one.
        if (host.controller)
            caoControllers->remove(host.controller->index());
        host.controller =
            caoControllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(), rig.panelOption());
        for (const char *name :
             {"@EMERGENCY_STOP", "@MODE", "@AUTO_MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION", "@VERSION"})
            host.controller->addVariable(QString::fromLatin1(name));
    }

    // Runs the installation with the timer running, answering OK to every box.
    qint64 install()
    {
        // The timer runs when installation starts so the checks can see it running again
        // afterwards; earlier boxes are cleared and four OK answers queued, so texts() lists only
        // this run and no box waits.
        host.timer.start();
        env.messageBox.clear();
        for (int i = 0; i < 4; ++i)
            env.messageBox.answer(Result::Ok);
        return elapsedMs([&] { InstallTandrel(host); });
    }

    test::TestEnvironment env;
    FaultRig rig;
    Host host;
};

} // namespace

class tst_InstallFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultDuringUpload_data();
    void faultDuringUpload();
    void faultDuringCompileWait_data();
    void faultDuringCompileWait();
    void slowCompileWait();
};

void tst_InstallFaults::faultDuringUpload_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint32>("number");
    // operation and name choose the request to fault; file is the name the upload box must begin
    // with, which in the garbage row is the file being uploaded when the @ACTIVE write fails.
    QTest::newRow("killed creating the first file") << Fault::Kill << "addFile"
                                                    << "Userextension.kel"
                                                    << "Userextension.kel" << err::ConnectionClosed;
    QTest::newRow("stalled writing the header") << Fault::Stall << "putValue"
                                                << "Tandrel.h"
                                                << "Tandrel.h" << err::Timeout;
    QTest::newRow("garbage for the activation flag") << Fault::Garbage << "putValue"
                                                     << "@ACTIVE"
                                                     << "Userextension.kel" << err::ProtocolError;
    QTest::newRow("closed mid-reply writing the program") << Fault::CloseMidReply << "putValue"
                                                          << "Tandrel.kel"
                                                          << "Tandrel.kel" << err::ConnectionClosed;
}

void tst_InstallFaults::faultDuringUpload()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(qint32, number);
    InstallRig r;
    r.connect();
    r.rig.arm(fault, {operation, name});

    const qint64 ms = r.install();
    // Bounded by one call's timeout plus slack, so the sequence must not retry or wait a second
    // time.
    QVERIFY2(ms < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(ms)));
    // The fault fires once and no request follows it, so the sequence ended at the failing call.
    QCOMPARE(r.rig.fired(), 1);
    QCOMPARE(r.rig.requestsAfterFault(), 0);

    // the upload's own box names the file and the engine's description; the information line
    // then carries the number with its standard description, and the timer runs again
    const QStringList texts = r.env.messageBox.texts();
    // Two boxes: text 1040, then the upload's failure box giving the file, " : " and a description
    // that includes the controller's address.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0), LStr(1040));
    QVERIFY2(texts.at(1).startsWith(file + QStringLiteral(" : ")), qPrintable(texts.at(1)));
    QVERIFY2(texts.at(1).contains(r.rig.address()), qPrintable(texts.at(1)));
    QCOMPARE(r.host.info, cao::CaoError(number).text());
    QVERIFY(r.host.timer.isActive());
    // No compile was started after a failed upload.
    QCOMPARE(r.rig.vc->compileCount(), 0);

    // A killed controller must be restarted before reconnecting; the other faults leave it
    // listening.
    if (fault == Fault::Kill)
        r.rig.restart();
    // connect() replaces the failed controller, and the next install must complete: no information
    // text, last box 1049 and one compile.
    r.connect();
    r.install();
    QCOMPARE(r.host.info, QString());
    QCOMPARE(r.env.messageBox.texts().last(), LStr(1049));
    QCOMPARE(r.rig.vc->compileCount(), 1);
    QVERIFY(r.host.timer.isActive());
}

void tst_InstallFaults::faultDuringCompileWait_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint32>("number");
    QTest::newRow("killed") << Fault::Kill << "execute"
                            << "getCompileState" << err::ConnectionClosed;
    QTest::newRow("stalled") << Fault::Stall << "execute"
                             << "getCompileState" << err::Timeout;
    QTest::newRow("oversize frame") << Fault::Oversize << "execute"
                                    << "getCompileState" << err::ProtocolError;
    QTest::newRow("stalled reading the error code") << Fault::Stall << "getValue"
                                                    << "@ERROR_CODE" << err::Timeout;
    QTest::newRow("closed mid-reply") << Fault::CloseMidReply << "execute"
                                      << "getCompileState" << err::ConnectionClosed;
}

void tst_InstallFaults::faultDuringCompileWait()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(qint32, number);
    InstallRig r;
    r.connect();
    r.rig.arm(fault, {operation, name, 1}); // the second round of the wait

    const qint64 ms = r.install();
    QVERIFY2(ms < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(ms)));
    QCOMPARE(r.rig.fired(), 1);
    QCOMPARE(r.rig.requestsAfterFault(), 0);

    // Only the 1040 box: a fault in the compile wait shows no failure box, only the information
    // text starting with the number and a colon.
    QCOMPARE(r.env.messageBox.texts(), QStringList{LStr(1040)});
    QVERIFY2(r.host.info.startsWith(QString::number(number) + QLatin1Char(':')), qPrintable(r.host.info));
    QVERIFY2(r.host.info.contains(r.rig.address()), qPrintable(r.host.info));
    QVERIFY(r.host.timer.isActive());
    // Nothing was saved after the failed wait.
    QCOMPARE(r.rig.vc->saveCount(), 0);

    // the controller goes on compiling after its client is gone; its clock ends the compile
    for (int i = 0; i < 5; ++i)
        r.rig.vc->tick();
    // The ticks advance the controller's own clock, so no compile is still running when the next
    // install starts; that install then saves once.
    QVERIFY(!r.rig.vc->compiling());
    if (fault == Fault::Kill)
        r.rig.restart();
    r.connect();
    r.install();
    QCOMPARE(r.host.info, QString());
    QCOMPARE(r.rig.vc->saveCount(), 1);
}

// Slowing the compile-state poll by kSlowMs must not count as a failure: the install takes at
// least that long and still ends normally.
void tst_InstallFaults::slowCompileWait()
{
    InstallRig r;
    r.connect();
    r.rig.arm(Fault::Slow, {QStringLiteral("execute"), QStringLiteral("getCompileState")}, kSlowMs);
    const qint64 ms = r.install();
    QVERIFY2(ms >= kSlowMs, qPrintable(QString::number(ms)));
    QCOMPARE(r.rig.fired(), 1);
    QCOMPARE(r.host.info, QString());
    QCOMPARE(r.env.messageBox.texts().last(), LStr(1049));
    QCOMPARE(r.rig.vc->saveCount(), 1);
    QVERIFY(r.host.timer.isActive());
}

QTEST_MAIN(tst_InstallFaults)
#include "tst_InstallFaults.moc"
