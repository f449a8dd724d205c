// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the benchmarks share: velmora-vc as a child process, readings from /proc, a plain
// loopback echo peer for the round-trip floor, a Link that counts its calls, and statistics.
// Everything stays on 127.0.0.1 and every wait is bounded.

#include "app/PlatformServices.h"
#include "app/Settings.h"
#include "controller/ConnOptions.h"
#include "controller/Link.h"
#include "controller/Provider.h"
#include "controller/TcpLink.h"
#include "sim/VirtualController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench
{

using Clock = std::chrono::steady_clock;

inline double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Nearest-rank percentile, p in 0..100; the samples must not be empty.
inline double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(p / 100.0 * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline double median(std::vector<double> samples)
{
    return percentile(std::move(samples), 50);
}

// ---- /proc readings of one process

inline qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Open descriptors; for the calling process this includes the one the listing itself uses.
inline int openFds(qint64 pid)
{
    DIR *dir = ::opendir(QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit().constData());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

// User plus system CPU time the process has used so far.
inline double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // the command name in parentheses may hold blanks: count the fields after its closing one
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU time the main thread of a process has used so far, in nanoseconds.
inline qint64 mainThreadCpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong();
}

// Pins this process, and every process it starts afterwards, to one CPU of those it may use;
// returns that CPU, or -1 when VELMORA_BENCH_NO_PIN=1 or pinning failed. On a virtual machine a
// wake-up sent to another CPU can cost more than everything a round trip does, and which
// processes the scheduler happens to spread out differs between the two sides of a comparison.
inline int pinToOneCpu()
{
    if (qEnvironmentVariable("VELMORA_BENCH_NO_PIN") == QLatin1String("1"))
        return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return ::sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

// CPU time the calling thread has used so far, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// ---- velmora-vc, started beside the benchmark (both live in the build's bin folder)

// Its standard output goes to a file: it reports every client that comes and goes, and a pipe
// nobody drains between commands would fill and stop the server in the middle of a run.
class VcProcess
{
public:
    VcProcess() = default;
    ~VcProcess() { stop(); }
    VcProcess(const VcProcess &) = delete;
    VcProcess &operator=(const VcProcess &) = delete;

    // Starts it on a loopback port (a free one for 0) and waits for its "listening on" line.
    bool start(quint16 port = 0)
    {
        m_pending.clear();
        m_output.setFileName(m_folder.filePath(QStringLiteral("velmora-vc.out")));
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-vc"));
        m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
        m_process.setStandardOutputFile(m_output.fileName());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(m_process.program()));
            return false;
        }
        const QString prefix = QStringLiteral("listening on 127.0.0.1:");
        const QString line = waitForLine(prefix, 10000);
        if (line.isEmpty()) {
            std::fprintf(stderr, "velmora-vc did not start listening\n");
            return false;
        }
        m_port = quint16(line.mid(prefix.size()).toUInt());
        return m_port != 0;
    }

    // One console command; false when no answer starting with answerPrefix came.
    bool command(const QString &line, const QString &answerPrefix)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
        if (!waitForLine(answerPrefix, 5000).isEmpty())
            return true;
        std::fprintf(stderr, "velmora-vc did not answer \"%s\"\n", qPrintable(line));
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Ends it at once, as a crash or a power cut would: no goodbye to its clients.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
        m_output.close();
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // The option text of a connection to it.
    QString target() const { return QStringLiteral("eth:127.0.0.1:%1").arg(m_port); }

private:
    // The next output line starting with prefix; lines before it are skipped. Empty on a timeout.
    QString waitForLine(const QString &prefix, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (!m_output.isOpen())
                m_output.open(QIODevice::ReadOnly);
            if (m_output.isOpen()) {
                m_pending += m_output.readAll();
                for (qsizetype nl = m_pending.indexOf('\n'); nl >= 0; nl = m_pending.indexOf('\n')) {
                    const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
                    m_pending.remove(0, nl + 1);
                    if (line.startsWith(prefix))
                        return line;
                }
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return QString();
            ::usleep(2000);
        }
    }

    QTemporaryDir m_folder;
    QFile m_output;
    QByteArray m_pending;
    QProcess m_process;
    quint16 m_port = 0;
};

// ---- the round-trip floor: a forked child that answers fixed-size requests on loopback TCP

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
// a server can do per request. The floor velmora-vc is compared with under load.
class EchoServer
{
public:
    EchoServer() = default;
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
            serve(listener); // never returns
        ::close(listener);
        return m_child > 0;
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_child; }

    // A client of it: one connected socket, one blocking round trip at a time.
    class Client
    {
    public:
        explicit Client(quint16 port) { m_fd = connectToLoopback(port); }
        ~Client()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        Client(const Client &) = delete;
        Client &operator=(const Client &) = delete;

        bool roundTrip()
        {
            char request[kFloorRequestBytes] = {0, 0, 0, 10, 3, 0, 0, 0, 7, 5, 0, 0, 0, 3};
            char answer[kFloorAnswerBytes];
            if (m_fd < 0 || ::send(m_fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request)
                return false;
            for (size_t got = 0; got < sizeof answer;) {
                const ssize_t n = ::read(m_fd, answer + got, sizeof answer - got);
                if (n <= 0)
                    return false;
                got += size_t(n);
            }
            return true;
        }

    private:
        int m_fd = -1;
    };

private:
    // Runs in the child: only plain system calls from here on.
    [[noreturn]] static void serve(int listener)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::alarm(600);
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listener;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
        static int pendingBytes[65536]; // bytes of an incomplete request, by descriptor
        const char answer[kFloorAnswerBytes] = {0, 0, 0, 9, 4, 0, 0, 0, 7, 5, 3, 0, 1};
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
                for (; pendingBytes[fd] >= kFloorRequestBytes; pendingBytes[fd] -= kFloorRequestBytes)
                    ::send(fd, answer, sizeof answer, MSG_NOSIGNAL);
            }
        }
    }

    pid_t m_child = -1;
    quint16 m_port = 0;
};

