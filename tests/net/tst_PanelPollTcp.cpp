// SPDX-License-Identifier: Apache-2.0
// The panel's status poll over TCP, against a virtual controller served by a thread of its own:
// one request per poll, a window that keeps running while the answer is on its way, commands
// pressed meanwhile served after it and in order, a disconnect meanwhile dropping the answer,
// and a controller that stops answering ending the poll after the connection's Timeout.

#include "NetTestSupport.h"
#include "PanelOverTcp.h"
#include "TestServices.h"
#include "app/modMain.h"
#include "controller/Provider.h"
#include "panel/ClickLabel.h"
#include "panel/PanelDisplay.h"
#include "panel/ShapeWidget.h"
#include "panel/frmVelmora.h"
#include "sim/ControllerServer.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QLabel>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace velmora;
namespace err = cao::err;

namespace
{

constexpr int kTimeoutMs = 800; // the panel connects with "Timeout=800"

// The operations the server answered, in order, as the server thread reports them.
struct Served {
    mutable QMutex mutex;
    QStringList ops;

    void add(const QString &op)
    {
        QMutexLocker lock(&mutex);
        ops << op;
    }
    QStringList all() const
    {
        QMutexLocker lock(&mutex);
        return ops;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        ops.clear();
    }
};

// Members go in reverse order: the window first, then the server's thread, the services last.
struct Rig {
    // protocol: the highest version the server speaks, as an older controller would
    explicit Rig(quint16 protocol = cao::proto::kVersion)
    {
        InstallFontSubstitutions();
        SetSystemLanguageOverride(1033);
        vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        server = std::make_unique<nettest::ServerThread>([this, protocol](quint16 &port) {
            auto s = std::make_unique<sim::ControllerServer>(vc);
            s->setProtocolVersion(protocol);
            s->listen();
            port = s->port();
            QObject::connect(s.get(), &sim::ControllerServer::requestServed,
                             [this](const QString &op, const QString &) { served.add(op); });
            return std::unique_ptr<QObject>(std::move(s));
        });
        port = server->startServer();
        form = nettest::loadPanelOverTcp();
    }
    ~Rig()
    {
        form.reset();
        server.reset();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(Rig)

    bool connect()
    {
        form->cboConn->setEditText(QStringLiteral("eth:127.0.0.1:%1").arg(port));
        form->cmdConnect_Click();
        // six controller variables, the robot, its nine variables, "@VERSION"
        return form->caoCtrl != nullptr && servedCount(17);
    }
    // The server reports an answer just after sending it: waits until it has reported these.
    bool servedExactly(const QStringList &expected)
    {
        const bool same = QTest::qWaitFor([&] { return served.all() == expected; }, 10 * kTimeoutMs);
        if (!same)
            qWarning() << "served" << served.all() << "expected" << expected;
        served.clear();
        return same;
    }
    bool servedCount(int count)
    {
        const bool enough = QTest::qWaitFor([&] { return served.all().size() >= count; }, 10 * kTimeoutMs);
        served.clear();
        return enough;
    }
    // One poll as the timer runs it, to its end.
    // The timer it re-arms is stopped again, so that no further poll mixes in.
    bool poll()
    {
        form->tmRefresh_Timer();
        const bool ended = QTest::qWaitFor([this] { return !form->pollPending(); }, 10 * kTimeoutMs);
        rearmed = form->tmRefresh->isActive();
        form->tmRefresh->stop();
        return ended;
    }
    // Connects, lets the first poll register the slave program's task, and forgets those calls.
    bool ready()
    {
        if (!connect() || !poll() || !form->caoCtrl || !servedExactly({"getValues", "addTask", "addVariable"}))
            return false;
        vc->clearCalls();
        return true;
    }
    // Whether the window's event loop ran while the poll waited: a queued call finds it pending.
    std::shared_ptr<bool> loopRanWhilePending()
    {
        auto ran = std::make_shared<bool>(false);
        QTimer::singleShot(0, form.get(), [this, ran] { *ran = form->pollPending(); });
        return ran;
    }
    int indexOfCall(const QString &operation, const QString &name) const
    {
        const QList<sim::VirtualController::Call> calls = vc->calls();
        for (int i = 0; i < calls.size(); ++i) {
            if (calls.at(i).operation == operation && calls.at(i).name == name)
                return i;
        }
        return -1;
    }

    test::TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    Served served;
    std::unique_ptr<nettest::ServerThread> server;
    quint16 port = 0;
    bool rearmed = false;
    std::unique_ptr<frmVelmora> form;
};

void verifyDisconnected(const frmVelmora &f)
{
    QVERIFY(!f.caoCtrl);
    QVERIFY(!f.tmRefresh->isActive());
    QVERIFY(!f.pollPending());
    QCOMPARE(f.cmdConnect->text(), QStringLiteral("&Connect"));
}

} // namespace

class tst_PanelPollTcp : public QObject
{
    Q_OBJECT

private slots:
    void oneRequestPerPoll_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("program");
        QTest::addColumn<QStringList>("firstPoll");
        QTest::newRow("version 2, slave program listed")
            << "2.330" << true << QStringList{"getValues", "addTask", "addVariable"};
        QTest::newRow("version 1, slave program listed")
            << "1.900" << true << QStringList{"getValues", "addTask", "addVariable"};
        QTest::newRow("no slave program") << "2.330" << false << QStringList{"getValues"};
    }
    void oneRequestPerPoll()
    {
        QFETCH(QString, version);
        QFETCH(bool, program);
        QFETCH(QStringList, firstPoll);
        Rig r;
        r.vc->setVersion(version);
        if (!program)
            r.vc->removeProgram(QStringLiteral("TANDREL"));
        r.vc->setMode(4);
        QVERIFY(r.connect());

        // the first poll reads the program names with everything else; finding the program
        // listed, it registers its task with separate calls
        QVERIFY(r.poll());
        QVERIFY(r.servedExactly(firstPoll));
        // from then on everything the poll shows comes in one request
        QVERIFY(r.poll());
        QVERIFY(r.servedExactly({"getValues"}));
        QVERIFY(r.rearmed);
        QCOMPARE(r.form->lblAuto->text(), QStringLiteral("EXT-AUTO"));
        if (program)
            QCOMPARE(r.form->cmdRob->text(), QStringLiteral("&Halt"));
    }

