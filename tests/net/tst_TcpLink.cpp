// SPDX-License-Identifier: Apache-2.0
#include "NetTestSupport.h"

#include "controller/CaoEngine.h"
#include "controller/KeepAlive.h"
#include "controller/TcpLink.h"
#include "sim/ControllerServer.h"

#include <QTest>
#include <optional>

using namespace nettest;
using cao::Link;
using RawFault = RawServer::Fault;

// QTest data columns need these types known to QMetaType before QFETCH can read them.
Q_DECLARE_METATYPE(cao::Variant)
Q_DECLARE_METATYPE(nettest::RawServer::Fault)

namespace
{

std::shared_ptr<Link> openLink(quint16 port, int timeoutMs = 5000, const QString &extra = QString())
{
    const QString text = QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=%2%3").arg(port).arg(timeoutMs).arg(extra);
    return cao::tcpProvider()(cao::ConnOptions::parse(text));
}

// Runs f and returns the CaoError it throws, or nullopt if it returns normally; exceptions of any
// other type pass through.
template <typename F> std::optional<CaoError> failureOf(F &&f)
{
    try {
        f();
    } catch (const CaoError &e) {
        return e;
    }
    return std::nullopt;
}

// A ControllerServer over fake links, in its own thread.
struct FakeServer {
    // The store is shared between the test thread and the server thread; it is declared before
    // thread so the lambda below captures a pointer that is already set.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    // The lambda runs in the server's thread, builds a ControllerServer whose links read and write
    // the shared store, and reports the bound port back through its argument.
    ServerThread thread{[this](quint16 &port) {
        auto server = std::make_unique<sim::ControllerServer>(fakeFactory(store));
        server->listen();
        port = server->port();
        return std::unique_ptr<QObject>(std::move(server));
    }};
    // port is declared after thread, so startServer runs only once the thread member exists.
    quint16 port = thread.startServer();

    int clients()
    {
        int n = -1;
        // The server lives in its own thread, so its client count is read inside that thread; n
        // stays -1 if the call never ran.
        thread.inServer([&] { n = static_cast<sim::ControllerServer *>(thread.object())->clientCount(); });
        return n;
    }
};

// A misbehaving server in its own thread.
struct BadServer {
    // Each BadServer misbehaves in the one way named by fault, from greeting to reply.
    explicit BadServer(RawFault fault)
        : thread([fault](quint16 &port) {
              auto server = std::make_unique<RawServer>(fault);
              server->listen(QHostAddress::LocalHost, 0);
              port = server->serverPort();
              return std::unique_ptr<QObject>(std::move(server));
          })
    {
        // The port is set in the body because thread must be constructed before it can start.
        port = thread.startServer();
    }
    // Counts the requests the misbehaving server has received, so tests can show that later calls
    // never reached it.
    int requests() const { return static_cast<RawServer *>(thread.object())->requests; }
    // Formats the peer the way the link's error texts name it.
    QString peer() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

    ServerThread thread;
    quint16 port = 0;
};

// Gives the text every call returns after a fault has broken the link, with the number of the
// fault that broke it.
QString brokenText(quint16 port, qint32 number)
{
    return QStringLiteral("Connection to 127.0.0.1:%1 unusable. An earlier failure (%2) ended it; remove the "
                          "controller and connect again.")
        .arg(port)
        .arg(number);
}

} // namespace

class tst_TcpLink : public QObject
{
    Q_OBJECT

private slots:
    void everyOperation();
    void valueKinds_data();
    void valueKinds();
    void controllerFailuresKeepLinkUsable_data();
    void controllerFailuresKeepLinkUsable();
    void tooLargeToSendKeepsLinkUsable();
    void faultsDuringCall_data();
    void faultsDuringCall();
    void faultsDuringGreeting_data();
    void faultsDuringGreeting();
    void refusedByController();
    void connectionRefused();
    void serverGoneBetweenCalls();
    void keepAliveOnEveryConnection();
    void droppedByController();
    void manyClients();
    void objectModelOverTcp();
    void defaultPort();
    void targetsTheProviderDoesNotDial_data();
    void targetsTheProviderDoesNotDial();
    void limitedToThisMachine_data();
    void limitedToThisMachine();
};

