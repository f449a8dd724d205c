// SPDX-License-Identifier: Apache-2.0
// velmora-vc as a program: started on 127.0.0.1 with a free port, steered from its console and
// reached through the TCP provider.

#include "controller/CaoEngine.h"
#include "controller/Protocol.h"
#include "controller/SerialLink.h"
#include "controller/TcpLink.h"
#include "sim/VirtualController.h"

#include "VcProcess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using cao::Variant;
namespace err = cao::err;

namespace
{

using vcprocess::VcProcess;

cao::ControllerPtr connectTo(cao::CaoEngine &engine, quint16 port)
{
    engine.providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), cao::tcpProvider());
    return engine.workspaces()
        .item(Variant(qint32(0)))
        ->controllers()
        ->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
              QStringLiteral("Conn=eth:127.0.0.1:%1, Invisible=True, Timeout=5000").arg(port));
}

} // namespace

// Each slot runs velmora-vc as a separate program, mostly through VcProcess, and checks what it
// prints on its console and standard error, its exit code and status, what a client sees over TCP
// or a serial line, and what it leaves in its state folder.
class tst_VelmoraVc : public QObject
{
    Q_OBJECT

private slots:
    void servesSteersAndSaves();
    void terminateSavesState();
    void endOfInputKeepsServing();
    void servesASerialLine();
    void badListenAddress_data();
    void badListenAddress();
    void portInUse();
    void unreadOutputNeverStallsServing();
    void badArguments_data();
    void badArguments();
    void damagedStateIsKept();
    void killedDuringSavesLeavesAWholeState();
    void clientBeyondMaxClientsIsToldSo();
    void oneServerPerStateFolder();
    void consoleAnswersWhileACallWaits();
    void damagedStateThatCannotBeMovedIsNeverDeleted();
};

void tst_VelmoraVc::servesSteersAndSaves()
{
    // The folder outlives the inner block, so a second process started after it can load what the
    // first one saved.
    QTemporaryDir state;
    {
        // The inner block ends the first process and its engine before the second process starts
        // on the same folder; oneServerPerStateFolder shows that a running server keeps a second
        // one from using the folder.
        VcProcess vc(
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state.path()});
        const quint16 port = vc.waitForPort();
        // A zero port counts as a failed start, and the program's output and errors are printed
        // with the failure.
        QVERIFY2(port != 0, qPrintable(vc.output() + vc.errors()));

        cao::CaoEngine engine;
        const cao::ControllerPtr ctrl = connectTo(engine, port);
        const cao::VariablePtr mode = ctrl->addVariable(QStringLiteral("@MODE"));
        // A controller that starts without saved state reports mode 1.
        QCOMPARE(mode->value().toInt32(), 1);

        // A console command changes the mode, and the client sees the new value on its next read.
        vc.send(QStringLiteral("mode 3"));
        QVERIFY(vc.waitFor(QStringLiteral("^mode 3 \\(internal auto\\)$")).hasMatch());
        QCOMPARE(mode->value().toInt32(), 3);

        // Asks for the next single getValue of @VERSION to fail with this code and text;
        // 0x80004005 read as a signed 32-bit number is -2147467259, which is the value that
        // appears in the error text.
        vc.send(QStringLiteral("fail 1 0x80004005 getValue:@VERSION Flash memory error"));
        QVERIFY(vc.waitFor(QStringLiteral("^the next 1 ")).hasMatch());
        const cao::VariablePtr version = ctrl->addVariable(QStringLiteral("@VERSION"));
        try {
            version->value();
            QFAIL("no failure");
        } catch (const cao::CaoError &e) {
            // The error text is the signed code, a colon, then the description given on the
            // console.
            QCOMPARE(e.text(), QStringLiteral("-2147467259:Flash memory error"));
        }
        // The failure was armed for one call only, so this second read returns the real version
        // over the same connection.
        QCOMPARE(version->value().toText(), QStringLiteral("2.330")); // a controller failure leaves the link usable

        vc.send(QStringLiteral("clients"));
        QVERIFY(vc.waitFor(QStringLiteral("^127\\.0\\.0\\.1:\\d+ \\(connected\\)$")).hasMatch());

        // A save started by a client is reported on the server's console just as a console save
        // would be.
        ctrl->execute(QStringLiteral("saveFile"));
        QVERIFY(vc.waitFor(QStringLiteral("^state saved to ")).hasMatch());

        // After quit the program exits normally with code 0, and the client still holding its
        // controller gets ConnectionClosed on its next read.
        vc.send(QStringLiteral("quit"));
        QVERIFY(vc.finish());
        QCOMPARE(vc.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(vc.process().exitCode(), 0);
        // The lambda returns 0 when the read does not throw, so a read that still works fails the
        // comparison below.
        const auto e = [&] {
            try {
                mode->value();
            } catch (const cao::CaoError &e) {
                return e.number();
            }
            return 0;
        }();
        QCOMPARE(e, err::ConnectionClosed);
    }

    // the saved state comes back
    VcProcess again(
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state.path()});
    // The second process reports that it loaded the folder, then serves mode 3, which was set
    // before the save.
    QVERIFY(again.waitFor(QStringLiteral("^state loaded from ")).hasMatch());
    const quint16 port = again.waitForPort();
    cao::CaoEngine engine;
    QCOMPARE(connectTo(engine, port)->addVariable(QStringLiteral("@MODE"))->value().toInt32(), 3);
}

