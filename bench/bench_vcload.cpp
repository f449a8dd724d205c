// SPDX-License-Identifier: Apache-2.0
// velmora-vc under load: 100 clients on loopback, each polling like a control panel (the
// status poll's 14 reads in one batched request, the next poll 200 ms after the last one ended).
// Prints the latency of one call as the clients see it (p50, p99, max) and the share of one CPU
// velmora-vc used. velmora-vc serves more clients than that (--max-clients), and a run in which
// any client fails prints no figures and exits non-zero.
//
// Beside it, the floor: the same clients with the same pattern against the least a server can
// do (one epoll loop answering each request with a frame of the same size as velmora-vc's answer
// to the poll), one round trip per poll. The two are served in alternating phases of one run, so
// that load from elsewhere on the machine hits both alike. Each client is a thread of this
// process; on a machine with few cores the clients compete with the server for the CPU, so the
// latencies include their scheduling, for both servers alike.
//
// Then one client asks for a 3 MiB file 300 times and reads none of the answers: the line
// "unread answers" gives how much velmora-vc grew meanwhile, against the bound of its unsent
// output per client.
//
// VELMORA_BENCH_VC_NO_GLIB=1 starts velmora-vc with QT_NO_GLIB=1 (Qt's own event dispatcher).

#include "BenchSupport.h"

#include "controller/CaoError.h"
#include "controller/Protocol.h"

#include <QCoreApplication>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>

#include <thread>

using namespace bench;

namespace
{

constexpr int kClients = 100;
constexpr auto kPollGap = std::chrono::milliseconds(200);
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kPhase = std::chrono::seconds(5);
constexpr int kPhases = 6;      // alternating: velmora-vc, floor, velmora-vc, ...
constexpr int kTimeoutMs = 800; // the panel's Timeout
constexpr int kUnreadRequests = 300;
constexpr qsizetype kUnreadFileBytes = 3 * 1024 * 1024;
constexpr qint64 kUnreadBoundKb = 16 * 1024;

// What a panel registers for its poll: the reads, by where they live.
const char *const kControllerReads[] = {"@EMERGENCY_STOP", "@MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION"};
const char *const kRobotReads[] = {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK", "@SPEED",   "@ACCEL",
                                   "@DECEL",    "@EXTSPEED",     "@EXTACCEL",     "@EXTDECEL"};

QList<cao::Handle> registerReads(cao::Link &link)
{
    QList<cao::Handle> reads;
    for (const char *name : kControllerReads)
        reads.append(link.addVariable(cao::kControllerHandle, QString::fromLatin1(name), QString()));
    const cao::Handle robot = link.addRobot(QStringLiteral("0"), QString());
    for (const char *name : kRobotReads)
        reads.append(link.addVariable(robot, QString::fromLatin1(name), QString()));
    const cao::Handle task = link.addTask(QStringLiteral("Tandrel"), QString());
    reads.append(link.addVariable(task, QStringLiteral("@STATUS"), QString()));
    return reads;
}

// The sizes of one poll's request and answer on the wire, from a fresh controller like the
// one velmora-vc starts with.
std::pair<int, int> pollFrameBytes()
{
    auto vc = std::make_shared<sim::VirtualController>();
    vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
    const auto link = vc->connect(cao::ConnOptions::parse(QStringLiteral("Conn=eth:127.0.0.1")));
    const QList<cao::Handle> reads = registerReads(*link);
    cao::proto::ValuesRead answer{1, {}};
    for (const cao::ReadResult &r : link->getValues(reads))
        answer.entries.append({true, std::get<cao::Variant>(r), 0, QString()});
    return {int(cao::proto::encodeFrame(cao::proto::ReadValues{1, reads}).size()),
            int(cao::proto::encodeFrame(answer).size())};
}

enum Target { Vc = 0, Floor = 1 };

struct Shared {
    QMutex mutex;
    std::vector<double> latenciesUs[2];
    qint64 polls[2] = {0, 0};
    int failures = 0;
};

// The server a poll starting now goes to, or -1 before the measured phases.
int phaseAt(Clock::time_point measureFrom, Clock::time_point now)
{
    if (now < measureFrom)
        return -1;
    return int((now - measureFrom) / kPhase);
}

// One client: connects to both, registers what the panel registers, then polls until the end.
void client(quint16 vcPort, const EchoServer &floorServer, Clock::time_point measureFrom, Clock::time_point end,
            Shared &shared)
{
    std::vector<double> mine[2];
    qint64 polls[2] = {0, 0};
    // the panels start at random moments, not all at once
    std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(1000000)));
    try {
        const QString options = QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=%2").arg(vcPort).arg(kTimeoutMs);
        cao::TcpLink link(QStringLiteral("127.0.0.1"), vcPort, kTimeoutMs, options);
        EchoServer::Client floor(floorServer);
        const QList<cao::Handle> reads = registerReads(link);

        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            const int phase = phaseAt(measureFrom, now);
            const Target target = phase >= 0 && phase % 2 == 1 ? Floor : Vc;
            const auto start = Clock::now();
            if (target == Vc) {
                for (const cao::ReadResult &r : link.getValues(reads)) {
                    if (const auto *e = std::get_if<cao::CaoError>(&r))
                        throw *e;
                }
            } else if (!floor.roundTrip()) {
                throw cao::CaoError(cao::err::ConnectionClosed, QStringLiteral("the floor server went away"));
            }
            if (phase >= 0)
                mine[target].push_back(microsSince(start));
            polls[target] += phase >= 0;
            std::this_thread::sleep_for(kPollGap);
        }
    } catch (const cao::CaoError &e) {
        QMutexLocker lock(&shared.mutex);
        ++shared.failures;
        std::fprintf(stderr, "client failed: %s\n", qPrintable(e.text()));
    }
    QMutexLocker lock(&shared.mutex);
    for (int t : {Vc, Floor}) {
        shared.latenciesUs[t].insert(shared.latenciesUs[t].end(), mine[t].begin(), mine[t].end());
        shared.polls[t] += polls[t];
    }
}