void tst_TcpLink::everyOperation()
{
    FakeServer fx;
    auto link = openLink(fx.port, 5000, QStringLiteral(", Invisible=True"));
    // The fake server records the peer address, then "|", then the full option text, so extra
    // options such as Invisible=True reach the controller unchanged.
    QCOMPARE(fx.store->read(&FakeStore::connects),
             QStringList{QStringLiteral("127.0.0.1|Conn=eth:127.0.0.1:%1, Timeout=5000, Invisible=True").arg(fx.port)});

    const cao::Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
    // An int16 value is expected to come back as int16, not widened.
    link->putValue(mode, Variant(qint16(3)));
    QCOMPARE(link->getValue(mode), Variant(qint16(3)));

    const cao::Handle robot = link->addRobot(QStringLiteral("0"), QString());
    const cao::Handle speed = link->addVariable(robot, QStringLiteral("@SPEED"), QString());
    QVERIFY(speed != mode);
    // A variable that was never written reads as an empty Variant.
    QCOMPARE(link->getValue(speed), Variant());
    QCOMPARE(link->execute(robot, QStringLiteral("echo"), Variant::missing()), Variant::missing());
    QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant::int16Array({1, 1002})),
             Variant::int16Array({1, 1002}));

    const cao::Handle task = link->addTask(QStringLiteral("Tandrel"), QString());
    // The fake store records a start as the mode (1) and a stop as the negated mode (4 gives -4).
    link->startTask(task, 1, QString());
    QCOMPARE(fx.store->get(QStringLiteral("task Tandrel")), Variant(qint32(1)));
    link->stopTask(task, 4, QString());
    QCOMPARE(fx.store->get(QStringLiteral("task Tandrel")), Variant(qint32(-4)));
    QCOMPARE(link->taskNames(QString()), Variant(QList<Variant>{"TANDREL", "PRO1"}));

    const cao::Handle dram = link->addFile(cao::kControllerHandle, QStringLiteral("/dram"), QString());
    // A file added under another file is named by the joined path, as the released entry
    // "/dram/S.RAW" below shows.
    const cao::Handle raw = link->addFile(dram, QStringLiteral("S.RAW"), QString());
    // 157452 bytes in a pattern that repeats every 251 bytes; a block dropped, repeated or shifted
    // in transit would not compare equal.
    QByteArray capture(157452, Qt::Uninitialized);
    for (int i = 0; i < capture.size(); ++i)
        capture[i] = char(i % 251);
    link->putValue(raw, Variant(capture));
    QCOMPARE(link->getValue(raw), Variant(capture));

    // release is one-way; the next answered call shows the server has handled it
    link->release(raw);
    link->taskNames(QString());
    QCOMPARE(fx.store->read(&FakeStore::released), QStringList{QStringLiteral("/dram/S.RAW")});

    // After close, the server's client count drops to zero, the store records one close, and any
    // later call fails locally with NotConnected and a "closed." text.
    link->close();
    QTRY_COMPARE(fx.clients(), 0);
    QCOMPARE(fx.store->read(&FakeStore::closed), 1);
    const auto after = failureOf([&] { link->getValue(mode); });
    QVERIFY(after);
    QCOMPARE(after->number(), err::NotConnected);
    QCOMPARE(after->description(), QStringLiteral("Connection to 127.0.0.1:%1 closed.").arg(fx.port));
}

