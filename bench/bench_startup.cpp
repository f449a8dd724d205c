// SPDX-License-Identifier: Apache-2.0
// Start-up of the control panel, from starting the process to the panel's first paint, beside
// a Qt program that shows one empty window (bench_floor_emptywindow), both on the offscreen
// platform. Also the resident size of each at that moment. For a sense of where the time goes,
// also the same window with one line of text: the first text drawn loads the font system, which
// the empty window never needs.
//
// Both programs report "shown rss_kb=N" on standard error when VELMORA_BENCH_EXIT_AFTER_SHOW is
// set, and quit; the time is taken here, from just before the start to that line. Runs
// alternate between the panel and the empty window (in ABBA order), the window with text after
// each pair, so that load from elsewhere on the machine hits all alike; the figures are medians
// and the ratio is the median of the pairs' ratios.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace bench;

namespace
{

constexpr int kPairs = 21;
constexpr int kWarmUpRuns = 2;
constexpr int kRunTimeoutMs = 20000;

struct Run {
    double ms = -1;
    double rssMb = -1;
};

Run startAndWaitForShow(const QString &program, const QProcessEnvironment &environment,
                        const QStringList &arguments = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(kRunTimeoutMs);
    const auto start = Clock::now();
    process.start();
    Run run;
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        if (!process.canReadLine()) {
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            continue;
        }
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("shown rss_kb=")) {
            run.ms = microsSince(start) / 1000.0;
            run.rssMb = line.mid(13).toDouble() / 1024.0;
            break;
        }
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), line.constData());
    }
    if (!process.waitForFinished(int(qMax<qint64>(1000, deadline.remainingTime())))) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (run.ms < 0)
        std::fprintf(stderr, "%s did not report its window within %d ms\n", qPrintable(program), kRunTimeoutMs);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString panel = bin + QStringLiteral("/velmora");
    const QString floor = bin + QStringLiteral("/bench_floor_emptywindow");

    // settings of their own, so the panel starts as it would the first time
    QTemporaryDir settings;
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMORA_BENCH_EXIT_AFTER_SHOW"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VELMORA_SETTINGS_DIR"), settings.path());
    // and a journal of their own
    environment.insert(QStringLiteral("XDG_STATE_HOME"), settings.path());
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    const QStringList text{QStringLiteral("--text")};
    for (int i = 0; i < kWarmUpRuns; ++i) {
        if (startAndWaitForShow(floor, environment).ms < 0 || startAndWaitForShow(panel, environment).ms < 0 ||
            startAndWaitForShow(floor, environment, text).ms < 0)
            return 1;
    }

    std::vector<double> panelMs, floorMs, textMs, ratios, panelMb, floorMb;
    for (int pair = 0; pair < kPairs; ++pair) {
        const bool floorFirst = pair % 2 == 0;
        const Run first = startAndWaitForShow(floorFirst ? floor : panel, environment);
        const Run second = startAndWaitForShow(floorFirst ? panel : floor, environment);
        const Run withText = startAndWaitForShow(floor, environment, text);
        const Run &p = floorFirst ? second : first;
        const Run &f = floorFirst ? first : second;
        if (p.ms < 0 || f.ms < 0 || withText.ms < 0)
            return 1;
        panelMs.push_back(p.ms);
        floorMs.push_back(f.ms);
        textMs.push_back(withText.ms);
        ratios.push_back(p.ms / f.ms);
        panelMb.push_back(p.rssMb);
        floorMb.push_back(f.rssMb);
    }

    const double extraMb = median(panelMb) - median(floorMb);
    std::printf("start-up to first paint, offscreen, %d runs each, interleaved, medians\n", kPairs);
    std::printf("velmora:                    %7.1f ms  resident %6.1f MB\n", median(panelMs), median(panelMb));
    std::printf("one empty Qt window:        %7.1f ms  resident %6.1f MB\n", median(floorMs), median(floorMb));
    std::printf("(the same with one text:    %7.1f ms)\n", median(textMs));
    std::printf("ratio velmora/floor:        %7.2f     (goal <= 1.50)\n", median(ratios));
    std::printf("resident size difference:   %+7.1f MB  (goal <= +20 MB)\n", extraMb);
    return 0;
}
