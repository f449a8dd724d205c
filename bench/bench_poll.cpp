// SPDX-License-Identifier: Apache-2.0
// One full status poll of the control panel against velmora-vc over loopback TCP, beside the
// floor: as many minimal request/answer round trips over a plain loopback socket as the poll
// makes calls (one). Also the same poll against a virtual controller inside this process, which
// is what the panel and the object model cost without any transport.
//
// The three are measured in rounds, side by side and in rotating order, so that a burst of
// load from elsewhere on the machine hits all of them alike; the figures are medians over the
// rounds and the ratio is the median of the per-round ratios.
//
// Then the poll over a slow network: a relay of our own on loopback holds every chunk D ms in
// each direction. For each D, 100 polls one after another: the median poll (from its start to
// its end), the round trips it waited for, and the longest time the panel's event loop was held,
// seen as the lateness of a 1 ms timer running all the while.

#include "BenchSupport.h"

#include "controller/CaoError.h"
#include "panel/ClickLabel.h"
#include "panel/frmVelmora.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

using namespace bench;

namespace
{

constexpr int kRounds = 41;
constexpr int kPollsPerRound = 40;
constexpr int kWarmUpPolls = 50;
constexpr int kDelays[] = {0, 5, 25, 50};
constexpr int kSlowPolls = 100;

bool connectPanel(velmora::frmVelmora &panel, const QString &target)
{
    panel.cboConn->setEditText(target);
    panel.cmdConnect_Click();
    return panel.caoCtrl != nullptr;
}

// Runs polls as the timer would, each to its end; false when one failed (the panel then
// disconnected itself).
bool poll(velmora::frmVelmora &panel, int count)
{
    for (int i = 0; i < count; ++i) {
        panel.tmRefresh_Timer();
        while (panel.pollPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        panel.tmRefresh->stop();
        if (!panel.caoCtrl) {
            std::fprintf(stderr, "a poll failed: %s\n", qPrintable(panel.lblInfo->text()));
            return false;
        }
    }
    return true;
}

// The longest lateness of a 1 ms timer while it runs: how long the event loop was held.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double lateMs = std::chrono::duration<double, std::milli>(now - m_last).count() - 1.0;
            m_longestMs = std::max(m_longestMs, lateMs);
            m_last = now;
        });
    }
    void start()
    {
        m_longestMs = 0;
        m_last = Clock::now();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longestMs;
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longestMs = 0;
};

struct SlowFigures {
    int delayMs = 0;
    double pollMs = 0;
    double roundTrips = 0;
    double stallMs = 0;
    double bareMs = 0; // the same exchange by a blocking client, through the same relay
};

// The poll's exchange through the relay by a client that does nothing else: what the relay and
// the machine add beyond 2 D, whatever the panel does.
double bareExchangeMs(const DelayRelay &relay)
{
    const int timeoutMs = 800 + 4 * relay.delayMs();
    cao::TcpLink link(QStringLiteral("127.0.0.1"), relay.port(), timeoutMs,
                      QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=%2").arg(relay.port()).arg(timeoutMs));
    QList<cao::Handle> reads;
    for (const char *name : {"@EMERGENCY_STOP", "@MODE", "@ERROR_CODE", "@ERROR_DESCRIPTION"})
        reads.append(link.addVariable(cao::kControllerHandle, QString::fromLatin1(name), QString()));
    const cao::Handle robot = link.addRobot(QStringLiteral("0"), QString());
    for (const char *name : {"@SERVO_ON", "@CURRENT_TOOL", "@CURRENT_WORK", "@SPEED", "@ACCEL", "@DECEL", "@EXTSPEED",
                             "@EXTACCEL", "@EXTDECEL"})
        reads.append(link.addVariable(robot, QString::fromLatin1(name), QString()));
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        link.getValues(reads);
        ms.push_back(microsSince(start) / 1000);
    }
    return median(ms);
}

