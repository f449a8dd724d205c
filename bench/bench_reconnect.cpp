// SPDX-License-Identifier: Apache-2.0
// How soon the panel reads again after its controller comes back. The panel, with "Reconnect
// automatically" on, polls velmora-vc over loopback TCP; velmora-vc is killed, the panel notices
// and waits for its first attempt, and velmora-vc is started again on the same port. The figure
// runs from the moment the restarted server listens to the first fresh reading the panel
// painted; beside it the wait the panel drew for that attempt (1 s less up to a fifth), and the
// floor: the same restart, timed until a plain socket connects to the port.
//
// Several rounds; the figures are medians. A round in which the panel does not read again within
// a minute makes the run invalid (exit 1).

#include "BenchSupport.h"

#include "app/ReconnectSupervisor.h"
#include "panel/ClickLabel.h"
#include "panel/frmVelmora.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

using namespace bench;

namespace
{

constexpr int kRounds = 7;
constexpr int kRoundLimitMs = 60000;

// Runs the event loop until done() holds or limitMs pass; false on the limit.
template <typename F> bool runUntil(F done, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// From the restart until a plain socket is accepted on the port, polling every millisecond.
double plainConnectAfterRestartMs(VcProcess &vc)
{
    vc.kill();
    if (!vc.start(vc.port()))
        return -1;
    const auto start = Clock::now();
    for (;;) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, vc.port());
        if (socket.waitForConnected(1000))
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (std::chrono::duration<double, std::milli>(Clock::now() - start).count() > kRoundLimitMs)
            return -1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PanelSurroundings surroundings;
    velmora::InstallFontSubstitutions();
    velmora::SaveSetting(QStringLiteral("AutoReconnect"), QStringLiteral("true"));

    VcProcess vc;
    if (!vc.start())
        return 1;
    cao::ProviderRegistry::global().registerProvider(QString::fromLatin1(cao::kProviderProgId), cao::tcpProvider());

    velmora::frmVelmora panel;
    panel.formLoad(false);
    auto *supervisor = panel.findChild<velmora::ReconnectSupervisor *>();
    if (!supervisor) {
        std::fprintf(stderr, "the panel has no reconnect supervisor\n");
        return 1;
    }
    qint64 drawnWaitMs = 0;
    QObject::connect(supervisor, &velmora::ReconnectSupervisor::waiting,
                     [&drawnWaitMs](int, qint64 ms) { drawnWaitMs = ms; });
    bool fresh = false;
    QObject::connect(&panel, &velmora::frmVelmora::pollFinished,
                     [&] { fresh = panel.caoCtrl && !panel.readingsStale() && panel.lblInfo->text().isEmpty(); });

    panel.cboConn->setEditText(vc.target());
    panel.cmdConnect_Click();
    if (!panel.caoCtrl || !runUntil([&] { return fresh; }, kRoundLimitMs)) {
        std::fprintf(stderr, "the panel did not connect: %s\n", qPrintable(panel.lblInfo->text()));
        return 1;
    }

    std::vector<double> reconnect;
    std::vector<double> waits;
    std::vector<double> floors;
    for (int round = 0; round < kRounds; ++round) {
        vc.kill();
        if (!runUntil([&] { return panel.reconnecting(); }, kRoundLimitMs)) {
            std::fprintf(stderr, "the panel did not notice the server's end: %s\n", qPrintable(panel.lblInfo->text()));
            return 1;
        }
        fresh = false;
        if (!vc.start(vc.port()))
            return 1;
        const auto restarted = Clock::now();
        if (!runUntil([&] { return fresh; }, kRoundLimitMs)) {
            std::fprintf(stderr, "round %d: no fresh reading within %d ms: %s\n", round + 1, kRoundLimitMs,
                         qPrintable(panel.lblInfo->text()));
            return 1;
        }
        reconnect.push_back(std::chrono::duration<double, std::milli>(Clock::now() - restarted).count());
        waits.push_back(double(drawnWaitMs));
    }

    // the floor, on the same machine in the same run, with the panel disconnected
    panel.cmdConnect_Click();
    runUntil([&] { return !panel.caoCtrl; }, kRoundLimitMs);
    for (int round = 0; round < kRounds; ++round) {
        const double ms = plainConnectAfterRestartMs(vc);
        if (ms < 0) {
            std::fprintf(stderr, "the floor's socket did not connect after the restart\n");
            return 1;
        }
        floors.push_back(ms);
    }

    std::printf("reconnect after server restart: %.0f ms (backoff %.0f ms)\n", median(reconnect), median(waits));
    std::printf("floor: a plain socket connects after the same restart: %.1f ms\n", median(floors));
    std::printf("rounds %d; reconnect min %.0f ms, max %.0f ms\n", kRounds,
                *std::min_element(reconnect.begin(), reconnect.end()),
                *std::max_element(reconnect.begin(), reconnect.end()));
    return 0;
}
