#pragma once

#include "ConnOptions.h"
#include "Link.h"
#include "Protocol.h"
#include "Provider.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <memory>

class QTcpSocket;

namespace cao
{

// A connection to a controller that speaks the Velmora controller protocol over TCP.
// Every call blocks the calling thread (no nested event loop) for at most the connection's
// Timeout. A transport failure (timeout, dropped connection, malformed answer) leaves the link
// unusable: every later call fails at once with err::NotConnected. A failure the controller
// reports for one request leaves it usable.
class TcpLink final : public Link
{
public:
    // Connects and greets the controller within timeoutMs. Throws CaoError: ConnectionRefused,
    // Timeout, ConnectFailed, ConnectionClosed, ProtocolError, or the controller's own refusal.
    TcpLink(const QString &host, quint16 port, int timeoutMs, const QString &optionText);
    ~TcpLink() override;
    Q_DISABLE_COPY_MOVE(TcpLink)

    Handle addVariable(Handle owner, const QString &name, const QString &option) override;
    Handle addRobot(const QString &name, const QString &option) override;
    Handle addTask(const QString &name, const QString &option) override;
    Handle addFile(Handle owner, const QString &name, const QString &option) override;
    Variant getValue(Handle object) override;
    void putValue(Handle object, const Variant &value) override;
    Variant taskNames(const QString &option) override;
    void startTask(Handle task, qint32 mode, const QString &option) override;
    void stopTask(Handle task, qint32 mode, const QString &option) override;
    Variant execute(Handle owner, const QString &command, const Variant &param) override;
    void release(Handle object) override;
    void close() override;

    QString peer() const { return m_peer; } // "127.0.0.1:5007", "[::1]:5007"
    bool usable() const { return m_failure == 0 && !m_closed; }

private:
    proto::Result call(proto::Request request);
    void send(const proto::Message &message, const QDeadlineTimer &deadline, const QString &what);
    proto::Message receive(const QDeadlineTimer &deadline, const QString &what);
    void ensureUsable() const;
    [[noreturn]] void fail(qint32 number, const QString &description);

    std::unique_ptr<QTcpSocket> m_socket;
    QString m_peer;
    int m_timeoutMs;
    QByteArray m_inbox;
    quint32 m_nextId = 1;
    qint32 m_failure = 0; // the number of the failure that broke the link
    bool m_closed = false;
};

// The option text sent to the controller in the greeting, rebuilt from the parsed options.
QString optionText(const ConnOptions &options);

// The provider for "Conn=eth:HOST[:PORT]" (port kDefaultPort when absent).
ProviderFactory tcpProvider();
// Registers tcpProvider() in ProviderRegistry::global() under kProviderProgId.
void registerNetworkProviders();

} // namespace cao