void tst_VelmoraVc::terminateSavesState()
{
    QTemporaryDir state;
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state.path()});
    QVERIFY(vc.waitForPort() != 0);
    vc.send(QStringLiteral("mode 4"));
    QVERIFY(vc.waitFor(QStringLiteral("^mode 4 ")).hasMatch());
    // On Unix, terminate sends SIGTERM; the program is expected to save and exit with code 0
    // without a save command.
    vc.process().terminate();
    QVERIFY(vc.finish());
    QCOMPARE(vc.process().exitCode(), 0);
    QVERIFY(vc.output().contains(QStringLiteral("state saved to ")));
    // The state on disk is read back with the simulator class directly, with no server involved.
    sim::VirtualController reloaded;
    QVERIFY(reloaded.loadState(state.path()));
    QCOMPARE(reloaded.mode(), 4);
}

void tst_VelmoraVc::endOfInputKeepsServing()
{
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = vc.waitForPort();
    QVERIFY(port != 0);
    // Closing the write channel gives the program end of input on its console; it must go on
    // serving clients.
    vc.process().closeWriteChannel();
    cao::CaoEngine engine;
    QCOMPARE(connectTo(engine, port)->addVariable(QStringLiteral("@VERSION"))->value().toText(),
             QStringLiteral("2.330"));
    QCOMPARE(vc.process().state(), QProcess::Running);
}

void tst_VelmoraVc::servesASerialLine()
{
    // With --serial the program prints the device path of its serial line, which the regex below
    // captures.
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--serial")});
    const QString line = vc.waitFor(QStringLiteral("^serial line on (/dev/\\S+)$")).captured(1);
    QVERIFY2(!line.isEmpty(), qPrintable(vc.output() + vc.errors()));
    QVERIFY(vc.waitForPort() != 0);

    // The serial provider is reached through the global registry here, not through an engine-local
    // registration as in connectTo.
    cao::registerNetworkProviders();
    cao::CaoEngine engine;
    const cao::ControllerPtr ctrl = engine.workspaces()
                                        .item(Variant(qint32(0)))
                                        ->controllers()
                                        ->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                              QStringLiteral("Conn=com:%1:38400:None:8:1, Timeout=5000").arg(line));
    // The global entry is removed as soon as the controller exists, so it does not carry over into
    // later tests; the open controller keeps working without it.
    cao::ProviderRegistry::global().unregisterProvider(QString::fromLatin1(cao::kProviderProgId));
    QCOMPARE(ctrl->addVariable(QStringLiteral("@VERSION"))->value().toText(), QStringLiteral("2.330"));
    vc.send(QStringLiteral("clients"));
    QVERIFY(vc.waitFor(QStringLiteral("^serial %1 \\(connected\\)$").arg(QRegularExpression::escape(line))).hasMatch());

    // Serial permission 0 makes the server refuse the line; the current controller is then closed
    // and a new connection attempted.
    vc.send(QStringLiteral("permission serial 0"));
    QVERIFY(vc.waitFor(QStringLiteral("^serial permission 0$")).hasMatch());
    ctrl->close();
    const auto refused = [&]() -> qint32 {
        try {
            // Calls the provider factory directly on parsed options, without an engine, so the
            // refusal comes straight from the connect attempt.
            cao::serialProvider()(cao::ConnOptions::parse(QStringLiteral("Conn=com:%1, Timeout=5000").arg(line)));
        } catch (const cao::CaoError &e) {
            return e.number();
        }
        // 0 means the connection was not refused, which fails the comparison.
        return 0;
    }();
    QCOMPARE(refused, err::PermissionDenied);
}

