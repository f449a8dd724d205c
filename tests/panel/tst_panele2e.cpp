// SPDX-License-Identifier: Apache-2.0
// The panel against a virtual controller served over TCP on the loopback address: installing the
// slave program, then running and halting it, as an operator would.

#include "TestServices.h"
#include "app/modMain.h"
#include "controller/TcpLink.h"
#include "panel/ClickLabel.h"
#include "panel/PanelDisplay.h"
#include "panel/ShapeWidget.h"
#include "panel/frmVelmora.h"
#include "sim/ControllerServer.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace velmora;
using velmora::panel::tag;
using Result = velmora::MessageBox::Result;
namespace colour = velmora::panel::colour;

namespace
{

// Serves one virtual controller from a thread with its own event loop, so the panel's blocking
// calls in the test thread get their answers.
class ServerThread final : public QThread
{
public:
    explicit ServerThread(std::shared_ptr<sim::VirtualController> vc) : m_vc(std::move(vc)) {}
    ~ServerThread() override
    {
        quit();
        wait();
    }

    // Starts serving; the port, or 0 when the server could not listen.
    quint16 startServer()
    {
        start();
        m_ready.acquire();
        return m_port;
    }
    int clientCount()
    {
        int n = -1;
        QMetaObject::invokeMethod(
            m_server, [&] { n = m_server->clientCount(); }, Qt::BlockingQueuedConnection);
        return n;
    }

protected:
    void run() override
    {
        sim::ControllerServer server(m_vc);
        m_port = server.listen(QHostAddress::LocalHost, 0) ? server.port() : 0;
        m_server = &server;
        m_ready.release();
        exec();
        m_server = nullptr;
    }

private:
    std::shared_ptr<sim::VirtualController> m_vc;
    sim::ControllerServer *m_server = nullptr;
    QSemaphore m_ready;
    quint16 m_port = 0;
};

} // namespace

class TestPanelE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InstallFontSubstitutions();
        SetSystemLanguageOverride(1033);
        // Every target goes over TCP; the engine picks the provider up when the panel loads.
        cao::registerNetworkProviders();
    }

    void installRunAndHaltOverTcp()
    {
        test::TestEnvironment env;
        auto vc = std::make_shared<sim::VirtualController>();
        ServerThread server(vc);
        const quint16 port = server.startServer();
        QVERIFY(port != 0);

        frmVelmora f;
        f.formLoad(false);
        f.cboConn->setEditText(QStringLiteral("eth:127.0.0.1:%1").arg(port));
        f.cmdConnect->click();
        QVERIFY(f.caoCtrl);
        QVERIFY(f.tmRefresh->isActive());
        QCOMPARE(server.clientCount(), 1);
        QVERIFY(f.cmdRob->isEnabled());

        // No slave program yet: the panel explains, then installs it.
        env.messageBox.answer({Result::Ok, Result::Ok, Result::Ok, Result::Ok});
        f.cmdRob->click();
        QCOMPARE(env.messageBox.texts(),
                 (QStringList{LStr(1025) + QStringLiteral("\r\n") + LStr(1026), LStr(1040), LStr(1048), LStr(1049)}));
        QCOMPARE(env.messageBox.unscripted(), 0);
        QVERIFY(f.lblInfo->text().isEmpty());
        QVERIFY(vc->programNames().contains(QStringLiteral("TANDREL")));
        QCOMPARE(vc->saveCount(), 1);
        QVERIFY(vc->extension(sim::ext::Remote));
        QVERIFY(f.tmRefresh->isActive());

        // The polling finds the program, registers its task and shows it stopped: red, blinking.
        QTRY_COMPARE(f.shpRob->fillColor(), colour::Red);
        QCOMPARE(tag(f.shpRob), QStringLiteral("255"));
        QCOMPARE(f.cmdRob->text(), QStringLiteral("&Run"));
        QVERIFY(f.tmLive->isActive());
        const bool liveHidden = f.lblLive->isHidden();
        QTRY_VERIFY(f.lblLive->isHidden() != liveHidden);

        // In automatic mode Run starts the program.
        vc->setMode(3);
        QTRY_COMPARE(f.lblAuto->text(), QStringLiteral("INT-AUTO"));
        env.messageBox.clear();
        f.cmdRob->click();
        QVERIFY(env.messageBox.shown().isEmpty());
        QCOMPARE(vc->taskStatus(QStringLiteral("TANDREL")), 3);
        QTRY_COMPARE(f.shpRob->fillColor(), colour::Green);
        QCOMPARE(f.cmdRob->text(), QStringLiteral("&Halt"));
        QVERIFY(!f.tmLive->isActive());
        QVERIFY(f.lblLive->isHidden());

        // Halt stops it again.
        f.cmdRob->click();
        QCOMPARE(vc->taskStatus(QStringLiteral("TANDREL")), 1);
        QTRY_COMPARE(f.shpRob->fillColor(), colour::Red);
        QCOMPARE(f.cmdRob->text(), QStringLiteral("&Run"));
        QVERIFY(env.messageBox.shown().isEmpty());
        QVERIFY(f.lblInfo->text().isEmpty());

        f.cmdConnect->click();
        QVERIFY(!f.caoCtrl);
        QTRY_COMPARE(server.clientCount(), 0);
    }

    void cleanupTestCase() { SetSystemLanguageOverride(0); }
};

QTEST_MAIN(TestPanelE2E)
#include "tst_panele2e.moc"