void tst_TcpLink::valueKinds_data()
{
    QTest::addColumn<Variant>("value");
    // Each kind, including empty and missing, is expected to survive echo, put and get unchanged.
    QTest::newRow("empty") << Variant();
    QTest::newRow("missing") << Variant::missing();
    QTest::newRow("bool") << Variant(true);
    QTest::newRow("int16") << Variant(qint16(-2));
    QTest::newRow("int32") << Variant(qint32(70000));
    QTest::newRow("double") << Variant(2.75);
    // Non-ASCII text checks that strings cross the wire without loss.
    QTest::newRow("text") << Variant(QStringLiteral("モード ✓"));
    QTest::newRow("bytes") << Variant(QByteArray("\0\xff", 2));
    // Three levels of nested lists, with an int16 array inside.
    QTest::newRow("nested arrays") << Variant(
        QList<Variant>{Variant::int16Array({1}), Variant(QList<Variant>{Variant(QList<Variant>{"deep"})})});
}

void tst_TcpLink::valueKinds()
{
    QFETCH(Variant, value);
    FakeServer fx;
    auto link = openLink(fx.port);
    QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("echo"), value), value);
    const cao::Handle v = link->addVariable(cao::kControllerHandle, QStringLiteral("V"), QString());
    link->putValue(v, value);
    QCOMPARE(fx.store->get(QStringLiteral("V")), value);
    QCOMPARE(link->getValue(v), value);
}

void tst_TcpLink::controllerFailuresKeepLinkUsable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("failure") << "fail" << err::Unspecified << "Unspecified error";
    QTest::newRow("unknown command") << "nosuch" << err::UnknownCommand << "Unknown command \"nosuch\".";
    // The answer is 4194305 bytes, one over the 4194304 limit (4 × 1024 × 1024), and it is
    // reported as a failed call, not a broken connection.
    QTest::newRow("answer too large") << "huge" << err::InvalidArg
                                      << "The byte array is too large to send (4194305 bytes, limit 4194304).";
}

// After each failure the link must still work: echo succeeds, a missing variable fails with
// NoSuchObject, and a new variable reads empty.
void tst_TcpLink::controllerFailuresKeepLinkUsable()
{
    QFETCH(QString, command);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    FakeServer fx;
    auto link = openLink(fx.port);
    const auto e = failureOf([&] { link->execute(cao::kControllerHandle, command, Variant::missing()); });
    QVERIFY(e);
    QCOMPARE(e->number(), number);
    QCOMPARE(e->description(), description);
    QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant(qint32(5))), Variant(qint32(5)));
    const auto missing =
        failureOf([&] { link->addVariable(cao::kControllerHandle, QStringLiteral("@NONE"), QString()); });
    QVERIFY(missing);
    QCOMPARE(missing->number(), err::NoSuchObject);
    QVERIFY(link->getValue(link->addVariable(cao::kControllerHandle, QStringLiteral("X"), QString())).isEmpty());
}

