// SPDX-License-Identifier: Apache-2.0
#include "ControllerServer.h"

#include "controller/CaoError.h"
#include "controller/TcpLink.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <climits>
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
    if (const auto *values = std::get_if<ValuesRead>(&message))
        return values->id;
    return 0;
}

// Each 64 KiB a frame announces buys its sender a second more to deliver it.
constexpr qint64 kBytesPerExtraSecond = 64 * 1024;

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
    quint16 version = 0;             // of the open session
    quint64 arrival = 0;             // TCP: order of arrival
    bool closing = false;            // TCP: the connection is ending
    bool hunting = false;            // serial: skipping bytes until a greeting starts
    QPointer<QTimer> deadline;       // TCP: the greeting time, a frame's time, or time over the output bound
    QElapsedTimer frameClock;        // since the first byte of the frame in the inbox
    QElapsedTimer fullClock;         // valid while the unsent output is above the bound
    QPointer<QTimer> delay;          // waits out the controller's call delay
    std::optional<Message> held;     // the message waiting for it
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
    connect(line, &QIODevice::bytesWritten, this, [this, line] { onWritten(line); });
    connect(line, &QIODevice::aboutToClose, this, [this, line] { onGone(line); });
    connect(line, &QObject::destroyed, this, [this, line] { onGone(line); });
    if (line->bytesAvailable() > 0)
        onReadyRead(line);
}

QStringList ControllerServer::clientPeers() const
{
    QStringList peers;
    for (const ClientPtr &c : m_clients) {
        const char *state = c->closing  ? " (closing)"
                            : c->link   ? " (connected)"
                            : c->serial ? " (waiting)"
                                        : " (greeting)";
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

void ControllerServer::setProtocolVersion(quint16 version)
{
    m_version = qBound<quint16>(1, version, kVersion);
}

void ControllerServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_maxClients > 0 && countTcp(true) >= m_maxClients) {
            turnAway(socket, peerOf(socket));
            continue;
        }
        makeRoomForGreeting();
        auto client = std::make_shared<Client>();
        client->device = socket;
        client->peer = peerOf(socket);
        client->address = clientAddressOf(socket);
        client->arrival = ++m_arrivals;
        socket->setReadBufferSize(kReadChunk);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.insert(socket, client);
        client->deadline = new QTimer(socket);
        client->deadline->setSingleShot(true);
        connect(client->deadline, &QTimer::timeout, this, [this, socket] { onDeadline(socket); });
        if (m_greetingTimeoutMs > 0)
            client->deadline->start(m_greetingTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { onWritten(socket); });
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
    // a paused client's bytes wait in the socket, and the system's flow control holds the rest
    while (!client->closing && !paused(*client) && client->device && client->device->bytesAvailable() > 0) {
        if (client->inbox.isEmpty())
            client->frameClock.start();
        // what is there, not a whole chunk's allocation for every small request
        client->inbox.append(client->device->read(qMin(kReadChunk, client->device->bytesAvailable())));
        processInbox(client);
    }
    watchFrame(*client);
}

void ControllerServer::onWritten(QIODevice *device)
{
    const ClientPtr client = m_clients.value(device);
    if (!client || client->closing || !client->fullClock.isValid() || outputFull(*client))
        return;
    // the answers have drained: serve what waited
    client->fullClock.invalidate();
    if (!client->inbox.isEmpty())
        client->frameClock.start(); // the wait was ours, not the client's
    processInbox(client);
    onReadyRead(device);
}

int ControllerServer::countTcp(bool inSession) const
{
    int n = 0;
    for (const ClientPtr &c : m_clients)
        n += !c->serial && !c->closing && bool(c->link) == inSession ? 1 : 0;
    return n;
}

