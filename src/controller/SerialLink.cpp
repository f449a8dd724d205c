// SPDX-License-Identifier: Apache-2.0
#include "SerialLink.h"

#include "CaoError.h"
#include "TcpLink.h"

#include <QSerialPort>

namespace cao
{

namespace
{

[[noreturn]] void badSetting(const QString &what, const QString &text)
{
    throw CaoError(err::BadOption, QStringLiteral("Malformed serial settings: %1 \"%2\".").arg(what, text));
}

// Reads the fields by position. Each field is trimmed, and a missing or empty one takes its
// default. For example {"9600", "e", "7"} gives 9600 baud, even parity, 7 data bits and the
// default one stop bit.
void applySettings(QSerialPort &port, const QStringList &settings)
{
    const QString baud = settings.value(0).trimmed();
    const QString parity = settings.value(1).trimmed();
    const QString data = settings.value(2).trimmed();
    const QString stop = settings.value(3).trimmed();
    // Five or more fields are refused, and the message shows them joined by ':' as they were
    // written.
    if (settings.size() > 4)
        badSetting(QStringLiteral("more than baud rate, parity, data bits and stop bits in"),
                   settings.join(QLatin1Char(':')));

    bool ok = true;
    // An empty rate gives 38400. Text that is not a number ("fast"), zero or a negative rate
    // throws BadOption.
    const int rate = baud.isEmpty() ? 38400 : baud.toInt(&ok);
    if (!ok || rate <= 0)
        badSetting(QStringLiteral("baud rate"), baud);
    port.setBaudRate(rate);

    // Parity matches the full word or its first letter, in any case ("none", "E", "odd"). Anything
    // else, such as "Mark", throws.
    if (parity.isEmpty() || parity.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 ||
        parity.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        port.setParity(QSerialPort::NoParity);
    else if (parity.compare(QLatin1String("Even"), Qt::CaseInsensitive) == 0 ||
             parity.compare(QLatin1String("E"), Qt::CaseInsensitive) == 0)
        port.setParity(QSerialPort::EvenParity);
    else if (parity.compare(QLatin1String("Odd"), Qt::CaseInsensitive) == 0 ||
             parity.compare(QLatin1String("O"), Qt::CaseInsensitive) == 0)
        port.setParity(QSerialPort::OddParity);
    else
        badSetting(QStringLiteral("parity"), parity);

    // When the field is empty, ok still holds true from the baud check, which had to pass to get
    // here. Only 5 to 8 bits are accepted, so the cast to DataBits always gets a valid value.
    const int bits = data.isEmpty() ? 8 : data.toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        badSetting(QStringLiteral("data bits"), data);
    port.setDataBits(QSerialPort::DataBits(bits));

    // Stop bits compare exactly, so "1.0" or " 2" before trimming would differ. Trimming already
    // removed the blanks, but "1.0" still throws.
    if (stop.isEmpty() || stop == QLatin1String("1"))
        port.setStopBits(QSerialPort::OneStop);
    else if (stop == QLatin1String("1.5"))
        port.setStopBits(QSerialPort::OneAndHalfStop);
    else if (stop == QLatin1String("2"))
        port.setStopBits(QSerialPort::TwoStop);
    else
        badSetting(QStringLiteral("stop bits"), stop);
    // Flow control is always off; the settings have no field for it.
    port.setFlowControl(QSerialPort::NoFlowControl);
}

} // namespace

SerialLink::SerialLink(const QString &port, const QStringList &settings, int timeoutMs, const QString &optionText)
    : ProtocolLink(QStringLiteral("serial port ") + port, QStringLiteral("on serial port ") + port, timeoutMs),
      m_port(std::make_unique<QSerialPort>())
{
    // The deadline starts before the port is opened, so the time taken to open the port is
    // subtracted from what greet() gets.
    const QDeadlineTimer deadline(timeoutMs);
    // Bad settings throw here, before any attempt to open the device.
    applySettings(*m_port, settings); // stored now, applied when the port opens
    m_port->setPortName(port);
    // On failure the link is marked closed before throwing. The message carries QSerialPort's
    // errorString for the reason.
    if (!m_port->open(QIODevice::ReadWrite)) {
        markClosed();
        throw CaoError(err::ConnectFailed,
                       QStringLiteral("The serial port %1 could not be opened (%2).").arg(port, m_port->errorString()));
    }
    // Reads are buffered in chunks of at most kProtocolReadChunk bytes.
    m_port->setReadBufferSize(kProtocolReadChunk);
    // whatever an earlier session left on the line is not for this one
    m_port->clear();
    // Sends the option text and waits for the controller's answer within whatever is left of the
    // deadline.
    greet(optionText, deadline);
}

SerialLink::~SerialLink()
{
    close();
}

QIODevice &SerialLink::device()
{
    return *m_port;
}

void SerialLink::watchDeviceEnd(QObject *context, const std::function<void()> &check)
{
    // QSerialPort has no disconnected signal, so a port error is the only event that tells the
    // link the line has ended.
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, context, check);
}

// ReadError, WriteError and ResourceError count as a lost line even while the port still reports
// itself open. With any other error state, the line counts as gone only once the port is closed.
bool SerialLink::peerGone() const
{
    // a line that cannot be read or written any more is as good as unplugged (a hung-up
    // pseudo-terminal reads with EIO)
    switch (m_port->error()) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return true;
    default:
        return !m_port->isOpen();
    }
}

QString SerialLink::deviceFault() const
{
    // Errors that peerGone treats as a lost line, plus no error and a timeout, give no fault text.
    // Only the remaining errors surface QSerialPort's own message.
    switch (m_port->error()) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return QString();
    default:
        return m_port->errorString();
    }
}

QString SerialLink::goneText(const QString &what) const
{
    return QStringLiteral("Connection to %1 lost. The line failed during \"%2\": check the cable and connect again.")
        .arg(peer(), what);
}

QString SerialLink::greetingTimeoutText() const
{
    return QStringLiteral("Connection to %1 timed out. Nothing answered the greeting within %2 ms: check the cable, "
                          "the port and the line settings.")
        .arg(peer())
        .arg(timeoutMs());
}

void SerialLink::shutDown()
{
    // Closes only an open port, so calling this again after close is harmless.
    if (m_port->isOpen())
        m_port->close();
}

ProviderFactory serialProvider()
{
    return [](const ConnOptions &options) -> std::shared_ptr<Link> {
        // options.host carries the port name for a serial target. Any other transport is refused
        // with ConnectFailed before a port is touched.
        if (options.transport != ConnOptions::Transport::Serial)
            throw CaoError(
                err::ConnectFailed,
                QStringLiteral("\"Conn=%1\" is not a serial target (\"Conn=com:PORT\" expected).").arg(options.conn));
        return std::make_shared<SerialLink>(options.host, options.serialSettings, options.timeoutMs,
                                            optionText(options));
    };
}

} // namespace cao
