// SPDX-License-Identifier: Apache-2.0
// The serial provider against a ControllerServer serving a pseudo-terminal as its serial line.

#include "NetTestSupport.h"

#include "controller/CaoEngine.h"
#include "controller/SerialLink.h"
#include "controller/TcpLink.h"
#include "sim/ControllerServer.h"
#include "sim/ControllerServerPty.h"
#include "sim/VirtualController.h"

#include <QSerialPort>
#include <QTest>

using namespace nettest;
using cao::Link;

namespace
{

// Runs f and returns the CaoError it throws, or nullopt when f returns normally. Exceptions of any
// other type pass through to QTest, so a test can check number() and description() without its own
// try block.
template <typename F> std::optional<CaoError> failureOf(F &&f)
{
    try {
        f();
    } catch (const CaoError &e) {
        return e;
    }
    return std::nullopt;
}

// A server in its own thread whose one client is a pseudo-terminal.
struct SerialServer {
    // The lambda runs in the server thread, so the ControllerServer and its pseudo-terminal are
    // created there. The server is handed back as a QObject, and the port argument is left
    // untouched because a serial server has no TCP port.
    explicit SerialServer(sim::ControllerServer::LinkFactory factory)
        : thread([this, factory](quint16 &) {
              auto server = std::make_unique<sim::ControllerServer>(factory);
              auto *pty = new sim::ControllerServerPty(server.get());
              // When openPty fails, line stays empty and nothing is served, which is why
              // everyOperation checks line before opening a link.
              if (pty->openPty()) {
                  line = pty->slaveName();
                  server->serveSerialLine(pty, line);
              }
              return std::unique_ptr<QObject>(std::move(server));
          })
    {
        thread.startServer();
    }
    // Counts the peers whose description ends in "(connected)". clientPeers is read through
    // inServer because the server object lives in the other thread. n is captured by reference, so
    // the returned count is only meaningful once inServer has run the lambda.
    int sessions()
    {
        int n = 0;
        thread.inServer([&] {
            for (const QString &p : static_cast<sim::ControllerServer *>(thread.object())->clientPeers())
                n += p.endsWith(QLatin1String("(connected)"));
        });
        return n;
    }

    QString line;
    ServerThread thread;
};

// For line L and the defaults this builds "Conn=com:L:38400:None:8:1, Timeout=5000". The settings
// are appended directly after the port name, so they must start with a colon, as every badSettings
// row does.
std::shared_ptr<Link> openSerial(const QString &line, int timeoutMs = 5000, const QString &settings = ":38400:None:8:1")
{
    return cao::serialProvider()(
        cao::ConnOptions::parse(QStringLiteral("Conn=com:%1%2, Timeout=%3").arg(line, settings).arg(timeoutMs)));
}

} // namespace

class tst_SerialLink : public QObject
{
    Q_OBJECT

private slots:
    void everyOperation();
    void sessionsOneAfterAnother();
    void lineNoiseBeforeGreetingIsSkipped();
    void violationEndsOnlyTheSession();
    void nothingAnswers();
    void serverGone();
    void droppedByController();
    void serialPermissionApplies();
    void providerDispatchesByTarget();
    void badSettings_data();
    void badSettings();
    void missingPort();
};

