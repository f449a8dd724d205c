// SPDX-License-Identifier: Apache-2.0
// "Reconnect automatically" over loopback TCP, against the virtual controller's server in a
// thread of its own and its fault knobs: the server stopped and started again on the same port,
// every connection dropped, new connections refused for a while, a server that never answers,
// Disconnect during the wait, a command pressed meanwhile, and a refusal that will not change.
// The waits come from the test clock; only the connection's own Timeout runs in real time.

#include "NetTestSupport.h"
#include "PanelOverTcp.h"
#include "TestServices.h"
#include "app/ReconnectSupervisor.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "controller/Provider.h"
#include "panel/ClickLabel.h"
#include "panel/frmVelmora.h"
#include "sim/ControllerServer.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace velmora;
namespace err = cao::err;

namespace
{

constexpr int kTimeoutMs = 800; // the panel connects with "Timeout=800"

// Members go in reverse order: the window first, then the servers, the services last.
struct Rig {
    Rig()
    {
        InstallFontSubstitutions();
        SetSystemLanguageOverride(1033);
        SaveSetting(QStringLiteral("AutoReconnect"), QStringLiteral("true"));
        vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        startServer();
        form = nettest::loadPanelOverTcp();
    }
    ~Rig()
    {
        form.reset();
        server.reset();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(Rig)

    // The controller's server on the rig's port (any free one the first time).
    void startServer()
    {
        server = std::make_unique<nettest::ServerThread>([this](quint16 &listening) {
            auto s = std::make_unique<sim::ControllerServer>(vc);
            s->listen(QHostAddress::LocalHost, port);
            listening = s->port();
            return std::unique_ptr<QObject>(std::move(s));
        });
        port = server->startServer();
    }
    // A server on the same port that accepts and then never says a word.
    void startSilentServer()
    {
        server = std::make_unique<nettest::ServerThread>([this](quint16 &listening) {
            auto s = std::make_unique<nettest::RawServer>(nettest::RawServer::Fault::SilentFromStart);
            s->listen(QHostAddress::LocalHost, port);
            listening = s->serverPort();
            return std::unique_ptr<QObject>(std::move(s));
        });
        QCOMPARE_EQ(server->startServer(), port);
    }
    void stopServer() { server.reset(); }

    bool connect()
    {
        form->cboConn->setEditText(QStringLiteral("eth:127.0.0.1:%1").arg(port));
        form->cmdConnect_Click();
        return form->caoCtrl != nullptr && poll() && form->caoCtrl != nullptr;
    }
    // One poll as the timer runs it, to its end; the timer it re-arms is stopped again.
    bool poll()
    {
        form->tmRefresh_Timer();
        const bool ended = QTest::qWaitFor([this] { return !form->pollPending(); }, 10 * kTimeoutMs);
        form->tmRefresh->stop();
        return ended;
    }
    // The connections the controller accepted so far.
    int connects() const
    {
        int n = 0;
        for (const sim::VirtualController::Call &c : vc->calls())
            n += c.operation == QLatin1String("connect");
        return n;
    }
    QString info() const { return form->lblInfo->text(); }
    bool infoStartsWith(qint32 number) const
    {
        const bool ok = info().startsWith(QString::number(number) + QLatin1Char(':'));
        if (!ok)
            qWarning() << "information line" << info();
        return ok;
    }
    // The attempt now due; true when it connected.
    bool nextAttempt()
    {
        auto *s = form->findChild<ReconnectSupervisor *>();
        if (!s || s->state() != ReconnectSupervisor::State::Waiting)
            return false;
        env.clock.advance(s->remainingMs());
        return form->caoCtrl != nullptr;
    }

    test::TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    std::unique_ptr<nettest::ServerThread> server;
    quint16 port = 0;
    std::unique_ptr<frmVelmora> form;
};

} // namespace

class tst_PanelReconnectTcp : public QObject
{
    Q_OBJECT

private slots:
    // The server ends and comes back on the same port: the panel connects again within the
    // waits and polls again.
    void serverRestartedOnTheSamePort()
    {
        Rig r;
        QVERIFY(r.connect());
        r.stopServer();
        QVERIFY(r.poll());
        QVERIFY(r.form->reconnecting());
        QVERIFY(r.form->readingsStale());
        QVERIFY(!r.nextAttempt()); // nobody listens yet
        QVERIFY(r.infoStartsWith(err::ConnectionRefused));
        QVERIFY(r.info().endsWith(QStringLiteral("(attempt 2).")));

        r.startServer();
        QVERIFY(r.nextAttempt());
        QVERIFY(!r.form->reconnecting());
        QCOMPARE(r.info(), QString());
        QVERIFY(r.poll());
        QVERIFY(r.form->caoCtrl);
        QVERIFY(!r.form->readingsStale());
        QVERIFY(r.poll()); // the new connection registers the slave program's task first
        QCOMPARE(r.form->cmdRob->text(), QStringLiteral("&Halt"));
    }

