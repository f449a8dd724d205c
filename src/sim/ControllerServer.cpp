// SPDX-License-Identifier: Apache-2.0
#include "ControllerServer.h"

#include "controller/CaoError.h"
#include "controller/TcpLink.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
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

constexpr int kListenBacklog = 1024;

// On a serial line a greeting is found by its type byte and magic, after its 4-byte length.
const QByteArray kGreetingMark = QByteArray::fromHex("01564c4d52");
// A greeting is small: a length above this is line noise that happens to contain the mark.
constexpr quint32 kMaxGreetingBytes = 1 + 4 + 2 + 4 + kMaxNameBytes;

QString peerOf(const QTcpSocket *socket)
{
    QHostAddress a = socket->peerAddress();
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        return QStringLiteral("%1:%2").arg(QHostAddress(ip4).toString()).arg(socket->peerPort());
    return QStringLiteral("[%1]:%2").arg(a.toString()).arg(socket->peerPort());
}

// A description the protocol cannot carry is cut to its limit, keeping its start, so that the
// failure still reaches the client under its request's id.
Failure fitted(Failure failure)
{
    const QByteArray utf8 = failure.description.toUtf8();
    if (utf8.size() <= kMaxNameBytes)
        return failure;
    const QString ellipsis(QChar(0x2026)); // three bytes in UTF-8
    qsizetype keep = kMaxNameBytes - 3;
    while (keep > 0 && (quint8(utf8[keep]) & 0xC0) == 0x80) // never split a character
        --keep;
    failure.description = QString::fromUtf8(utf8.left(keep)) + ellipsis;
    return failure;
}

quint32 answerId(const Message &message)
{
    if (const auto *result = std::get_if<Result>(&message))
        return result->id;
    if (const auto *failure = std::get_if<Failure>(&message))
        return failure->id;
    return 0;
}

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'g', 6);
}

QString clientAddressOf(const QTcpSocket *socket)
{
    bool v4 = false;
    const quint32 ip4 = socket->peerAddress().toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : socket->peerAddress().toString();
}

} // namespace

struct ControllerServer::Client {
    QPointer<QIODevice> device;
    bool serial = false;
    QString peer;    // for logs and signals
    QString address; // what the controller is told about the client
    QByteArray inbox;
    std::shared_ptr<cao::Link> link; // set while a session is open
    bool closing = false;            // TCP: the connection is ending
    bool hunting = false;            // serial: skipping bytes until a greeting starts
    QPointer<QTimer> deadline;       // TCP: the greeting time, then the idle time inside a frame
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
    // Qt's default backlog of 50 turns away part of a crowd of clients that connect at once;
    // the kernel caps this at its own limit
    m_server.setListenBacklogSize(kListenBacklog);
    return m_server.listen(address, port);
}

void ControllerServer::serveSerialLine(QIODevice *line, const QString &name)
{
    auto client = std::make_shared<Client>();
    client->device = line;
    client->serial = true;
    client->peer = QStringLiteral("serial ") + name;
    client->address = name;
    client->hunting = true;
    m_clients.insert(line, client);
    connect(line, &QIODevice::readyRead, this, [this, line] { onReadyRead(line); });
    connect(line, &QIODevice::aboutToClose, this, [this, line] { onGone(line); });
    connect(line, &QObject::destroyed, this, [this, line] { onGone(line); });
    if (line->bytesAvailable() > 0)
        onReadyRead(line);
}

QStringList ControllerServer::clientPeers() const
{
    QStringList peers;
    for (const ClientPtr &c : m_clients) {
        const char *state = c->link ? " (connected)" : c->serial ? " (waiting)" : " (greeting)";
        peers << c->peer + QLatin1String(state);
    }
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
    // serial lines stay with their owner, no longer served
    for (const ClientPtr &c : std::as_const(m_clients)) {
        if (c->device)
            c->device->disconnect(this);
    }
    m_clients.clear();
}

void ControllerServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_maxClients > 0 && tcpClientCount() >= m_maxClients) {
            turnAway(socket, peerOf(socket));
            continue;
        }
        auto client = std::make_shared<Client>();
        client->device = socket;
        client->peer = peerOf(socket);
        client->address = clientAddressOf(socket);
        socket->setReadBufferSize(kReadChunk);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.insert(socket, client);
        client->deadline = new QTimer(socket);
        client->deadline->setSingleShot(true);
        connect(client->deadline, &QTimer::timeout, this, [this, socket] { onDeadline(socket); });
        if (m_greetingTimeoutMs > 0)
            client->deadline->start(m_greetingTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onGone(socket); });
        emit clientConnected(client->peer);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void ControllerServer::onReadyRead(QIODevice *device)
{
    // held here so that a drop during a call cannot free the client under us
    const ClientPtr client = m_clients.value(device);
    if (!client)
        return;
    while (!client->closing && client->device && client->device->bytesAvailable() > 0) {
        // what is there, not a whole chunk's allocation for every small request
        client->inbox.append(client->device->read(qMin(kReadChunk, client->device->bytesAvailable())));
        processInbox(client);
    }
    watchFrame(*client);
}