void tst_VelmoraVc::badListenAddress_data()
{
    // Each row pairs a --listen value with the exact line expected on standard error.
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("error");
    QTest::newRow("not an address") << "controller.example"
                                    << "velmora-vc: --listen: \"controller.example\" is not an IP address";
    QTest::newRow("port too large") << "127.0.0.1:70000"
                                    << "velmora-vc: --listen: port \"70000\" is not a number from 0 to 65535";
    QTest::newRow("unclosed bracket") << "[::1:5007"
                                      << "velmora-vc: --listen: unclosed \"[\" in \"[::1:5007\"";
}

void tst_VelmoraVc::badListenAddress()
{
    QFETCH(QString, listen);
    QFETCH(QString, error);
    VcProcess vc({QStringLiteral("--listen"), listen});
    QVERIFY(vc.finish());
    // Exit code 2 is what these tests expect for rejected command lines; failures at run time,
    // such as a port in use, give 1.
    QCOMPARE(vc.process().exitCode(), 2);
    QCOMPARE(vc.errors().trimmed(), error);
}

void tst_VelmoraVc::portInUse()
{
    // Holding a listening socket on a free local port makes that exact port unavailable to the
    // program.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())});
    QVERIFY(vc.finish());
    QCOMPARE(vc.process().exitCode(), 1);
    // Only the prefix is compared, because the rest of the message is the system's reason text.
    QVERIFY2(
        vc.errors().startsWith(QStringLiteral("velmora-vc: cannot listen on 127.0.0.1:%1: ").arg(taken.serverPort())),
        qPrintable(vc.output()));
}

