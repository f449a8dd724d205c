#pragma once

#include "controller/ConnOptions.h"
#include "controller/Link.h"
#include "controller/Protocol.h"
#include "sim/VirtualController.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <memory>

class QTcpSocket;

namespace sim
{

// Serves one controller over the Velmora controller protocol (docs/protocol.md) to any number
// of clients at once, each with its own Link. Runs in the event loop of the thread that owns
// it; a call that blocks (a controller delay) holds up every client, as a single-threaded
// controller would. A client that breaks the protocol is disconnected; the others go on.
class ControllerServer final : public QObject
{
    Q_OBJECT
public:
    // Opens the Link for one client; throws CaoError to refuse the client.
    using LinkFactory =
        std::function<std::shared_ptr<cao::Link>(const cao::ConnOptions &options, const QString &clientAddress)>;

    explicit ControllerServer(LinkFactory factory, QObject *parent = nullptr);
    // Every client gets its own connection to that controller.
    explicit ControllerServer(std::shared_ptr<VirtualController> controller, QObject *parent = nullptr)
        : ControllerServer(
              [controller](const cao::ConnOptions &o, const QString &a) { return controller->connect(o, a); }, parent)
    {
    }
    ~ControllerServer() override;

    // Loopback unless another address is given; port 0 picks a free port.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    bool isListening() const { return m_server.isListening(); }

    int clientCount() const { return int(m_clients.size()); }
    QStringList clientPeers() const; // "127.0.0.1:41234 (connected)", one per client
    void dropClients();              // ends every client connection, as a pulled cable would
    void close();                    // stops listening and ends every client connection

signals:
    void clientConnected(const QString &peer);
    void clientDisconnected(const QString &peer);
    void protocolViolation(const QString &peer, const QString &description);
    // A request was answered; operation as proto::opName, name the variable, file or command name.
    void requestServed(const QString &operation, const QString &name);

private:
    struct Client;
    using ClientPtr = std::shared_ptr<Client>;

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    // false when the client was dropped
    bool handleFrame(const ClientPtr &client, const QByteArray &payload);
    void greet(const ClientPtr &client, const cao::proto::Hello &hello);
    cao::proto::Message serve(const ClientPtr &client, const cao::proto::Request &request);
    void reply(const ClientPtr &client, const cao::proto::Message &message);
    void refuse(const ClientPtr &client, qint32 number, const QString &description);
    void violation(const ClientPtr &client, const QString &description);
    void drop(const ClientPtr &client);

    QTcpServer m_server;
    LinkFactory m_factory;
    QHash<QTcpSocket *, ClientPtr> m_clients;
};

} // namespace sim