// ---- a slow network: a forked child that relays loopback connections to a server and holds
// every chunk it reads for a fixed time before passing it on, in each direction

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

// ---- a Link that counts the round trips made through it

class CountingLink final : public cao::Link
{
public:
    CountingLink(std::shared_ptr<cao::Link> inner, std::shared_ptr<std::atomic<qint64>> calls)
        : m_inner(std::move(inner)), m_calls(std::move(calls))
    {
    }

    cao::Handle addVariable(cao::Handle owner, const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addVariable(owner, name, option);
    }
    cao::Handle addRobot(const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addRobot(name, option);
    }
    cao::Handle addTask(const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addTask(name, option);
    }
    cao::Handle addFile(cao::Handle owner, const QString &name, const QString &option) override
    {
        ++*m_calls;
        return m_inner->addFile(owner, name, option);
    }
    cao::Variant getValue(cao::Handle object) override
    {
        ++*m_calls;
        return m_inner->getValue(object);
    }
    // many values, one exchange
    cao::ReadResults getValues(const QList<cao::Handle> &objects) override
    {
        ++*m_calls;
        return m_inner->getValues(objects);
    }
    void getValuesLater(const QList<cao::Handle> &objects, cao::ReadsDone done) override
    {
        ++*m_calls;
        m_inner->getValuesLater(objects, std::move(done));
    }
    void putValue(cao::Handle object, const cao::Variant &value) override
    {
        ++*m_calls;
        m_inner->putValue(object, value);
    }
    cao::Variant taskNames(const QString &option) override
    {
        ++*m_calls;
        return m_inner->taskNames(option);
    }
    void startTask(cao::Handle task, qint32 mode, const QString &option) override
    {
        ++*m_calls;
        m_inner->startTask(task, mode, option);
    }
    void stopTask(cao::Handle task, qint32 mode, const QString &option) override
    {
        ++*m_calls;
        m_inner->stopTask(task, mode, option);
    }
    cao::Variant execute(cao::Handle owner, const QString &command, const cao::Variant &param) override
    {
        ++*m_calls;
        return m_inner->execute(owner, command, param);
    }
    // one-way on the wire: not a round trip
    void release(cao::Handle object) override { m_inner->release(object); }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<cao::Link> m_inner;
    std::shared_ptr<std::atomic<qint64>> m_calls;
};

struct CallCounters {
    std::shared_ptr<std::atomic<qint64>> tcp = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<qint64>> inProcess = std::make_shared<std::atomic<qint64>>(0);
};

// The provider the benchmarks' panels use: targets on 127.0.0.1 go over TCP, every other one
// to the given controller inside this process. Register it before the engine is created.
inline void registerBenchProvider(std::shared_ptr<sim::VirtualController> inProcess, CallCounters counters)
{
    const cao::ProviderFactory tcp = cao::tcpProvider();
    const cao::ProviderFactory local = sim::inProcessProvider(std::move(inProcess));
    cao::ProviderRegistry::global().registerProvider(
        QString::fromLatin1(cao::kProviderProgId),
        [tcp, local, counters](const cao::ConnOptions &options) -> std::shared_ptr<cao::Link> {
            if (options.transport == cao::ConnOptions::Transport::Ethernet &&
                options.host == QLatin1String("127.0.0.1"))
                return std::make_shared<CountingLink>(tcp(options), counters.tcp);
            return std::make_shared<CountingLink>(local(options), counters.inProcess);
        });
}

// ---- a panel's surroundings: settings in a folder of their own, message boxes that do not wait

// A message box would wait for a click nobody gives: print its text and answer Ok.
class PrintingMessageBox final : public velmora::MessageBox
{
public:
    Result show(QWidget *, const QString &text, const QString &, Icon, Buttons) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return Result::Ok;
    }
};

class PanelSurroundings
{
public:
    PanelSurroundings()
    {
        velmora::SetSettingsFolder(m_settings.path());
        m_previous = velmora::installServices({&m_messageBox, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    ~PanelSurroundings() { velmora::installServices(m_previous); }
    PanelSurroundings(const PanelSurroundings &) = delete;
    PanelSurroundings &operator=(const PanelSurroundings &) = delete;

private:
    QTemporaryDir m_settings;
    PrintingMessageBox m_messageBox;
    velmora::Services m_previous;
};

} // namespace bench
