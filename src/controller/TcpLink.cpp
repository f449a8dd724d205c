// SPDX-License-Identifier: Apache-2.0
#include "TcpLink.h"

#include "CaoError.h"
#include "KeepAlive.h"
#include "SerialLink.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <poll.h>
#include <sys/socket.h>

namespace cao
{

namespace
{

// As much as one direct read takes; a frame longer than this arrives over several.
constexpr qsizetype kReadChunk = 64 * 1024;

QString peerText(const QString &host, quint16 port)
{
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

// Used when the parsed options name no transport at all.
[[noreturn]] void noTarget()
{
    throw CaoError(err::ConnectFailed,
                   QStringLiteral("No controller to connect to: the option text has an empty \"Conn=\"."));
}

} // namespace

// VELMORA_LOOPBACK_ONLY=1 (set for every test, benchmark and script run of this project) keeps
// the provider on this machine: it dials 127.0.0.0/8, ::1 and "localhost" only, and refuses any
// other target before a lookup or a packet leaves. A name other than "localhost" is refused
// without resolving it, since the lookup itself would ask a name server elsewhere.
void refuseBeyondThisMachine(const QString &host, quint16 port)
{
    // Only the exact value 1 enables the check. An unset variable, or text that is not a number
    // such as "true", reads as 0 and leaves every target allowed.
    if (qEnvironmentVariableIntValue("VELMORA_LOOPBACK_ONLY") != 1)
        return;
    QHostAddress address;
    const bool loopback = address.setAddress(host) ? address.isLoopback()
                                                   : host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    if (!loopback)
        throw CaoError(err::ConnectFailed,
                       QStringLiteral("Connection to %1 not made. This program is limited to this machine "
                                      "(VELMORA_LOOPBACK_ONLY=1): only 127.0.0.0/8, ::1 and localhost are reached.")
                           .arg(peerText(host, port)));
}

TcpLink::TcpLink(const QString &host, quint16 port, int timeoutMs, const QString &optionText)
    : ProtocolLink(peerText(host, port), QStringLiteral("at ") + peerText(host, port), timeoutMs),
      m_socket(std::make_unique<QTcpSocket>())
{
    // Connecting and greeting share this one deadline. With timeoutMs 3000 and a connect that
    // takes 1200 ms, greet() has about 1800 ms left.
    const QDeadlineTimer deadline(timeoutMs);
    // the controller is always reached directly, whatever proxy the desktop configures
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->connectToHost(host, port);
    // Waits only for the part of the deadline that remains, never a negative amount.
    if (!m_socket->waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())))) {
        const auto error = m_socket->error();
        const QString reason = m_socket->errorString();
        m_socket->abort();
        markClosed();
        // Each socket error becomes a CaoError code with its own advice. SocketTimeoutError and
        // UnknownSocketError are both reported as a Timeout that quotes the full timeoutMs.
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            throw CaoError(err::ConnectionRefused,
                           QStringLiteral("Connection to %1 refused. Nothing is listening there: check the address and "
                                          "port and that the controller is running.")
                               .arg(peer()));
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::UnknownSocketError:
            throw CaoError(err::Timeout,
                           QStringLiteral("Connection to %1 timed out. Nothing answered within %2 ms: check the "
                                          "address and that the controller is switched on and reachable.")
                               .arg(peer())
                               .arg(timeoutMs));
        case QAbstractSocket::HostNotFoundError:
            throw CaoError(err::ConnectFailed,
                           QStringLiteral("Controller address \"%1\" not found. It could not be resolved (%2).")
                               .arg(host, reason));
        default:
            throw CaoError(err::ConnectFailed, QStringLiteral("Connection to %1 failed. %2.").arg(peer(), reason));
        }
    }
    // Disables Nagle's algorithm, so short protocol frames leave immediately instead of waiting to
    // be coalesced.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // a controller that vanished is reported within seconds, also between calls
    setKeepAlive(m_socket->socketDescriptor());
    m_socket->setReadBufferSize(kProtocolReadChunk);
    // Sends the option text and waits for the controller's answer within what the connect left of
    // the deadline.
    greet(optionText, deadline);
}

TcpLink::~TcpLink()
{
    close();
}

qintptr TcpLink::socketDescriptor() const
{
    return m_socket->socketDescriptor();
}

QIODevice &TcpLink::device()
{
    return *m_socket;
}

qsizetype TcpLink::writeNow(const QByteArray &frame)
{
    // Bypasses QTcpSocket's write buffer whenever that is possible; writeToSocketNow decides how
    // much goes out.
    return writeToSocketNow(*m_socket, frame.constData(), frame.size());
}

