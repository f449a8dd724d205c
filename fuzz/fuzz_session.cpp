// SPDX-License-Identifier: Apache-2.0
// A whole server session in process: the input is a script of steps (greetings of every version,
// requests of every operation and batched reads on handles and names that exist or not, ids 0
// among them, line noise, console commands, clock ticks) played against velmora-vc's server and
// console on a fresh virtual controller, through a line the server reads and writes like a
// serial port, and through loopback TCP clients that connect, greet or stay silent, send frames
// whole, cut short or byte by byte, read their answers or leave them, and hang up. The server's
// limits are small (two sessions, two greeting, a few milliseconds of time, 4 KiB of output), so
// that the turn-away, the greeting budget, both deadlines and back-pressure are reached.
// Whatever the script, the server may only answer with well-formed frames, and every answer must
// carry the id of a request it was sent.

#include "controller/CaoError.h"
#include "controller/Protocol.h"
#include "sim/ControllerServer.h"
#include "sim/ServerConsole.h"
#include "sim/VirtualController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QIODevice>
#include <QMap>
#include <QSet>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace cao;
using namespace cao::proto;

namespace
{

// The server's end of a line held in memory: what the script sends is read, what the server
// writes is kept.
class MemoryLine final : public QIODevice
{
public:
    MemoryLine() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    void feed(const QByteArray &bytes)
    {
        m_in += bytes;
        emit readyRead();
    }
    QByteArray out;

    qint64 bytesAvailable() const override { return m_in.size() + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_in.size()));
        std::memcpy(data, m_in.constData(), size_t(n));
        m_in.remove(0, n);
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        out.append(data, size);
        return size;
    }

private:
    QByteArray m_in;
};

// Reads the script; past its end every read gives zeros.
class Script
{
public:
    Script(const uint8_t *data, size_t size) : m_p(data), m_left(size) {}
    bool done() const { return m_left == 0; }
    quint8 byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_p++;
    }
    quint32 u32() { return quint32(byte()) | quint32(byte()) << 8 | quint32(byte()) << 16 | quint32(byte()) << 24; }
    QByteArray bytes(int most)
    {
        const int n = qMin<int>(byte() % (most + 1), int(m_left));
        QByteArray b(reinterpret_cast<const char *>(m_p), n);
        m_p += n;
        m_left -= size_t(n);
        return b;
    }
    template <size_t N> const char *pick(const char *const (&list)[N]) { return list[byte() % N]; }

private:
    const uint8_t *m_p;
    size_t m_left;
};

const char *const kNames[] = {"@MODE",
                              "@EMERGENCY_STOP",
                              "@ERROR_CODE",
                              "@ERROR_DESCRIPTION",
                              "@VERSION",
                              "@SERVO_ON",
                              "@SPEED",
                              "@STATUS",
                              "@ACTIVE",
                              "@NOPE",
                              "0",
                              "1",
                              "Tandrel.kel",
                              "Big.kel",
                              "Tandrel.h",
                              "/dram",
                              "S.RAW",
                              "@CNF_RAW_COM",
                              "@CNF_BACKPRM",
                              "@DAT_OPTION",
                              "Folder",
                              "Folder/Inner.kel",
                              "TANDREL",
                              "",
                              "a/b/c"};
const char *const kOptions[] = {"", "@Create=1", "@Create=0", "@IfNotMember", "x=y"};
const char *const kCommands[] = {"MOTOR",           "PutAutoMode", "ClearError",   "compile",
                                 "getCompileState", "saveFile",    "setExtension", "doSignal",
                                 "DoSignal",        "nope",        "motor"};
const char *const kConsole[] = {"status",
                                "clients",
                                "mode 3",
                                "mode 4",
                                "mode 1",
                                "estop on",
                                "estop off",
                                "servo on",
                                "delay 2",
                                "delay 0",
                                "error 0x80004005",
                                "error 2147483648",
                                "error 5 broken",
                                "error clear",
                                "permission eth 1",
                                "permission serial 0",
                                "permission serial 2",
                                "authority 1 127.0.0.1",
                                "authority 65535",
                                "program add TANDREL 3",
                                "program remove TANDREL",
                                "task TANDREL 3",
                                "extension remote on",
                                "files",
                                "fail 2 -2147467259",
                                "fail 1 5 execute:compile",
                                "drop",
                                "refuse on",
                                "refuse off",
                                "faults clear",
                                "compile polls 0",
                                "compile result -1",
                                "compile error 7 oops",
                                "capture ready 0",
                                "tick 3",
                                "save",
                                "help",
                                "bogus"};
const char *const kHellos[] = {
    "Conn=com:FUZZ", "Conn=com:FUZZ:38400:N:8:1, Timeout=800", "Conn=eth:127.0.0.1", "Conn=com:COM3", "Conn=",
    "Conn=com:"};