void tst_TcpLink::tooLargeToSendKeepsLinkUsable()
{
    FakeServer fx;
    auto link = openLink(fx.port);
    // 5 × 1024 × 1024 = 5242880 bytes is refused before sending, and the link still carries a
    // value of 4 MiB - 100 bytes afterwards.
    const cao::Handle f = link->addFile(cao::kControllerHandle, QStringLiteral("big.kel"), QStringLiteral("@Create=1"));
    const auto e = failureOf([&] { link->putValue(f, Variant(QByteArray(5 * 1024 * 1024, 'b'))); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::InvalidArg);
    QCOMPARE(e->description(), QStringLiteral("The byte array is too large to send (5242880 bytes, limit 4194304)."));
    link->putValue(f, Variant(QByteArray(4 * 1024 * 1024 - 100, 'b')));
    QCOMPARE(fx.store->get(QStringLiteral("big.kel")).bytes().size(), 4 * 1024 * 1024 - 100);
}

void tst_TcpLink::faultsDuringCall_data()
{
    QTest::addColumn<RawFault>("fault");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description"); // %1: the peer
    // The 300 ms in the text is the timeout faultsDuringCall passes to openLink.
    QTest::newRow("never answers") << RawFault::SilentOnRequest << err::Timeout
                                   << "Connection to %1 timed out. No answer to \"getValue\" within 300 ms; connect "
                                      "again to continue.";
    QTest::newRow("killed mid-call") << RawFault::CloseOnRequest << err::ConnectionClosed
                                     << "Connection to %1 lost. The controller closed it during \"getValue\"; connect "
                                        "again to continue.";
    QTest::newRow("half an answer, then gone") << RawFault::CutOnRequest << err::ConnectionClosed
                                               << "Connection to %1 lost. The controller closed it during "
                                                  "\"getValue\"; connect again to continue.";
    // The size reported is whatever the first bytes of the garbage give as a frame length, which
    // here is far above the limit.
    QTest::newRow("garbage")
        << RawFault::GarbageOnRequest << err::ProtocolError
        << "Connection to %1 closed. The controller sent a malformed message during \"getValue\" (frame of "
           "1213486160 bytes exceeds the limit of 4194304 bytes).";
    // 4294967295 is the largest 32-bit length, all bits set.
    QTest::newRow("oversize frame")
        << RawFault::OversizeOnRequest << err::ProtocolError
        << "Connection to %1 closed. The controller sent a malformed message during \"getValue\" (frame of "
           "4294967295 bytes exceeds the limit of 4194304 bytes).";
    // The reply carries request id 99 while the call was request 1, so the link treats it as a
    // protocol error.
    QTest::newRow("answer to another request") << RawFault::WrongIdOnRequest << err::ProtocolError
                                               << "Connection to %1 closed. The controller at %1 answered "
                                                  "\"getValue\" (request 1) with a result 99 getValue.";
    QTest::newRow("connection ended by the server")
        << RawFault::EndOnRequest << err::ProtocolError
        << "Connection to %1 ended by the controller. Protocol violation: test; the connection is closed.";
}

void tst_TcpLink::faultsDuringCall()
{
    QFETCH(RawFault, fault);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    BadServer server(fault);
    // A short timeout keeps the silent-server row quick.
    auto link = openLink(server.port, 300);

    // Handle 1 was never added; the fault occurs before the server would look at it.
    const auto e = failureOf([&] { link->getValue(1); });
    QVERIFY(e);
    QCOMPARE(e->number(), number);
    QCOMPARE(e->description(), description.arg(server.peer()));
    // Exactly one request reached the server, the failing getValue.
    QCOMPARE(server.requests(), 1);

    // unusable from now on, without another word to the server
    for (int i = 0; i < 2; ++i) {
        // Every later call is refused locally with NotConnected, and its text names the number of
        // the fault that broke the link.
        const auto again = failureOf([&] { link->execute(cao::kControllerHandle, QStringLiteral("x"), Variant()); });
        QVERIFY(again);
        QCOMPARE(again->number(), err::NotConnected);
        QCOMPARE(again->description(), brokenText(server.port, number));
    }
    // Even the one-way release is refused once the link is broken.
    const auto release = failureOf([&] { link->release(3); });
    QVERIFY(release);
    QCOMPARE(release->number(), err::NotConnected);
    // The count is still 1, so none of the later calls was sent.
    QCOMPARE(server.requests(), 1);
    link->close(); // never throws
}

void tst_TcpLink::faultsDuringGreeting_data()
{
    QTest::addColumn<RawFault>("fault");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");
    // A silent peer at greeting time gets a hint that the port may belong to something else.
    QTest::newRow("never answers") << RawFault::SilentFromStart << err::Timeout
                                   << "Connection to %1 timed out. Something accepted it but did not answer the "
                                      "greeting within 300 ms: check that the port belongs to the controller.";
    QTest::newRow("closes") << RawFault::CloseOnHello << err::ConnectionClosed
                            << "Connection to %1 lost. The controller closed it during \"greeting\"; connect again "
                               "to continue.";
    QTest::newRow("wrong magic") << RawFault::BadWelcome << err::ProtocolError
                                 << "Connection to %1 closed. The controller sent a malformed message during "
                                    "\"greeting\" (wrong magic 0x584c4d52, not a Velmora controller protocol peer).";
}

// These faults hit during openLink itself, so no link is ever returned.
void tst_TcpLink::faultsDuringGreeting()
{
    QFETCH(RawFault, fault);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    BadServer server(fault);
    const auto e = failureOf([&] { openLink(server.port, 300); });
    QVERIFY(e);
    QCOMPARE(e->number(), number);
    QCOMPARE(e->description(), description.arg(server.peer()));
}

void tst_TcpLink::refusedByController()
{
    FakeServer fx;
    // The fake server refuses when the client's options include Refuse=1; the refused client is
    // removed, and the server still accepts the next link.
    const auto e = failureOf([&] { openLink(fx.port, 5000, QStringLiteral(", Refuse=1")); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::PermissionDenied);
    QCOMPARE(e->description(), QStringLiteral("Ethernet access is not permitted."));
    QTRY_COMPARE(fx.clients(), 0);
    QVERIFY(openLink(fx.port)); // the server goes on serving
}

void tst_TcpLink::connectionRefused()
{
    // A free port is taken and released again, so nothing is listening when the link dials it.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const auto e = failureOf([&] { openLink(port, 2000); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::ConnectionRefused);
    QCOMPARE(e->description(), QStringLiteral("Connection to 127.0.0.1:%1 refused. Nothing is listening there: check "
                                              "the address and port and that the controller is running.")
                                   .arg(port));
}

void tst_TcpLink::serverGoneBetweenCalls()
{
    FakeServer fx;
    auto link = openLink(fx.port, 2000);
    link->taskNames(QString());
    // Stopping the thread ends the server and every connection it held.
    fx.thread.stop(); // the server and every connection it held end
    // The first call after that sees the closed socket and names its operation; the second is
    // refused locally, because the link is already marked broken.
    const auto e = failureOf([&] { link->taskNames(QString()); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::ConnectionClosed);
    QCOMPARE(e->description(),
             QStringLiteral("Connection to 127.0.0.1:%1 lost. The controller closed it during \"taskNames\"; "
                            "connect again to continue.")
                 .arg(fx.port));
    const auto again = failureOf([&] { link->taskNames(QString()); });
    QVERIFY(again);
    QCOMPARE(again->number(), err::NotConnected);
}

// A controller that vanishes without closing is noticed by the system's probes, without a call.
void tst_TcpLink::keepAliveOnEveryConnection()
{
    // Opening a link is expected to set TCP keepalive on its socket to 2 s idle, 1 s interval and
    // 3 probes.
    FakeServer fx;
    auto link = openLink(fx.port, 2000);
    auto *tcp = dynamic_cast<cao::TcpLink *>(link.get());
    QVERIFY(tcp);
    const cao::KeepAlive set = cao::keepAliveOf(tcp->socketDescriptor());
    QCOMPARE(set.idleSeconds, 2);
    QCOMPARE(set.intervalSeconds, 1);
    QCOMPARE(set.probes, 3);

    // a socket without the options reports none; no descriptor, nothing set
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, fx.port);
    QVERIFY(plain.waitForConnected(2000));
    // A socket opened without the link has no probes set, and descriptor -1 can be neither set nor
    // read.
    QCOMPARE(cao::keepAliveOf(plain.socketDescriptor()).probes, 0);
    QVERIFY(!cao::setKeepAlive(-1));
    QCOMPARE(cao::keepAliveOf(-1).idleSeconds, 0);
}

void tst_TcpLink::droppedByController()
{
    // the controller dropping the session is a closed socket on the wire, not an answer
    FakeServer fx;
    // Two links to one server: drop ends only the calling session, so one client remains and the
    // other link still answers.
    auto link = openLink(fx.port);
    auto other = openLink(fx.port);
    const auto e = failureOf([&] { link->execute(cao::kControllerHandle, QStringLiteral("drop"), Variant()); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::ConnectionClosed);
    QCOMPARE(e->description(),
             QStringLiteral("Connection to 127.0.0.1:%1 lost. The controller closed it during \"execute\"; "
                            "connect again to continue.")
                 .arg(fx.port));
    QTRY_COMPARE(fx.clients(), 1);
    QCOMPARE(other->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant(true)), Variant(true));
}

void tst_TcpLink::manyClients()
{
    FakeServer fx;
    // Sixteen links, each with its own variable on its own session.
    constexpr int kClients = 16;
    QList<std::shared_ptr<Link>> links;
    QList<cao::Handle> handles;
    for (int i = 0; i < kClients; ++i) {
        links << openLink(fx.port);
        handles << links.last()->addVariable(cao::kControllerHandle, QStringLiteral("v%1").arg(i), QString());
    }
    QCOMPARE(fx.clients(), kClients);
    // interleaved: every client's calls go to its own session
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kClients; ++i)
            links[i]->putValue(handles[i], Variant(qint32(round * 100 + i)));
        for (int i = kClients - 1; i >= 0; --i)
            QCOMPARE(links[i]->getValue(handles[i]), Variant(qint32(round * 100 + i)));
    }
    // Releasing the last reference to each link closes it; the store then records 16 closes.
    links.clear(); // dropping a link closes its connection
    QTRY_COMPARE(fx.clients(), 0);
    QCOMPARE(fx.store->read(&FakeStore::closed), kClients);
}

