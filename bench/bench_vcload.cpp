// SPDX-License-Identifier: Apache-2.0
// velmora-vc under load: 100 clients on loopback, each polling like a control panel (the
// status poll's 13 reads in one batched request, the next poll 200 ms after the last one ended).
// Prints the latency of one call as the clients see it (p50, p99, max) and the share of one CPU
// velmora-vc used.
//
// Beside it, the floor: the same clients with the same pattern against the least a server can
// do (one epoll loop answering fixed-size requests), one round trip per poll. The two are served in alternating phases
// of one run, so that load from elsewhere on the machine hits both alike. Each client is a
// thread of this process; on a machine with few cores the clients compete with the server for
// the CPU, so the latencies include their scheduling, for both servers alike.

#include "BenchSupport.h"

#include "controller/CaoError.h"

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
void client(quint16 vcPort, quint16 floorPort, Clock::time_point measureFrom, Clock::time_point end, Shared &shared)
{
    std::vector<double> mine[2];
    qint64 polls[2] = {0, 0};
    // the panels start at random moments, not all at once
    std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(1000000)));
    try {
        const QString options = QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=%2").arg(vcPort).arg(kTimeoutMs);
        cao::TcpLink link(QStringLiteral("127.0.0.1"), vcPort, kTimeoutMs, options);
        EchoServer::Client floor(floorPort);
        QList<cao::Handle> reads;
        for (const char *name : {"@EMERGENCY_STOP", "@MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION"})
            reads.append(link.addVariable(cao::kControllerHandle, QString::fromLatin1(name), QString()));
        const cao::Handle robot = link.addRobot(QStringLiteral("0"), QString());
        for (const char *name : {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK", "@SPEED", "@ACCEL", "@DECEL",
                                 "@EXTSPEED", "@EXTACCEL", "@EXTDECEL"})
            reads.append(link.addVariable(robot, QString::fromLatin1(name), QString()));
        const cao::Handle task = link.addTask(QStringLiteral("Tandrel"), QString());
        reads.append(link.addVariable(task, QStringLiteral("@STATUS"), QString()));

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

} // namespace

int main(int argc, char *argv[])
{
    // forked before any thread starts
    EchoServer floorServer;
    if (!floorServer.start()) {
        std::fprintf(stderr, "cannot start the floor server\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    VcProcess vc;
    if (!vc.start())
        return 1;
    if (!vc.command(QStringLiteral("program add TANDREL 3"), QStringLiteral("programs: TANDREL")))
        return 1;

    Shared shared;
    const auto measureFrom = Clock::now() + kWarmUp;
    const auto end = measureFrom + kPhases * kPhase;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back(
            QThread::create(client, vc.port(), floorServer.port(), measureFrom, end, std::ref(shared)));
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

    if (shared.latenciesUs[Vc].empty() || shared.latenciesUs[Floor].empty()) {
        std::fprintf(stderr, "no call was measured\n");
        return 1;
    }
    std::printf(
        "%d clients, each polling (13 reads in 1 call) every %lld ms; %d phases of %lld s, alternating; %d failed\n",
        kClients, static_cast<long long>(kPollGap.count()), kPhases, static_cast<long long>(kPhase.count()),
        shared.failures);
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
    return shared.failures == 0 ? 0 : 1;
}
