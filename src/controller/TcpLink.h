// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ConnOptions.h"
#include "ProtocolLink.h"
#include "Provider.h"

#include <memory>

class QAbstractSocket;
class QTcpSocket;

namespace cao
{

// A connection to a controller that speaks the Velmora controller protocol over TCP.
class TcpLink final : public ProtocolLink
{
public:
    // Connects and greets the controller within timeoutMs. Throws CaoError: ConnectionRefused,
    // Timeout, ConnectFailed, ConnectionClosed, ProtocolError, or the controller's own refusal.
    TcpLink(const QString &host, quint16 port, int timeoutMs, const QString &optionText);
    ~TcpLink() override;

    // The connected socket's descriptor (its options can be read there); -1 once closed.
    qintptr socketDescriptor() const;

private:
    QIODevice &device() override;
    qsizetype writeNow(const QByteArray &frame) override;
    bool readNow(QByteArray &inbox, int ms) override;
    void watchDeviceEnd(QObject *context, const std::function<void()> &check) override;
    bool peerGone() const override;
    QString deviceFault() const override;
    QString goneText(const QString &what) const override;
    QString greetingTimeoutText() const override;
    void shutDown() override;

    std::unique_ptr<QTcpSocket> m_socket;
};

// Writes what it can of data straight to the connected socket's descriptor, without waiting,
// and returns how much that was: 0 when the socket still holds unsent bytes of its own (they go
// first), is not connected, or the system takes nothing now. The rest is the caller's to write
// through the socket as usual, which also reports any failure.
qsizetype writeToSocketNow(QAbstractSocket &socket, const char *data, qsizetype size);

// The option text sent to the controller in the greeting, rebuilt from the parsed options.
QString optionText(const ConnOptions &options);

// The provider for "Conn=eth:HOST[:PORT]" (port kDefaultPort when absent).
ProviderFactory tcpProvider();

// With VELMORA_LOOPBACK_ONLY=1, throws CaoError for a host beyond 127.0.0.0/8, ::1 and localhost,
// before any lookup; does nothing otherwise.
void refuseBeyondThisMachine(const QString &host, quint16 port);
// Registers under kProviderProgId in ProviderRegistry::global() the provider the program uses:
// tcpProvider() for "eth:" targets, serialProvider() for "com:" targets.
void registerNetworkProviders();

} // namespace cao
