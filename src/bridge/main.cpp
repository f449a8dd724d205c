// SPDX-License-Identifier: Apache-2.0
// velmora-bridge: polls the cells of its configuration file and publishes their states and
// events to an MQTT broker. Read-only: it sends no command to a controller and subscribes to
// nothing.
#include "Bridge.h"
#include "BridgeConfig.h"
#include "controller/TcpLink.h"

#include "VelmoraVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include <csignal>
#include <unistd.h>

namespace
{

// The signal handler writes one byte to the write end [1], and a QSocketNotifier on the read end
// [0] turns that byte into a call on the event loop. Both ends stay -1 until pipe() succeeds.
int g_signalPipe[2] = {-1, -1};

// Calls only write(), which is async-signal-safe, so no Qt or stdio work runs inside the handler.
// The byte's value is never looked at.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Flushes after every line so that messages are not held back when stderr goes to a file or pipe.
void say(const QString &line)
{
    std::fprintf(stderr, "velmora-bridge: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-bridge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Publishes the state and events of robot cells to an MQTT broker. It only reads the "
                       "controllers: it sends them no command and subscribes to no topic."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The configuration file (INI)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption shard(QStringLiteral("shard"),
                                   QStringLiteral("Take only the cells whose stable hash of SITE/CELL modulo N is K."),
                                   QStringLiteral("K/N"));
    parser.addOption(config);
    parser.addOption(shard);
    // Exit code 2 marks a usage or configuration error, and 1 marks a failure while starting up.
    if (!parser.parse(app.arguments())) {
        say(parser.errorText());
        return 2;
    }
    // showHelp and showVersion print their text and end the process, so the checks below run only
    // when neither option was given.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // Only --config FILE with no positional arguments is accepted. When there are extra arguments,
    // only the first one is named in the message.
    if (!parser.isSet(config) || !parser.positionalArguments().isEmpty()) {
        say(parser.isSet(config)
                ? QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first())
                : QStringLiteral("--config FILE is needed"));
        return 2;
    }

    velmora::bridge::ConfigError error;
    const QString path = parser.value(config);
    const std::optional<velmora::bridge::BridgeConfig> loaded = velmora::bridge::loadConfig(path, error);
    if (!loaded) {
        say(error.text(path));
        return 2;
    }
    // A default Shard is used when --shard is absent. The id suffix is added only when count is
    // above 1: --shard 2/4 turns id "line" into "line-2of4", so bridges sharing one configuration
    // get distinct ids.
    velmora::bridge::Shard part;
    if (parser.isSet(shard)) {
        QString why;
        const std::optional<velmora::bridge::Shard> parsed = velmora::bridge::parseShard(parser.value(shard), why);
        if (!parsed) {
            say(why);
            return 2;
        }
        part = *parsed;
    }
    velmora::bridge::BridgeConfig bridgeConfig = *loaded;
    if (part.count > 1)
        bridgeConfig.id += QStringLiteral("-%1of%2").arg(part.index).arg(part.count);
    const QList<velmora::bridge::Cell> cells = velmora::bridge::cellsOfShard(bridgeConfig.cells, part);

    cao::registerNetworkProviders();
    velmora::bridge::Bridge bridge(bridgeConfig, cells);
    QObject::connect(&bridge, &velmora::bridge::Bridge::brokerConnected, [&](bool up) {
        say(up ? QStringLiteral("connected to the broker") : QStringLiteral("lost the broker; connecting again"));
    });

    QObject::connect(
        &bridge, &velmora::bridge::Bridge::cellConnection,
        [&](const velmora::bridge::Cell &cell, bool up, const QString &detail) {
            say(QStringLiteral("%1/%2: %3 %4")
                    .arg(cell.site, cell.name,
                         up ? QStringLiteral("connected, controller version") : QStringLiteral("not connected:"),
                         detail));
        });

    // SIGTERM and SIGINT end the bridge through the event loop, after online is set to false
    if (::pipe(g_signalPipe) != 0) {
        say(QStringLiteral("cannot make a pipe for signals"));
        return 1;
    }
    // The notifier fires in the main thread. It is disabled after the first byte, so a second
    // SIGINT does not call stop again.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        signalNotifier.setEnabled(false);
        bridge.stop();
        // bridge.stop runs before the loop is told to quit, so the bridge stops while everything
        // still exists. exit only takes effect once this lambda returns.
        QCoreApplication::exit(0);
    });
    // The handlers are installed only after the pipe and notifier exist, so a signal never writes
    // to descriptor -1. sa_flags stays 0 from the zero initialisation.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    QString why;
    // Signals are already routed when start runs, so an early SIGTERM still ends through
    // bridge.stop.
    if (!bridge.start(why)) {
        say(why);
        return 1;
    }
    // Compares the shard's cells with the configuration's total, for example "3 of 10 cells" when
    // sharding leaves three.
    say(QStringLiteral("%1 of %2 cells, broker %3:%4, every %5 ms")
            .arg(cells.size())
            .arg(bridgeConfig.cells.size())
            .arg(bridgeConfig.broker.host)
            .arg(bridgeConfig.broker.port)
            .arg(bridgeConfig.intervalMs));
    // Runs until the signal lambda calls exit(0), whose value becomes the process exit code.
    return app.exec();
}
