// SPDX-License-Identifier: Apache-2.0
// velmora-vc: serves one virtual controller over the Velmora controller protocol and steers it
// from a line console on standard input.

#include "controller/ConnOptions.h"
#include "sim/ControllerServer.h"
#include "sim/ControllerServerPty.h"
#include "sim/LineOutput.h"
#include "sim/ServerConsole.h"
#include "sim/VirtualController.h"

#include "VelmoraVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr qsizetype kMaxLine = 64 * 1024;

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Standard output carries a line per client that comes or goes; it must never stall the server
// when whoever started it does not read the pipe. Errors go to standard error as they are.
sim::LineOutput *g_output = nullptr;

void print(FILE *to, const QString &text)
{
    if (text.isEmpty())
        return;
    if (to == stdout && g_output) {
        g_output->writeLine(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// "127.0.0.1", "127.0.0.1:5007", "[::1]:0", "localhost:6000"
bool parseListen(const QString &text, QHostAddress &address, quint16 &port, QString &error)
{
    cao::HostPort hp;
    if (!cao::parseHostPort(text, hp, error, 0))
        return false;
    const QString host =
        hp.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ? QStringLiteral("127.0.0.1") : hp.host;
    if (!address.setAddress(host)) {
        error = QStringLiteral("\"%1\" is not an IP address").arg(host);
        return false;
    }
    port = hp.port < 0 ? cao::kDefaultPort : quint16(hp.port);
    return true;
}

// A whole number for --max-clients, seconds (decimals allowed) for the timeouts; false when the
// text is neither.
bool parseCount(const QString &text, int &count)
{
    bool ok = false;
    count = text.toInt(&ok);
    return ok && count >= 0;
}

bool parseSeconds(const QString &text, int &ms)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 24 * 3600)
        return false;
    ms = int(std::lround(seconds * 1000));
    return true;
}

QString endpoint(const QHostAddress &address, quint16 port)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
               : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-vc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves one virtual robot controller over the Velmora controller protocol (docs/protocol.md).\n"
                       "Type \"help\" on standard input for the console commands."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to serve on; port 0 picks a free one (default 127.0.0.1:%1).")
            .arg(cao::kDefaultPort),
        QStringLiteral("ADDRESS[:PORT]"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("Folder the controller's state is loaded from and saved to."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption clockOption(
        QStringLiteral("clock"),
        QStringLiteral("Advance a running compile or capture every MS milliseconds (default 0: only when polled)."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption serialOption(
        QStringLiteral("serial"),
        QStringLiteral("Also serve a serial line: a pseudo-terminal whose name is printed (\"serial line on "
                       "/dev/pts/N\"); clients connect with \"Conn=com:/dev/pts/N\"."));
    const QCommandLineOption maxClientsOption(
        QStringLiteral("max-clients"),
        QStringLiteral("Serve at most N network clients at once; one more is told so and closed (default 64, 0: no "
                       "limit)."),
        QStringLiteral("N"), QStringLiteral("64"));
    const QCommandLineOption greetingTimeoutOption(
        QStringLiteral("greeting-timeout"),
        QStringLiteral("Close a network client that has not sent its whole greeting within SECONDS (default 10, 0: "
                       "no limit)."),
        QStringLiteral("SECONDS"), QStringLiteral("10"));
    const QCommandLineOption idleTimeoutOption(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Close a network client that stalls inside a message for longer than SECONDS (default 30, 0: "
                       "no limit)."),
        QStringLiteral("SECONDS"), QStringLiteral("30"));
    parser.addOptions({listenOption, stateOption, clockOption, serialOption, maxClientsOption, greetingTimeoutOption,
                       idleTimeoutOption});
    // every bad argument ends with status 2; help and version are handled once the text is known good
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, QStringLiteral("velmora-vc: %1").arg(parser.errorText()));
        return 2;
    }
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr,
              QStringLiteral("velmora-vc: unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
        return 2;
    }
    std::fflush(stdout);
    sim::LineOutput output(STDOUT_FILENO);
    g_output = &output;

    QHostAddress address;
    quint16 port = 0;
    QString error;
    if (!parseListen(parser.value(listenOption), address, port, error)) {
        print(stderr, QStringLiteral("velmora-vc: --listen: %1").arg(error));
        return 2;
    }
    bool clockOk = false;
    const int clockMs = parser.value(clockOption).toInt(&clockOk);
    if (!clockOk || clockMs < 0) {
        print(stderr, QStringLiteral("velmora-vc: --clock: \"%1\" is not a number of milliseconds")
                          .arg(parser.value(clockOption)));
        return 2;
    }

    int maxClients = 0;
    if (!parseCount(parser.value(maxClientsOption), maxClients)) {
        print(stderr, QStringLiteral("velmora-vc: --max-clients: \"%1\" is not a number of clients")
                          .arg(parser.value(maxClientsOption)));
        return 2;
    }
    int greetingMs = 0;
    int idleMs = 0;
    for (const auto &[option, ms] :
         {std::pair{&greetingTimeoutOption, &greetingMs}, std::pair{&idleTimeoutOption, &idleMs}}) {
        if (!parseSeconds(parser.value(*option), *ms)) {
            print(stderr, QStringLiteral("velmora-vc: --%1: \"%2\" is not a number of seconds")
                              .arg(option->names().first(), parser.value(*option)));
            return 2;
        }
    }

    auto controller = std::make_shared<sim::VirtualController>();
    const QString stateFolder = parser.isSet(stateOption) ? QDir(parser.value(stateOption)).absolutePath() : QString();
    if (!stateFolder.isEmpty() && QDir(stateFolder).exists() && !QDir(stateFolder).isEmpty()) {
        if (controller->loadState(stateFolder)) {
            print(stdout, QStringLiteral("state loaded from %1").arg(stateFolder));
        } else if (const QString kept = sim::VirtualController::keepDamagedState(stateFolder); !kept.isEmpty()) {
            print(stdout, QStringLiteral("the state in %1 is damaged; kept as %2; starting with a fresh controller")
                              .arg(stateFolder, kept));
        } else {
            print(stderr, QStringLiteral("velmora-vc: warning: no readable state in %1; starting with a fresh "
                                         "controller")
                              .arg(stateFolder));
        }
    }

    sim::ControllerServer server(controller);
    server.setMaxClients(maxClients);
    server.setGreetingTimeoutMs(greetingMs);
    server.setIdleTimeoutMs(idleMs);
    if (!server.listen(address, port)) {
        print(stderr,
              QStringLiteral("velmora-vc: cannot listen on %1: %2").arg(endpoint(address, port), server.errorString()));
        return 1;
    }
    if (!address.isLoopback())
        print(stderr,
              QStringLiteral("velmora-vc: warning: serving on %1, beyond this machine: anyone who reaches it can "
                             "drive this controller")
                  .arg(endpoint(server.address(), server.port())));

    sim::ControllerServerPty pty;
    if (parser.isSet(serialOption)) {
        if (!pty.openPty()) {
            print(stderr, QStringLiteral("velmora-vc: --serial: %1").arg(pty.errorString()));
            return 1;
        }
        server.serveSerialLine(&pty, pty.slaveName());
        print(stdout, QStringLiteral("serial line on %1").arg(pty.slaveName()));
    }

    sim::ServerConsole console(controller, &server, stateFolder);
    QObject::connect(&console, &sim::ServerConsole::message, &app, [](const QString &line) { print(stdout, line); });
    QObject::connect(&console, &sim::ServerConsole::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // the console: one command per line; at the end of input the server keeps serving
    std::unique_ptr<QSocketNotifier> input;
    QByteArray pending;
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            pending.append(buffer, n);
            for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
                const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
                pending.remove(0, nl + 1);
                print(stdout, console.execute(line));
            }
            if (pending.size() > kMaxLine) {
                pending.clear();
                print(stdout, QStringLiteral("line too long, ignored"));
            }
        });
    }

    // SIGINT and SIGTERM stop the server the same way "quit" does, saving the state
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);

    QTimer clock;
    if (clockMs > 0) {
        QObject::connect(&clock, &QTimer::timeout, &app, [controller] { controller->tick(); });
        clock.start(clockMs);
    }

    // tests and scripts wait for this line
    print(stdout, QStringLiteral("listening on %1").arg(endpoint(server.address(), server.port())));
    const int rc = app.exec();

    server.close();
    if (!stateFolder.isEmpty()) {
        if (!console.save()) {
            print(stderr, QStringLiteral("velmora-vc: could not save the state to %1").arg(stateFolder));
            return 1;
        }
        print(stdout, QStringLiteral("state saved to %1").arg(stateFolder));
    }
    return rc;
}