    // A controller of protocol version 1 has no batched read: the panel polls it with one call
    // per value, shows the same, and says nothing about it.
    void versionOneControllerPolledValueByValue()
    {
        Rig r(1);
        r.vc->setMode(4);
        r.vc->setOverride(sim::VirtualController::Override::ExtSpeed, 60);
        QVERIFY(r.connect());
        QVERIFY(r.poll()); // registers the slave program's task too
        QVERIFY(QTest::qWaitFor([&] { return r.served.all().contains(QStringLiteral("addVariable")); }));
        r.served.clear();
        QVERIFY(r.poll());
        // the server reports each answer just after sending it
        QVERIFY(QTest::qWaitFor([&] { return r.served.all().size() >= 13; }));
        const QStringList ops = r.served.all();
        QVERIFY2(ops.size() >= 13 && !ops.contains(QStringLiteral("getValues")), qPrintable(ops.join(u' ')));
        for (const QString &op : ops)
            QVERIFY2(op == QLatin1String("getValue") || op == QLatin1String("taskNames"), qPrintable(op));
        QVERIFY(r.rearmed);
        QVERIFY(r.form->caoCtrl);
        QCOMPARE(r.form->lblAuto->text(), QStringLiteral("EXT-AUTO"));
        QCOMPARE(r.form->pbrSpeed[1]->value(), 60);
        QCOMPARE(r.form->lblInfo->text(), QString());
    }