    void faultKnobs_data()
    {
        QTest::addColumn<int>("refusedAttempts");
        QTest::newRow("every connection dropped") << 0;
        QTest::newRow("new connections refused for a while") << 3;
    }
    void faultKnobs()
    {
        QFETCH(int, refusedAttempts);
        Rig r;
        QVERIFY(r.connect());
        r.vc->setRefuseConnections(refusedAttempts > 0);
        r.vc->dropLinks();
        QVERIFY(r.poll());
        QVERIFY(r.infoStartsWith(err::ConnectionClosed));
        QVERIFY(r.form->reconnecting());
        for (int i = 0; i < refusedAttempts; ++i) {
            QVERIFY(!r.nextAttempt());
            QVERIFY(r.infoStartsWith(err::ConnectionRefused));
            QVERIFY(r.form->reconnecting());
        }
        r.vc->setRefuseConnections(false);
        QVERIFY(r.nextAttempt());
        QVERIFY(r.poll());
        QVERIFY(r.form->caoCtrl);
        QCOMPARE(r.info(), QString());
    }

    // A server that accepts and never answers: each attempt ends with the connection's Timeout
    // and the next one follows.
    void serverThatNeverAnswers()
    {
        Rig r;
        QVERIFY(r.connect());
        r.stopServer();
        r.startSilentServer();
        QVERIFY(r.poll());
        QVERIFY(r.form->reconnecting());
        QVERIFY(!r.nextAttempt());
        QVERIFY(r.infoStartsWith(err::Timeout));
        QVERIFY(r.form->reconnecting());
        QVERIFY(r.info().endsWith(QStringLiteral("(attempt 2).")));

        r.stopServer();
        r.startServer();
        QVERIFY(r.nextAttempt());
        QVERIFY(r.poll());
        QVERIFY(r.form->caoCtrl);
    }

    // Disconnect during the wait ends the attempts; a command pressed before it was refused and
    // is not sent by a later connection.
    void disconnectDuringTheWait()
    {
        Rig r;
        QVERIFY(r.connect());
        r.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.form.get()));
        r.vc->dropLinks();
        QVERIFY(r.poll());
        QTest::mouseClick(r.form->cmdMotor, Qt::LeftButton);
        QVERIFY(r.info().endsWith(QStringLiteral("Give it again once the panel is connected.")));
        QTest::mouseClick(r.form->cmdConnect, Qt::LeftButton);
        QVERIFY(!r.form->reconnecting());
        const int connects = r.connects();
        r.env.clock.advance(10 * 60 * 1000);
        QCOMPARE(r.connects(), connects);

        // the operator connects again: nothing pressed before is sent
        QVERIFY(r.connect());
        QVERIFY(r.poll());
        QVERIFY(r.vc->commands().isEmpty());
    }

    // A command pressed while reconnecting is refused and never sent: the server sees no command.
    void commandWhileReconnecting()
    {
        Rig r;
        QVERIFY(r.connect());
        r.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.form.get()));
        r.vc->setRefuseConnections(true);
        r.vc->dropLinks();
        QVERIFY(r.poll());
        QVERIFY(!r.nextAttempt());
        for (QPushButton *b : {r.form->cmdMotor, r.form->cmdOK, r.form->cmdRob})
            QTest::mouseClick(b, Qt::LeftButton);
        r.vc->setRefuseConnections(false);
        QVERIFY(r.nextAttempt());
        for (int i = 0; i < 3; ++i)
            QVERIFY(r.poll());
        QVERIFY(r.form->caoCtrl);
        QVERIFY(r.vc->commands().isEmpty());
        const QList<sim::VirtualController::Call> calls = r.vc->calls();
        for (const sim::VirtualController::Call &c : calls)
            QVERIFY2(c.operation != QLatin1String("stopTask"), qPrintable(c.name));
    }

    // The communication permission taken away is not retried: it will not come back by itself.
    void permissionRefusal()
    {
        Rig r;
        QVERIFY(r.connect());
        r.vc->setEthernetPermission(0);
        QVERIFY(r.poll());
        QVERIFY(!r.form->caoCtrl);
        QVERIFY(!r.form->reconnecting());
        QVERIFY(r.infoStartsWith(err::PermissionDenied));
        QCOMPARE(r.form->cmdConnect->text(), QStringLiteral("&Connect"));
        const int connects = r.connects();
        r.env.clock.advance(10 * 60 * 1000);
        QCOMPARE(r.connects(), connects);
    }
};

QTEST_MAIN(tst_PanelReconnectTcp)
#include "tst_PanelReconnectTcp.moc"