void tst_SerialLink::everyOperation()
{
    auto store = std::make_shared<FakeStore>();
    SerialServer server(fakeFactory(store));
    QVERIFY(!server.line.isEmpty());
    auto link = openSerial(server.line);
    // The fake store records each connect as "address|options". Here the address is the pty name
    // and the options repeat the full string openSerial built, including the default timeout.
    QCOMPARE(store->read(&FakeStore::connects),
             QStringList{QStringLiteral("%1|Conn=com:%1:38400:None:8:1, Timeout=5000").arg(server.line)});

    const cao::Handle v = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
    link->putValue(v, Variant(qint16(3)));
    QCOMPARE(link->getValue(v), Variant(qint16(3)));
    QCOMPARE(link->taskNames(QString()), Variant(QList<Variant>{"TANDREL", "PRO1"}));
    const cao::Handle task = link->addTask(QStringLiteral("Tandrel"), QString());
    link->startTask(task, 1, QString());
    // Starting a task shows up in the store under "task <name>", holding the mode passed, here 1.
    QCOMPARE(store->get(QStringLiteral("task Tandrel")), Variant(qint32(1)));

    // a pendant capture is larger than the pseudo-terminal's buffer both ways
    QByteArray capture(157452, Qt::Uninitialized);
    // The bytes cycle through 0 to 252. A chunk that is dropped or repeated anywhere in the
    // transfer would shift the cycle and fail the comparison.
    for (int i = 0; i < capture.size(); ++i)
        capture[i] = char(i % 253);
    const cao::Handle raw = link->addFile(cao::kControllerHandle, QStringLiteral("S.RAW"), QString());
    link->putValue(raw, Variant(capture));
    QCOMPARE(link->getValue(raw), Variant(capture));

    // many values in one exchange, and the same while the event loop runs
    const cao::ReadResults both = link->getValues({v, 9999});
    QCOMPARE(std::get<Variant>(both.at(0)), Variant(qint16(3)));
    QCOMPARE(std::get<CaoError>(both.at(1)).number(), err::NoSuchObject);
    cao::ReadResults later;
    // The callback is delivered through the event loop, so QTRY_COMPARE spins the loop until both
    // results arrive. Results keep the request order, with the file first.
    link->getValuesLater({raw, v}, [&](const cao::ReadResults &r) { later = r; });
    QTRY_COMPARE(later.size(), 2);
    QCOMPARE(std::get<Variant>(later.at(0)), Variant(capture));
    QCOMPARE(std::get<Variant>(later.at(1)), Variant(qint16(3)));

    // The fake's "fail" command raises an error on the controller side. The link stays usable
    // afterwards, as the echo below shows.
    const auto e = failureOf([&] { link->execute(cao::kControllerHandle, QStringLiteral("fail"), Variant()); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::Unspecified);
    link->release(raw);
    QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant(true)), Variant(true));
    QCOMPARE(store->read(&FakeStore::released), QStringList{QStringLiteral("S.RAW")});
}

void tst_SerialLink::sessionsOneAfterAnother()
{
    auto store = std::make_shared<FakeStore>();
    SerialServer server(fakeFactory(store));
    // Three links are opened in turn on the same line. Each time, the server counts exactly one
    // connected client.
    for (int i = 0; i < 3; ++i) {
        auto link = openSerial(server.line);
        QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant(qint32(i))), Variant(qint32(i)));
        QCOMPARE(server.sessions(), 1);
        link->close();
    }
    // each greeting ended the session before it
    QCOMPARE(store->read(&FakeStore::closed), 2);
    QCOMPARE(store->read(&FakeStore::connects).size(), 3);
}

void tst_SerialLink::lineNoiseBeforeGreetingIsSkipped()
{
    auto store = std::make_shared<FakeStore>();
    SerialServer server(fakeFactory(store));
    {
        // The noisy port is opened and closed in its own scope before the real link opens, so only
        // its bytes are left on the line. The link's greeting must still get through them.
        QSerialPort noisy;
        noisy.setPortName(server.line);
        QVERIFY(noisy.open(QIODevice::ReadWrite));
        // garbage, a false greeting mark with an absurd length, half a frame header
        noisy.write(QByteArray("AT\r\n") + QByteArray::fromHex("7fffffff01564c4d52") + QByteArray::fromHex("0000"));
        // Waiting here makes the bytes leave before the port closes at the end of the scope.
        QVERIFY(noisy.waitForBytesWritten(5000));
    }
    auto link = openSerial(server.line);
    QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant("ok")), Variant("ok"));
}