// One client sends kUnreadRequests reads of a kUnreadFileBytes file and reads no answer; returns
// how many kB velmora-vc grew meanwhile at most, -1 when the run could not be made.
qint64 unreadAnswersGrowthKb(const VcProcess &vc)
{
    const QString options = QStringLiteral("Conn=%1, Timeout=10000").arg(vc.target());
    cao::TcpLink writer(QStringLiteral("127.0.0.1"), vc.port(), 10000, options);
    const cao::Handle file =
        writer.addFile(cao::kControllerHandle, QStringLiteral("Unread.bin"), QStringLiteral("@Create=1"));
    writer.putValue(file, cao::Variant(QByteArray(kUnreadFileBytes, 'u')));
    writer.release(file);

    const qint64 before = rssKb(vc.pid());
    const int fd = connectToLoopback(vc.port());
    if (fd < 0 || before < 0)
        return -1;
    using namespace cao::proto;
    QByteArray requests = encodeFrame(Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1")});
    // the session's first handle is 1
    requests += encodeFrame(Request{1, Op::AddFile, 0, QStringLiteral("Unread.bin"), QString(), 0, {}});
    for (quint32 id = 2; id < 2 + kUnreadRequests; ++id)
        requests += encodeFrame(Request{id, Op::GetValue, 1, {}, {}, 0, {}});
    const bool sent = ::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL) == requests.size();
    // the server takes what it will take within a few seconds; the highest reading counts
    qint64 highest = before;
    for (const auto until = Clock::now() + std::chrono::seconds(4); Clock::now() < until;) {
        highest = std::max(highest, rssKb(vc.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    return sent ? highest - before : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // forked before any thread starts, answering with frames the size of velmora-vc's
    const auto [requestBytes, answerBytes] = pollFrameBytes();
    EchoServer floorServer(requestBytes, answerBytes);
    if (!floorServer.start()) {
        std::fprintf(stderr, "cannot start the floor server\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    VcProcess vc;
    const bool noGlib = qEnvironmentVariable("VELMORA_BENCH_VC_NO_GLIB") == QLatin1String("1");
    if (noGlib)
        vc.setEnvironmentVariable(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
    // room for every client, however they arrive
    if (!vc.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--max-clients"),
                   QString::number(2 * kClients), QStringLiteral("--max-greeting"), QString::number(2 * kClients)}))
        return 1;
    if (!vc.command(QStringLiteral("program add TANDREL 3"), QStringLiteral("programs: TANDREL")))
        return 1;

    Shared shared;
    const auto measureFrom = Clock::now() + kWarmUp;
    const auto end = measureFrom + kPhases * kPhase;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back(
            QThread::create(client, vc.port(), std::cref(floorServer), measureFrom, end, std::ref(shared)));
        threads.back()->start();
    }

    // each server's CPU time during its own phases
    double cpu[2] = {0, 0};
    double seconds[2] = {0, 0};
    const qint64 pids[2] = {vc.pid(), floorServer.pid()};
    for (int phase = 0; phase < kPhases; ++phase) {
        const int t = phase % 2;
        std::this_thread::sleep_until(measureFrom + phase * kPhase);
        const double before = cpuSeconds(pids[t]);
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_until(measureFrom + (phase + 1) * kPhase);
        cpu[t] += cpuSeconds(pids[t]) - before;
        seconds[t] += microsSince(wallBefore) / 1e6;
    }
    for (auto &t : threads)
        t->wait(10000);

    if (shared.failures > 0) {
        std::printf("%d of %d clients failed: the run is invalid, no figures\n", shared.failures, kClients);
        return 1;
    }
    if (shared.latenciesUs[Vc].empty() || shared.latenciesUs[Floor].empty()) {
        std::fprintf(stderr, "no call was measured\n");
        return 1;
    }
    std::printf("%d clients, each polling (14 reads in 1 call) every %lld ms; %d phases of %lld s, alternating; "
                "every client served; velmora-vc %s; the floor answers %d-byte requests with %d-byte frames\n",
                kClients, static_cast<long long>(kPollGap.count()), kPhases, static_cast<long long>(kPhase.count()),
                noGlib ? "with QT_NO_GLIB=1" : "with the default event dispatcher", requestBytes, answerBytes);
    std::printf("%-24s %8s %8s %8s %8s %8s %11s\n", "", "polls", "calls/s", "p50 ms", "p99 ms", "max ms", "server CPU");
    const char *names[2] = {"velmora-vc", "floor (epoll echo)"};
    for (int t : {Vc, Floor}) {
        const std::vector<double> &l = shared.latenciesUs[t];
        std::printf("%-24s %8lld %8.0f %8.3f %8.3f %8.1f %9.1f %%\n", names[t], static_cast<long long>(shared.polls[t]),
                    double(l.size()) / seconds[t], percentile(l, 50) / 1000, percentile(l, 99) / 1000,
                    percentile(l, 100) / 1000, 100 * cpu[t] / seconds[t]);
    }
    const double vcP99 = percentile(shared.latenciesUs[Vc], 99) / 1000;
    const double floorP99 = percentile(shared.latenciesUs[Floor], 99) / 1000;
    std::printf("velmora-vc call latency p99: %.3f ms against the floor's %.3f ms: %.2f x (goal <= 1.50 x); server "
                "CPU in %% of one core\n",
                vcP99, floorP99, vcP99 / floorP99);
    std::fflush(stdout);

    const qint64 grownKb = unreadAnswersGrowthKb(vc);
    if (grownKb < 0) {
        std::printf("unread answers: the run could not be made\n");
        return 1;
    }
    std::printf("unread answers: %d requests for a %lld MiB file, server grew by %.1f MB (bound %lld MB)\n",
                kUnreadRequests, static_cast<long long>(kUnreadFileBytes >> 20), double(grownKb) / 1024,
                static_cast<long long>(kUnreadBoundKb / 1024));
    return grownKb <= kUnreadBoundKb ? 0 : 1;
}