int ControllerServer::tcpClientCount() const
{
    int n = 0;
    for (const ClientPtr &c : m_clients)
        n += c->serial ? 0 : 1;
    return n;
}

void ControllerServer::turnAway(QTcpSocket *socket, const QString &peer)
{
    const QString reason = QStringLiteral("the controller serves at most %1 clients at once").arg(m_maxClients);
    emit clientTurnedAway(peer, reason);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(encodeFrame(Failure{
        0, err::ConnectionRefused,
        QStringLiteral("The controller serves at most %1 clients at once; the connection is closed. Connect again "
                       "when another client has disconnected.")
            .arg(m_maxClients)}));
    socket->disconnectFromHost(); // after the failure has gone out
}

void ControllerServer::watchFrame(Client &client)
{
    // once greeted, the clock runs only while part of a frame is waiting for the rest
    if (!client.deadline || !client.link || client.closing)
        return;
    if (client.inbox.isEmpty() || m_idleTimeoutMs <= 0)
        client.deadline->stop();
    else
        client.deadline->start(m_idleTimeoutMs);
}

void ControllerServer::onDeadline(QIODevice *device)
{
    const ClientPtr client = m_clients.value(device);
    if (!client || client->closing)
        return;
    const QString reason = client->link
                               ? QStringLiteral("no more of a frame for %1 s").arg(seconds(m_idleTimeoutMs))
                               : QStringLiteral("no complete greeting within %1 s").arg(seconds(m_greetingTimeoutMs));
    emit clientTurnedAway(client->peer, reason);
    // the session ends when the socket has closed, as after a violation
    refuse(client, err::Timeout, QStringLiteral("The client sent %1; the connection is closed.").arg(reason));
}

void ControllerServer::onGone(QIODevice *device)
{
    const ClientPtr client = m_clients.value(device);
    if (!client)
        return;
    if (!client->serial) {
        drop(client);
        return;
    }
    const bool hadSession = bool(client->link);
    endSession(*client);
    m_clients.remove(device);
    if (hadSession)
        emit clientDisconnected(client->peer);
}

void ControllerServer::processInbox(const ClientPtr &client)
{
    while (!client->closing && m_clients.contains(client->device)) {
        if (client->hunting && !findGreeting(*client))
            return;
        std::optional<QByteArray> payload;
        try {
            payload = takeFrame(client->inbox);
        } catch (const CaoError &e) {
            if (client->serial)
                client->inbox.remove(0, 1); // so that hunting starts past this frame
            violation(client, e.description());
            continue;
        }
        if (!payload)
            return;
        handleFrame(client, *payload);
    }
}

bool ControllerServer::findGreeting(Client &client) const
{
    for (qsizetype at = client.inbox.indexOf(kGreetingMark, kHeaderBytes); at >= 0;
         at = client.inbox.indexOf(kGreetingMark, at + 1)) {
        const quint32 length = qFromBigEndian<quint32>(client.inbox.constData() + at - kHeaderBytes);
        if (length > 0 && length <= kMaxGreetingBytes) {
            client.inbox.remove(0, at - kHeaderBytes);
            client.hunting = false;
            return true;
        }
    }
    // keep what could still be the start of a greeting
    const qsizetype keep = kHeaderBytes + kGreetingMark.size() - 1;
    if (client.inbox.size() > keep)
        client.inbox.remove(0, client.inbox.size() - keep);
    return false;
}

void ControllerServer::handleFrame(const ClientPtr &client, const QByteArray &payload)
{
    Message message;
    try {
        message = decodePayload(payload);
    } catch (const CaoError &e) {
        violation(client, e.description());
        return;
    }
    if (const auto *hello = std::get_if<Hello>(&message); hello && (!client->link || client->serial)) {
        // on a serial line a new greeting is a new session: the old one's client is gone
        if (client->link) {
            endSession(*client);
            emit clientDisconnected(client->peer);
        }
        greet(client, *hello);
        return;
    }
    if (!client->link) {
        violation(client, QStringLiteral("expected a greeting, got a %1").arg(describe(message)));
        return;
    }
    if (const auto *read = std::get_if<ReadValues>(&message)) {
        serveReads(client, *read);
        return;
    }
    const auto *request = std::get_if<Request>(&message);
    if (!request) {
        violation(client, QStringLiteral("expected a request, got a %1").arg(describe(message)));
        return;
    }
    if (request->id == 0) {
        violation(client, QStringLiteral("request id 0 (ids start at 1)"));
        return;
    }
    const Message answer = serve(client, *request);
    if (client->closing || !client->link)
        return; // the session ended during the call
    if (expectsReply(request->op))
        reply(client, answer);
    emit requestServed(opName(request->op), request->name);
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
        // names; the line the client came in on decides which one may apply
        const auto expected =
            client->serial ? cao::ConnOptions::Transport::Serial : cao::ConnOptions::Transport::Ethernet;
        if (options.transport != expected)
            throw CaoError(err::BadOption, client->serial
                                               ? QStringLiteral("A serial client must name a serial target "
                                                                "(\"Conn=com:PORT\"), not \"Conn=%1\".")
                                                     .arg(options.conn)
                                               : QStringLiteral("A network client must name an Ethernet target "
                                                                "(\"Conn=eth:HOST[:PORT]\"), not \"Conn=%1\".")
                                                     .arg(options.conn));
        std::shared_ptr<cao::Link> link = m_factory(options, client->address);
        if (!link)
            throw CaoError(err::ConnectFailed);
        client->link = std::move(link);
    } catch (const CaoError &e) {
        refuse(client, e.number(), e.description());
        return;
    }
    if (client->deadline)
        client->deadline->stop();
    reply(client, Welcome{kVersion});
    if (client->serial)
        emit clientConnected(client->peer);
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
        // the controller dropping a connection ends it on the wire: a closed socket, or on a
        // serial line (which cannot hang up) a failure for the whole session
        if (e.number() == err::ConnectionClosed)
            drop(client, e.description());
        return Failure{r.id, e.number(), e.description()};
    } catch (const std::exception &e) {
        return Failure{r.id, err::Unspecified,
                       QStringLiteral("The controller failed: %1").arg(QString::fromLocal8Bit(e.what()))};
    }
    return result;
}

