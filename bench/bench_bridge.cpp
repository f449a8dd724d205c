// SPDX-License-Identifier: Apache-2.0
// velmora-bridge: how long a change made at a controller's console takes to reach a subscriber,
// and what the bridge costs, for 10 and 50 cells polled every 1000 and 200 ms. A real mosquitto
// broker, velmora-vc controllers (at most ten cells share one) and the bridge program, all on
// 127.0.0.1. The floor is the broker's own hop: a message published by a client to the
// subscriber, measured in the same run. Goals: p99 at most one interval + 50 ms; 50 cells at
// 200 ms within 25 % of one core.
#include "../tests/bridge/BridgeProcesses.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace bridgetest;

namespace
{

// Changes are spread round-robin over the controllers: with 50 cells (5 controllers) each
// controller gets 4 of the 20, and with 10 cells the single controller gets all 20.
constexpr int kChanges = 20; // changes measured per line

// Checks done, then runs Qt events for up to 5 ms and sleeps 0.5 ms if still not done; false once
// more than ms have passed. With a predicate that is always false it becomes a pause that keeps
// the MQTT client's events flowing.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            ::usleep(500);
    }
    return true;
}

// The subscriber: the arrival time of each cell's mode, on the network thread's hand-over.
struct Watch {
    QHash<QString, int> mode;
    QHash<QString, qint64> arrivedNs;
};

// The same clock stamps both the send and the arrival, so their difference is the latency.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(bench::Clock::now().time_since_epoch()).count();
}

struct Line {
    bool valid = false;
    double p50 = 0, p99 = 0, cpu = 0, rssMb = 0;
};

// One controller per ten cells, at least one: 10 cells give 1 and 50 give 5. Cell i goes to
// controller i % controllers, so controller k owns cells k, k+controllers, and so on.
Line measure(int cells, int intervalMs)
{
    Line line;
    Broker broker;
    if (!broker.start())
        return line;
    const int controllers = std::max(1, cells / 10);
    std::vector<std::unique_ptr<Controller>> vcs;
    QList<QPair<QString, QString>> list;
    for (int i = 0; i < controllers; ++i) {
        vcs.push_back(std::make_unique<Controller>());
        if (!vcs.back()->start())
            return line;
    }
    for (int i = 0; i < cells; ++i)
        list << qMakePair(QStringLiteral("plant/cell-%1").arg(i), vcs[size_t(i % controllers)]->target());

    velmora::bridge::MqttClient::Options options;
    options.broker = plainBroker(broker.port());
    options.clientId = QStringLiteral("bench-subscriber");
    velmora::bridge::MqttClient sub(options);
    Watch watch;
    // States whose "connected" is not true are dropped, so a cell that has not yet reached its
    // controller records no mode.
    QObject::connect(&sub, &velmora::bridge::MqttClient::message, [&watch](const QString &topic, const QByteArray &p, bool) {
        const QJsonObject o = QJsonDocument::fromJson(p).object();
        if (!o.value(QStringLiteral("connected")).toBool())
            return;
        const int mode = o.value(QStringLiteral("mode")).toInt();
        if (watch.mode.value(topic, -1) != mode) {
            watch.mode[topic] = mode;
            watch.arrivedNs[topic] = nowNs();
        }
    });
    sub.subscribe(QStringLiteral("velmora/v1/plant/+/state"));
    QString error;
    if (!sub.start(error) || !waitUntil([&] { return sub.isConnected(); }, 10000))
        return line;

    BridgeRun bridge;
    if (!bridge.start(bridgeIni(broker.port(), list, intervalMs)))
        return line;
    const qint64 pid = bridge.child().process().processId();
    // Counts cells whose last mode is 1; timing starts only once every cell has reported it.
    const auto connectedCells = [&] {
        int n = 0;
        for (auto it = watch.mode.cbegin(); it != watch.mode.cend(); ++it)
            n += it.value() == 1 ? 1 : 0;
        return n;
    };
    if (!waitUntil([&] { return connectedCells() == cells; }, 30000))
        return line;

    std::vector<double> latencies;
    const double cpuBefore = bench::cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    int mode = 1;
    for (int change = 0; change < kChanges; ++change) {
        // a change lands anywhere in the poll's interval
        waitUntil([] { return false; }, int(QRandomGenerator::global()->bounded(intervalMs)));
        const int k = change % controllers;
        // Each controller alternates 3, 1, 3, … starting from the 1 all cells were seen in, so
        // every change is a real change. With 5 controllers, changes 0–4 set 3 on controllers 0–4
        // and changes 5–9 set 1.
        mode = change / controllers % 2 == 0 ? 3 : 1;
        // Stamped before the console command, so the latency includes velmora-vc handling it.
        const qint64 sent = nowNs();
        vcs[size_t(k)]->console(QStringLiteral("mode %1").arg(mode));
        QStringList topics;
        // The same i % controllers mapping as the list built above: these are exactly the cells
        // served by controller k.
        for (int i = k; i < cells; i += controllers)
            topics << QStringLiteral("velmora/v1/plant/cell-%1/state").arg(i);
        // The limit is three intervals plus 5 s, so 5600 ms at 200 ms. A timeout drops the whole
        // line as invalid rather than recording a partial result.
        if (!waitUntil(
                [&] {
                    for (const QString &t : topics) {
                        if (watch.mode.value(t) != mode)
                            return false;
                    }
                    return true;
                },
                intervalMs * 3 + 5000))
            return line;
        for (const QString &t : topics)
            latencies.push_back(double(watch.arrivedNs.value(t) - sent) / 1e6);
    }
    const double cpu = bench::cpuSeconds(pid) - cpuBefore;
    line.cpu = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    line.rssMb = double(bench::rssKb(pid)) / 1024.0;
    line.p50 = bench::percentile(latencies, 50);
    line.p99 = bench::percentile(latencies, 99);
    // rssKb returns -1 on failure, which makes rssMb negative and marks the line invalid.
    line.valid = line.cpu >= 0 && line.rssMb > 0;
    bridge.child().terminate();
    bridge.child().finish();
    return line;
}