void ControllerServer::makeRoomForGreeting()
{
    if (m_maxGreeting <= 0 || countTcp(false) < m_maxGreeting)
        return;
    ClientPtr oldest;
    for (const ClientPtr &c : std::as_const(m_clients)) {
        if (!c->serial && !c->closing && !c->link && (!oldest || c->arrival < oldest->arrival))
            oldest = c;
    }
    if (!oldest)
        return;
    const QString reason = QStringLiteral("%1 connections were still greeting").arg(m_maxGreeting);
    emit clientTurnedAway(oldest->peer, reason);
    refuse(oldest, err::ConnectionRefused,
           QStringLiteral("The controller closed this connection to make room: %1. Send the greeting as soon as "
                          "the connection is open.")
               .arg(reason));
}

QString ControllerServer::tooManyText() const
{
    return QStringLiteral("The controller serves at most %1 clients at once; the connection is closed. Connect again "
                          "when another client has disconnected.")
        .arg(m_maxClients);
}

void ControllerServer::turnAway(QTcpSocket *socket, const QString &peer)
{
    emit clientTurnedAway(peer, QStringLiteral("the controller serves at most %1 clients at once").arg(m_maxClients));
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(encodeFrame(Failure{0, err::ConnectionRefused, tooManyText()}));
    socket->disconnectFromHost(); // after the failure has gone out, or at the end of the grace
    QTimer::singleShot(m_refusalGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

bool ControllerServer::outputFull(const Client &client) const
{
    return client.device && client.device->bytesToWrite() > m_outputBound;
}

bool ControllerServer::paused(const Client &client) const
{
    return client.held.has_value() || client.fullClock.isValid();
}

void ControllerServer::watchFrame(Client &client)
{
    if (!client.deadline || client.closing)
        return;
    if (!client.link)
        return; // the greeting time runs from the connection on
    if (client.fullClock.isValid()) {
        if (m_idleTimeoutMs > 0)
            client.deadline->start(int(qMax<qint64>(0, m_idleTimeoutMs - client.fullClock.elapsed())));
        return;
    }
    // Once greeted, the clock runs only while part of a frame is waiting for the rest, and from
    // that frame's first byte: a byte now and then does not hold a frame open.
    if (client.inbox.isEmpty() || client.held || m_idleTimeoutMs <= 0) {
        client.deadline->stop();
        return;
    }
    client.deadline->start(int(std::clamp<qint64>(frameTimeMs(client) - client.frameClock.elapsed(), 0, INT_MAX)));
}

qint64 ControllerServer::frameTimeMs(const Client &client) const
{
    qint64 allowed = m_idleTimeoutMs;
    if (client.inbox.size() >= kHeaderBytes)
        allowed += qint64(qFromBigEndian<quint32>(client.inbox.constData())) * 1000 / kBytesPerExtraSecond;
    return allowed;
}

void ControllerServer::onDeadline(QIODevice *device)
{
    const ClientPtr client = m_clients.value(device);
    if (!client || client->closing)
        return;
    QString reason;
    QString text;
    if (!client->link) {
        reason = QStringLiteral("no complete greeting within %1 s").arg(seconds(m_greetingTimeoutMs));
        text = QStringLiteral("The client sent %1; the connection is closed.").arg(reason);
    } else if (client->fullClock.isValid()) {
        reason = QStringLiteral("its answers unread for %1 s").arg(seconds(m_idleTimeoutMs));
        text = QStringLiteral("The client left %1; the connection is closed.").arg(reason);
    } else {
        reason = QStringLiteral("no complete frame within %1 s").arg(seconds(int(frameTimeMs(*client))));
        text = QStringLiteral("The client sent %1; the connection is closed.").arg(reason);
    }
    emit clientTurnedAway(client->peer, reason);
    // the session ends when the socket has closed, as after a violation
    refuse(client, err::Timeout, text);
}

void ControllerServer::onDelayOver(QIODevice *device)
{
    const ClientPtr client = m_clients.value(device);
    if (!client || !client->held)
        return;
    const Message message = std::move(*client->held);
    client->held.reset();
    if (client->closing)
        return;
    dispatch(client, message);
    if (!m_clients.contains(device))
        return;
    if (!client->inbox.isEmpty())
        client->frameClock.start(); // the wait was ours, not the client's
    processInbox(client);
    onReadyRead(device);
}

void ControllerServer::onGone(QIODevice *device)
{
    const ClientPtr client = m_clients.value(device);
    if (!client)
        return;
    if (!client->serial) {
        // a call the controller has received is carried out, though nobody waits for its answer
        if (client->held && client->link && !std::holds_alternative<Hello>(*client->held)) {
            const Message call = std::move(*client->held);
            client->held.reset();
            client->closing = true;
            dispatch(client, call);
        }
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
    while (!client->closing && !client->held && m_clients.contains(client->device)) {
        if (client->hunting && !findGreeting(*client))
            return;
        if (outputFull(*client)) {
            // nothing more is read from a client whose answers pile up, until they drain
            if (!client->fullClock.isValid())
                client->fullClock.start();
            return;
        }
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
        if (!client->inbox.isEmpty())
            client->frameClock.start(); // the next frame began with this read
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
    const int delay = m_callDelay && waitsForController(*client, message) ? m_callDelay() : 0;
    if (delay <= 0) {
        dispatch(client, message);
        return;
    }
    // a slow controller: this client waits, the others are served meanwhile
    client->held = std::move(message);
    if (!client->delay) {
        QIODevice *device = client->device;
        client->delay = new QTimer(device);
        client->delay->setSingleShot(true);
        connect(client->delay, &QTimer::timeout, this, [this, device] { onDelayOver(device); });
    }
    client->delay->start(delay);
}

bool ControllerServer::waitsForController(const Client &client, const Message &message) const
{
    if (std::holds_alternative<Hello>(message))
        return !client.link || client.serial;
    if (!client.link)
        return false;
    if (const auto *request = std::get_if<Request>(&message))
        return request->id != 0 && request->op != Op::Release;
    if (const auto *read = std::get_if<ReadValues>(&message))
        return read->id != 0 && client.version >= 2;
    return false;
}

void ControllerServer::dispatch(const ClientPtr &client, const Message &message)
{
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
        if (client->version < 2)
            violation(client, QStringLiteral("a batched read in a session of protocol version %1 (it came with "
                                             "version 2)")
                                  .arg(client->version));
        else if (read->id == 0)
            violation(client, QStringLiteral("request id 0 (ids start at 1)"));
        else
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
    if (!client->link)
        return; // the session ended during the call
    if (expectsReply(request->op))
        reply(client, answer);
    emit requestServed(opName(request->op), request->name);
}

void ControllerServer::greet(const ClientPtr &client, const Hello &hello)
{
    if (hello.version == 0) {
        refuse(client, err::ProtocolError,
               QStringLiteral("The controller speaks protocol versions 1 to %1, the client version 0.").arg(m_version));
        return;
    }
    if (!client->serial && m_maxClients > 0 && countTcp(true) >= m_maxClients) {
        emit clientTurnedAway(client->peer,
                              QStringLiteral("the controller serves at most %1 clients at once").arg(m_maxClients));
        refuse(client, err::ConnectionRefused, tooManyText());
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
    // the older of the two versions; a client that cannot speak the server's closes
    client->version = qMin(hello.version, m_version);
    reply(client, Welcome{client->version});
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
    if (!client->link)
        return; // the session ended during the reads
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
        client->held.reset();
        endSession(*client);
        client->hunting = true;
        return;
    }
    client->closing = true;
    client->held.reset();
    if (auto *socket = qobject_cast<QTcpSocket *>(client->device)) {
        socket->disconnectFromHost(); // lets the refusal reach the client first
        // a client that never reads would keep the connection open for as long as it likes
        QTimer::singleShot(m_refusalGraceMs, socket, [this, socket] {
            if (const ClientPtr c = m_clients.value(socket))
                drop(c);
        });
    }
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
        client->held.reset();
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