void tst_TcpLink::objectModelOverTcp()
{
    FakeServer fx;
    cao::CaoEngine engine;
    // The engine finds the TCP provider through its registered prog id.
    engine.providers().registerProvider(QString::fromLatin1(cao::kProviderProgId), cao::tcpProvider());
    // Workspace 0 is used as the place to add the controller.
    auto controllers = engine.workspaces().item(Variant(qint32(0)))->controllers();
    const cao::ControllerPtr ctrl =
        controllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                         QStringLiteral("Conn=eth:127.0.0.1:%1, Invisible=True, Timeout=5000").arg(fx.port));
    const cao::VariablePtr var = ctrl->addVariable(QStringLiteral("@VERSION"));
    var->setValue(Variant("2.330"));
    QCOMPARE(var->value(), Variant("2.330"));
    const cao::FilePtr file = ctrl->addFile(QStringLiteral("Tandrel.kel"), QStringLiteral("@Create=1"));
    file->setValue(Variant("PROGRAM TANDREL"));
    // Removing the file from its collection sends a release; taskNames then acts as the answered
    // call that shows the release was handled.
    ctrl->files().remove(file->index());
    ctrl->taskNames();
    QCOMPARE(fx.store->read(&FakeStore::released), QStringList{QStringLiteral("Tandrel.kel")});

    // Removing the controller closes its connection, and a variable still held afterwards fails
    // with NotConnected.
    controllers->remove(ctrl->index());
    QTRY_COMPARE(fx.clients(), 0);
    const auto e = failureOf([&] { var->value(); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::NotConnected);
}

