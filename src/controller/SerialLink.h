// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ConnOptions.h"
#include "ProtocolLink.h"
#include "Provider.h"

#include <QStringList>
#include <memory>

class QSerialPort;

namespace cao
{

// A connection to a controller that speaks the Velmora controller protocol over a serial line
// ("Conn=com:PORT[:BAUD[:PARITY[:DATA[:STOP]]]]", e.g. "com:ttyS0:38400:None:8:1").
class SerialLink final : public ProtocolLink
{
public:
    // Opens the port with the line settings as written after it (empty or absent ones take
    // 38400, None, 8, 1) and greets the controller within timeoutMs. Throws CaoError:
    // BadOption (settings), ConnectFailed (the port cannot be opened), Timeout, ProtocolError,
    // or the controller's own refusal.
    SerialLink(const QString &port, const QStringList &settings, int timeoutMs, const QString &optionText);
    ~SerialLink() override;

private:
    QIODevice &device() override;
    bool peerGone() const override;
    void watchDeviceEnd(QObject *context, const std::function<void()> &check) override;
    QString deviceFault() const override;
    QString goneText(const QString &what) const override;
    QString greetingTimeoutText() const override;
    void shutDown() override;

    std::unique_ptr<QSerialPort> m_port;
};

// The provider for "Conn=com:PORT[:settings]".
ProviderFactory serialProvider();

} // namespace cao
