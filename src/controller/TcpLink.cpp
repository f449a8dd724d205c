#include "TcpLink.h"

#include "CaoError.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace cao
{

using namespace proto;

namespace
{

QString peerText(const QString &host, quint16 port)
{
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

constexpr const char *kGreeting = "greeting";
// Read at most this much at a time: a peer that floods us costs one partial frame and one chunk.
constexpr qint64 kReadChunk = 256 * 1024;

int remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

TcpLink::TcpLink(const QString &host, quint16 port, int timeoutMs, const QString &optionText)
    : m_socket(std::make_unique<QTcpSocket>()), m_peer(peerText(host, port)), m_timeoutMs(timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // the controller is always reached directly, whatever proxy the desktop configures
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(remaining(deadline))) {
        const auto error = m_socket->error();
        const QString reason = m_socket->errorString();
        m_socket->abort();
        m_closed = true;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            throw CaoError(err::ConnectionRefused,
                           QStringLiteral("Connection to %1 was refused: nothing is listening there. Check the address "
                                          "and port and that the controller is running.")
                               .arg(m_peer));
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::UnknownSocketError:
            throw CaoError(err::Timeout, QStringLiteral("Connection to %1 timed out after %2 ms. Check the address and "
                                                        "that the controller is switched on and reachable.")
                                             .arg(m_peer)
                                             .arg(timeoutMs));
        case QAbstractSocket::HostNotFoundError:
            throw CaoError(
                err::ConnectFailed,
                QStringLiteral("The controller address \"%1\" could not be resolved (%2).").arg(host, reason));
        default:
            throw CaoError(err::ConnectFailed, QStringLiteral("Connection to %1 failed: %2.").arg(m_peer, reason));
        }
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setReadBufferSize(kReadChunk);

    send(Hello{kVersion, optionText}, deadline, QLatin1String(kGreeting));
    const Message answer = receive(deadline, QLatin1String(kGreeting));
    if (const auto *refusal = std::get_if<Failure>(&answer)) {
        m_socket->abort();
        m_closed = true;
        throw CaoError(refusal->number, refusal->description);
    }
    const auto *welcome = std::get_if<Welcome>(&answer);
    if (!welcome)
        fail(err::ProtocolError, QStringLiteral("The controller at %1 answered the greeting with a %2; the "
                                                "connection is closed.")
                                     .arg(m_peer, describe(answer)));
    if (welcome->version != kVersion)
        fail(err::ProtocolError, QStringLiteral("The controller at %1 speaks protocol version %2, this program "
                                                "version %3; the connection is closed.")
                                     .arg(m_peer)
                                     .arg(welcome->version)
                                     .arg(kVersion));
}

TcpLink::~TcpLink()
{
    close();
}

void TcpLink::ensureUsable() const
{
    if (m_closed)
        throw CaoError(err::NotConnected, QStringLiteral("The connection to %1 is closed.").arg(m_peer));
    if (m_failure != 0)
        throw CaoError(err::NotConnected,
                       QStringLiteral("The connection to %1 is no longer usable after an earlier failure (%2). "
                                      "Remove the controller and connect again.")
                           .arg(m_peer)
                           .arg(m_failure));
}

void TcpLink::fail(qint32 number, const QString &description)
{
    if (m_failure == 0)
        m_failure = number;
    m_socket->abort();
    m_inbox.clear();
    throw CaoError(number, description);
}

void TcpLink::send(const Message &message, const QDeadlineTimer &deadline, const QString &what)
{
    // a message that cannot be encoded throws before anything is written: the link stays usable
    const QByteArray frame = encodeFrame(message);
    if (m_socket->write(frame) != frame.size())
        fail(err::ConnectionClosed, QStringLiteral("The connection to %1 was lost while sending \"%2\" (%3).")
                                        .arg(m_peer, what, m_socket->errorString()));
    while (m_socket->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_socket->waitForBytesWritten(remaining(deadline))) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                fail(err::ConnectionClosed, QStringLiteral("The controller at %1 closed the connection during \"%2\". "
                                                           "Connect again to continue.")
                                                .arg(m_peer, what));
            if (deadline.hasExpired() || m_socket->error() == QAbstractSocket::SocketTimeoutError)
                fail(err::Timeout, QStringLiteral("The controller at %1 did not take \"%2\" within %3 ms; the "
                                                  "connection is closed. Connect again to continue.")
                                       .arg(m_peer, what)
                                       .arg(m_timeoutMs));
        }
    }
}

