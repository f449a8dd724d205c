// SPDX-License-Identifier: Apache-2.0
// The control panel against a controller on loopback that fails while the panel connects and while
// it polls: killed, stalled, slowed, answering garbage or oversize frames, closing mid-reply,
// refusing connections. The panel must never hang or crash, must show the failure as
// "number:description" where the panel shows failures, must leave its timers as the panel's rules
// say, and must connect again once the controller is back.

#include "FaultRig.h"
#include "TestServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "controller/Protocol.h"
#include "panel/ClickLabel.h"
#include "panel/PanelDisplay.h"
#include "panel/ShapeWidget.h"
#include "panel/frmVelmora.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace velmora;
using namespace faults;
namespace err = cao::err;

Q_DECLARE_METATYPE(faults::Fault)

namespace
{

// One panel on a private settings store, with the network provider and a faulty controller.
// Members go in reverse order: the window first, then the controller's thread, the services last.
struct PanelRig {
    PanelRig()
    {
        InstallFontSubstitutions();
        SetSystemLanguageOverride(1033);
        ReleaseCaoEngine(); // the next load builds an engine with the provider registered here
        registerLoopbackTcpProvider();
        form = std::make_unique<frmVelmora>();
        form->formLoad(false);
    }
    ~PanelRig()
    {
        form.reset();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(PanelRig)

    bool connect()
    {
        form->cboConn->setEditText(rig.target());
        form->cmdConnect_Click();
        return form->caoCtrl != nullptr && form->tmRefresh->isActive();
    }

    test::TestEnvironment env;
    FaultRig rig;
    std::unique_ptr<frmVelmora> form;
};

// "number:description" with nothing between, the description naming the controller.
void verifyFailureText(const QString &text, qint32 number, const QString &peer)
{
    const QString prefix = QString::number(number) + QLatin1Char(':');
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    QVERIFY2(!text.mid(prefix.size()).isEmpty() && !text.mid(prefix.size()).startsWith(QLatin1Char(' ')),
             qPrintable(text));
    QVERIFY2(text.contains(peer), qPrintable(text));
}

void verifyDisconnected(const frmVelmora &f)
{
    QVERIFY(!f.caoCtrl);
    QVERIFY(!f.tmRefresh->isActive());
    QVERIFY(!f.tmLive->isActive());
    QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
    for (const QPushButton *b : {f.cmdRob, f.cmdMotor, f.cmdExtMode, f.cmdConfirm, f.cmdSetup, f.cmdOK})
        QVERIFY(!b->isEnabled());
}

// One poll, as the timer runs it, to its end: the window keeps running while it waits.
bool pollToEnd(frmVelmora &f)
{
    f.tmRefresh_Timer();
    return QTest::qWaitFor([&f] { return !f.pollPending(); }, kCallTimeoutMs + kSlackMs);
}

// The operator connects again and the panel polls normally.
void verifyReconnects(PanelRig &p)
{
    p.env.messageBox.clear();
    QVERIFY(p.connect());
    QVERIFY(p.env.messageBox.shown().isEmpty());
    QVERIFY(pollToEnd(*p.form));
    QVERIFY(p.form->caoCtrl);
    QVERIFY(p.form->tmRefresh->isActive());
    QCOMPARE(p.form->shpConn->fillColor(), panel::colour::Green);
    QCOMPARE(p.form->lblAuto->text(), QStringLiteral("MANUAL"));
}

} // namespace

class tst_PanelFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultDuringConnect_data();
    void faultDuringConnect();
    void refusedConnection_data();
    void refusedConnection();
    void faultDuringPoll_data();
    void faultDuringPoll();
    void slowControllerDuringPoll();
};

void tst_PanelFaults::faultDuringConnect_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint32>("number");
    QTest::newRow("killed at the greeting") << Fault::Kill << "hello"
                                            << "" << err::ConnectionClosed;
    QTest::newRow("stalled at the greeting") << Fault::Stall << "hello"
                                             << "" << err::Timeout;
    QTest::newRow("garbage for the greeting") << Fault::Garbage << "hello"
                                              << "" << err::ProtocolError;
    QTest::newRow("stalled registering a variable") << Fault::Stall << "addVariable"
                                                    << "@ERROR_CODE" << err::Timeout;
    QTest::newRow("oversize frame for the version") << Fault::Oversize << "getValue"
                                                    << "@VERSION" << err::ProtocolError;
    QTest::newRow("closed mid-reply registering the robot") << Fault::CloseMidReply << "addRobot"
                                                            << "0" << err::ConnectionClosed;
}

