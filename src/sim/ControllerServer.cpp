#include "ControllerServer.h"

#include "controller/CaoError.h"

#include <QPointer>
#include <QTcpSocket>
#include <exception>

namespace sim
{

using namespace cao::proto;
using cao::CaoError;
namespace err = cao::err;

namespace
{

// Read at most this much at a time, so a client that floods the server holds at most one
// partial frame and one chunk in memory.
constexpr qint64 kReadChunk = 256 * 1024;

QString peerOf(const QTcpSocket *socket)
{
    QHostAddress a = socket->peerAddress();
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        return QStringLiteral("%1:%2").arg(QHostAddress(ip4).toString()).arg(socket->peerPort());
    return QStringLiteral("[%1]:%2").arg(a.toString()).arg(socket->peerPort());
}

QString clientAddressOf(const QTcpSocket *socket)
{
    bool v4 = false;
    const quint32 ip4 = socket->peerAddress().toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : socket->peerAddress().toString();
}

} // namespace

struct ControllerServer::Client {
    QPointer<QTcpSocket> socket;
    QString peer;
    QByteArray inbox;
    std::shared_ptr<cao::Link> link; // set once the client is greeted
    bool closing = false;
};

ControllerServer::ControllerServer(LinkFactory factory, QObject *parent)
    : QObject(parent), m_factory(std::move(factory))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ControllerServer::onNewConnection);
}

ControllerServer::~ControllerServer()
{
    close();
}

bool ControllerServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

QStringList ControllerServer::clientPeers() const
{
    QStringList peers;
    for (const ClientPtr &c : m_clients)
        peers << c->peer + (c->link ? QStringLiteral(" (connected)") : QStringLiteral(" (greeting)"));
    peers.sort();
    return peers;
}

void ControllerServer::dropClients()
{
    const QList<ClientPtr> clients = m_clients.values();
    for (const ClientPtr &c : clients)
        drop(c);
}

void ControllerServer::close()
{
    m_server.close();
    dropClients();
}

void ControllerServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto client = std::make_shared<Client>();
        client->socket = socket;
        client->peer = peerOf(socket);
        socket->setReadBufferSize(kReadChunk);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.insert(socket, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        emit clientConnected(client->peer);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void ControllerServer::onReadyRead(QTcpSocket *socket)
{
    // held here so that a drop during a call cannot free the client under us
    const ClientPtr client = m_clients.value(socket);
    if (!client)
        return;
    while (!client->closing && client->socket && client->socket->bytesAvailable() > 0) {
        client->inbox.append(client->socket->read(kReadChunk));
        for (;;) {
            std::optional<QByteArray> payload;
            try {
                payload = takeFrame(client->inbox);
            } catch (const CaoError &e) {
                violation(client, e.description());
                return;
            }
            if (!payload)
                break;
            if (!handleFrame(client, *payload))
                return;
        }
    }
}

void ControllerServer::onDisconnected(QTcpSocket *socket)
{
    if (const ClientPtr client = m_clients.value(socket))
        drop(client);
}

bool ControllerServer::handleFrame(const ClientPtr &client, const QByteArray &payload)
{
    Message message;
    try {
        message = decodePayload(payload);
    } catch (const CaoError &e) {
        violation(client, e.description());
        return false;
    }
    if (!client->link) {
        if (const auto *hello = std::get_if<Hello>(&message)) {
            greet(client, *hello);
        } else {
            violation(client, QStringLiteral("expected a greeting, got a %1").arg(describe(message)));
        }
        return !client->closing;
    }
    const auto *request = std::get_if<Request>(&message);
    if (!request) {
        violation(client, QStringLiteral("expected a request, got a %1").arg(describe(message)));
        return false;
    }
    const Message answer = serve(client, *request);
    if (client->closing)
        return false;
    if (expectsReply(request->op))
        reply(client, answer);
    emit requestServed(opName(request->op), request->name);
    return !client->closing;
}

void ControllerServer::greet(const ClientPtr &client, const Hello &hello)
{
    if (hello.version != kVersion) {
        refuse(client, err::ProtocolError,
               QStringLiteral("The controller speaks protocol version %1, the client version %2.")
                   .arg(kVersion)
                   .arg(hello.version));
        return;
    }
    try {
        const cao::ConnOptions options = cao::ConnOptions::parse(hello.options);
        // the controller applies the Ethernet or the serial permission by the target a client
        // names; over TCP only the Ethernet one may apply, whatever the greeting claims
        if (options.transport != cao::ConnOptions::Transport::Ethernet)
            throw CaoError(err::BadOption, QStringLiteral("A network client must name an Ethernet target "
                                                          "(\"Conn=eth:HOST[:PORT]\"), not \"Conn=%1\".")
                                               .arg(options.conn));
        std::shared_ptr<cao::Link> link = m_factory(options, clientAddressOf(client->socket));
        if (!link)
            throw CaoError(err::ConnectFailed);
        client->link = std::move(link);
    } catch (const CaoError &e) {
        refuse(client, e.number(), e.description());
        return;
    }
    reply(client, Welcome{kVersion});
}

Message ControllerServer::serve(const ClientPtr &client, const Request &r)
{
    cao::Link &link = *client->link;
    Result result{r.id, r.op, 0, cao::Variant()};
    try {
        switch (r.op) {
        case Op::AddVariable:
            result.handle = link.addVariable(r.handle, r.name, r.option);
            break;
        case Op::AddRobot:
            result.handle = link.addRobot(r.name, r.option);
            break;
        case Op::AddTask:
            result.handle = link.addTask(r.name, r.option);
            break;
        case Op::AddFile:
            result.handle = link.addFile(r.handle, r.name, r.option);
            break;
        case Op::GetValue:
            result.value = link.getValue(r.handle);
            break;
        case Op::PutValue:
            link.putValue(r.handle, r.value);
            break;
        case Op::TaskNames:
            result.value = link.taskNames(r.option);
            break;
        case Op::StartTask:
            link.startTask(r.handle, r.mode, r.option);
            break;
        case Op::StopTask:
            link.stopTask(r.handle, r.mode, r.option);
            break;
        case Op::Execute:
            result.value = link.execute(r.handle, r.name, r.value);
            break;
        case Op::Release:
            link.release(r.handle);
            break;
        }
    } catch (const CaoError &e) {
        // the controller dropping a connection is a closed socket on the wire, not an answer
        if (e.number() == err::ConnectionClosed)
            drop(client);
        return Failure{r.id, e.number(), e.description()};
    } catch (const std::exception &e) {
        return Failure{r.id, err::Unspecified,
                       QStringLiteral("The controller failed: %1").arg(QString::fromLocal8Bit(e.what()))};
    }
    return result;
}

void ControllerServer::reply(const ClientPtr &client, const Message &message)
{
    if (client->closing || !client->socket)
        return;
    QByteArray frame;
    try {
        frame = encodeFrame(message);
    } catch (const CaoError &e) {
        // an answer too large for the protocol goes back as that request's failure
        const auto *result = std::get_if<Result>(&message);
        frame = encodeFrame(Failure{result ? result->id : 0, e.number(), e.description()});
    }
    client->socket->write(frame);
}

void ControllerServer::refuse(const ClientPtr &client, qint32 number, const QString &description)
{
    reply(client, Failure{0, number, description});
    client->closing = true;
    if (client->socket)
        client->socket->disconnectFromHost(); // lets the refusal reach the client first
}

void ControllerServer::violation(const ClientPtr &client, const QString &description)
{
    emit protocolViolation(client->peer, description);
    refuse(client, err::ProtocolError,
           QStringLiteral("Protocol violation: %1; the connection is closed.").arg(description));
}

void ControllerServer::drop(const ClientPtr &client)
{
    client->closing = true;
    if (client->link) {
        client->link->close();
        client->link.reset();
    }
    QTcpSocket *socket = client->socket;
    if (!m_clients.remove(socket))
        return;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit clientDisconnected(client->peer);
}

} // namespace sim
