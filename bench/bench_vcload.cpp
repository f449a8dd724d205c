// velmora-vc under load: 100 clients on loopback, each polling like a control panel (the
// status poll's 13 reads, the next poll 200 ms after the last one ended). Prints the latency of
// one call as the clients see it (p50, p99, max) and the share of one CPU velmora-vc used.
//
// Each client is a thread of this process with its own connection; on a machine with few cores
// the clients compete with the server for the CPU, so the latencies include their scheduling.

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
constexpr auto kMeasured = std::chrono::seconds(30);
constexpr int kTimeoutMs = 800; // the panel's Timeout

struct Shared {
    QMutex mutex;
    std::vector<double> latenciesUs;
    int failures = 0;
    qint64 polls = 0;
};

// One client: connects, registers what the panel registers, then polls until the end.
void client(quint16 port, Clock::time_point measureFrom, Clock::time_point end, Shared &shared)
{
    std::vector<double> mine;
    qint64 polls = 0;
    try {
        const QString options = QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=%2").arg(port).arg(kTimeoutMs);
        cao::TcpLink link(QStringLiteral("127.0.0.1"), port, kTimeoutMs, options);
        std::vector<cao::Handle> reads;
        for (const char *name : {"@EMERGENCY_STOP", "@MODE", "@ERROR_CODE"})
            reads.push_back(link.addVariable(cao::kControllerHandle, QString::fromLatin1(name), QString()));
        const cao::Handle robot = link.addRobot(QStringLiteral("0"), QString());
        for (const char *name : {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK", "@SPEED", "@ACCEL", "@DECEL",
                                 "@EXTSPEED", "@EXTACCEL", "@EXTDECEL"})
            reads.push_back(link.addVariable(robot, QString::fromLatin1(name), QString()));
        const cao::Handle task = link.addTask(QStringLiteral("Tandrel"), QString());
        reads.push_back(link.addVariable(task, QStringLiteral("@STATUS"), QString()));

        // the panels start at random moments, not all at once
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(200000)));
        while (Clock::now() < end) {
            const bool measured = Clock::now() >= measureFrom;
            for (const cao::Handle h : reads) {
                const auto start = Clock::now();
                link.getValue(h);
                if (measured)
                    mine.push_back(microsSince(start));
            }
            polls += measured;
            std::this_thread::sleep_for(kPollGap);
        }
    } catch (const cao::CaoError &e) {
        QMutexLocker lock(&shared.mutex);
        ++shared.failures;
        std::fprintf(stderr, "client failed: %s\n", qPrintable(e.text()));
    }
    QMutexLocker lock(&shared.mutex);
    shared.latenciesUs.insert(shared.latenciesUs.end(), mine.begin(), mine.end());
    shared.polls += polls;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    VcProcess vc;
    if (!vc.start())
        return 1;
    vc.command(QStringLiteral("program add TANDREL 3"));

    Shared shared;
    const auto measureFrom = Clock::now() + kWarmUp;
    const auto end = measureFrom + kMeasured;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back(QThread::create(client, vc.port(), measureFrom, end, std::ref(shared)));
        threads.back()->start();
    }

    std::this_thread::sleep_until(measureFrom);
    const double vcCpuBefore = cpuSeconds(vc.pid());
    const double selfCpuBefore = cpuSeconds(QCoreApplication::applicationPid());
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(end);
    const double wall = microsSince(wallBefore) / 1e6;
    const double vcCpu = cpuSeconds(vc.pid()) - vcCpuBefore;
    const double selfCpu = cpuSeconds(QCoreApplication::applicationPid()) - selfCpuBefore;
    for (auto &t : threads)
        t->wait(10000);

    if (shared.latenciesUs.empty()) {
        std::fprintf(stderr, "no call was measured\n");
        return 1;
    }
    const double p50 = percentile(shared.latenciesUs, 50);
    const double p99 = percentile(shared.latenciesUs, 99);
    const double max = percentile(shared.latenciesUs, 100);
    std::printf("%d clients polling every %lld ms for %.0f s: %lld polls, %zu calls (%.0f calls/s), %d failed\n",
                kClients, static_cast<long long>(kPollGap.count()), wall, static_cast<long long>(shared.polls),
                shared.latenciesUs.size(), double(shared.latenciesUs.size()) / wall, shared.failures);
    std::printf("call latency p50:      %8.3f ms\n", p50 / 1000);
    std::printf("call latency p99:      %8.3f ms  (goal <= 2 ms)\n", p99 / 1000);
    std::printf("call latency max:      %8.3f ms\n", max / 1000);
    std::printf("velmora-vc CPU:        %8.1f %% of one core\n", 100 * vcCpu / wall);
    std::printf("the clients' CPU:      %8.1f %% of one core\n", 100 * selfCpu / wall);
    return shared.failures == 0 ? 0 : 1;
}
