// SPDX-License-Identifier: Apache-2.0
#include "FaultProxy.h"

#include "controller/CaoError.h"
#include "controller/Protocol.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace faults
{

using namespace cao::proto;

// One client connection paired with its connection to the real server. Each direction has a buffer
// where partial frames wait until takeFrame finds a whole one. Pairs are shared_ptr so that the
// signal lambdas and the delay timer keep a pair alive after close().
struct FaultProxy::Pair {
    // QPointer reads null once deleteLater has destroyed the socket, and every handler checks for
    // that before use.
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> upstream;
    QByteArray fromClient;
    QByteArray fromServer;
    QByteArray pendingUpstream;        // written once the upstream connection stands
    // label fills this on each Add request. fromServer moves the name into names when the Result
    // with the same id arrives, so later requests on that handle are labelled with the name.
    QHash<quint32, QString> adding;    // request id -> name, for the Add operations
    QHash<cao::Handle, QString> names; // handle -> the name it was added under
    Fault replyFault = Fault::None;    // what to do with the next answer
    // Set by a Stall: further requests are counted but not forwarded, and further answers are
    // dropped.
    bool stalled = false;
    // Set by the reply-altering faults other than Slow: later requests on this connection are
    // counted in m_afterFault and never forwarded.
    bool faulted = false;
    bool holding = false; // a delayed answer is on its way; later frames queue behind it
    QList<QByteArray> held;
};

namespace
{

// The length header counts exactly the payload bytes, so the client reads a whole frame and fails
// only when it decodes it.
QByteArray garbageFrame()
{
    // an unknown message type inside a frame of honest length
    QByteArray frame(4, '\0');
    const QByteArray payload = QByteArray("\x7f") + QByteArray("not a controller answer");
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

QByteArray oversizeFrame()
{
    QByteArray frame(4, '\0');
    // The header announces 0xFFFFFFF0 bytes, but only 64 follow.
    qToBigEndian(quint32(0xFFFFFFF0u), frame.data());
    return frame + QByteArray(64, 'x');
}

} // namespace

FaultProxy::FaultProxy(quint16 upstreamPort, QObject *parent) : QObject(parent), m_upstreamPort(upstreamPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::onNewConnection);
}

FaultProxy::~FaultProxy()
{
    killAll();
}

bool FaultProxy::listen()
{
    // m_port is 0 on the first call, so the system picks a free port. Keeping it lets
    // setRefusing(false) and restart() listen on the same port again.
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void FaultProxy::arm(Fault fault, const Trigger &trigger, int delayMs)
{
    // Replaces any fault armed before. The stored trigger's skip counter is used up by matches.
    m_fault = fault;
    m_trigger = trigger;
    m_delayMs = delayMs;
}

void FaultProxy::setRefusing(bool refusing)
{
    // Closing the server refuses new connections but leaves existing pairs running, unlike kill().
    if (refusing)
        m_server.close();
    else if (!m_server.isListening())
        listen();
}

void FaultProxy::kill()
{
    killAll();
    m_server.close();
}

void FaultProxy::onNewConnection()
{
    // Drains every pending connection, opening a new upstream connection for each.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        auto pair = std::make_shared<Pair>();
        pair->client = client;
        pair->upstream = new QTcpSocket(this);
        m_pairs.insert(client, pair);
        QTcpSocket *upstream = pair->upstream;
        connect(client, &QTcpSocket::readyRead, this, [this, pair] { fromClient(pair); });
        connect(client, &QTcpSocket::disconnected, this, [this, pair] { close(pair); });
        connect(upstream, &QTcpSocket::readyRead, this, [this, pair] { fromServer(pair); });
        connect(upstream, &QTcpSocket::disconnected, this, [this, pair] { close(pair); });
        // Requests that arrive before the upstream connection is up wait in pendingUpstream. They
        // are written here in one piece, and the buffer is emptied.
        connect(upstream, &QTcpSocket::connected, this,
                [pair] { pair->upstream->write(std::exchange(pair->pendingUpstream, QByteArray())); });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
        // Bytes already buffered on the client are handled at once rather than waiting for a later
        // readyRead.
        if (client->bytesAvailable() > 0)
            fromClient(pair);
    }
}

// Names a message for the log and for matching: "op", or "op:name" where a name is known. Add
// requests give their own name, Execute its command, TaskNames none, and any other request the
// name its handle was added under. An example is "getValue:@MODE".
QString FaultProxy::label(Pair &pair, const QByteArray &payload)
{
    Message m;
    try {
        m = decodePayload(payload);
    } catch (const cao::CaoError &) {
        return QStringLiteral("malformed");
    }
    if (std::holds_alternative<Hello>(m))
        return QStringLiteral("hello");
    if (std::holds_alternative<ReadValues>(m))
        return QLatin1String(kReadValuesName);
    const auto *r = std::get_if<Request>(&m);
    if (!r)
        return QStringLiteral("unexpected");
    QString name;
    switch (r->op) {
    case Op::AddVariable:
    case Op::AddRobot:
    case Op::AddTask:
    case Op::AddFile:
        pair.adding.insert(r->id, r->name);
        name = r->name;
        break;
    case Op::Execute:
        name = r->name;
        break;
    case Op::TaskNames:
        break;
    default:
        name = pair.names.value(r->handle);
        break;
    }
    return name.isEmpty() ? opName(r->op) : opName(r->op) + QLatin1Char(':') + name;
}

bool FaultProxy::matches(const QString &label)
{
    if (m_fault == Fault::None)
        return false;
    // Splits at the first colon only, so a name that itself contains colons stays whole.
    const QString op = label.section(QLatin1Char(':'), 0, 0);
    const QString name = label.section(QLatin1Char(':'), 1);
    // An empty operation or name in the trigger matches anything.
    if (!m_trigger.operation.isEmpty() && op != m_trigger.operation)
        return false;
    if (!m_trigger.name.isEmpty() && name != m_trigger.name)
        return false;
    // Each matching message uses up one skip, so skip = 2 fires on the third match.
    if (m_trigger.skip > 0) {
        --m_trigger.skip;
        return false;
    }
    return true;
}

void FaultProxy::fromClient(const PairPtr &pair)
{
    if (!pair->client)
        return;
    // Appends what arrived, then forwards every whole frame in the buffer; a trailing partial
    // frame waits for more data.
    pair->fromClient += pair->client->readAll();
    for (;;) {
        std::optional<QByteArray> payload;
        try {
            payload = takeFrame(pair->fromClient);
        } catch (const cao::CaoError &) {
            // A frame header takeFrame rejects ends the whole pair.
            close(pair);
            return;
        }
        if (!payload)
            return;
        const QString what = label(*pair, *payload);
        // Every request is logged, even one dropped after a fault.
        m_log << what;
        if (pair->faulted || pair->stalled) {
            ++m_afterFault;
            continue;
        }
        if (matches(what)) {
            // Disarms at once, so the fault fires a single time across all connections.
            const Fault fault = std::exchange(m_fault, Fault::None);
            ++m_fired;
            switch (fault) {
            case Fault::Kill:
                // kill() has already closed this pair, so nothing more may be done with it.
                kill();
                return;
            case Fault::Stall:
                pair->stalled = true;
                // The triggering request is swallowed, and stalled drops everything that follows.
                continue;
            case Fault::Slow:
                // Slow delays only the answer and sets no faulted flag, so later requests keep
                // flowing.
                pair->replyFault = fault;
                break;
            default:
                // The request still goes upstream; its answer is replaced, and later requests are
                // dropped.
                pair->replyFault = fault;
                pair->faulted = true;
                break;
            }
        }
        // Rebuilds the frame with the big-endian length header that takeFrame stripped.
        QByteArray frame(kHeaderBytes, '\0');
        qToBigEndian(quint32(payload->size()), frame.data());
        frame += *payload;
        if (pair->upstream && pair->upstream->state() == QAbstractSocket::ConnectedState)
            pair->upstream->write(frame);
        else
            pair->pendingUpstream += frame;
    }
}

void FaultProxy::fromServer(const PairPtr &pair)
{
    if (!pair->upstream)
        return;
    pair->fromServer += pair->upstream->readAll();
    for (;;) {
        std::optional<QByteArray> payload;
        try {
            payload = takeFrame(pair->fromServer);
        } catch (const cao::CaoError &) {
            close(pair);
            return;
        }
        if (!payload)
            return;
        try {
            const Message m = decodePayload(*payload);
            // A Result answering a recorded Add request binds the new handle to its name.
            if (const auto *r = std::get_if<Result>(&m)) {
                if (pair->adding.contains(r->id))
                    pair->names.insert(r->handle, pair->adding.take(r->id));
            }
        } catch (const cao::CaoError &) {
            // forwarded as it came; the client judges it
        }
        QByteArray frame(kHeaderBytes, '\0');
        qToBigEndian(quint32(payload->size()), frame.data());
        frame += *payload;
        // A stalled pair never answers, but answers are still read so that handle names stay
        // recorded.
        if (pair->stalled)
            continue;
        // replyFault applies to the next answer only, then resets to None.
        toClient(pair, frame, std::exchange(pair->replyFault, Fault::None));
    }
}

void FaultProxy::toClient(const PairPtr &pair, const QByteArray &frame, Fault fault)
{
    QTcpSocket *client = pair->client;
    if (!client)
        return;
    // While a delayed answer waits, later frames queue behind it so the client sees them in order.
    if (pair->holding) {
        pair->held << frame;
        return;
    }
    switch (fault) {
    case Fault::Slow:
        pair->holding = true;
        pair->held << frame;
        // After m_delayMs, writes every held frame in arrival order. The lambda's shared_ptr keeps
        // the pair alive even if it was closed meanwhile.
        QTimer::singleShot(m_delayMs, this, [pair] {
            pair->holding = false;
            if (pair->client) {
                for (const QByteArray &f : std::as_const(pair->held))
                    pair->client->write(f);
                pair->client->flush();
            }
            pair->held.clear();
        });
        return;
    case Fault::Garbage:
        client->write(garbageFrame());
        break;
    case Fault::Oversize:
        client->write(oversizeFrame());
        break;
    case Fault::CloseMidReply:
        // Sends the first half of the frame, header included, so a 20-byte frame stops after 10
        // bytes, then closes the connection.
        client->write(frame.left(frame.size() / 2));
        client->flush();
        client->disconnectFromHost();
        return;
    default:
        client->write(frame);
        break;
    }
    client->flush();
}

void FaultProxy::close(const PairPtr &pair)
{
    QTcpSocket *client = pair->client;
    // A pair already removed returns at once. This lets both disconnected signals and killAll call
    // close for the same pair.
    if (!m_pairs.remove(client))
        return;
    for (QTcpSocket *s : {static_cast<QTcpSocket *>(pair->client), static_cast<QTcpSocket *>(pair->upstream)}) {
        if (!s)
            continue;
        // Disconnects first so that abort's own disconnected signal cannot re-enter close or the
        // read handlers.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void FaultProxy::killAll()
{
    // Copies the pairs because close removes entries from m_pairs during the loop.
    const QList<PairPtr> pairs = m_pairs.values();
    for (const PairPtr &pair : pairs)
        close(pair);
}

} // namespace faults
