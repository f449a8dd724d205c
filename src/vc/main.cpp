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
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// The most bytes a console line may gather without a newline. The check at 1150 runs after every
// complete line is split off, so only an unfinished remainder over 64 KiB is dropped.
constexpr qsizetype kMaxLine = 64 * 1024;

// Self-pipe between the signal handler and the event loop: the handler writes to [1] and a
// notifier watches [0]. Both stay -1 when pipe2 fails, and then no handler is installed, so
// onSignal never writes to -1.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte, which write() may do there; the event loop
// sees the read end become readable and quits. The write's result is ignored: the pipe is
// non-blocking, so a full pipe drops the byte instead of blocking, and the bytes already waiting
// still wake the loop.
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
    // Empty text prints nothing, so a console command that answers with an empty string leaves no
    // blank line.
    if (text.isEmpty())
        return;
    // Once main has set up the LineOutput, standard output goes through it; before that (argument
    // errors, help) text is written directly.
    if (to == stdout && g_output) {
        g_output->writeLine(text);
        return;
    }
    // Each line is flushed at once, so it shows up promptly even when the stream is a pipe and
    // stdio would otherwise buffer it.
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
    // toInt refuses fractions such as "1.5" and the check refuses negatives; "0" passes and is
    // handed on as is.
    bool ok = false;
    count = text.toInt(&ok);
    return ok && count >= 0;
}

bool parseSeconds(const QString &text, int &ms)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The negated comparison also refuses NaN. The 24-hour cap keeps seconds * 1000 at or below
    // 86,400,000, which fits an int. "1.5" gives 1500 ms, and "0.0004" rounds to 0, the same value
    // as "0".
    if (!ok || !(seconds >= 0) || seconds > 24 * 3600)
        return false;
    ms = int(std::lround(seconds * 1000));
    return true;
}

// IPv6 addresses are bracketed so the port's colon cannot be read as part of the address, matching
// the "[::1]:0" form --listen accepts.
QString endpoint(const QHostAddress &address, quint16 port)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
               : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// The lock file lives inside the state folder itself. main leaves it out when deciding whether the
// folder holds a state.
const char *const kLockName = "velmora-vc.lock";