// Standard output on a pipe nobody reads: every client that comes and goes writes two lines, far
// more than the pipe holds, and the server must go on serving all the same.
void tst_VelmoraVc::unreadOutputNeverStallsServing()
{
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 in the child modifier gives the child a
    // copy on standard output, and dup2 does not copy the close-on-exec flag.
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    // Declared before the stop guard, so at scope exit the process is killed and reaped first and
    // the pipe is closed after that.
    const auto closePipe = qScopeGuard([&] {
        ::close(readEnd);
        ::close(writeEnd);
    });

    // A plain QProcess is used because standard output must be the raw pipe below, which nobody
    // reads, and not a channel that QProcess drains.
    QProcess process;
    // The binary is found through VELMORA_BIN_DIR.
    process.setProgram(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora-vc"));
    // every client counts, none is turned away
    process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--max-clients"),
                          QStringLiteral("0")});
    // Runs in the child between fork and exec, putting the pipe's write end on file descriptor 1.
    process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    process.start();
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished();
    });
    QVERIFY(process.waitForStarted());

    // the first line gives the port; after that nobody reads
    QByteArray first;
    // Reads one byte at a time so that nothing after the first line leaves the pipe; each wait
    // gives up after 10 seconds.
    while (!first.contains('\n')) {
        pollfd p = {readEnd, POLLIN, 0};
        QVERIFY2(::poll(&p, 1, 10000) == 1, "velmora-vc printed nothing");
        char c = 0;
        QCOMPARE(::read(readEnd, &c, 1), ssize_t(1));
        first += c;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\n$")).match(QString::fromUtf8(first));
    QVERIFY2(m.hasMatch(), first.constData());
    const quint16 port = quint16(m.captured(1).toUInt());

    // about 200 kB of "client ... connected/disconnected" lines, three times what a pipe holds
    for (int i = 0; i < 3000; ++i) {
        // Each client connects and is then reset at once, so the server prints its connect and
        // disconnect lines while standard output stays blocked.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY2(socket.waitForConnected(5000), qPrintable(QStringLiteral("client %1").arg(i)));
        socket.abort();
    }
    cao::CaoEngine engine;
    // A real request after 3000 clients shows the server still answers while its output is
    // blocked.
    QCOMPARE(connectTo(engine, port)->addVariable(QStringLiteral("@VERSION"))->value().toText(),
             QStringLiteral("2.330"));
    QCOMPARE(process.state(), QProcess::Running);

    // what was held comes out once somebody reads again
    QByteArray text;
    // The remaining output must arrive within 10 seconds in all.
    const QDeadlineTimer deadline(10000);
    // Reads until the output contains client lines and 3000 disconnect lines, or until the
    // deadline passes or the pipe ends.
    while (!text.contains("client 127.0.0.1:") || text.count("disconnected") < 3000) {
        pollfd p = {readEnd, POLLIN, 0};
        // At least 1 ms is passed to poll, so an expired deadline never becomes 0 or a negative
        // timeout, which poll treats as no wait or an endless wait.
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) != 1)
            break;
        char buffer[65536];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        // A read of 0 means end of file, so the loop stops.
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    // Exactly 3000 disconnect lines: nothing written while the pipe was full was lost or printed
    // twice.
    QCOMPARE(text.count("disconnected"), 3000);
}

void tst_VelmoraVc::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "velmora-vc: Unknown option 'bogus'.";
    QTest::newRow("missing value") << QStringList{"--listen"} << "velmora-vc: Missing value after '--listen'.";
    QTest::newRow("stray argument") << QStringList{"--listen", "127.0.0.1:0", "extra"}
                                    << "velmora-vc: unexpected argument \"extra\"";
    QTest::newRow("max clients not a number")
        << QStringList{"--max-clients", "many"} << "velmora-vc: --max-clients: \"many\" is not a number of clients";
    // The expected text for --max-greeting also speaks of a number of clients.
    QTest::newRow("greeting budget not a number")
        << QStringList{"--max-greeting", "-3"} << "velmora-vc: --max-greeting: \"-3\" is not a number of clients";
    QTest::newRow("negative timeout") << QStringList{"--idle-timeout", "-1"}
                                      << "velmora-vc: --idle-timeout: \"-1\" is not a number of seconds";
    QTest::newRow("greeting timeout text") << QStringList{"--greeting-timeout", "soon"}
                                           << "velmora-vc: --greeting-timeout: \"soon\" is not a number of seconds";
}

void tst_VelmoraVc::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    VcProcess vc(arguments);
    QVERIFY(vc.finish());
    QCOMPARE(vc.process().exitCode(), 2);
    QCOMPARE(vc.errors().trimmed(), error);
    // A rejected command line prints nothing on standard output; everything goes to standard
    // error.
    QVERIFY(vc.output().isEmpty());
}