qsizetype writeToSocketNow(QAbstractSocket &socket, const char *data, qsizetype size)
{
    // Sending while the socket still queues its own bytes would put this data ahead of them, so
    // nothing is sent until that queue is empty.
    if (socket.bytesToWrite() > 0 || socket.state() != QAbstractSocket::ConnectedState || socket.socketDescriptor() < 0)
        return 0;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT returns at once
    // instead of blocking. For a 10000-byte frame of which the kernel takes 6000, the result is
    // 6000 and the caller writes the other 4000.
    const ssize_t n = ::send(int(socket.socketDescriptor()), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A failure (-1) and nothing taken both return 0, leaving the socket to write the data and
    // report any error.
    return n > 0 ? qsizetype(n) : 0;
}

bool TcpLink::readNow(QByteArray &inbox, int ms)
{
    // bytes the socket already holds come first; anything unusual is the socket's to report
    if (m_socket->bytesAvailable() > 0 || m_socket->state() != QAbstractSocket::ConnectedState ||
        m_socket->socketDescriptor() < 0)
        return false;
    // Reading the descriptor directly while QTcpSocket still buffered data would reorder the
    // stream; the check above prevents that.
    const int fd = int(m_socket->socketDescriptor());
    pollfd ready = {fd, POLLIN, 0};
    // Times out (0) or fails (-1) after at most ms milliseconds; neither appends anything.
    if (::poll(&ready, 1, ms) <= 0)
        return false;
    const qsizetype had = inbox.size();
    // Grows inbox by one chunk for recv, then shrinks it to what arrived. With 10 bytes held and
    // 300 received, the size becomes 310; after a failure it returns to 10.
    inbox.resize(had + kReadChunk);
    const ssize_t n = ::recv(fd, inbox.data() + had, size_t(kReadChunk), MSG_DONTWAIT);
    inbox.resize(had + qMax<qsizetype>(0, n));
    // 0 is the end of the connection and -1 a failure: the socket finds either again on its read
    return n > 0;
}

void TcpLink::watchDeviceEnd(QObject *context, const std::function<void()> &check)
{
    // Both signals run check, so one loss can call it twice and check has to tolerate that.
    QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, context, check);
    QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred, context, check);
}

bool TcpLink::peerGone() const
{
    // Any state other than connected (closing, unconnected, still connecting) counts as gone.
    return m_socket->state() != QAbstractSocket::ConnectedState;
}

QString TcpLink::deviceFault() const
{
    // A peer's close, a timeout and an unknown error give no fault text. Only other errors surface
    // the socket's own message.
    switch (m_socket->error()) {
    case QAbstractSocket::UnknownSocketError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::RemoteHostClosedError:
        return QString();
    default:
        return m_socket->errorString();
    }
}

QString TcpLink::goneText(const QString &what) const
{
    return QStringLiteral("Connection to %1 lost. The controller closed it during \"%2\"; connect again to continue.")
        .arg(peer(), what);
}

QString TcpLink::greetingTimeoutText() const
{
    return QStringLiteral("Connection to %1 timed out. Something accepted it but did not answer the greeting within "
                          "%2 ms: check that the port belongs to the controller.")
        .arg(peer())
        .arg(timeoutMs());
}

void TcpLink::shutDown()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost(); // everything was written already: this closes at once
    // Also runs when the socket never connected or is already closing, dropping whatever is left.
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
        case ConnOptions::Transport::Ethernet: {
            // Port 0 stands for "no port written", so kDefaultPort is used then.
            const quint16 port = options.port ? options.port : kDefaultPort;
            // The loopback check runs before TcpLink starts any lookup or connect.
            refuseBeyondThisMachine(options.host, port);
            return std::make_shared<TcpLink>(options.host, port, options.timeoutMs, optionText(options));
        }
        case ConnOptions::Transport::Serial:
            throw CaoError(
                err::ConnectFailed,
                QStringLiteral("Serial connections (\"%1\") are not supported by this provider.").arg(options.conn));
        case ConnOptions::Transport::None:
            break;
        }
        // Reached only for Transport::None. noTarget always throws, so the factory never falls off
        // its end.
        noTarget();
    };
}

void registerNetworkProviders()
{
    // Both factories are built once, at registration, and captured by value. Each call is then
    // routed by transport to one of them. Calling this again replaces the entry under the same
    // ProgID.
    ProviderRegistry::global().registerProvider(
        QString::fromLatin1(kProviderProgId),
        [tcp = tcpProvider(), serial = serialProvider()](const ConnOptions &options) -> std::shared_ptr<Link> {
            switch (options.transport) {
            case ConnOptions::Transport::Ethernet:
                return tcp(options);
            case ConnOptions::Transport::Serial:
                return serial(options);
            case ConnOptions::Transport::None:
                break;
            }
            noTarget();
        });
}

} // namespace cao