// Loads the state in folder; a state that cannot be read is moved aside and kept. What cannot be
// moved aside is reported, and then nothing in the folder is deleted or replaced: the older
// data folders stay, and a state.json that stayed in place turns saving off.
void loadOrKeepState(sim::VirtualController &controller, QString &folder)
{
    // Three outcomes: the state loads; it is damaged and moved aside (kept names the new place);
    // or nothing readable was found and nothing was moved.
    if (controller.loadState(folder)) {
        print(stdout, QStringLiteral("state loaded from %1").arg(folder));
        return;
    }
    QStringList notMoved;
    const QString kept = sim::VirtualController::keepDamagedState(folder, &notMoved);
    if (!kept.isEmpty())
        print(stdout, QStringLiteral("the state in %1 is damaged; kept as %2; starting with a fresh controller")
                          .arg(folder, kept));
    else if (notMoved.isEmpty())
        print(stderr, QStringLiteral("velmora-vc: warning: no readable state in %1; starting with a fresh controller")
                          .arg(folder));
    // Everything that had to be moved aside was moved, so the fresh controller may use the folder
    // normally.
    if (notMoved.isEmpty())
        return;
    // Some entry stayed in place, so the controller is told to keep its older data folders rather
    // than delete them.
    controller.keepOldDataFolders();
    print(stdout, QStringLiteral("could not move %1 in %2 aside; nothing in it will be deleted")
                      .arg(notMoved.join(QLatin1String(", ")), folder));
    // Clearing folder empties the caller's stateFolder (it is passed by reference). The console
    // then gets no folder, and the save after the event loop is skipped.
    if (kept.isEmpty()) {
        print(stdout, QStringLiteral("the damaged state in %1 stays as it is: this run does not save").arg(folder));
        folder.clear();
    }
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
        QStringLiteral("Close a network client whose message is not complete SECONDS after its first byte (plus a "
                       "second per 64 KiB it announces), or that leaves its answers unread for as long (default "
                       "30, 0: no limit)."),
        QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption maxGreetingOption(
        QStringLiteral("max-greeting"),
        QStringLiteral("Let at most N network connections wait for their greeting at once; one more closes the "
                       "oldest of them (default 16, 0: no limit)."),
        QStringLiteral("N"), QStringLiteral("16"));
    parser.addOptions({listenOption, stateOption, clockOption, serialOption, maxClientsOption, maxGreetingOption,
                       greetingTimeoutOption, idleTimeoutOption});
    // every bad argument ends with status 2; help and version are handled once the text is known good
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, QStringLiteral("velmora-vc: %1").arg(parser.errorText()));
        return 2;
    }
    // process() ends the program itself for --help and --version; otherwise it returns and the
    // values are checked below.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr,
              QStringLiteral("velmora-vc: unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
        return 2;
    }
    // Flushes anything stdio still buffers before LineOutput writes to the same descriptor, so
    // earlier text cannot land after its lines.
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
    // toInt, so "1.5" is refused; 0 leaves the clock timer unstarted.
    const int clockMs = parser.value(clockOption).toInt(&clockOk);
    if (!clockOk || clockMs < 0) {
        print(stderr, QStringLiteral("velmora-vc: --clock: \"%1\" is not a number of milliseconds")
                          .arg(parser.value(clockOption)));
        return 2;
    }

    int maxClients = 0;
    int maxGreeting = 0;
    // Each option is paired with the variable it fills, so both share one check and one message,
    // for example "--max-clients: "x" is not a number of clients".
    for (const auto &[option, count] :
         {std::pair{&maxClientsOption, &maxClients}, std::pair{&maxGreetingOption, &maxGreeting}}) {
        if (!parseCount(parser.value(*option), *count)) {
            print(stderr, QStringLiteral("velmora-vc: --%1: \"%2\" is not a number of clients")
                              .arg(option->names().first(), parser.value(*option)));
            return 2;
        }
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
    QString stateFolder = parser.isSet(stateOption) ? QDir(parser.value(stateOption)).absolutePath() : QString();
    // one server per state folder: two would save over each other and delete each other's data
    std::unique_ptr<QLockFile> stateLock;
    if (!stateFolder.isEmpty()) {
        // Listed before mkpath and without the lock file. A folder that is missing, empty, or
        // holds only a leftover lock counts as having no content, so nothing is loaded and no "no
        // readable state" warning appears.
        QStringList entries = QDir(stateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        entries.removeAll(QLatin1String(kLockName));
        const bool hadContent = !entries.isEmpty();
        if (!QDir().mkpath(stateFolder)) {
            print(stderr, QStringLiteral("velmora-vc: --state: cannot create the folder %1").arg(stateFolder));
            return 1;
        }
        stateLock = std::make_unique<QLockFile>(QDir(stateFolder).filePath(QLatin1String(kLockName)));
        stateLock->setStaleLockTime(0); // only a lock whose process is gone is stale, however old
        // tryLock(0) returns at once. Another live process holding the lock gives LockFailedError
        // and its pid; other failures, such as permissions, get the plain message. Runtime
        // failures exit with 1, argument errors with 2.
        if (!stateLock->tryLock(0)) {
            qint64 pid = 0;
            QString host;
            QString application;
            if (stateLock->error() == QLockFile::LockFailedError && stateLock->getLockInfo(&pid, &host, &application))
                print(stderr, QStringLiteral("The state folder %1 is in use by velmora-vc process %2.")
                                  .arg(stateFolder)
                                  .arg(pid));
            else
                print(stderr, QStringLiteral("velmora-vc: --state: cannot lock the folder %1").arg(stateFolder));
            return 1;
        }
        // May clear stateFolder (see loadOrKeepState), which turns off saving for this run.
        if (hadContent)
            loadOrKeepState(*controller, stateFolder);
    }

    // The server, the console and the clock lambda share one controller through the shared_ptr.
    sim::ControllerServer server(controller);
    server.setMaxClients(maxClients);
    server.setMaxGreeting(maxGreeting);
    server.setGreetingTimeoutMs(greetingMs);
    server.setIdleTimeoutMs(idleMs);
    // Port 0 lets the system choose; server.port() reports the port actually bound, which the
    // "listening on" line prints.
    if (!server.listen(address, port)) {
        print(stderr,
              QStringLiteral("velmora-vc: cannot listen on %1: %2").arg(endpoint(address, port), server.errorString()));
        return 1;
    }
    // Any address that is not loopback gets the warning, including the any-address.
    if (!address.isLoopback())
        print(stderr,
              QStringLiteral("velmora-vc: warning: serving on %1, beyond this machine: anyone who reaches it can "
                             "drive this controller")
                  .arg(endpoint(server.address(), server.port())));

    sim::ControllerServerPty pty;
    if (parser.isSet(serialOption)) {
        // A pseudo-terminal that cannot be opened ends the run with 1 before any client is served;
        // its slave name is printed so clients know where to connect.
        if (!pty.openPty()) {
            print(stderr, QStringLiteral("velmora-vc: --serial: %1").arg(pty.errorString()));
            return 1;
        }
        server.serveSerialLine(&pty, pty.slaveName());
        print(stdout, QStringLiteral("serial line on %1").arg(pty.slaveName()));
    }

    sim::ServerConsole console(controller, &server, stateFolder);
    QObject::connect(&console, &sim::ServerConsole::message, &app, [](const QString &line) { print(stdout, line); });
    // Queued, so a quit issued by a console command takes effect after the stdin handler returns
    // and the command's answer has been printed.
    QObject::connect(&console, &sim::ServerConsole::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // the console: one command per line; at the end of input the server keeps serving
    std::unique_ptr<QSocketNotifier> input;
    QByteArray pending;
    // F_GETFD fails when standard input is not an open descriptor; then no console is read at all.
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, &app, [&] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input or a read error: the notifier is disabled, since it would otherwise
            // keep firing on the closed descriptor.
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            // Only complete lines run; a partial line waits in pending for its newline. Reading
            // "help\nsta" runs "help" and keeps "sta". trimmed() also removes a trailing carriage
            // return.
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
    // O_CLOEXEC keeps the pipe out of child processes; O_NONBLOCK keeps the handler's write from
    // ever blocking.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    // With SIGPIPE ignored, writing to a peer or pipe reader that has gone away returns an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QTimer clock;
    if (clockMs > 0) {
        // The lambda holds its own copy of the shared_ptr.
        QObject::connect(&clock, &QTimer::timeout, &app, [controller] { controller->tick(); });
        clock.start(clockMs);
    }

    // tests and scripts wait for this line
    print(stdout, QStringLiteral("listening on %1").arg(endpoint(server.address(), server.port())));
    // Returns after quit(), from the console's quit command or from SIGINT/SIGTERM through the
    // signal pipe.
    const int rc = app.exec();

    // The server is closed first; the state is then saved only when a folder is still set.
    server.close();
    if (!stateFolder.isEmpty()) {
        // A failed save ends with 1 even when the event loop returned 0.
        if (!console.save()) {
            print(stderr, QStringLiteral("velmora-vc: could not save the state to %1").arg(stateFolder));
            return 1;
        }
        print(stdout, QStringLiteral("state saved to %1").arg(stateFolder));
    }
    return rc;
}
