// SPDX-License-Identifier: Apache-2.0
// Writing a frame straight to a connected socket: the bytes leave at once, never overtake bytes
// the socket still buffers, and a frame larger than the system takes at once arrives whole and
// in order, on the client's side and on the server's.

#include "NetTestSupport.h"

#include "controller/TcpLink.h"
#include "sim/ControllerServer.h"

#include <QTest>
#include <memory>
#include <sys/socket.h>

using namespace nettest;

namespace
{

// Two ends of one loopback connection, both in the test thread.
struct SocketPair {
    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!client.waitForConnected(5000) || !server.waitForNewConnection(5000))
            return false;
        accepted.reset(server.nextPendingConnection());
        return accepted != nullptr;
    }
};

// Reads exactly n bytes from socket, waiting at most 5 s in all.
QByteArray readExactly(QTcpSocket &socket, qsizetype n)
{
    QByteArray got;
    const QDeadlineTimer deadline(5000);
    while (got.size() < n && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            continue;
        got += socket.read(n - got.size());
    }
    return got;
}

std::shared_ptr<cao::Link> openLink(quint16 port)
{
    return cao::tcpProvider()(cao::ConnOptions::parse(QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=5000").arg(port)));
}

} // namespace

class tst_SocketWriteNow : public QObject
{
    Q_OBJECT

private slots:
    void leavesWithoutTheEventLoop();
    void waitsBehindBufferedBytes();
    void nothingWhenNotConnected();
    void partOfALargeFrameThenTheRestInOrder();
    void largeAnswersAndSmallOnesStayInOrder();
};

void tst_SocketWriteNow::leavesWithoutTheEventLoop()
{
    SocketPair pair;
    QVERIFY(pair.open());
    const QByteArray frame("\0\0\0\x0a\x03\0\0\0\x07\x05\0\0\0\x03", 14);
    QCOMPARE(cao::writeToSocketNow(pair.client, frame.constData(), frame.size()), frame.size());
    QCOMPARE(pair.client.bytesToWrite(), 0);
    // no event loop runs between the write and the read: the bytes were sent by the call itself
    QCOMPARE(readExactly(*pair.accepted, frame.size()), frame);
}

void tst_SocketWriteNow::waitsBehindBufferedBytes()
{
    SocketPair pair;
    QVERIFY(pair.open());
    pair.client.write("first"); // buffered until the event loop or a flush sends it
    QVERIFY(pair.client.bytesToWrite() > 0);
    QCOMPARE(cao::writeToSocketNow(pair.client, "second", 6), 0);
    pair.client.write("second");
    QVERIFY(pair.client.flush());
    QCOMPARE(readExactly(*pair.accepted, 11), QByteArray("firstsecond"));
}

void tst_SocketWriteNow::nothingWhenNotConnected()
{
    QTcpSocket socket;
    QCOMPARE(cao::writeToSocketNow(socket, "x", 1), 0);
    SocketPair pair;
    QVERIFY(pair.open());
    pair.client.abort();
    QCOMPARE(cao::writeToSocketNow(pair.client, "x", 1), 0);
}

void tst_SocketWriteNow::partOfALargeFrameThenTheRestInOrder()
{
    SocketPair pair;
    QVERIFY(pair.open());
    // a small send buffer and a reader that does not read yet: the system takes only part
    const int small = 4096;
    QVERIFY(::setsockopt(int(pair.client.socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small) == 0);
    QByteArray big(2 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    const qsizetype sent = cao::writeToSocketNow(pair.client, big.constData(), big.size());
    QVERIFY(sent > 0);
    QVERIFY(sent < big.size());
    pair.client.write(big.constData() + sent, big.size() - sent);
    // what is left waits in the socket: a small frame now queues behind it
    QCOMPARE(cao::writeToSocketNow(pair.client, "tail", 4), 0);
    pair.client.write("tail");
    QByteArray got;
    const QDeadlineTimer deadline(10000);
    while (got.size() < big.size() + 4 && !deadline.hasExpired()) {
        pair.client.waitForBytesWritten(10); // the writer's side moves on as the reader empties the line
        if (pair.accepted->bytesAvailable() > 0 || pair.accepted->waitForReadyRead(10))
            got += pair.accepted->readAll();
    }
    QCOMPARE(got.size(), big.size() + 4);
    QVERIFY(got.left(big.size()) == big);
    QCOMPARE(got.right(4), QByteArray("tail"));
}

void tst_SocketWriteNow::largeAnswersAndSmallOnesStayInOrder()
{
    // Through the whole path: the server answers a 4 MB read partly at once and the rest through
    // the socket's buffer, the client sends a 4 MB request the same way, and the small calls in
    // between still get their own answers (the client checks each answer's request id).
    auto store = std::make_shared<FakeStore>();
    ServerThread thread([store](quint16 &port) {
        auto server = std::make_unique<sim::ControllerServer>(fakeFactory(store));
        server->listen();
        port = server->port();
        return std::unique_ptr<QObject>(std::move(server));
    });
    const quint16 port = thread.startServer();
    const QByteArray big(4 * 1024 * 1024 - 100, 'b');
    store->put(QStringLiteral("big.kel"), cao::Variant(big));
    store->put(QStringLiteral("@MODE"), cao::Variant(qint32(3)));

    auto link = openLink(port);
    const cao::Handle file = link->addFile(cao::kControllerHandle, QStringLiteral("big.kel"), QString());
    const cao::Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(link->getValue(file).bytes(), big);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(link->getValue(mode).toInt32(), 3);
    }
    // and the other way: a large request, then small ones
    link->putValue(file, cao::Variant(QByteArray(big.size(), 'c')));
    QCOMPARE(link->getValue(mode).toInt32(), 3);
    QCOMPARE(store->get(QStringLiteral("big.kel")).bytes(), QByteArray(big.size(), 'c'));
}

QTEST_GUILESS_MAIN(tst_SocketWriteNow)
#include "tst_SocketWriteNow.moc"
