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
    QString host = text;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            error = QStringLiteral("unclosed \"[\" in \"%1\"").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        portText = text.mid(close + 1);
        if (!portText.isEmpty() && !portText.startsWith(QLatin1Char(':'))) {
            error = QStringLiteral("unexpected text after \"]\" in \"%1\"").arg(text);
            return false;
        }
        portText = portText.mid(1);
    } else if (const int colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0 && text.count(QLatin1Char(':')) == 1) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    if (!address.setAddress(host)) {
        error = QStringLiteral("\"%1\" is not an IP address").arg(host);
        return false;
    }
    port = cao::kDefaultPort;
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint p = portText.toUInt(&ok);
        if (!ok || p > 65535) {
            error = QStringLiteral("port \"%1\" is not a number from 0 to 65535").arg(portText);
            return false;
        }
        port = quint16(p);
    }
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
    parser.addOptions({listenOption, stateOption, clockOption, serialOption});
    parser.process(app);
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

    auto controller = std::make_shared<sim::VirtualController>();
    const QString stateFolder = parser.isSet(stateOption) ? QDir(parser.value(stateOption)).absolutePath() : QString();
    if (!stateFolder.isEmpty() && QDir(stateFolder).exists() && !QDir(stateFolder).isEmpty()) {
        if (controller->loadState(stateFolder))
            print(stdout, QStringLiteral("state loaded from %1").arg(stateFolder));
        else
            print(stderr,
                  QStringLiteral("velmora-vc: warning: no readable state in %1; starting with a fresh controller "
                                 "(the next save replaces what is there)")
                      .arg(stateFolder));
    }

    sim::ControllerServer server(controller);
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
