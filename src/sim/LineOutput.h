// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace sim
{

// Writes lines to a descriptor without ever blocking the server on it. On a pipe or socket the
// writes do not wait: what the reader has not taken yet waits here, up to capacity bytes, and is
// written out as the reader makes room. Past that, lines are dropped and counted, and the count
// is reported as soon as there is room again. The descriptor's own flags stay as they are, since
// whoever shares the pipe (the shell that started us) would see them too: a pipe is opened a
// second time, non-blocking, through /proc, and a socket is sent to with MSG_DONTWAIT. A file or
// a terminal is written to directly, as it never stays full.
class LineOutput final : public QObject
{
    Q_OBJECT
public:
    explicit LineOutput(int fd, qsizetype capacity = 1024 * 1024, QObject *parent = nullptr);
    ~LineOutput() override;

    void writeLine(const QString &text); // adds the newline; an empty text writes nothing
    // Waits up to timeoutMs for the reader to take what is still held; true when all is out.
    // The destructor waits up to two seconds.
    bool drain(int timeoutMs);

    qsizetype pendingBytes() const { return m_pending.size(); }
    qint64 droppedLines() const { return m_dropped; }
    bool isNonBlocking() const { return m_nonBlocking; }

private:
    void append(const QByteArray &bytes);
    void flush();

    qsizetype write(const char *data, qsizetype size);

    int m_fd;            // where the lines go
    bool m_ownFd = false; // m_fd is our own non-blocking opening of the pipe
    bool m_socket = false;
    qsizetype m_capacity;
    bool m_nonBlocking = false;
    bool m_broken = false; // the reader is gone: output is discarded
    QByteArray m_pending;
    qint64 m_dropped = 0;
    std::unique_ptr<QSocketNotifier> m_writable;
};

} // namespace sim