// A state.json that cannot be read is moved aside with its data, never overwritten by a save.
void tst_VelmoraVc::damagedStateIsKept()
{
    QTemporaryDir state;
    // The JSON is cut off in the middle of a string, so it cannot be parsed.
    const QByteArray damaged = R"({"format": 1, "mode": 3, "files": [{"path": "A.kel", "da)";
    {
        QFile f(state.filePath(QStringLiteral("state.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    // A files-4 data folder sits next to the damaged state; the assertions below expect it to be
    // moved aside with the same suffix.
    QVERIFY(QDir(state.path()).mkpath(QStringLiteral("files-4")));
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state.path()});
    const QRegularExpressionMatch kept =
        vc.waitFor(QStringLiteral("^the state in (.+) is damaged; kept as (state\\.json\\.damaged-\\d{8}T\\d{6}Z); "
                                  "starting with a fresh controller$"));
    QVERIFY2(kept.hasMatch(), qPrintable(vc.output() + vc.errors()));
    // The folder is reported as an absolute path.
    QCOMPARE(kept.captured(1), QDir(state.path()).absolutePath());
    QVERIFY(vc.waitForPort() != 0);
    // A save after the damaged load must write a fresh state.json and leave the kept copy alone.
    vc.send(QStringLiteral("save"));
    QVERIFY(vc.waitFor(QStringLiteral("^state saved to ")).hasMatch());

    QFile keptFile(state.filePath(kept.captured(2)));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    // The kept copy holds the damaged bytes unchanged.
    QCOMPARE(keptFile.readAll(), damaged);
    // The stamp is the ".damaged-" suffix after "state.json"; the data folder must exist under
    // files-4 with the same suffix.
    const QString stamp = kept.captured(2).mid(QStringLiteral("state.json").size());
    QVERIFY(QDir(state.filePath(QStringLiteral("files-4") + stamp)).exists());
    sim::VirtualController fresh;
    QVERIFY(fresh.loadState(state.path()));
    // The saved state is the fresh controller's, whose mode is 1.
    QCOMPARE(fresh.mode(), 1);
}

// Saves stream while the server is killed outright at several points: what is on disk is always
// one whole save, both files of the same generation.
void tst_VelmoraVc::killedDuringSavesLeavesAWholeState()
{
    using namespace cao::proto;
    // Each generation adds three requests: a value for each of the two files and a saveFile.
    constexpr int kGenerations = 400;
    // 64 Ki characters appended to B's text make each save large enough that a kill can land in
    // the middle of one.
    const QString padding(64 * 1024, QLatin1Char('p')); // so that a save takes long enough to be hit
    // Each pass kills the server after a different number of reported saves.
    for (const int killAfter : {1, 7, 23, 61}) {
        QTemporaryDir state;
        VcProcess vc(
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state.path()});
        const quint16 port = vc.waitForPort();
        QVERIFY(port != 0);

        // every request in one stream; the server answers and saves as it goes
        QByteArray stream = encodeFrame(Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1")});
        // Requests 1 and 2 add the two files; PutValue then targets 1 and 2, and the final check
        // that B is A plus the padding relies on that pairing.
        stream += encodeFrame(Request{1, Op::AddFile, 0, QStringLiteral("A.kel"), QStringLiteral("@Create=1"), 0, {}});
        stream += encodeFrame(Request{2, Op::AddFile, 0, QStringLiteral("B.kel"), QStringLiteral("@Create=1"), 0, {}});
        // Request ids continue from 3 and rise by one for each frame.
        quint32 id = 3;
        for (int g = 1; g <= kGenerations; ++g) {
            const QString text = QStringLiteral("generation %1\n").arg(g);
            stream += encodeFrame(Request{id++, Op::PutValue, 1, {}, {}, 0, Variant(text)});
            stream += encodeFrame(Request{id++, Op::PutValue, 2, {}, {}, 0, Variant(text + padding)});
            stream += encodeFrame(Request{id++, Op::Execute, 0, QStringLiteral("saveFile"), {}, 0, Variant::missing()});
        }
        // a blocking writer of its own, so that this thread only watches and kills
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        std::thread writer([fd, &stream] {
            for (qsizetype at = 0; at < stream.size();) {
                // Loops over partial sends; MSG_NOSIGNAL turns a write to the killed server into
                // an error return instead of SIGPIPE, and any error ends the writer.
                const ssize_t n = ::send(fd, stream.constData() + at, size_t(stream.size() - at), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                at += n;
            }
        });
        // Shutting the socket down first wakes a send that is still blocked, so the join can
        // return; the descriptor is closed only after the thread has ended.
        const auto stopWriter = qScopeGuard([&] {
            ::shutdown(fd, SHUT_RDWR);
            writer.join();
            ::close(fd);
        });
        // Waits for killAfter save messages, then kills the server with SIGKILL, which gives it no
        // chance to finish or clean up.
        for (int i = 0; i < killAfter; ++i)
            QVERIFY2(vc.waitFor(QStringLiteral("^state saved to ")).hasMatch(), qPrintable(vc.output()));
        ::kill(pid_t(vc.process().processId()), SIGKILL);
        QVERIFY(vc.finish());
        // A process killed by a signal is reported as a crash exit.
        QCOMPARE(vc.process().exitStatus(), QProcess::CrashExit);

        sim::VirtualController reloaded;
        // Whatever was on disk at the moment of the kill must load as a state.
        QVERIFY2(reloaded.loadState(state.path()), qPrintable(QStringLiteral("after %1 saves").arg(killAfter)));
        const QString a = reloaded.fileText(QStringLiteral("A.kel"));
        const QString b = reloaded.fileText(QStringLiteral("B.kel"));
        QVERIFY2(a.startsWith(QLatin1String("generation ")), qPrintable(a));
        // B must equal A plus the padding, so both files come from the same generation.
        QCOMPARE(b, a + padding);
        // mid(11) skips "generation " (10 letters and a space); the generation on disk is at least
        // the number of saves reported before the kill.
        QVERIFY(a.mid(11).trimmed().toInt() >= killAfter);
    }
}

void tst_VelmoraVc::clientBeyondMaxClientsIsToldSo()
{
    // --max-clients 1 allows one connection at a time.
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--max-clients"),
                  QStringLiteral("1")});
    const quint16 port = vc.waitForPort();
    QVERIFY(port != 0);
    cao::CaoEngine first;
    const cao::ControllerPtr served = connectTo(first, port);
    cao::CaoEngine second;
    try {
        // The second connection must fail with ConnectionRefused, and its description must state
        // the limit.
        connectTo(second, port);
        QFAIL("a second client was served");
    } catch (const cao::CaoError &e) {
        QCOMPARE(e.number(), err::ConnectionRefused);
        QVERIFY2(e.description().contains(QStringLiteral("at most 1 clients at once")), qPrintable(e.description()));
    }
    // The console reports the turned-away client with its address and the limit.
    QVERIFY(vc.waitFor(QStringLiteral("^client 127\\.0\\.0\\.1:\\d+ turned away: the controller serves at most 1 "
                                      "clients at once$"))
                .hasMatch());
    // The first client is still served after the second was turned away.
    QCOMPARE(served->addVariable(QStringLiteral("@VERSION"))->value().toText(), QStringLiteral("2.330"));
}

