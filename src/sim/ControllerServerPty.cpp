// SPDX-License-Identifier: Apache-2.0
#include "ControllerServerPty.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim
{

namespace
{

// Bytes read from the master end before the reader gets them; beyond this the pty's own
// buffer holds back the client.
constexpr qsizetype kMaxPending = 1024 * 1024;

} // namespace

ControllerServerPty::ControllerServerPty(QObject *parent) : QIODevice(parent)
{
}

ControllerServerPty::~ControllerServerPty()
{
    close();
}

bool ControllerServerPty::openPty()
{
    if (isOpen())
        return true;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        setErrorString(
            QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        setErrorString(
            QStringLiteral("cannot name the pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        setErrorString(QStringLiteral("cannot open %1: %2")
                           .arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno))));
        ::close(master);
        return false;
    }
    // raw: no echo, no line editing, no character translation
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);

    m_master = master;
    m_slave = slave;
    m_slaveName = QString::fromLocal8Bit(name);
    m_readable = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &ControllerServerPty::onReadable);
    m_writable = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &ControllerServerPty::flushOut);
    return QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void ControllerServerPty::close()
{
    if (!isOpen())
        return;
    QIODevice::close();
    m_readable.reset();
    m_writable.reset();
    ::close(m_master);
    ::close(m_slave);
    m_master = m_slave = -1;
    m_in.clear();
    m_out.clear();
}

void ControllerServerPty::onReadable()
{
    char buffer[16384];
    bool got = false;
    while (m_in.size() < kMaxPending) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EAGAIN: all read; EIO cannot happen while the slave end is held open
        m_in.append(buffer, n);
        got = true;
    }
    // the reader takes its bytes in readyRead; until then the notifier would only spin
    m_readable->setEnabled(m_in.size() < kMaxPending);
    if (got)
        emit readyRead();
}

qint64 ControllerServerPty::readData(char *data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, m_in.size());
    std::memcpy(data, m_in.constData(), size_t(n));
    m_in.remove(0, n);
    if (m_readable && !m_readable->isEnabled() && m_in.size() < kMaxPending)
        m_readable->setEnabled(true);
    return n;
}

qint64 ControllerServerPty::writeData(const char *data, qint64 size)
{
    m_out.append(data, size);
    flushOut();
    return size;
}

void ControllerServerPty::flushOut()
{
    while (!m_out.isEmpty()) {
        const ssize_t n = ::write(m_master, m_out.constData(), size_t(m_out.size()));
        if (n <= 0)
            break; // the client has not read yet: wait until the pty takes more
        m_out.remove(0, n);
        emit bytesWritten(n);
    }
    if (m_writable)
        m_writable->setEnabled(!m_out.isEmpty());
}

} // namespace sim
