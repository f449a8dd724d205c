// SPDX-License-Identifier: Apache-2.0
// LineOutput: velmora-vc's standard output never blocks the server, whoever reads it or not.

#include "sim/LineOutput.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A pipe, or a connected pair of local sockets.
struct Pipe {
    int read = -1;
    int write = -1;
    explicit Pipe(bool socket = false)
    {
        int fds[2];
        if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC)) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        if (write >= 0)
            ::close(write);
    }
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    // everything readable now, without waiting
    QByteArray takeAvailable()
    {
        QByteArray all;
        char buffer[65536];
        for (;;) {
            pollfd p = {read, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                return all;
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n <= 0)
                return all;
            all.append(buffer, n);
        }
    }
};

QString lineNumber(int i)
{
    return QStringLiteral("line %1 ").arg(i, 6, 10, QLatin1Char('0')) + QString(90, QLatin1Char('x'));
}

} // namespace

class tst_LineOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void unreadPipeHoldsThenDrops_data();
    void unreadPipeHoldsThenDrops();
    void readerGoneDiscards();
    void fileIsWrittenDirectly();
};

void tst_LineOutput::unreadPipeHoldsThenDrops_data()
{
    QTest::addColumn<bool>("socket");
    QTest::newRow("pipe") << false;
    QTest::newRow("socket") << true;
}

void tst_LineOutput::unreadPipeHoldsThenDrops()
{
    QFETCH(bool, socket);
    Pipe pipe(socket);
    QVERIFY(pipe.read >= 0);
    constexpr qsizetype capacity = 64 * 1024;
    sim::LineOutput out(pipe.write, capacity);
    QVERIFY(out.isNonBlocking());
    // the descriptor is shared with whoever started the program: its flags are not ours to change
    QCOMPARE(::fcntl(pipe.write, F_GETFL) & O_NONBLOCK, 0);

    // far more than the pipe and the holding area together: a blocking write would hang here
    constexpr int lines = 20000; // 100 bytes each
    for (int i = 0; i < lines; ++i)
        out.writeLine(lineNumber(i));
    QVERIFY(out.pendingBytes() > 0);
    QVERIFY(out.pendingBytes() <= capacity);
    QVERIFY(out.droppedLines() > 0);
    const qint64 dropped = out.droppedLines();

    // the reader catches up: everything held comes out as the pipe makes room
    QByteArray text;
    for (int round = 0; round < 1000 && out.pendingBytes() > 0; ++round) {
        text += pipe.takeAvailable();
        QCoreApplication::processEvents();
    }
    QCOMPARE(out.pendingBytes(), 0);
    out.writeLine(QStringLiteral("after"));
    text += pipe.takeAvailable();

    QList<QByteArray> got = text.split('\n');
    QCOMPARE(got.takeLast(), QByteArray()); // whole lines only
    const qsizetype kept = lines - dropped;
    QCOMPARE(got.size(), kept + 2);
    for (qsizetype i = 0; i < kept; ++i)
        QCOMPARE(got.at(i), lineNumber(int(i)).toUtf8());
    QCOMPARE(got.at(kept),
             QStringLiteral("(%1 lines of output dropped: nobody was reading them)").arg(dropped).toUtf8());
    QCOMPARE(got.at(kept + 1), QByteArray("after"));
    QCOMPARE(out.droppedLines(), 0);
}

void tst_LineOutput::readerGoneDiscards()
{
    Pipe pipe;
    sim::LineOutput out(pipe.write, 1024);
    out.writeLine(QStringLiteral("first"));
    QCOMPARE(pipe.takeAvailable(), QByteArray("first\n"));
    pipe.closeRead();
    for (int i = 0; i < 100; ++i)
        out.writeLine(lineNumber(i));
    QCOMPARE(out.pendingBytes(), 0);
    QVERIFY(out.drain(0));
}

void tst_LineOutput::fileIsWrittenDirectly()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    {
        sim::LineOutput out(file.handle());
        QVERIFY(!out.isNonBlocking());
        out.writeLine(QStringLiteral("one"));
        out.writeLine(QString());
        out.writeLine(QStringLiteral("zwei ✓"));
        QCOMPARE(out.pendingBytes(), 0);
    }
    file.seek(0);
    QCOMPARE(file.readAll(), QStringLiteral("one\nzwei ✓\n").toUtf8());
}

QTEST_GUILESS_MAIN(tst_LineOutput)
#include "tst_LineOutput.moc"
