// SPDX-License-Identifier: Apache-2.0
#pragma once

// A slow network: a forked child that relays loopback connections to a server and holds every
// chunk it reads for a fixed time before passing it on, in each direction.

#include "LoopbackPeers.h"

#include <QString>

#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <time.h>

namespace bench
{

class DelayRelay
{
public:
    explicit DelayRelay(int delayMs) : m_delayMs(delayMs) {}
    ~DelayRelay()
    {
        if (m_control >= 0)
            ::close(m_control);
        if (m_child > 0) {
            ::kill(m_child, SIGTERM);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    DelayRelay(const DelayRelay &) = delete;
    DelayRelay &operator=(const DelayRelay &) = delete;

    // Forks the relay; call before any thread starts. It relays once told where to (relayTo).
    bool start()
    {
        const int listener = listenOnLoopback(4, m_port);
        int control[2];
        if (listener < 0 || ::pipe2(control, O_CLOEXEC) != 0)
            return false;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(control[1]);
            serve(listener, control[0], m_delayMs); // never returns
        }
        ::close(listener);
        ::close(control[0]);
        m_control = control[1];
        return m_child > 0;
    }
    // The server on 127.0.0.1 every connection to the relay goes on to.
    bool relayTo(quint16 upstreamPort)
    {
        return ::write(m_control, &upstreamPort, sizeof upstreamPort) == sizeof upstreamPort;
    }
    int delayMs() const { return m_delayMs; }
    quint16 port() const { return m_port; }
    QString target() const { return QStringLiteral("eth:127.0.0.1:%1").arg(m_port); }

private:
    static qint64 nowNs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    struct Held {
        qint64 dueNs;
        std::string bytes;
    };

    static bool sendAll(int fd, const std::string &bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // Runs in the child: one connection pair at a time, plain system calls only.
    [[noreturn]] static void serve(int listener, int control, int delayMs)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // a held chunk leaves when it is due, not up to the default 50 us of timer slack later
        ::prctl(PR_SET_TIMERSLACK, 1UL);
        ::alarm(1800);
        quint16 upstreamPort = 0;
        if (::read(control, &upstreamPort, sizeof upstreamPort) != sizeof upstreamPort)
            ::_exit(1);
        const qint64 holdNs = qint64(delayMs) * 1000000;
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int upstream = connectToLoopback(upstreamPort);
            if (upstream < 0) {
                ::close(client);
                continue;
            }
            setNoDelay(client);
            // [0] towards the server, [1] towards the client
            std::deque<Held> held[2];
            const int from[2] = {client, upstream};
            const int to[2] = {upstream, client};
            bool open = true;
            while (open) {
                const qint64 now = nowNs();
                qint64 nextDue = -1;
                for (int d = 0; d < 2 && open; ++d) {
                    while (!held[d].empty() && held[d].front().dueNs <= now) {
                        open = sendAll(to[d], held[d].front().bytes);
                        held[d].pop_front();
                        if (!open)
                            break;
                    }
                    if (!held[d].empty() && (nextDue < 0 || held[d].front().dueNs < nextDue))
                        nextDue = held[d].front().dueNs;
                }
                if (!open)
                    break;
                pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
                timespec wait{};
                if (nextDue >= 0) {
                    const qint64 left = qMax<qint64>(0, nextDue - now);
                    wait.tv_sec = left / 1000000000;
                    wait.tv_nsec = left % 1000000000;
                }
                if (::ppoll(fds, 2, nextDue >= 0 ? &wait : nullptr, nullptr) < 0)
                    continue;
                for (int d = 0; d < 2; ++d) {
                    if (!(fds[d].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[65536];
                    const ssize_t n = ::read(from[d], buffer, sizeof buffer);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    held[d].push_back({nowNs() + holdNs, std::string(buffer, size_t(n))});
                }
            }
            ::close(client);
            ::close(upstream);
        }
    }

    int m_delayMs;
    pid_t m_child = -1;
    int m_control = -1;
    quint16 m_port = 0;
};

} // namespace bench