Variant value(Script &s, int depth = 0)
{
    switch (s.byte() % 10) {
    case 0:
        return Variant();
    case 1:
        return Variant::missing();
    case 2:
        return Variant(bool(s.byte() & 1));
    case 3:
        return Variant(qint16(s.byte() % 4 - 1));
    case 4:
        return Variant(qint32(s.u32()));
    case 5:
        return Variant(double(qint32(s.u32())) / 7);
    case 6:
        return Variant(QString::fromUtf8(s.bytes(16)));
    case 7:
        return Variant(s.bytes(64));
    case 8:
        return Variant::int16Array({qint16(s.byte() % 8), qint16(s.byte() % 4)});
    default: {
        QList<Variant> items;
        const int n = depth < 3 ? s.byte() % 4 : 0;
        for (int i = 0; i < n; ++i)
            items.append(value(s, depth + 1));
        return Variant(items);
    }
    }
}

QString name(Script &s)
{
    // now and then a name of the script's own, mostly one the controller knows
    if (s.byte() % 8 == 0)
        return QString::fromUtf8(s.bytes(24));
    return QString::fromLatin1(s.pick(kNames));
}

// Every frame the server wrote is well formed, and every answer names a request that was sent.
void check(QByteArray &out, const QSet<quint32> &sent)
{
    for (;;) {
        std::optional<QByteArray> payload;
        Message m;
        try {
            payload = takeFrame(out);
            if (!payload)
                return;
            m = decodePayload(*payload);
        } catch (const CaoError &) {
            std::abort();
        }
        quint32 id = 0;
        if (const auto *r = std::get_if<Result>(&m))
            id = r->id;
        else if (const auto *f = std::get_if<Failure>(&m))
            id = f->id;
        else if (const auto *v = std::get_if<ValuesRead>(&m))
            id = v->id;
        else if (!std::holds_alternative<Welcome>(m))
            std::abort();
        if (id != 0 && !sent.contains(id))
            std::abort();
    }
}

quint16 helloVersion(quint8 pick)
{
    static constexpr std::array<quint16, 5> kVersions{kVersion, 1, kVersion + 1, 0, 65535};
    return kVersions[pick % kVersions.size()];
}

// A request of any operation, or a batched read; its id joins sent. Empty when it cannot be encoded.
QByteArray requestFrame(Script &s, QSet<quint32> &sent)
{
    const quint8 what = s.byte();
    const quint32 id = s.byte() % 16 == 0 ? 0 : s.u32();
    QByteArray bytes;
    try {
        if (what < 40) {
            ReadValues read{id, {}};
            const int n = s.byte() % 20;
            for (int i = 0; i < n; ++i)
                read.handles.append(s.byte() % 10);
            bytes = encodeFrame(read);
        } else {
            Request r;
            r.op = Op(1 + what % 11);
            r.id = id;
            r.handle = s.byte() % 8;
            r.name = r.op == Op::Execute ? QString::fromLatin1(s.pick(kCommands)) : name(s);
            r.option = QString::fromLatin1(s.pick(kOptions));
            r.mode = qint32(s.byte() % 6);
            r.value = value(s);
            bytes = encodeFrame(r);
        }
    } catch (const CaoError &) {
        return QByteArray();
    }
    sent.insert(id);
    return bytes;
}

// One loopback client driven by the script: a plain non-blocking socket, so that it reads only
// when the script says so.
struct TcpClient {
    int fd = -1;
    QByteArray inbox;