void tst_TcpLink::defaultPort()
{
    QTcpServer listener;
    // The default port is bound here; the test is skipped if another process already holds it.
    if (!listener.listen(QHostAddress::LocalHost, cao::kDefaultPort))
        QSKIP("port 5007 on 127.0.0.1 is in use");
    // nobody answers the greeting, but the connection arrives at the default port
    const auto e = failureOf(
        [&] { cao::tcpProvider()(cao::ConnOptions::parse(QStringLiteral("Conn=eth:127.0.0.1, Timeout=200"))); });
    // The listener never answers the greeting, so the call times out, but the text shows that port
    // 5007 was filled in when the option gave none.
    QVERIFY(e);
    QCOMPARE(e->number(), err::Timeout);
    QVERIFY2(e->description().startsWith(QLatin1String("Connection to 127.0.0.1:5007 timed out. ")),
             qPrintable(e->description()));
    // A connection must have reached the listener, whether it is still pending or was already
    // taken.
    QVERIFY(listener.waitForNewConnection(0) || listener.hasPendingConnections());
}

void tst_TcpLink::targetsTheProviderDoesNotDial_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("serial") << "Conn=com:1:38400" << err::ConnectFailed
                            << "Serial connections (\"com:1:38400\") are not supported by this provider.";
    QTest::newRow("no target") << "Conn=, Timeout=800" << err::ConnectFailed
                               << "No controller to connect to: the option text has an empty \"Conn=\".";
    // An empty option text is treated the same as an empty "Conn=".
    QTest::newRow("no option at all") << "" << err::ConnectFailed
                                      << "No controller to connect to: the option text has an empty \"Conn=\".";
}