// 100 polls through a relay that delays by delayMs, driven by the event loop.
bool slowPolls(velmora::frmVelmora &panel, const DelayRelay &relay, const CallCounters &calls, SlowFigures &out)
{
    if (!connectPanel(panel, relay.target())) {
        std::fprintf(stderr, "cannot connect through the relay of %d ms\n", relay.delayMs());
        return false;
    }
    // the first poll registers the slave program's task
    if (!poll(panel, 3))
        return false;
    std::vector<double> pollMs;
    StallMeter stalls;
    QEventLoop loop;
    QObject::connect(&panel, &velmora::frmVelmora::pollFinished, &loop, &QEventLoop::quit);
    const qint64 before = *calls.tcp;
    stalls.start();
    for (int i = 0; i < kSlowPolls; ++i) {
        const auto start = Clock::now();
        panel.tmRefresh_Timer();
        if (panel.pollPending())
            loop.exec();
        pollMs.push_back(microsSince(start) / 1000);
        panel.tmRefresh->stop();
        if (!panel.caoCtrl) {
            std::fprintf(stderr, "a poll failed: %s\n", qPrintable(panel.lblInfo->text()));
            return false;
        }
    }
    out.stallMs = stalls.stop();
    out.delayMs = relay.delayMs();
    out.pollMs = median(pollMs);
    out.roundTrips = double(*calls.tcp - before) / kSlowPolls;
    panel.DisconnectController();
    try {
        out.bareMs = bareExchangeMs(relay);
    } catch (const cao::CaoError &e) {
        std::fprintf(stderr, "the bare exchange failed: %s\n", qPrintable(e.text()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // the panel, velmora-vc and the floor's peer share one CPU: see pinToOneCpu
    const int cpu = pinToOneCpu();
    if (cpu >= 0)
        std::printf("all processes pinned to CPU %d (VELMORA_BENCH_NO_PIN=1 lets them spread)\n", cpu);
    else
        std::printf("processes not pinned: the scheduler spreads them over the CPUs\n");
    // forked before Qt starts any thread of its own
    EchoPeer floorPeer;
    if (!floorPeer.start()) {
        std::fprintf(stderr, "cannot start the loopback echo peer\n");
        return 1;
    }
    std::vector<std::unique_ptr<DelayRelay>> relays;
    for (const int delay : kDelays) {
        relays.push_back(std::make_unique<DelayRelay>(delay));
        if (!relays.back()->start()) {
            std::fprintf(stderr, "cannot start the relay of %d ms\n", delay);
            return 1;
        }
    }

    QApplication app(argc, argv);
    PanelSurroundings surroundings;
    velmora::InstallFontSubstitutions();

    VcProcess vc;
    if (!vc.start())
        return 1;
    // a slave program that is running: the poll reads its status, the longest path
    if (!vc.command(QStringLiteral("program add TANDREL 3"), QStringLiteral("programs: TANDREL")))
        return 1;

    for (const auto &relay : relays)
        relay->relayTo(vc.port());

    auto local = std::make_shared<sim::VirtualController>();
    local->addCompiledProgram(QStringLiteral("TANDREL"), 3);
    const CallCounters calls;
    registerBenchProvider(local, calls);

    velmora::frmVelmora overTcp;
    overTcp.formLoad(false);
    velmora::frmVelmora inProcess;
    inProcess.formLoad(false);
    if (!connectPanel(overTcp, vc.target()) || !connectPanel(inProcess, QStringLiteral("eth:192.168.0.1"))) {
        std::fprintf(stderr, "cannot connect the panels\n");
        return 1;
    }
    // the first polls register the slave program's task; from then on every poll is alike
    if (!poll(overTcp, kWarmUpPolls) || !poll(inProcess, kWarmUpPolls))
        return 1;
    for (int i = 0; i < kWarmUpPolls; ++i)
        floorPeer.roundTrip();

    const qint64 before = *calls.tcp;
    if (!poll(overTcp, 1))
        return 1;
    const int callsPerPoll = int(*calls.tcp - before);
    const qint64 localBefore = *calls.inProcess;
    poll(inProcess, 1);
    if (*calls.inProcess - localBefore != callsPerPoll) {
        std::fprintf(stderr, "the two panels' polls differ: %d calls over TCP, %lld in process\n", callsPerPoll,
                     static_cast<long long>(*calls.inProcess - localBefore));
        return 1;
    }

    // Wall time per poll, and the CPU time both ends of the connection spent on it.
    struct Side {
        std::vector<double> wallUs, clientCpuUs, serverCpuUs;
    } tcp, flr, loc;
    std::vector<double> ratios;
    auto timed = [](Side &side, qint64 serverPid, const auto &work) {
        const qint64 server = serverPid > 0 ? mainThreadCpuNs(serverPid) : 0;
        const qint64 client = threadCpuNs();
        const auto start = Clock::now();
        const bool ok = work();
        side.wallUs.push_back(microsSince(start) / kPollsPerRound);
        side.clientCpuUs.push_back(double(threadCpuNs() - client) / 1000 / kPollsPerRound);
        side.serverCpuUs.push_back(serverPid > 0 ? double(mainThreadCpuNs(serverPid) - server) / 1000 / kPollsPerRound
                                                 : 0);
        return ok;
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < 3; ++step) {
            bool ok = true;
            switch ((round + step) % 3) {
            case 0:
                ok = timed(tcp, vc.pid(), [&] { return poll(overTcp, kPollsPerRound); });
                break;
            case 1:
                ok = timed(flr, floorPeer.pid(), [&] {
                    for (int i = 0; i < kPollsPerRound * callsPerPoll; ++i) {
                        if (!floorPeer.roundTrip())
                            return false;
                    }
                    return true;
                });
                break;
            default:
                ok = timed(loc, 0, [&] { return poll(inProcess, kPollsPerRound); });
                break;
            }
            if (!ok) {
                std::fprintf(stderr, "round %d failed\n", round);
                return 1;
            }
        }
        ratios.push_back(tcp.wallUs.back() / flr.wallUs.back());
    }

    std::printf("status poll: %d calls; %d rounds of %d polls each, interleaved; medians per poll\n", callsPerPoll,
                kRounds, kPollsPerRound);
    std::printf("%-38s %9s %9s %12s %12s\n", "", "wall us", "per call", "client CPU", "server CPU");
    auto row = [callsPerPoll](const char *what, const Side &side) {
        std::printf("%-38s %9.1f %9.1f %9.1f us %9.1f us\n", what, median(side.wallUs),
                    median(side.wallUs) / callsPerPoll, median(side.clientCpuUs), median(side.serverCpuUs));
    };
    row("poll over loopback TCP (velmora-vc)", tcp);
    row(qPrintable(QStringLiteral("floor: %1 plain loopback round trips").arg(callsPerPoll)), flr);
    row("poll in process (no transport)", loc);
    std::printf("ratio poll/floor: %.2f (median of the rounds' ratios; the poll also paints, see the in-process "
                "figure)\n",
                median(ratios));

    overTcp.DisconnectController();
    inProcess.DisconnectController();

    std::printf("\nover a relay holding every chunk D ms in each direction, %d polls each:\n", kSlowPolls);
    std::vector<SlowFigures> slow;
    for (const auto &relay : relays) {
        SlowFigures f;
        if (!slowPolls(overTcp, *relay, calls, f))
            return 1;
        slow.push_back(f);
        const QString trips = f.roundTrips == std::floor(f.roundTrips) ? QString::number(f.roundTrips)
                                                                       : QString::number(f.roundTrips, 'f', 2);
        std::printf("delay %d ms: poll %.2f ms, round trips %s, longest stall %.1f ms\n", f.delayMs, f.pollMs,
                    qPrintable(trips), f.stallMs);
    }
    bool met = true;
    for (const SlowFigures &f : slow) {
        const double limit = 2.0 * f.delayMs + 1.5 * slow.front().pollMs;
        const bool ok = f.roundTrips == 1 && f.pollMs <= limit && f.stallMs <= 20;
        met = met && ok;
        std::printf("  D = %2d ms: round trips 1 %s, poll <= %.2f ms %s, stall <= 20 ms %s; the same exchange by "
                    "a blocking client alone: %.2f ms\n",
                    f.delayMs, f.roundTrips == 1 ? "met" : "NOT met", limit, f.pollMs <= limit ? "met" : "NOT met",
                    f.stallMs <= 20 ? "met" : "NOT met", f.bareMs);
    }
    std::printf("goals (R = 1, P <= 2 D + 1.5 x P at 0 ms, S <= 20 ms) %s\n", met ? "met" : "NOT met");
    return 0;
}