    void open(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // a reset, not a closing handshake, at the end: no port of the machine waits a minute
        const linger noWait{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noWait, sizeof noWait);
        const int small = 16 * 1024; // back-pressure is reached with little data
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            close();
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    void send(const QByteArray &bytes) const
    {
        if (fd >= 0 && !bytes.isEmpty()) [[maybe_unused]]
            const ssize_t n = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    void read(const QSet<quint32> &sent)
    {
        char buffer[64 * 1024];
        for (ssize_t n; fd >= 0 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            inbox.append(buffer, n);
        check(inbox, sent);
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        inbox.clear();
    }
};

// How often the script reached the server's limits and the paths of the batched read, printed
// at the end of a run with VELMORA_FUZZ_COUNTS=1 (the fuzzing of those paths, in figures).
struct PathCounts {
    QMap<QString, qint64> counts;
    ~PathCounts()
    {
        if (qEnvironmentVariable("VELMORA_FUZZ_COUNTS") != QLatin1String("1"))
            return;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            std::fprintf(stderr, "path %-40s %lld\n", qPrintable(it.key()), static_cast<long long>(it.value()));
    }
};
PathCounts g_paths;

void countPaths(sim::ControllerServer &server)
{
    static const std::array<std::array<const char *, 2>, 5> kTurnedAway{{
        {"serves at most", "turned away: client limit"},
        {"still greeting", "turned away: greeting budget"},
        {"no complete greeting", "turned away: greeting deadline"},
        {"no complete frame", "turned away: frame deadline"},
        {"answers unread", "turned away: answers unread (back-pressure)"},
    }};
    static const std::array<std::array<const char *, 2>, 2> kViolations{{
        {"request id 0", "violation: id 0"},
        {"batched read in a session of protocol version 1", "violation: batched read in version 1"},
    }};
    QObject::connect(&server, &sim::ControllerServer::clientTurnedAway, [](const QString &, const QString &why) {
        for (const auto &k : kTurnedAway) {
            if (why.contains(QLatin1String(k[0])))
                ++g_paths.counts[QLatin1String(k[1])];
        }
    });
    QObject::connect(&server, &sim::ControllerServer::protocolViolation, [](const QString &, const QString &why) {
        for (const auto &k : kViolations) {
            if (why.contains(QLatin1String(k[0])))
                ++g_paths.counts[QLatin1String(k[1])];
        }
    });
    QObject::connect(&server, &sim::ControllerServer::requestServed, [](const QString &op, const QString &) {
        if (op == QLatin1String(kReadValuesName))
            ++g_paths.counts[QStringLiteral("batched reads served")];
    });
    QObject::connect(&server, &sim::ControllerServer::clientConnected, [](const QString &peer) {
        if (!peer.startsWith(QLatin1String("serial")))
            ++g_paths.counts[QStringLiteral("TCP connections taken")];
    });
}

// Lets the server's event loop run: connections are taken, bytes read, timers fire.
void serve(int ms = 0)
{
    QElapsedTimer clock;
    clock.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (clock.elapsed() < ms);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto controller = std::make_shared<sim::VirtualController>();
    controller->setCallLogLimit(64);
    controller->putFile(QStringLiteral("Tandrel.kel"), Variant(QStringLiteral("PROGRAM TANDREL\nEND\n")));
    // answers of this fill the system's socket buffers in a few reads, and back-pressure follows
    controller->putFile(QStringLiteral("Big.kel"), Variant(QByteArray(192 * 1024, 'b')));
    // drawing the pendant screen takes about 10 ms under coverage, a hundred times a whole
    // script: captures deliver a stand-in (tst_PendantScreen covers the drawing)
    controller->overrideCapture(QByteArray(16, 's'));
    sim::ControllerServer server(controller);
    server.setMaxClients(2);
    server.setMaxGreeting(2);
    server.setGreetingTimeoutMs(10);
    server.setIdleTimeoutMs(2);
    server.setOutputBound(4096);
    server.setRefusalGraceMs(2);
    if (!server.listen(QHostAddress::LocalHost, 0))
        std::abort();
    countPaths(server);
    ++g_paths.counts[QStringLiteral("inputs")];
    sim::ServerConsole console(controller, &server);
    MemoryLine line;
    server.serveSerialLine(&line, QStringLiteral("FUZZ"));
    std::array<TcpClient, 5> clients;

    Script s(data, size);
    QSet<quint32> sent;
    for (int step = 0; step < 64 && !s.done(); ++step) {
        const quint8 what = s.byte();
        QByteArray bytes;
        if (what < 20) {
            bytes = encodeFrame(Hello{helloVersion(what), QString::fromLatin1(s.pick(kHellos))});
        } else if (what < 160) {
            bytes = requestFrame(s, sent);
            if (bytes.isEmpty())
                continue;
        } else if (what < 172) {
            bytes = s.bytes(32); // line noise, or a frame cut short
        } else if (what < 188) {
            console.execute(QString::fromLatin1(s.pick(kConsole)));
            continue;
        } else if (what < 192) {
            controller->tick();
            continue;
        } else {
            // the network side
            TcpClient &c = clients[s.byte() % clients.size()];
            switch (what % 8) {
            case 0:
                c.close();
                c.open(server.port());
                break;
            case 1:
                c.send(encodeFrame(Hello{helloVersion(s.byte()), QStringLiteral("Conn=eth:127.0.0.1")}));
                break;
            case 2:
            case 3: {
                // whole, or cut short: the rest may never come
                const QByteArray frame = requestFrame(s, sent);
                c.send((s.byte() & 1) ? frame : frame.left(s.byte() % (frame.size() + 1)));
                break;
            }
            case 4:
                c.send(s.bytes(16));
                break;
            case 5:
                c.read(sent);
                break;
            case 6:
                c.close();
                break;
            default:
                serve(1 + s.byte() % 12); // the timers' turn
                break;
            }
            serve();
            continue;
        }
        // the line delivers the bytes in one piece or in two
        const qsizetype cut = (s.byte() & 1) ? bytes.size() / 2 : bytes.size();
        line.feed(bytes.left(cut));
        line.feed(bytes.mid(cut));
        serve(); // a call waiting out a delay
        check(line.out, sent);
    }
    for (TcpClient &c : clients) {
        c.read(sent);
        c.close();
    }
    server.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
