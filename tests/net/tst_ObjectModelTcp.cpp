// SPDX-License-Identifier: Apache-2.0
// The shared object-model cases against a virtual controller served by a ControllerServer on
// 127.0.0.1 and reached through the TCP provider.

#include "NetTestSupport.h"
#include "ObjectModelSuite.h"

#include "controller/TcpLink.h"
#include "sim/ControllerServer.h"

class tst_ObjectModelTcp final : public velmora::test::ObjectModelSuite
{
    Q_OBJECT

protected:
    void registerTarget(const std::shared_ptr<sim::VirtualController> &controller) override
    {
        // the server runs in its own thread: the provider's calls block this one
        m_server = std::make_unique<nettest::ServerThread>([controller](quint16 &port) {
            auto server = std::make_unique<sim::ControllerServer>(controller);
            server->listen();
            port = server->port();
            return std::unique_ptr<QObject>(std::move(server));
        });
        m_port = m_server->startServer();
        cao::registerNetworkProviders();
    }
    void unregisterTarget() override
    {
        cao::ProviderRegistry::global().unregisterProvider(QString::fromLatin1(cao::kProviderProgId));
        m_server.reset();
    }
    QString option() const override
    {
        return QStringLiteral("Conn=eth:127.0.0.1:%1, Invisible=True, Timeout=5000").arg(m_port);
    }

    qint32 failureAfterDrop() const override { return cao::err::NotConnected; }

private:
    std::unique_ptr<nettest::ServerThread> m_server;
    quint16 m_port = 0;
};

QTEST_GUILESS_MAIN(tst_ObjectModelTcp)
#include "tst_ObjectModelTcp.moc"
