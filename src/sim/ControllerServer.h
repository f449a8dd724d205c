// SPDX-License-Identifier: Apache-2.0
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

class QIODevice;
class QTcpSocket;
class QTimer;

namespace sim
{

// Serves one controller over the Velmora controller protocol (docs/protocol.md) to any number
// of clients at once, each with its own Link: TCP clients (Ethernet) and serial lines. Runs in
// the event loop of the thread that owns it; a call that blocks (a controller delay) holds up
// every client, as a single-threaded controller would. A TCP client that breaks the protocol is
// disconnected; on a serial line the session ends and the line waits for the next greeting.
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

    // Serves a serial line: a device that stays open (a serial port, a pseudo-terminal) and
    // emits readyRead. Every greeting on it starts a session with a serial client named name;
    // bytes before a greeting are line noise and skipped. The line is served until it closes
    // or close() is called; the caller keeps ownership.
    void serveSerialLine(QIODevice *line, const QString &name);

    // Limits for TCP clients; 0 turns a limit off (the default for each). A client beyond the
    // maximum is told so with a failure and closed; a client whose greeting is not complete within
    // the greeting time, or that stalls inside a frame for longer than the idle time, is closed.
    void setMaxClients(int count) { m_maxClients = qMax(0, count); }
    void setGreetingTimeoutMs(int ms) { m_greetingTimeoutMs = qMax(0, ms); }
    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = qMax(0, ms); }

    int clientCount() const { return int(m_clients.size()); } // TCP clients and served serial lines
    QStringList clientPeers() const; // "127.0.0.1:41234 (connected)", "serial /dev/pts/3 (waiting)"
    void dropClients();              // ends every session, as a pulled cable would
    void close();                    // stops listening and serving, ends every session

signals:
    void clientConnected(const QString &peer);
    void clientDisconnected(const QString &peer);
    void protocolViolation(const QString &peer, const QString &description);
    // A client was closed without breaking the protocol: one too many, or too slow.
    void clientTurnedAway(const QString &peer, const QString &reason);
    // A request was answered; operation as proto::opName, name the variable, file or command name.
    void requestServed(const QString &operation, const QString &name);

private:
    struct Client;
    using ClientPtr = std::shared_ptr<Client>;

    void onNewConnection();
    void onReadyRead(QIODevice *device);
    void onGone(QIODevice *device);
    int tcpClientCount() const;
    void turnAway(QTcpSocket *socket, const QString &peer);
    void onDeadline(QIODevice *device);
    void watchFrame(Client &client);
    void processInbox(const ClientPtr &client);
    bool findGreeting(Client &client) const;
    void handleFrame(const ClientPtr &client, const QByteArray &payload);
    void greet(const ClientPtr &client, const cao::proto::Hello &hello);
    cao::proto::Message serve(const ClientPtr &client, const cao::proto::Request &request);
    void serveReads(const ClientPtr &client, const cao::proto::ReadValues &read);
    void reply(const ClientPtr &client, const cao::proto::Message &message);
    void refuse(const ClientPtr &client, qint32 number, const QString &description);
    void violation(const ClientPtr &client, const QString &description);
    // Ends a TCP client's connection, or the session on a serial line, telling the client why.
    void drop(const ClientPtr &client, const QString &reason = QString());
    void endSession(Client &client);

    QTcpServer m_server;
    LinkFactory m_factory;
    QHash<QIODevice *, ClientPtr> m_clients;
    int m_maxClients = 0;
    int m_greetingTimeoutMs = 0;
    int m_idleTimeoutMs = 0;
};

} // namespace sim