void tst_SerialLink::violationEndsOnlyTheSession()
{
    using namespace cao::proto;
    auto store = std::make_shared<FakeStore>();
    SerialServer server(fakeFactory(store));
    QSerialPort port;
    port.setPortName(server.line);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QByteArray inbox;
    // Polls up to 50 times with 100 ms waits, about five seconds in all. It takes any complete
    // frame already buffered in inbox before reading more, and returns nullopt when no frame
    // arrives in time.
    auto next = [&]() -> std::optional<Message> {
        for (int i = 0; i < 50; ++i) {
            if (std::optional<QByteArray> p = takeFrame(inbox))
                return decodePayload(*p);
            if (port.waitForReadyRead(100))
                inbox += port.readAll();
        }
        return std::nullopt;
    };
    port.write(encodeFrame(Hello{kVersion, QStringLiteral("Conn=com:x")}));
    QVERIFY(next() == Message(Welcome{}));
    // The frame is well formed but its operation is unknown. The server must answer with a Failure
    // for request 0 and then end the session.
    port.write(QByteArray::fromHex("0000000603000000016f")); // operation 111
    const std::optional<Message> failure = next();
    QVERIFY(failure);
    QVERIFY2(*failure == Message(Failure{0, err::ProtocolError,
                                         QStringLiteral("Protocol violation: unknown operation 111; the connection is "
                                                        "closed.")}),
             qPrintable(describe(*failure)));
    // The session close is recorded in the server thread and may come after the Failure reaches
    // the port, so it is polled.
    QTRY_COMPARE(store->read(&FakeStore::closed), 1);
    // the line is still served: a new greeting opens a new session
    port.write(encodeFrame(Hello{kVersion, QStringLiteral("Conn=com:x")}));
    QVERIFY(next() == Message(Welcome{}));
    // A Request numbered 1 must be answered by a Result that carries the same number and
    // operation.
    port.write(encodeFrame(Request{1, Op::TaskNames, 0, {}, {}, 0, {}}));
    QVERIFY(next() == Message(Result{1, Op::TaskNames, 0, Variant(QList<Variant>{"TANDREL", "PRO1"})}));
}

