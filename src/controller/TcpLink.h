#pragma once

#include "ConnOptions.h"
#include "ProtocolLink.h"
#include "Provider.h"

#include <memory>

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

private:
    QIODevice &device() override;
    bool peerGone() const override;
    QString deviceFault() const override;
    QString goneText(const QString &what) const override;
    QString greetingTimeoutText() const override;
    void shutDown() override;

    std::unique_ptr<QTcpSocket> m_socket;
};

// The option text sent to the controller in the greeting, rebuilt from the parsed options.
QString optionText(const ConnOptions &options);

// The provider for "Conn=eth:HOST[:PORT]" (port kDefaultPort when absent).
ProviderFactory tcpProvider();
// Registers under kProviderProgId in ProviderRegistry::global() the provider the program uses:
// tcpProvider() for "eth:" targets, serialProvider() for "com:" targets.
void registerNetworkProviders();

} // namespace cao