// A second server on the same state folder is refused while the first runs; the lock of a killed
// one is taken over.
void tst_VelmoraVc::oneServerPerStateFolder()
{
    QTemporaryDir state;
    // Both processes get the same arguments, so they share one state folder.
    const QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"),
                                state.path()};
    VcProcess first(arguments);
    QVERIFY(first.waitForPort() != 0);
    {
        VcProcess second(arguments);
        QVERIFY(second.finish());
        // The second process exits with code 1, naming the absolute folder and the first process's
        // pid on standard error, and prints nothing on standard output.
        QCOMPARE(second.process().exitCode(), 1);
        QCOMPARE(second.errors().trimmed(), QStringLiteral("The state folder %1 is in use by velmora-vc process %2.")
                                                .arg(QDir(state.path()).absolutePath())
                                                .arg(first.pid()));
        QVERIFY(second.output().isEmpty());
    }
    ::kill(pid_t(first.pid()), SIGKILL);
    QVERIFY(first.finish());
    VcProcess third(arguments);
    QVERIFY2(third.waitForPort() != 0, qPrintable(third.output() + third.errors()));
    // The third process can save into the folder it took over.
    QVERIFY(third.command(QStringLiteral("save"), QStringLiteral("^state saved to ")));
}

// A call waiting out the controller's delay holds up only its caller: the console answers.
void tst_VelmoraVc::consoleAnswersWhileACallWaits()
{
    // The VcProcess is built without arguments and started separately, after which port() returns
    // the port it is listening on.
    VcProcess vc;
    QVERIFY(vc.start());
    const quint16 port = vc.port();
    // Sets the delay that calls wait out, here 600000 ms, well beyond the length of the test.
    QVERIFY(vc.command(QStringLiteral("delay 600000"), QStringLiteral("^call delay 600000 ms$")));
    // A raw socket sends only the Hello frame and never reads, so the test can see whether an
    // answer arrived.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    const QByteArray hello =
        cao::proto::encodeFrame(cao::proto::Hello{cao::proto::kVersion, QStringLiteral("Conn=eth:127.0.0.1")});
    QCOMPARE(::write(fd, hello.constData(), size_t(hello.size())), ssize_t(hello.size()));
    // The server logs the connection as soon as the client connects, before the greeting is
    // answered.
    QVERIFY(vc.waitFor(QStringLiteral("^client 127\\.0\\.0\\.1:\\d+ connected$")).hasMatch());

    // the greeting waits for the controller; the console is served meanwhile
    QVERIFY(vc.command(QStringLiteral("status"), QStringLiteral("^connections: 0 open, call delay 600000 ms$")));
    // The client list shows this client in the greeting state.
    QVERIFY(vc.command(QStringLiteral("clients"), QStringLiteral("^127\\.0\\.0\\.1:\\d+ \\(greeting\\)$")));
    pollfd answer{fd, POLLIN, 0};
    // A poll with timeout 0 returns 0: nothing has arrived, so the greeting is still unanswered.
    QCOMPARE(::poll(&answer, 1, 0), 0); // and the client still waits
}