void tst_SerialLink::nothingAnswers()
{
    // The pty is opened but no server reads it. The greeting must therefore time out after the 300
    // ms given, and the description must name both the port and that timeout.
    sim::ControllerServerPty unserved;
    QVERIFY(unserved.openPty());
    const auto e = failureOf([&] { openSerial(unserved.slaveName(), 300); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::Timeout);
    QCOMPARE(e->description(), QStringLiteral("Connection to serial port %1 timed out. Nothing answered the greeting "
                                              "within 300 ms: check the cable, the port and the line settings.")
                                   .arg(unserved.slaveName()));
}

void tst_SerialLink::serverGone()
{
    auto store = std::make_shared<FakeStore>();
    SerialServer server(fakeFactory(store));
    auto link = openSerial(server.line, 2000);
    link->taskNames(QString());
    server.thread.stop(); // the pseudo-terminal goes with the server: the line hangs up
    // The first call after the hang-up reports ConnectionClosed and names the failing operation.
    const auto e = failureOf([&] { link->taskNames(QString()); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::ConnectionClosed);
    QCOMPARE(e->description(), QStringLiteral("Connection to serial port %1 lost. The line failed during "
                                              "\"taskNames\": check the cable and connect again.")
                                   .arg(server.line));
    // After that loss the link counts as disconnected, so later calls fail with NotConnected
    // instead.
    const auto again = failureOf([&] { link->taskNames(QString()); });
    QVERIFY(again);
    QCOMPARE(again->number(), err::NotConnected);
}

void tst_SerialLink::droppedByController()
{
    auto store = std::make_shared<FakeStore>();
    SerialServer server(fakeFactory(store));
    auto link = openSerial(server.line);
    // The fake's "drop" command makes the controller end the session. The description joins the
    // port name with the standard ConnectionClosed text.
    const auto e = failureOf([&] { link->execute(cao::kControllerHandle, QStringLiteral("drop"), Variant()); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::ConnectionClosed);
    QCOMPARE(e->description(), QStringLiteral("Connection to serial port %1 ended by the controller. %2")
                                   .arg(server.line, cao::standardDescription(err::ConnectionClosed)));
    // The server no longer counts the client, and the same line accepts a fresh link at once.
    QCOMPARE(server.sessions(), 0);
    QCOMPARE(openSerial(server.line)->execute(cao::kControllerHandle, QStringLiteral("echo"), Variant(true)),
             Variant(true));
}

void tst_SerialLink::serialPermissionApplies()
{
    auto vc = std::make_shared<sim::VirtualController>();
    // The factory forwards each connect to the VirtualController, so its serial permission decides
    // whether a session opens.
    SerialServer server([vc](const cao::ConnOptions &o, const QString &a) { return vc->connect(o, a); });
    vc->setEthernetPermission(0); // does not matter on a serial line
    vc->setSerialPermission(2);
    // With permission 2 the link connects and lists one task per program of the controller.
    QCOMPARE(openSerial(server.line)->taskNames(QString()).array().size(), vc->programNames().size());
    // With permission 0 the refusal comes at connect time, as PermissionDenied.
    vc->setSerialPermission(0);
    const auto e = failureOf([&] { openSerial(server.line); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::PermissionDenied);
    QCOMPARE(e->description(), QStringLiteral("Serial communication is disabled on the controller (permission 0)."));
}

void tst_SerialLink::providerDispatchesByTarget()
{
    auto store = std::make_shared<FakeStore>();
    SerialServer serial(fakeFactory(store));
    // Both servers share one store, so the order of the recorded connects shows which server
    // received each controller.
    ServerThread tcp([store](quint16 &port) {
        auto server = std::make_unique<sim::ControllerServer>(fakeFactory(store));
        server->listen();
        port = server->port();
        return std::unique_ptr<QObject>(std::move(server));
    });
    const quint16 port = tcp.startServer();

    cao::registerNetworkProviders();
    cao::CaoEngine engine;
    auto controllers = engine.workspaces().item(Variant(qint32(0)))->controllers();
    const QString progId = QString::fromLatin1(cao::kProviderProgId);
    controllers->add(QString(), progId, QString(), QStringLiteral("Conn=com:%1:38400:None:8:1").arg(serial.line));
    controllers->add(QString(), progId, QString(), QStringLiteral("Conn=eth:127.0.0.1:%1").arg(port));
    // Removes the provider from the global registry again once both controllers have been added.
    cao::ProviderRegistry::global().unregisterProvider(progId);
    const QStringList connects = store->read(&FakeStore::connects);
    QCOMPARE(connects.size(), 2);
    QVERIFY(connects.at(0).startsWith(serial.line + QLatin1Char('|')));
    QVERIFY(connects.at(1).startsWith(QLatin1String("127.0.0.1|")));
}

void tst_SerialLink::badSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("description");
    // Each row pairs a settings suffix with the expected description. The last row shows the
    // description quoting the settings without their leading colon.
    QTest::newRow("baud rate") << ":fast"
                               << "Malformed serial settings: baud rate \"fast\".";
    QTest::newRow("parity") << ":9600:Mark"
                            << "Malformed serial settings: parity \"Mark\".";
    QTest::newRow("data bits") << ":9600:None:9"
                               << "Malformed serial settings: data bits \"9\".";
    QTest::newRow("stop bits") << ":9600:None:8:3"
                               << "Malformed serial settings: stop bits \"3\".";
    QTest::newRow("too many") << ":9600:None:8:1:x"
                              << "Malformed serial settings: more than baud rate, parity, data bits and stop bits in "
                                 "\"9600:None:8:1:x\".";
}

void tst_SerialLink::badSettings()
{
    QFETCH(QString, settings);
    QFETCH(QString, description);
    // refused before any port is opened
    const auto e = failureOf([&] { openSerial(QStringLiteral("ttyVelmoraNone"), 300, settings); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::BadOption);
    QCOMPARE(e->description(), description);
}

void tst_SerialLink::missingPort()
{
    const auto e = failureOf([&] { openSerial(QStringLiteral("/dev/ttyVelmoraNone"), 300); });
    QVERIFY(e);
    QCOMPARE(e->number(), err::ConnectFailed);
    // Only the start of the description is compared, because the text inside the parenthesis
    // varies.
    QVERIFY2(e->description().startsWith(QLatin1String("The serial port /dev/ttyVelmoraNone could not be opened (")),
             qPrintable(e->description()));
}

// QTEST_GUILESS_MAIN supplies a QCoreApplication without a GUI. Its event loop is what
// QTRY_COMPARE and getValuesLater run on.
QTEST_GUILESS_MAIN(tst_SerialLink)
#include "tst_SerialLink.moc"