void ControllerServer::serveReads(const ClientPtr &client, const ReadValues &read)
{
    Message answer;
    try {
        const cao::ReadResults results = client->link->getValues(read.handles);
        ValuesRead values{read.id, {}};
        values.entries.reserve(results.size());
        for (const cao::ReadResult &r : results) {
            if (const auto *e = std::get_if<CaoError>(&r)) {
                // the controller dropping the connection during one read ends it, as for a call
                if (e->number() == err::ConnectionClosed) {
                    drop(client, e->description());
                    return;
                }
                values.entries.append({false, cao::Variant(), e->number(), e->description()});
            } else {
                values.entries.append({true, std::get<cao::Variant>(r), 0, QString()});
            }
        }
        answer = std::move(values);
        // an answer too large for one frame goes back as the whole read's failure
        encodeFrame(answer);
    } catch (const CaoError &e) {
        if (e.number() == err::ConnectionClosed) {
            drop(client, e.description());
            return;
        }
        answer = Failure{read.id, e.number(), e.description()};
    } catch (const std::exception &e) {
        answer = Failure{read.id, err::Unspecified,
                         QStringLiteral("The controller failed: %1").arg(QString::fromLocal8Bit(e.what()))};
    }
    if (client->closing || !client->link)
        return;
    reply(client, answer);
    emit requestServed(QLatin1String(kReadValuesName), QString());
}

void ControllerServer::reply(const ClientPtr &client, const Message &message)
{
    if (client->closing || !client->device)
        return;
    QByteArray frame;
    try {
        const auto *failure = std::get_if<Failure>(&message);
        frame = encodeFrame(failure ? Message(fitted(*failure)) : message);
    } catch (const CaoError &e) {
        // an answer too large for the protocol goes back as that request's failure
        frame = encodeFrame(fitted(Failure{answerId(message), e.number(), e.description()}));
    }
    // A TCP answer goes to the system at once: through the socket's write buffer it would wait
    // for another round of the event loop, and wake the loop twice on the way.
    qsizetype sent = 0;
    if (auto *socket = qobject_cast<QTcpSocket *>(client->device))
        sent = cao::writeToSocketNow(*socket, frame.constData(), frame.size());
    if (sent < frame.size())
        client->device->write(frame.constData() + sent, frame.size() - sent);
}

void ControllerServer::refuse(const ClientPtr &client, qint32 number, const QString &description)
{
    reply(client, Failure{0, number, description});
    if (client->serial) {
        endSession(*client);
        client->hunting = true;
        return;
    }
    client->closing = true;
    if (auto *socket = qobject_cast<QTcpSocket *>(client->device))
        socket->disconnectFromHost(); // lets the refusal reach the client first
}

void ControllerServer::violation(const ClientPtr &client, const QString &description)
{
    emit protocolViolation(client->peer, description);
    const bool hadSession = bool(client->link);
    refuse(client, err::ProtocolError,
           QStringLiteral("Protocol violation: %1; the connection is closed.").arg(description));
    if (client->serial && hadSession)
        emit clientDisconnected(client->peer);
}

void ControllerServer::endSession(Client &client)
{
    if (client.link) {
        client.link->close();
        client.link.reset();
    }
}

void ControllerServer::drop(const ClientPtr &client, const QString &reason)
{
    if (client->serial) {
        // the line stays; only the session ends, and a serial line cannot hang up: the client
        // learns it from a failure for the whole session
        const bool hadSession = bool(client->link);
        if (hadSession)
            reply(client,
                  Failure{0, err::ConnectionClosed,
                          reason.isEmpty() ? QStringLiteral("The controller dropped the connection.") : reason});
        endSession(*client);
        client->hunting = true;
        client->inbox.clear();
        if (hadSession)
            emit clientDisconnected(client->peer);
        return;
    }
    client->closing = true;
    endSession(*client);
    QIODevice *device = client->device;
    if (!m_clients.remove(device))
        return;
    if (auto *socket = qobject_cast<QTcpSocket *>(device)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit clientDisconnected(client->peer);
}

} // namespace sim
