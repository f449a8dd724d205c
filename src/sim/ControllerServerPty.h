// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace sim
{

// A pseudo-terminal pair as the serial line a ControllerServer serves: the server reads and
// writes the master end, a client opens the other end (slaveName(), "/dev/pts/4") as its
// serial port. The pair stays usable across client sessions.
class ControllerServerPty final : public QIODevice
{
    Q_OBJECT
public:
    explicit ControllerServerPty(QObject *parent = nullptr);
    ~ControllerServerPty() override;

    // Creates the pair in raw mode and opens the master end; false with errorString() set.
    bool openPty();
    QString slaveName() const { return m_slaveName; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return m_out.size(); }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void onReadable();
    void flushOut();

    int m_master = -1;
    int m_slave = -1; // held open so that the master end never sees a hang-up between clients
    QString m_slaveName;
    QByteArray m_in;
    QByteArray m_out;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
};

} // namespace sim
