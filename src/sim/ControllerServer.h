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
// the event loop of the thread that owns it. A controller's call delay is waited out with a
// timer per client, so a slow call holds up only its own caller. A TCP client that breaks the
// protocol is disconnected; on a serial line the session ends and the line waits for the next
// greeting. Every protocol version from 1 to cao::proto::kVersion is served.
class ControllerServer final : public QObject
{
    Q_OBJECT
public:
    // Opens the Link for one client; throws CaoError to refuse the client.
    using LinkFactory =
        std::function<std::shared_ptr<cao::Link>(const cao::ConnOptions &options, const QString &clientAddress)>;
    // How long the controller takes before each call but a release, in ms; 0 for no wait.
    using CallDelay = std::function<int()>;

    explicit ControllerServer(LinkFactory factory, QObject *parent = nullptr);
    // Every client gets its own connection to that controller; its call delay is waited out here.
    explicit ControllerServer(std::shared_ptr<VirtualController> controller, QObject *parent = nullptr)
        : ControllerServer(
              [controller](const cao::ConnOptions &o, const QString &a) {
                  return controller->connect(o, a, VirtualController::Delay::ByCaller);
              },
              parent)
    {
        setCallDelay([controller] { return controller->callDelayMs(); });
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

    // Limits for TCP clients; 0 turns a limit off (the default for each).
    // - sessions: a client beyond the maximum is told so with a failure and closed;
    // - greeting: connections that have not finished their greeting have a budget of their own;
    //   when it is full the oldest of them is closed to make room, so silent connections never
    //   keep a client that greets from a free session;
    // - a client whose greeting is not complete within the greeting time is closed;
    // - a frame must be complete within the idle time from its first byte, plus a second per
    //   64 KiB of its announced length;
    // - a client whose unsent answers stay above the output bound for the idle time is closed
    //   (its requests are not read meanwhile).
    void setMaxClients(int count) { m_maxClients = qMax(0, count); }
    void setMaxGreeting(int count) { m_maxGreeting = qMax(0, count); }
    void setGreetingTimeoutMs(int ms) { m_greetingTimeoutMs = qMax(0, ms); }
    void setIdleTimeoutMs(int ms) { m_idleTimeoutMs = qMax(0, ms); }
    void setCallDelay(CallDelay delay) { m_callDelay = std::move(delay); }
    // The highest protocol version served (1 to cao::proto::kVersion, the default): a server
    // held to an older version, as an older controller would be.
    void setProtocolVersion(quint16 version);
    quint16 protocolVersion() const { return m_version; }

    // Above this much unsent output a client's requests wait until its answers drain: at most
    // this plus one answer waits for a client.
    static constexpr qint64 kOutputBound = 8 * 1024 * 1024;
    // A refused or turned-away client is aborted this long after its failure, read or not.
    static constexpr int kRefusalGraceMs = 1000;
    // Both, smaller, so that a fuzzer reaches them within one input.
    void setOutputBound(qint64 bytes) { m_outputBound = qMax<qint64>(0, bytes); }
    void setRefusalGraceMs(int ms) { m_refusalGraceMs = qMax(0, ms); }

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
    void onWritten(QIODevice *device);
    void onGone(QIODevice *device);
    int countTcp(bool inSession) const;
    void makeRoomForGreeting();
    void turnAway(QTcpSocket *socket, const QString &peer);
    QString tooManyText() const;
    void onDeadline(QIODevice *device);
    void onDelayOver(QIODevice *device);
    void watchFrame(Client &client);
    qint64 frameTimeMs(const Client &client) const; // from the frame's first byte
    bool paused(const Client &client) const;
    bool outputFull(const Client &client) const;
    void processInbox(const ClientPtr &client);
    bool findGreeting(Client &client) const;
    void handleFrame(const ClientPtr &client, const QByteArray &payload);
    bool waitsForController(const Client &client, const cao::proto::Message &message) const;
    void dispatch(const ClientPtr &client, const cao::proto::Message &message);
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
    CallDelay m_callDelay;
    QHash<QIODevice *, ClientPtr> m_clients;
    quint64 m_arrivals = 0; // order in which TCP clients came, for the greeting budget
    quint16 m_version = cao::proto::kVersion;
    int m_maxClients = 0;
    int m_maxGreeting = 0;
    int m_greetingTimeoutMs = 0;
    int m_idleTimeoutMs = 0;
    qint64 m_outputBound = kOutputBound;
    int m_refusalGraceMs = kRefusalGraceMs;
};

} // namespace sim