void tst_PanelFaults::faultDuringConnect()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(qint32, number);
    PanelRig p;
    const QStringList historyBefore = p.form->colHistory;
    p.rig.arm(fault, {operation, name});

    const qint64 ms = elapsedMs([&] { p.connect(); });
    QVERIFY2(ms < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(ms)));
    QCOMPARE(p.rig.fired(), 1);
    QCOMPARE(p.rig.requestsAfterFault(), 0);

    // one box with the failure, titled with the application's name
    QCOMPARE(p.env.messageBox.shown().size(), 1);
    QCOMPARE(p.env.messageBox.shown().first().title, QStringLiteral("Velmora"));
    verifyFailureText(p.env.messageBox.shown().first().text, number, p.rig.address());
    QCOMPARE(p.form->colHistory, historyBefore);
    QVERIFY(!p.form->tmRefresh->isActive());
    QCOMPARE(p.form->cmdConnect->text(), QStringLiteral("&Connect"));

    // a half-open panel is released by the next press, as after any failed connect
    if (p.form->caoCtrl)
        p.form->cmdConnect_Click();
    verifyDisconnected(*p.form);
    if (fault == Fault::Kill)
        p.rig.restart();
    verifyReconnects(p);
}

void tst_PanelFaults::refusedConnection_data()
{
    QTest::addColumn<bool>("nothingListening");
    QTest::addColumn<qint32>("number");
    QTest::newRow("nothing listening") << true << err::ConnectionRefused;
    QTest::newRow("the controller refuses") << false << err::ConnectionRefused;
}

void tst_PanelFaults::refusedConnection()
{
    QFETCH(bool, nothingListening);
    QFETCH(qint32, number);
    PanelRig p;
    if (nothingListening)
        p.rig.setRefusing(true);
    else
        p.rig.vc->setRefuseConnections(true);

    const qint64 ms = elapsedMs([&] { p.connect(); });
    QVERIFY2(ms < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(ms)));
    QCOMPARE(p.env.messageBox.shown().size(), 1);
    const QString text = p.env.messageBox.shown().first().text;
    QVERIFY2(text.startsWith(QString::number(number) + QLatin1Char(':')), qPrintable(text));
    verifyDisconnected(*p.form);
    QVERIFY(!p.form->colHistory.contains(p.rig.target()));

    if (nothingListening)
        p.rig.restart();
    else
        p.rig.vc->setRefuseConnections(false);
    verifyReconnects(p);
    QCOMPARE(p.form->colHistory.first(), p.rig.target());
}

void tst_PanelFaults::faultDuringPoll_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint32>("number");
    // the poll reads everything in one exchange, the program names included while the slave
    // program's task is not registered
    QTest::newRow("killed") << Fault::Kill << "getValues"
                            << "" << err::ConnectionClosed;
    QTest::newRow("stalled") << Fault::Stall << "getValues"
                             << "" << err::Timeout;
    QTest::newRow("garbage") << Fault::Garbage << "getValues"
                             << "" << err::ProtocolError;
    QTest::newRow("oversize frame") << Fault::Oversize << "getValues"
                                    << "" << err::ProtocolError;
    QTest::newRow("closed mid-reply") << Fault::CloseMidReply << "getValues"
                                      << "" << err::ConnectionClosed;
}

void tst_PanelFaults::faultDuringPoll()
{
    QFETCH(Fault, fault);
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(qint32, number);
    PanelRig p;
    QVERIFY(p.connect());
    QVERIFY(pollToEnd(*p.form)); // one good poll first
    QVERIFY(p.form->tmRefresh->isActive());
    p.rig.arm(fault, {operation, name});

    bool ended = false;
    const qint64 ms = elapsedMs([&] { ended = pollToEnd(*p.form); });
    QVERIFY(ended);
    QVERIFY2(ms < kCallTimeoutMs + kSlackMs, qPrintable(QString::number(ms)));
    QCOMPARE(p.rig.fired(), 1);
    QCOMPARE(p.rig.requestsAfterFault(), 0);

    // a failed poll disconnects and says why in the information line, without a box
    verifyDisconnected(*p.form);
    verifyFailureText(p.form->lblInfo->text(), number, p.rig.address());
    QVERIFY(p.env.messageBox.shown().isEmpty());

    if (fault == Fault::Kill)
        p.rig.restart();
    verifyReconnects(p);
}

void tst_PanelFaults::slowControllerDuringPoll()
{
    PanelRig p;
    QVERIFY(p.connect());
    p.rig.arm(Fault::Slow, {QLatin1String(cao::proto::kReadValuesName), QString()}, kSlowMs);

    bool ended = false;
    const qint64 ms = elapsedMs([&] { ended = pollToEnd(*p.form); });
    QVERIFY(ended);
    QVERIFY2(ms >= kSlowMs, qPrintable(QString::number(ms))); // the answer really was late
    QCOMPARE(p.rig.fired(), 1);
    QVERIFY(p.form->caoCtrl);
    QVERIFY(p.form->tmRefresh->isActive()); // the poll re-armed its timer
    QVERIFY(p.form->lblInfo->text().isEmpty());
    QCOMPARE(p.form->lblAuto->text(), QStringLiteral("MANUAL"));
    QVERIFY(p.env.messageBox.shown().isEmpty());
}

QTEST_MAIN(tst_PanelFaults)
#include "tst_PanelFaults.moc"