// When the data of a damaged state cannot be moved aside, the server says so and its saves
// delete nothing.
void tst_VelmoraVc::damagedStateThatCannotBeMovedIsNeverDeleted()
{
    QTemporaryDir state;
    QDir dir(state.path());
    {
        QFile f(dir.filePath(QStringLiteral("state.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes a state.json that cannot be parsed.
        f.write("{ damaged");
    }
    QVERIFY(dir.mkpath(QStringLiteral("files-4")));
    // The data file whose survival is checked at the end.
    QFile data(dir.filePath(QStringLiteral("files-4/0001.dat")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("kept");
    data.close();
    // the names the data folder would be moved to, for the next minute, already taken
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Takes every name the data folder could be moved to, from two seconds before now to a minute
    // after, in the same stamp format damagedStateIsKept sees; each holds a subfolder, so none is
    // empty.
    for (int s = -2; s < 60; ++s) {
        const QString taken =
            QStringLiteral("files-4.damaged-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QVERIFY(dir.mkpath(taken + QStringLiteral("/other")));
    }
    VcProcess vc({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state.path()});
    // The server says that it could not move the folder and that nothing in it will be deleted.
    QVERIFY2(vc.waitFor(QStringLiteral("^could not move files-4 in %1 aside; nothing in it will be deleted$")
                            .arg(QRegularExpression::escape(dir.absolutePath())))
                 .hasMatch(),
             qPrintable(vc.output() + vc.errors()));
    QVERIFY(vc.waitForPort() != 0);
    // A save after the failed move must leave the data folder's file in place.
    QVERIFY(vc.command(QStringLiteral("save"), QStringLiteral("^state saved to ")));
    vc.stop();
    QVERIFY(data.open(QIODevice::ReadOnly));
    // The data file still holds what the test wrote.
    QCOMPARE(data.readAll(), QByteArray("kept"));
    sim::VirtualController fresh;
    // The folder still loads as a state after that save.
    QVERIFY(fresh.loadState(state.path()));
}

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_VelmoraVc)
#include "tst_VelmoraVc.moc"
