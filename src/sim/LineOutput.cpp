// SPDX-License-Identifier: Apache-2.0
#include "LineOutput.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim
{

// fd stays the caller's: only a reopening made here is ever closed. The capacity limit holds only
// once the output turns out non-blocking.
LineOutput::LineOutput(int fd, qsizetype capacity, QObject *parent)
    : QObject(parent), m_fd(fd), m_capacity(capacity)
{
    struct stat st = {};
    // If the descriptor cannot even be examined, every line is discarded from the start.
    if (::fstat(fd, &st) != 0) {
        m_broken = true;
        return;
    }
    if (S_ISFIFO(st.st_mode)) {
        // a new open file description of the same pipe, whose O_NONBLOCK is ours alone
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        // If this reopening fails, m_nonBlocking stays false and lines go straight to fd, where a
        // full pipe makes the write wait.
        const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (own >= 0) {
            m_fd = own;
            m_ownFd = true;
            m_nonBlocking = true;
        }
    } else if (S_ISSOCK(st.st_mode)) {
        m_socket = true;
        m_nonBlocking = true;
    }
    if (m_nonBlocking) {
        // The notifier starts disabled; flush() enables it only while bytes are held, so an
        // always-writable descriptor does not keep waking the event loop.
        m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        m_writable->setEnabled(false);
        connect(m_writable.get(), &QSocketNotifier::activated, this, &LineOutput::flush);
    }
}

LineOutput::~LineOutput()
{
    // what the reader has not taken yet gets a moment at exit, not a hang
    drain(2000);
    // The notifier watches m_fd, so it has to go before that descriptor is closed.
    m_writable.reset();
    if (m_ownFd)
        ::close(m_fd);
}

qsizetype LineOutput::write(const char *data, qsizetype size)
{
    if (m_socket)
        return ::send(m_fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(m_fd, data, size_t(size));
}

void LineOutput::writeLine(const QString &text)
{
    if (text.isEmpty() || m_broken)
        return;
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    if (!m_nonBlocking) {
        m_pending += bytes;
        flush();
        return;
    }
    const QByteArray notice =
        m_dropped > 0 ? QStringLiteral("(%1 lines of output dropped: nobody was reading them)\n").arg(m_dropped).toUtf8()
                      : QByteArray();
    // The pending drop notice counts against the capacity too. With capacity 100, 90 bytes held
    // and a 20-byte line, the line is dropped and m_dropped goes to 1.
    if (m_pending.size() + notice.size() + bytes.size() > m_capacity) {
        ++m_dropped;
        return;
    }
    // The notice goes out right before the first line that fits again, and the count starts over.
    m_dropped = 0;
    m_pending += notice;
    m_pending += bytes;
    flush();
}

void LineOutput::flush()
{
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const qsizetype n = write(m_pending.constData() + done, m_pending.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EPIPE or a closed descriptor: nobody will ever read the rest
        m_broken = true;
        // Once broken, nothing held is kept, and writeLine() discards every later line.
        m_pending.clear();
        done = 0;
        break;
    }
    m_pending.remove(0, done);
    if (m_writable)
        m_writable->setEnabled(!m_pending.isEmpty() && !m_broken);
}

bool LineOutput::drain(int timeoutMs)
{
    // A negative timeout gives a deadline that never expires: remainingTime() is then -1, and
    // poll() waits without limit.
    QDeadlineTimer deadline(timeoutMs);
    flush();
    while (!m_pending.isEmpty() && !m_broken) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd p = {m_fd, POLLOUT, 0};
        // poll() only waits for room; flush() does the writing and decides whether the reader is
        // gone.
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            return false;
        flush();
    }
    return m_pending.isEmpty();
}

} // namespace sim