// The broker's own hop: publish to the subscriber and back on this machine.
bool brokerFloor(double &p50, double &p99)
{
    // 200 single publishes, each waiting for its arrival before the next. arrived is reset to 0 so
    // that a nonzero value means this message came.
    Broker broker;
    if (!broker.start())
        return false;
    velmora::bridge::MqttClient::Options options;
    options.broker = plainBroker(broker.port());
    options.clientId = QStringLiteral("floor-sub");
    velmora::bridge::MqttClient sub(options);
    options.clientId = QStringLiteral("floor-pub");
    velmora::bridge::MqttClient pub(options);
    qint64 arrived = 0;
    QObject::connect(&sub, &velmora::bridge::MqttClient::message, [&](const QString &, const QByteArray &, bool) {
        arrived = nowNs();
    });
    sub.subscribe(QStringLiteral("floor"));
    QString error;
    if (!sub.start(error) || !pub.start(error) ||
        !waitUntil([&] { return sub.isConnected() && pub.isConnected(); }, 10000))
        return false;
    // A fixed 200 ms pause so the subscription is active before the first publish.
    waitUntil([] { return false; }, 200); // the subscription is in place
    std::vector<double> hops;
    for (int i = 0; i < 200; ++i) {
        arrived = 0;
        const qint64 sent = nowNs();
        pub.publish(QStringLiteral("floor"), "x", 1, false);
        if (!waitUntil([&] { return arrived != 0; }, 5000))
            return false;
        hops.push_back(double(arrived - sent) / 1e6);
    }
    p50 = bench::percentile(hops, 50);
    p99 = bench::percentile(hops, 99);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The floor is measured first; without it the program exits with 1 and prints no lines. Then
    // four lines follow: 10 and 50 cells at 1000 ms, then at 200 ms.
    QCoreApplication app(argc, argv);
    double floorP50 = 0, floorP99 = 0;
    if (!brokerFloor(floorP50, floorP99)) {
        std::printf("bridge: invalid run: the broker floor could not be measured\n");
        return 1;
    }
    std::printf("floor: broker hop p50 %.1f ms, p99 %.1f ms\n", floorP50, floorP99);
    bool valid = true;
    for (const int interval : {1000, 200}) {
        for (const int cells : {10, 50}) {
            const Line l = measure(cells, interval);
            if (!l.valid) {
                std::printf("bridge: %d cells at %d ms: invalid run\n", cells, interval);
                valid = false;
                continue;
            }
            std::printf("bridge: %d cells at %d ms: change to subscriber p50 %.0f ms, p99 %.0f ms; bridge CPU %.1f %% "
                        "of a core, RSS %.1f MB\n",
                        cells, interval, l.p50, l.p99, l.cpu, l.rssMb);
            // A missed goal is only printed; only an invalid run changes the exit code.
            std::printf("  goal p99 <= %d ms: %s", interval + 50, l.p99 <= interval + 50 ? "met" : "MISSED");
            if (cells == 50 && interval == 200)
                std::printf("; goal CPU <= 25 %%: %s", l.cpu <= 25.0 ? "met" : "MISSED");
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return valid ? 0 : 1;
}