    // A read that fails in the middle of the batch: the steps before it are painted, the ones
    // after it are not, and the panel disconnects with that read's failure.
    void failureInTheMiddle_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QList<int>>("internalBar");
        QTest::addColumn<QList<int>>("externalBar");
        QTest::newRow("first read") << "@EMERGENCY_STOP" << QList<int>{} << QList<int>{};
        QTest::newRow("internal speed") << "@SPEED" << QList<int>{} << QList<int>{};
        QTest::newRow("external speed") << "@EXTSPEED" << QList<int>{40} << QList<int>{};
        QTest::newRow("slave program status") << "@STATUS" << QList<int>{40} << QList<int>{60};
    }
    void failureInTheMiddle()
    {
        QFETCH(QString, failing);
        QFETCH(QList<int>, internalBar);
        QFETCH(QList<int>, externalBar);
        Rig r;
        // the bars start at 0, so that only what this poll paints moves them
        r.vc->setOverride(sim::VirtualController::Override::Speed, 0);
        r.vc->setOverride(sim::VirtualController::Override::ExtSpeed, 0);
        QVERIFY(r.ready());
        r.vc->setOverride(sim::VirtualController::Override::Speed, 40);
        r.vc->setOverride(sim::VirtualController::Override::ExtSpeed, 60);
        r.vc->failNext(1, err::AccessDenied, QStringLiteral("Read refused"), QStringLiteral("getValue:") + failing);
        QSignalSpy internal(r.form->pbrSpeed[0], &QProgressBar::valueChanged);
        QSignalSpy external(r.form->pbrSpeed[1], &QProgressBar::valueChanged);

        QVERIFY(r.poll());
        QVERIFY(r.servedExactly({"getValues"}));
        // painted, and kept on display (greyed) after the disconnect
        QList<int> seen;
        for (const QList<QVariant> &args : std::as_const(internal))
            seen << args.at(0).toInt();
        QCOMPARE(seen, internalBar);
        seen.clear();
        for (const QList<QVariant> &args : std::as_const(external))
            seen << args.at(0).toInt();
        QCOMPARE(seen, externalBar);
        verifyDisconnected(*r.form);
        QCOMPARE(r.form->lblInfo->text(), QString::number(err::AccessDenied) + QStringLiteral(":Read refused"));
    }

    // Clicks while the answer is on its way are served after it, in the order pressed.
    void clicksDuringAPendingPoll()
    {
        Rig r;
        QVERIFY(r.ready());
        r.vc->setError(26);
        r.vc->setCallDelayMs(kTimeoutMs / 4);
        r.form->tmRefresh_Timer();
        QVERIFY(r.form->pollPending());
        const auto ran = r.loopRanWhilePending();
        QTest::mouseClick(r.form->cmdMotor, Qt::LeftButton);
        QTest::mouseClick(r.form->cmdOK, Qt::LeftButton);
        QVERIFY(r.vc->commands().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(r.vc->commands().size() == 2, 10 * kTimeoutMs);
        QVERIFY(*ran);
        const QList<sim::VirtualController::Call> commands = r.vc->commands();
        QCOMPARE(commands.at(0).name, QStringLiteral("MOTOR"));
        QCOMPARE(commands.at(1).name, QStringLiteral("ClearError"));
        // the poll's answer was painted first: Clear sends the code it put on display
        QCOMPARE(commands.at(1).param, cao::Variant(qint32(26)));
        const int lastRead = r.indexOfCall(QStringLiteral("getValue"), QStringLiteral("@STATUS"));
        QVERIFY(lastRead >= 0);
        QVERIFY(lastRead < r.indexOfCall(QStringLiteral("execute"), QStringLiteral("MOTOR")));
        // a poll the re-armed timer started since may follow
        QTRY_VERIFY(r.served.all().size() >= 4);
        QCOMPARE(r.served.all().mid(0, 4), (QStringList{"getValues", "getValue", "execute", "execute"}));
        QVERIFY(r.form->caoCtrl);
        QVERIFY(r.form->lblInfo->text().isEmpty());
    }

    // The Disconnect button during a pending poll waits for the answer; the window closing
    // during one drops the answer, which then paints nothing.
    void disconnectDuringAPendingPoll()
    {
        Rig r;
        QVERIFY(r.ready());
        r.vc->setCallDelayMs(kTimeoutMs / 4);
        r.form->tmRefresh_Timer();
        QVERIFY(r.form->pollPending());
        QTest::mouseClick(r.form->cmdConnect, Qt::LeftButton);
        QVERIFY(r.form->caoCtrl);
        QTRY_VERIFY_WITH_TIMEOUT(!r.form->caoCtrl, 10 * kTimeoutMs);
        verifyDisconnected(*r.form);
        QVERIFY(r.form->lblInfo->text().isEmpty());
        QVERIFY(r.servedExactly({"getValues"}));

        // the window closes while the answer is on its way
        QVERIFY(r.connect());
        r.vc->setMode(4);
        const QString shown = r.form->lblAuto->text();
        QVERIFY(shown != QStringLiteral("EXT-AUTO"));
        r.form->tmRefresh_Timer();
        QVERIFY(r.form->pollPending());
        r.form->DisconnectController();
        verifyDisconnected(*r.form);
        QVERIFY(r.servedExactly({"getValues"}));
        QCoreApplication::processEvents();
        QCOMPARE(r.form->lblAuto->text(), shown);
        QCOMPARE(r.form->shpConn->fillColor(), panel::colour::Gray);
        verifyDisconnected(*r.form);

        // and the panel connects and polls again as usual
        r.vc->setCallDelayMs(0);
        QVERIFY(r.connect());
        QVERIFY(r.poll());
        QCOMPARE(r.form->lblAuto->text(), QStringLiteral("EXT-AUTO"));
    }

    // A controller that stops answering ends the poll after the connection's Timeout, and the
    // window runs all the while.
    void controllerStopsAnswering()
    {
        Rig r;
        QVERIFY(r.ready());
        r.vc->setCallDelayMs(3 * kTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        r.form->tmRefresh_Timer();
        QVERIFY(r.form->pollPending());
        const auto ran = r.loopRanWhilePending();
        QTRY_VERIFY_WITH_TIMEOUT(!r.form->pollPending(), 10 * kTimeoutMs);
        QVERIFY(clock.elapsed() >= kTimeoutMs);
        QVERIFY(*ran);
        verifyDisconnected(*r.form);
        QVERIFY2(r.form->lblInfo->text().startsWith(QString::number(err::Timeout) + QLatin1Char(':')),
                 qPrintable(r.form->lblInfo->text()));
        QVERIFY(r.form->lblInfo->text().contains(QStringLiteral("\"getValues\"")));
    }
};

QTEST_MAIN(tst_PanelPollTcp)
#include "tst_PanelPollTcp.moc"
