// SPDX-License-Identifier: Apache-2.0
#pragma once

// The round-trip floors: forked children that answer fixed-size requests on loopback TCP, one
// client (EchoPeer) or many (EchoServer), and the loopback socket helpers they share.

#include <QtGlobal>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench
{

// Sizes of a getValue request and its 16-bit integer answer, frames included.
constexpr int kFloorRequestBytes = 14;
constexpr int kFloorAnswerBytes = 13;

inline void setNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A listening socket on 127.0.0.1 at a free port (stored in port); -1 when it cannot be had.
inline int listenOnLoopback(int backlog, quint16 &port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        ::listen(listener, backlog) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return listener;
}

// A socket connected to 127.0.0.1:port without Nagle's delay; -1 when the connection fails.
inline int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

class EchoPeer
{
public:
    EchoPeer() = default;
    ~EchoPeer()
    {
        if (m_socket >= 0)
            ::close(m_socket); // the child sees the end of input and leaves
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    EchoPeer(const EchoPeer &) = delete;
    EchoPeer &operator=(const EchoPeer &) = delete;

    bool start()
    {
        quint16 port = 0;
        const int listener = listenOnLoopback(1, port);
        if (listener < 0)
            return false;
        m_child = ::fork();
        if (m_child < 0)
            return false;
        if (m_child == 0)
            serve(listener); // never returns
        m_socket = connectToLoopback(port);
        ::close(listener);
        return m_socket >= 0;
    }

    qint64 pid() const { return m_child; }

    // One request out, one answer back; false when the peer is gone.
    bool roundTrip()
    {
        char request[kFloorRequestBytes] = {0, 0, 0, 10, 3, 0, 0, 0, 7, 5, 0, 0, 0, 3};
        char answer[kFloorAnswerBytes];
        return ::send(m_socket, request, sizeof request, MSG_NOSIGNAL) == sizeof request &&
               readFully(m_socket, answer, sizeof answer);
    }

private:
    static bool readFully(int fd, char *to, int bytes)
    {
        while (bytes > 0) {
            const ssize_t n = ::read(fd, to, size_t(bytes));
            if (n <= 0)
                return false;
            to += n;
            bytes -= int(n);
        }
        return true;
    }

    // Runs in the child: only plain system calls from here on.
    [[noreturn]] static void serve(int listener)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::alarm(600); // a hard bound, whatever happens to the parent
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
            setNoDelay(fd);
            char request[kFloorRequestBytes];
            const char answer[kFloorAnswerBytes] = {0, 0, 0, 9, 4, 0, 0, 0, 7, 5, 3, 0, 1};
            while (readFully(fd, request, sizeof request) &&
                   ::send(fd, answer, sizeof answer, MSG_NOSIGNAL) == sizeof answer) {
            }
        }
        ::_exit(0);
    }

    pid_t m_child = -1;
    int m_socket = -1;
};

// The same answers for many clients at once: a forked child with one epoll loop, the least
// a server can do per request. The floor velmora-vc is compared with under load. Each request
// of requestBytes is answered with a frame of answerBytes (its length, then zeros), the sizes
// of the exchange it stands for.
class EchoServer
{
public:
    explicit EchoServer(int requestBytes = kFloorRequestBytes, int answerBytes = kFloorAnswerBytes)
        : m_requestBytes(requestBytes), m_answerBytes(answerBytes)
    {
    }
    ~EchoServer()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGTERM);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;

    bool start()
    {
        const int listener = listenOnLoopback(128, m_port);
        if (listener < 0)
            return false;
        m_child = ::fork();
        if (m_child == 0)
            serve(listener, m_requestBytes, m_answerBytes); // never returns
        ::close(listener);
        return m_child > 0;
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_child; }

    // A client of it: one connected socket, one blocking round trip at a time.
    class Client
    {
    public:
        explicit Client(const EchoServer &server)
            : m_request(size_t(server.m_requestBytes), '\0'), m_answer(size_t(server.m_answerBytes), '\0')
        {
            m_fd = connectToLoopback(server.m_port);
        }
        ~Client()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        Client(const Client &) = delete;
        Client &operator=(const Client &) = delete;

        bool roundTrip()
        {
            if (m_fd < 0 || ::send(m_fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != ssize_t(m_request.size()))
                return false;
            for (size_t got = 0; got < m_answer.size();) {
                const ssize_t n = ::read(m_fd, m_answer.data() + got, m_answer.size() - got);
                if (n <= 0)
                    return false;
                got += size_t(n);
            }
            return true;
        }

    private:
        int m_fd = -1;
        std::vector<char> m_request;
        std::vector<char> m_answer;
    };

private:
    // Runs in the child: only plain system calls from here on.
    [[noreturn]] static void serve(int listener, int requestBytes, int answerBytes)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::alarm(600);
        std::vector<char> answer(size_t(answerBytes), '\0');
        const quint32 length = quint32(answerBytes - 4);
        for (int i = 0; i < 4; ++i)
            answer[size_t(i)] = char(length >> (24 - 8 * i));
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listener;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
        static int pendingBytes[65536]; // bytes of an incomplete request, by descriptor
        epoll_event events[64];
        for (;;) {
            const int n = ::epoll_wait(ep, events, 64, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listener) {
                    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0 || c >= 65536) {
                        if (c >= 0)
                            ::close(c);
                        continue;
                    }
                    setNoDelay(c);
                    pendingBytes[c] = 0;
                    epoll_event add{};
                    add.events = EPOLLIN;
                    add.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &add);
                    continue;
                }
                char buffer[4096];
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) {
                    ::close(fd); // also leaves the epoll set
                    continue;
                }
                pendingBytes[fd] += int(got);
                for (; pendingBytes[fd] >= requestBytes; pendingBytes[fd] -= requestBytes)
                    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
    }

    int m_requestBytes;
    int m_answerBytes;
    pid_t m_child = -1;
    quint16 m_port = 0;
};

} // namespace bench
