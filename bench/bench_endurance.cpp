// SPDX-License-Identifier: Apache-2.0
// Endurance against velmora-vc over loopback TCP: 10,000 status polls of one control panel,
// then 1,000 connects and disconnects. Prints the resident size and the open descriptors of the
// panel's process and of velmora-vc along the way, first and last; neither may grow. Last, one
// client rewrites a 1 MiB file 100 times: velmora-vc may grow by the file it now holds and at
// most 16 MB besides, however many copies of it went through its call record.
//
// "First" is taken after a warm-up long enough for velmora-vc's call log (the newest 20,000
// calls, kept for its console) to fill and turn over, so that filling is not taken for growth;
// the allocator and Qt's caches settle in the same time. The panel's own process also counts
// the descriptor its /proc listing opens, the same every time.

#include "BenchSupport.h"

#include "controller/CaoEngine.h"
#include "controller/TcpLink.h"
#include "panel/ClickLabel.h"
#include "panel/frmVelmora.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

using namespace bench;

namespace
{

constexpr int kPolls = 10000;
constexpr int kCycles = 1000;
constexpr int kCheckpoints = 5;
// Long enough for velmora-vc's call log to be full of calls of the kind that follows.
constexpr int kWarmUpPolls = 4000;
constexpr int kWarmUpCycles = 2000;
constexpr qint64 kRssToleranceKb = 256; // allocator and page noise, far below what a leak adds
constexpr int kRewrites = 100;
constexpr qsizetype kFileBytes = 1024 * 1024;
constexpr qint64 kRewriteSlackKb = 16 * 1024;

struct Reading {
    QString when;
    qint64 panelRssKb, panelFds, vcRssKb, vcFds;
};

Reading read(const QString &when, const VcProcess &vc)
{
    // objects released with deleteLater go now, as the panel's event loop would let them
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const qint64 self = QCoreApplication::applicationPid();
    return {when, rssKb(self), openFds(self), rssKb(vc.pid()), openFds(vc.pid())};
}

void print(const Reading &r)
{
    std::printf("%-26s %10lld %6lld %10lld %6lld\n", qPrintable(r.when), static_cast<long long>(r.panelRssKb),
                static_cast<long long>(r.panelFds), static_cast<long long>(r.vcRssKb), static_cast<long long>(r.vcFds));
}

bool connectPanel(velmora::frmVelmora &panel, const QString &target)
{
    panel.cboConn->setEditText(target);
    panel.cmdConnect_Click();
    return panel.caoCtrl != nullptr;
}

bool poll(velmora::frmVelmora &panel)
{
    panel.tmRefresh_Timer();
    while (panel.pollPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    panel.tmRefresh->stop();
    if (panel.caoCtrl)
        return true;
    std::fprintf(stderr, "a poll failed: %s\n", qPrintable(panel.lblInfo->text()));
    return false;
}

// Prints the verdict of one phase; true when nothing grew.
bool judge(const char *phase, const Reading &first, const Reading &last)
{
    const qint64 panelRss = last.panelRssKb - first.panelRssKb;
    const qint64 vcRss = last.vcRssKb - first.vcRssKb;
    const qint64 panelFds = last.panelFds - first.panelFds;
    const qint64 vcFds = last.vcFds - first.vcFds;
    const bool steady = panelRss <= kRssToleranceKb && vcRss <= kRssToleranceKb && panelFds <= 0 && vcFds <= 0;
    std::printf("%s, first to last: panel %+lld kB %+lld fds, velmora-vc %+lld kB %+lld fds: %s\n", phase,
                static_cast<long long>(panelRss), static_cast<long long>(panelFds), static_cast<long long>(vcRss),
                static_cast<long long>(vcFds), steady ? "no growth" : "GROWS");
    return steady;
}

// One client writes the same file again and again; true when velmora-vc's growth stays in bound.
bool rewriteOneFile(const VcProcess &vc)
{
    cao::CaoEngine engine;
    engine.providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), cao::tcpProvider());
    const cao::ControllerPtr ctrl =
        engine.workspaces()
            .item(cao::Variant(qint32(0)))
            ->controllers()
            ->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                  QStringLiteral("Conn=%1, Invisible=True, Timeout=10000").arg(vc.target()));
    const cao::FilePtr file = ctrl->addFile(QStringLiteral("Rewritten.kel"), QStringLiteral("@Create=1"));
    const qint64 before = rssKb(vc.pid());
    QByteArray content(kFileBytes, Qt::Uninitialized);
    for (int i = 1; i <= kRewrites; ++i) {
        content.fill(char('a' + i % 26)); // a new value every time, as an operator's edits are
        file->setValue(cao::Variant(content));
    }
    const qint64 after = rssKb(vc.pid());
    const qint64 bound = kFileBytes / 1024 + kRewriteSlackKb;
    const bool bounded = after - before <= bound;
    std::printf("%d rewrites of a 1 MiB file: velmora-vc %lld kB -> %lld kB, %+lld kB (bound %lld kB): %s\n", kRewrites,
                static_cast<long long>(before), static_cast<long long>(after), static_cast<long long>(after - before),
                static_cast<long long>(bound), bounded ? "within" : "EXCEEDED");
    return bounded;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PanelSurroundings surroundings;
    velmora::InstallFontSubstitutions();

    VcProcess vc;
    if (!vc.start())
        return 1;
    if (!vc.command(QStringLiteral("program add TANDREL 3"), QStringLiteral("programs: TANDREL")))
        return 1;
    const CallCounters calls;
    registerBenchProvider(std::make_shared<sim::VirtualController>(), calls);

    velmora::frmVelmora panel;
    panel.formLoad(false);
    if (!connectPanel(panel, vc.target()))
        return 1;

    std::printf("%-26s %10s %6s %10s %6s\n", "", "panel kB", "fds", "vc kB", "fds");
    const auto pollsStart = Clock::now();
    for (int i = 0; i < kWarmUpPolls; ++i) {
        if (!poll(panel))
            return 1;
    }
    const Reading pollsFirst = read(QStringLiteral("polls: first"), vc);
    print(pollsFirst);
    Reading last = pollsFirst;
    for (int i = 1; i <= kPolls; ++i) {
        if (!poll(panel))
            return 1;
        if (i % (kPolls / kCheckpoints) == 0) {
            last = read(QStringLiteral("polls: %1").arg(i), vc);
            print(last);
        }
    }
    const double pollSeconds = microsSince(pollsStart) / 1e6;
    const bool pollsSteady = judge("10,000 polls", pollsFirst, last);

    const auto cyclesStart = Clock::now();
    auto cycle = [&] {
        panel.cmdConnect_Click(); // disconnects
        return !panel.caoCtrl && connectPanel(panel, vc.target());
    };
    for (int i = 0; i < kWarmUpCycles; ++i) {
        if (!cycle())
            return 1;
    }
    const Reading cyclesFirst = read(QStringLiteral("connect cycles: first"), vc);
    print(cyclesFirst);
    for (int i = 1; i <= kCycles; ++i) {
        if (!cycle()) {
            std::fprintf(stderr, "connect cycle %d failed\n", i);
            return 1;
        }
        if (i % (kCycles / kCheckpoints) == 0) {
            last = read(QStringLiteral("connect cycles: %1").arg(i), vc);
            print(last);
        }
    }
    const double cycleSeconds = microsSince(cyclesStart) / 1e6;
    const bool cyclesSteady = judge("1,000 connect cycles", cyclesFirst, last);
    std::printf("(%.1f s of polling, %.1f s of connect cycles; RSS tolerance %lld kB)\n", pollSeconds, cycleSeconds,
                static_cast<long long>(kRssToleranceKb));

    panel.DisconnectController();
    const bool rewritesBounded = rewriteOneFile(vc);
    return pollsSteady && cyclesSteady && rewritesBounded ? 0 : 2;
}