void tst_TcpLink::targetsTheProviderDoesNotDial()
{
    QFETCH(QString, option);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    const auto e = failureOf([&] { cao::tcpProvider()(cao::ConnOptions::parse(option)); });
    QVERIFY(e);
    QCOMPARE(e->number(), number);
    QCOMPARE(e->description(), description);
}

void tst_TcpLink::limitedToThisMachine_data()
{
    // outcome: "refused" by the limit, "connected" to the server, or "dialled" (127.0.0.2 has no
    // server on the port, so the connection itself is refused: the limit let it through)
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("default target") << "192.168.0.1"
                                    << "refused";
    QTest::newRow("private address") << "10.0.0.9"
                                     << "refused";
    QTest::newRow("public address") << "8.8.8.8"
                                    << "refused";
    QTest::newRow("IPv6 beyond") << "[2001:db8::1]"
                                 << "refused";
    // A host name is refused without any name lookup.
    QTest::newRow("name, never looked up") << "controller.example"
                                           << "refused";
    QTest::newRow("127.0.0.1") << "127.0.0.1"
                               << "connected";
    // "localhost" is accepted regardless of case.
    QTest::newRow("localhost, any case") << "LocalHost"
                                         << "connected";
    QTest::newRow("elsewhere in 127/8") << "127.0.0.2"
                                        << "dialled";
}

// The test run sets the limit: a target beyond this machine is refused before a socket exists.
void tst_TcpLink::limitedToThisMachine()
{
    QFETCH(QString, host);
    QFETCH(QString, outcome);
    // The test run must set the loopback-only variable to "1"; without it the refused rows would
    // dial out.
    QCOMPARE(qEnvironmentVariable("VELMORA_LOOPBACK_ONLY"), QStringLiteral("1"));
    FakeServer server;
    const QString option = QStringLiteral("Conn=eth:%1:%2, Timeout=2000").arg(host).arg(server.port);
    const auto e = failureOf([&] { cao::tcpProvider()(cao::ConnOptions::parse(option)); });
    // A connected row must raise no error; the error's text is printed if one does occur.
    if (outcome == QLatin1String("connected")) {
        QVERIFY2(!e, e ? qPrintable(e->text()) : "");
        return;
    }
    QVERIFY(e);
    if (outcome == QLatin1String("dialled")) {
        QCOMPARE(e->number(), err::ConnectionRefused);
        return;
    }
    // A refused row fails with ConnectFailed before any socket exists, and its description states
    // the limit.
    QCOMPARE(e->number(), err::ConnectFailed);
    QVERIFY2(e->description().contains(QLatin1String(" not made. This program is limited to this machine")),
             qPrintable(e->description()));
}

QTEST_GUILESS_MAIN(tst_TcpLink)
#include "tst_TcpLink.moc"