Message TcpLink::receive(const QDeadlineTimer &deadline, const QString &what)
{
    for (;;) {
        std::optional<QByteArray> payload;
        try {
            payload = takeFrame(m_inbox);
            if (payload)
                return decodePayload(*payload);
        } catch (const CaoError &e) {
            fail(err::ProtocolError, QStringLiteral("The controller at %1 sent a malformed message during \"%2\" (%3); "
                                                    "the connection is closed.")
                                         .arg(m_peer, what, e.description()));
        }
        if (m_socket->bytesAvailable() > 0) {
            m_inbox.append(m_socket->read(kReadChunk));
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            fail(err::ConnectionClosed, QStringLiteral("The controller at %1 closed the connection during \"%2\". "
                                                       "Connect again to continue.")
                                            .arg(m_peer, what));
        if (deadline.hasExpired() && what == QLatin1String(kGreeting))
            fail(err::Timeout, QStringLiteral("Connection to %1 timed out after %2 ms: something accepted the "
                                              "connection but did not answer the greeting. Check that the port "
                                              "belongs to the controller.")
                                   .arg(m_peer)
                                   .arg(m_timeoutMs));
        if (deadline.hasExpired())
            fail(err::Timeout, QStringLiteral("The controller at %1 did not answer \"%2\" within %3 ms; the "
                                              "connection is closed. Connect again to continue.")
                                   .arg(m_peer, what)
                                   .arg(m_timeoutMs));
        if (!m_socket->waitForReadyRead(remaining(deadline))) {
            const auto error = m_socket->error();
            if (error != QAbstractSocket::SocketTimeoutError && error != QAbstractSocket::RemoteHostClosedError &&
                m_socket->state() == QAbstractSocket::ConnectedState)
                fail(err::ConnectionClosed, QStringLiteral("The connection to %1 was lost during \"%2\" (%3). "
                                                           "Connect again to continue.")
                                                .arg(m_peer, what, m_socket->errorString()));
            // a close, the deadline or data that came with the close: the top of the loop decides
        }
    }
}

Result TcpLink::call(Request request)
{
    ensureUsable();
    const QString what = opName(request.op);
    const QDeadlineTimer deadline(m_timeoutMs);
    request.id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1; // id 0 is reserved for failures of the connection itself
    send(request, deadline, what);
    if (!expectsReply(request.op))
        return Result{request.id, request.op, 0, Variant()};
    const Message answer = receive(deadline, what);
    if (const auto *failure = std::get_if<Failure>(&answer)) {
        if (failure->id == request.id)
            throw CaoError(failure->number, failure->description); // the controller's answer; the link stays usable
        if (failure->id == 0)
            fail(failure->number,
                 QStringLiteral("The controller at %1 ended the connection: %2").arg(m_peer, failure->description));
    }
    const auto *result = std::get_if<Result>(&answer);
    if (!result || result->id != request.id || result->op != request.op)
        fail(err::ProtocolError, QStringLiteral("The controller at %1 answered \"%2\" (request %3) with a %4; the "
                                                "connection is closed.")
                                     .arg(m_peer, what)
                                     .arg(request.id)
                                     .arg(describe(answer)));
    return *result;
}

Handle TcpLink::addVariable(Handle owner, const QString &name, const QString &option)
{
    return call({0, Op::AddVariable, owner, name, option, 0, {}}).handle;
}

Handle TcpLink::addRobot(const QString &name, const QString &option)
{
    return call({0, Op::AddRobot, 0, name, option, 0, {}}).handle;
}

Handle TcpLink::addTask(const QString &name, const QString &option)
{
    return call({0, Op::AddTask, 0, name, option, 0, {}}).handle;
}

Handle TcpLink::addFile(Handle owner, const QString &name, const QString &option)
{
    return call({0, Op::AddFile, owner, name, option, 0, {}}).handle;
}

Variant TcpLink::getValue(Handle object)
{
    return call({0, Op::GetValue, object, {}, {}, 0, {}}).value;
}

void TcpLink::putValue(Handle object, const Variant &value)
{
    call({0, Op::PutValue, object, {}, {}, 0, value});
}

Variant TcpLink::taskNames(const QString &option)
{
    return call({0, Op::TaskNames, 0, {}, option, 0, {}}).value;
}

void TcpLink::startTask(Handle task, qint32 mode, const QString &option)
{
    call({0, Op::StartTask, task, {}, option, mode, {}});
}

void TcpLink::stopTask(Handle task, qint32 mode, const QString &option)
{
    call({0, Op::StopTask, task, {}, option, mode, {}});
}

Variant TcpLink::execute(Handle owner, const QString &command, const Variant &param)
{
    return call({0, Op::Execute, owner, command, {}, 0, param}).value;
}

void TcpLink::release(Handle object)
{
    call({0, Op::Release, object, {}, {}, 0, {}});
}

void TcpLink::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost(); // everything was written already: this closes at once
    }
    m_socket->abort();
}

QString optionText(const ConnOptions &options)
{
    QStringList parts;
    if (!options.conn.isEmpty())
        parts << QStringLiteral("Conn=") + options.conn;
    parts << QStringLiteral("Timeout=%1").arg(options.timeoutMs);
    for (const auto &kv : options.others)
        parts << kv.first + QLatin1Char('=') + kv.second;
    return parts.join(QLatin1String(", "));
}

ProviderFactory tcpProvider()
{
    return [](const ConnOptions &options) -> std::shared_ptr<Link> {
        switch (options.transport) {
        case ConnOptions::Transport::Ethernet:
            return std::make_shared<TcpLink>(options.host, options.port ? options.port : kDefaultPort,
                                             options.timeoutMs, optionText(options));
        case ConnOptions::Transport::Serial:
            throw CaoError(
                err::ConnectFailed,
                QStringLiteral("Serial connections (\"%1\") are not supported by this provider.").arg(options.conn));
        case ConnOptions::Transport::None:
            break;
        }
        throw CaoError(err::ConnectFailed,
                       QStringLiteral("No controller to connect to: the option text has an empty \"Conn=\"."));
    };
}

void registerNetworkProviders()
{
    ProviderRegistry::global().registerProvider(QString::fromLatin1(kProviderProgId), tcpProvider());
}

} // namespace cao
