// SPDX-License-Identifier: Apache-2.0
#include "NetTestSupport.h"

#include "sim/ControllerServer.h"
#include "sim/VirtualController.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace nettest;
using namespace cao::proto;

// Lets a Message be held in a QVariant, which Qt's test machinery needs for any signal argument or
// data column of this type.
Q_DECLARE_METATYPE(cao::proto::Message)

namespace
{

// A server over fake links in the test thread, driven by QTRY_* like the raw clients.
struct Fixture {
    // Shared with the links that fakeFactory builds, so that a test can read afterwards what the
    // server did to its controllers: connects, closes, releases and stored values.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    // Declared after the store, so the store exists before the factory that captures it is built.
    sim::ControllerServer server{fakeFactory(store)};

    // Listens at construction, so a test can connect as soon as the fixture exists;
    // listensOnLoopbackByDefault shows that the default is the loopback address on a nonzero port.
    Fixture() { server.listen(); }
    quint16 port() const { return server.port(); }
};

// A complete frame, length header included, unlike framed(), which puts a header in front of bytes
// written by hand.
QByteArray requestBytes(const Request &r)
{
    return encodeFrame(r);
}

// A hand-written payload with its length in front.
QByteArray framed(const QByteArray &payload)
{
    // The header is the payload size as 4 big-endian bytes; an 11-byte payload gets 00 00 00 0B.
    char header[4];
    qToBigEndian(quint32(payload.size()), header);
    return QByteArray(header, 4) + payload;
}

// Exactly one message, and that one a Welcome: nothing else came before or with the answer to the
// greeting.
bool isWelcome(const RawClient &c)
{
    return c.received.size() == 1 && std::holds_alternative<Welcome>(c.received.first());
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name.
class tst_ControllerServer : public QObject
{
    Q_OBJECT

private slots:
    void listensOnLoopbackByDefault();
    void violationClosesOnlyThatClient_data();
    void violationClosesOnlyThatClient();
    void greetingComesFirst();
    void greetingRefused_data();
    void greetingRefused();
    void pipelinedRequestsAnsweredInOrder();
    void clientGoneClosesItsLink();
    void clientAddressReachesController();
    void crowdConnectingAtOnceIsQueued();
    void unencodableAnswerKeepsItsId();
    void clientBeyondTheMaximumIsTurnedAway();
    void silentClientClosedAfterGreetingTime();
    void clientStalledInsideAFrameIsClosed();
    void versionsServed_data();
    void versionsServed();
    void frameDeadlineRunsFromTheFirstByte_data();
    void frameDeadlineRunsFromTheFirstByte();
    void unreadAnswersStopReadingThatClient();
    void refusedClientThatNeverReadsIsAborted();
    void greetingBudgetClosesTheOldestSilentOne();
    void greetingBeyondMaxClientsIsTurnedAway();
    void delayHoldsOnlyItsCallerAndNotRelease();
};

void tst_ControllerServer::listensOnLoopbackByDefault()
{
    Fixture fx;
    QVERIFY(fx.server.isListening());
    // With no address given, the server takes only local connections.
    QCOMPARE(fx.server.address(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY(fx.port() != 0);
}

void tst_ControllerServer::violationClosesOnlyThatClient_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");

    // The first four bytes, "GET ", read as a big-endian length are 0x47455420 = 1195725856, far
    // past the 4 MiB limit of 4194304 = 4 × 1024 × 1024.
    QTest::newRow("HTTP request") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                                  << "frame of 1195725856 bytes exceeds the limit of 4194304 bytes";
    // The all-ones header is the largest 32-bit length, 4294967295.
    QTest::newRow("4 GiB header") << QByteArray("\xff\xff\xff\xff", 4)
                                  << "frame of 4294967295 bytes exceeds the limit of 4194304 bytes";
    // A zero length with no payload after it is refused as a frame of its own.
    QTest::newRow("empty frame") << QByteArray(4, '\0') << "empty frame";
    // a request whose value nests arrays nine deep, written by hand since the encoder refuses it
    QByteArray deep = QByteArray::fromHex("03 00000001 06 00000001");
    // Nine levels, one more than the eight the server accepts.
    for (int i = 0; i < 9; ++i)
        deep += QByteArray::fromHex("08 00000001");
    deep += QByteArray(1, '\0');
    // The hand-written payload is 56 bytes, so framed() puts 00 00 00 38 in front of it.
    QTest::newRow("nine levels of arrays") << framed(deep) << "arrays nested deeper than 8 levels";
    // The count announces 4294967295 elements with none following; the server refuses it from the
    // count alone.
    QTest::newRow("huge array count") << framed(QByteArray::fromHex("03 00000001 06 00000001 08 ffffffff 00"))
                                      << "array of 4294967295 elements exceeds the limit of 65536";
    // Each bad client greets first in the test, so this Hello is a second greeting and not the
    // first.
    QTest::newRow("second greeting") << encodeFrame(Hello{kVersion, QString()})
                                     << QStringLiteral("expected a request, got a hello version %1 \"\"").arg(kVersion);
    QTest::newRow("a result from the client")
        << encodeFrame(Result{1, Op::GetValue, 0, {}}) << "expected a request, got a result 1 getValue";
    QTest::newRow("unknown operation") << framed(QByteArray::fromHex("03 00000001 63")) << "unknown operation 99";
    // Id 0 is the id the server's own failures carry when they answer no request, as every
    // expected Failure here shows, so a client must start at 1.
    QTest::newRow("request id 0") << requestBytes(Request{0, Op::GetValue, 0, {}, {}, 0, {}})
                                  << "request id 0 (ids start at 1)";
    // The batched read keeps the same id rule as a plain request.
    QTest::newRow("batched read id 0") << encodeFrame(ReadValues{0, {0}}) << "request id 0 (ids start at 1)";
}

void tst_ControllerServer::violationClosesOnlyThatClient()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    Fixture fx;
    QSignalSpy violations(&fx.server, &sim::ControllerServer::protocolViolation);
    // Two clients, so the test can show that only the offending one is dropped.
    RawClient bad(fx.port());
    RawClient good(fx.port());
    bad.hello();
    good.hello();
    QTRY_VERIFY(isWelcome(bad) && isWelcome(good));
    // Both greeted clients count as clients.
    QCOMPARE(fx.server.clientCount(), 2);

    bad.sendRaw(bytes);
    QTRY_VERIFY(bad.closed());
    // The Welcome, then one Failure that explains the close.
    QCOMPARE(bad.received.size(), 2);
    // Id 0, because the violation answers no request.
    const Failure expected{0, cao::err::ProtocolError,
                           QStringLiteral("Protocol violation: %1; the connection is closed.").arg(fault)};
    QVERIFY2(bad.received.last() == Message(expected), qPrintable(describe(bad.received.last())));
    QCOMPARE(violations.size(), 1);
    // The signal's second argument is the bare fault text, without the wrapping sentence the
    // client gets.
    QCOMPARE(violations.first().at(1).toString(), fault);
    // The count falls only once the server handles the close, so it is polled.
    QTRY_COMPARE(fx.server.clientCount(), 1);

    good.send(Request{1, Op::AddVariable, 0, QStringLiteral("@MODE"), QString(), 0, {}});
    QTRY_COMPARE(good.received.size(), 2);
    // The good client's session is intact: its first variable gets handle 1, the third field of
    // the Result.
    QVERIFY(good.received.last() == Message(Result{1, Op::AddVariable, 1, {}}));
    QVERIFY(!good.closed());
}

void tst_ControllerServer::greetingComesFirst()
{
    Fixture fx;
    RawClient c(fx.port());
    // A request with no Hello before it.
    c.sendRaw(requestBytes(Request{1, Op::GetValue, 0, {}, {}, 0, {}}));
    QTRY_VERIFY(c.closed());
    // Only the Failure arrives; no Welcome was ever sent.
    QCOMPARE(c.received.size(), 1);
    QVERIFY(
        c.received.first() ==
        Message(Failure{0, cao::err::ProtocolError,
                        QStringLiteral("Protocol violation: expected a greeting, got a request 1 getValue handle 0; "
                                       "the connection is closed.")}));
    // No controller connection is made for a client that never greeted.
    QVERIFY(fx.store->read(&FakeStore::connects).isEmpty());
}

void tst_ControllerServer::greetingRefused_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");
    // Version 0 lies below the range the server names; the refusal comes before any option is
    // looked at.
    QTest::newRow("version 0") << "Conn=eth:127.0.0.1" << 0 << cao::err::ProtocolError
                               << "The controller speaks protocol versions 1 to 2, the client version 0.";
    // Only eth: and com: are known connection kinds.
    QTest::newRow("malformed options") << "Conn=ftp:x" << int(kVersion) << cao::err::BadOption
                                       << "Malformed connection option: unknown connection kind \"ftp\" (eth: or com: "
                                          "expected)";
    // A serial target is well formed but is refused because it came over a network client.
    QTest::newRow("serial target over TCP")
        << "Conn=com:COM3:38400" << int(kVersion) << cao::err::BadOption
        << "A network client must name an Ethernet target (\"Conn=eth:HOST[:PORT]\"), not \"Conn=com:COM3:38400\".";
    // With no Conn option at all, the message quotes an empty "Conn=".
    QTest::newRow("no target")
        << "Timeout=800" << int(kVersion) << cao::err::BadOption
        << "A network client must name an Ethernet target (\"Conn=eth:HOST[:PORT]\"), not \"Conn=\".";
    // The refusal from the controller side comes back as PermissionDenied and not as a protocol
    // error.
    QTest::newRow("controller refuses") << "Conn=eth:127.0.0.1, Refuse=1" << int(kVersion) << cao::err::PermissionDenied
                                        << "Ethernet access is not permitted.";
}

void tst_ControllerServer::greetingRefused()
{
    QFETCH(QString, options);
    QFETCH(int, version);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    Fixture fx;
    RawClient c(fx.port());
    // The version from the row is narrowed to the 16-bit field the Hello carries.
    c.hello(options, quint16(version));
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.received.size(), 1);
    // A refused greeting gets a single Failure with id 0, and no Welcome.
    QVERIFY2(c.received.first() == Message(Failure{0, number, description}), qPrintable(describe(c.received.first())));
    // The refused connection does not keep a place.
    QTRY_COMPARE(fx.server.clientCount(), 0);
}

void tst_ControllerServer::pipelinedRequestsAnsweredInOrder()
{
    Fixture fx;
    QSignalSpy served(&fx.server, &sim::ControllerServer::requestServed);
    RawClient c(fx.port());
    // everything in one write: the greeting, four requests, one of them one-way
    QByteArray all = encodeFrame(Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1")});
    all += encodeFrame(Request{1, Op::AddVariable, 0, QStringLiteral("X"), QString(), 0, {}});
    all += encodeFrame(Request{2, Op::PutValue, 1, {}, {}, 0, Variant(qint16(7))});
    // Release is one-way: it gets no answer, which is why five frames bring four messages: the
    // Welcome and three Results.
    all += encodeFrame(Request{3, Op::Release, 1, {}, {}, 0, {}});
    all += encodeFrame(Request{4, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant("x")});
    c.sendRaw(all);
    QTRY_COMPARE(c.received.size(), 4);
    QVERIFY(c.received.at(0) == Message(Welcome{}));
    QVERIFY(c.received.at(1) == Message(Result{1, Op::AddVariable, 1, {}}));
    QVERIFY(c.received.at(2) == Message(Result{2, Op::PutValue, 0, {}}));
    QVERIFY(c.received.at(3) == Message(Result{4, Op::Execute, 0, Variant("x")}));
    // The PutValue reached the store through handle 1.
    QCOMPARE(fx.store->get(QStringLiteral("X")), Variant(qint16(7)));
    QCOMPARE(fx.store->read(&FakeStore::released), QStringList{QStringLiteral("X")});
    // requestServed fires for the Release too, so it counts four requests although only three were
    // answered.
    QCOMPARE(served.size(), 4);
    // Each emission carries the operation's name and its target: the variable name, or the command
    // for execute.
    QCOMPARE(served.at(0), (QVariantList{QStringLiteral("addVariable"), QStringLiteral("X")}));
    QCOMPARE(served.at(3), (QVariantList{QStringLiteral("execute"), QStringLiteral("echo")}));
}

void tst_ControllerServer::clientGoneClosesItsLink()
{
    Fixture fx;
    QSignalSpy gone(&fx.server, &sim::ControllerServer::clientDisconnected);
    RawClient c(fx.port());
    c.hello();
    QTRY_VERIFY(isWelcome(c));
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(c.socket.localPort());
    // Once greeted, a peer is listed as "(connected)"; one still greeting is listed as
    // "(greeting)".
    QCOMPARE(fx.server.clientPeers(), QStringList{peer + QStringLiteral(" (connected)")});
    // An abrupt close with no goodbye frame.
    c.socket.abort();
    QTRY_COMPARE(fx.server.clientCount(), 0);
    // The client's controller link is closed exactly once.
    QCOMPARE(fx.store->read(&FakeStore::closed), 1);
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone.first().first().toString(), peer);
}

void tst_ControllerServer::clientAddressReachesController()
{
    Fixture fx;
    RawClient c(fx.port());
    c.hello(QStringLiteral("Conn=eth:127.0.0.1:%1, Timeout=800, Invisible=True").arg(fx.port()));
    QTRY_VERIFY(isWelcome(c));
    QCOMPARE(
        fx.store->read(&FakeStore::connects),
        QStringList{QStringLiteral("127.0.0.1|Conn=eth:127.0.0.1:%1, Timeout=800, Invisible=True").arg(fx.port())});
}

// A failure whose description would break the description limit is cut to fit, keeping its start
// and whole characters, and still answers its request; so does an answer too large to send.
void tst_ControllerServer::unencodableAnswerKeepsItsId()
{
    Fixture fx;
    RawClient c(fx.port());
    c.hello();
    QTRY_VERIFY(isWelcome(c));
    // 5 + 2 x 32,765 bytes of UTF-8: within the name limit, but not once quoted in a description
    const QString name = QStringLiteral("@NONE") + QString(32765, QChar(0xE9));
    c.send(Request{5, Op::AddVariable, 0, name, {}, 0, {}});
    QTRY_COMPARE(c.received.size(), 2);
    const auto *failure = std::get_if<Failure>(&c.received.last());
    QVERIFY2(failure, qPrintable(describe(c.received.last())));
    QCOMPARE(failure->id, 5u);
    QCOMPARE(failure->number, cao::err::NoSuchObject);
    const QString full = QStringLiteral("No variable \"%1\".").arg(name);
    // Cut to fit the limit; the ellipsis takes 3 bytes and each é takes 2, so a cut on a character
    // boundary ends less than 4 bytes short of the limit.
    QVERIFY(failure->description.toUtf8().size() <= kMaxNameBytes);
    QVERIFY(failure->description.toUtf8().size() > kMaxNameBytes - 4);
    QVERIFY(failure->description.endsWith(QChar(0x2026)));
    // Without its ellipsis, the cut description is the start of the full one.
    QVERIFY(full.startsWith(failure->description.chopped(1)));

    // An answer too large to send becomes an InvalidArg failure that still carries the request's
    // id 6.
    c.send(Request{6, Op::Execute, 0, QStringLiteral("huge"), {}, 0, {}});
    QTRY_COMPARE(c.received.size(), 3);
    failure = std::get_if<Failure>(&c.received.last());
    QVERIFY2(failure && failure->id == 6 && failure->number == cao::err::InvalidArg,
             qPrintable(describe(c.received.last())));

    // The session survives both failures.
    c.send(Request{7, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant("still here")});
    QTRY_COMPARE(c.received.size(), 4);
    QVERIFY(c.received.last() == Message(Result{7, Op::Execute, 0, Variant("still here")}));
    QVERIFY(!c.closed());
}

void tst_ControllerServer::clientBeyondTheMaximumIsTurnedAway()
{
    Fixture fx;
    // Two sessions at most.
    fx.server.setMaxClients(2);
    QSignalSpy turnedAway(&fx.server, &sim::ControllerServer::clientTurnedAway);
    RawClient a(fx.port());
    RawClient b(fx.port());
    a.hello();
    b.hello();
    QTRY_VERIFY(isWelcome(a) && isWelcome(b));

    RawClient extra(fx.port());
    extra.hello();
    QTRY_VERIFY(extra.closed());
    QCOMPARE(extra.received.size(), 1);
    // The refusal is sent only after the third client greets, and it names the limit.
    const Failure expected{0, cao::err::ConnectionRefused,
                           QStringLiteral("The controller serves at most 2 clients at once; the connection is "
                                          "closed. Connect again when another client has disconnected.")};
    QVERIFY2(extra.received.first() == Message(expected), qPrintable(describe(extra.received.first())));
    QCOMPARE(turnedAway.size(), 1);
    // The refused client never reached the controller.
    QCOMPARE(fx.store->read(&FakeStore::connects).size(), 2);

    // the others are served on, and a place that comes free is taken again
    a.send(Request{1, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant(qint32(1))});
    QTRY_COMPARE(a.received.size(), 2);
    QVERIFY(!a.closed() && !b.closed());
    // Aborting b frees a place, which the next client to greet takes.
    b.socket.abort();
    QTRY_COMPARE(fx.server.clientCount(), 1);
    RawClient next(fx.port());
    next.hello();
    QTRY_VERIFY(isWelcome(next));
}

void tst_ControllerServer::silentClientClosedAfterGreetingTime()
{
    Fixture fx;
    RawClient greeted(fx.port());
    greeted.hello();
    QTRY_VERIFY(isWelcome(greeted));

    // Set only after the first client greeted, so it applies to the later connections; 50 ms shows
    // up as "0.05 s" in the message.
    fx.server.setGreetingTimeoutMs(50);
    QSignalSpy turnedAway(&fx.server, &sim::ControllerServer::clientTurnedAway);
    RawClient silent(fx.port());
    RawClient halfGreeting(fx.port());
    // The Hello frame cut after 9 bytes, its header and five payload bytes: an incomplete greeting
    // counts as no greeting.
    halfGreeting.sendRaw(encodeFrame(Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1")}).left(9));
    QTRY_VERIFY(silent.closed() && halfGreeting.closed());
    for (const RawClient *c : {&silent, &halfGreeting}) {
        QCOMPARE(c->received.size(), 1);
        QVERIFY2(c->received.first() ==
                     Message(Failure{0, cao::err::Timeout,
                                     QStringLiteral("The client sent no complete greeting within 0.05 s; the "
                                                    "connection is closed.")}),
                 qPrintable(describe(c->received.first())));
    }
    // Both count as turned away, and not as protocol violations.
    QCOMPARE(turnedAway.size(), 2);
    // Only the greeted client is left.
    QTRY_COMPARE(fx.server.clientCount(), 1);
    // a greeted client is not timed, however long it stays quiet between requests
    QVERIFY(!greeted.closed());
    greeted.send(Request{1, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant(qint32(1))});
    QTRY_COMPARE(greeted.received.size(), 2);
}

void tst_ControllerServer::clientStalledInsideAFrameIsClosed()
{
    Fixture fx;
    QSignalSpy gone(&fx.server, &sim::ControllerServer::clientDisconnected);
    RawClient quiet(fx.port());
    RawClient stalled(fx.port());
    quiet.hello();
    stalled.hello();
    QTRY_VERIFY(isWelcome(quiet) && isWelcome(stalled));
    // Set after both have greeted; from now on a frame must be completed within 50 ms of its
    // start.
    fx.server.setIdleTimeoutMs(50);

    const QByteArray request = requestBytes(Request{1, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant("x")});
    // All but the last byte, so the frame is begun and never finished.
    stalled.sendRaw(request.left(request.size() - 1));
    QTRY_VERIFY(stalled.closed());
    // The Welcome, then the timeout Failure.
    QCOMPARE(stalled.received.size(), 2);
    QVERIFY2(stalled.received.last() ==
                 Message(Failure{0, cao::err::Timeout,
                                 QStringLiteral("The client sent no complete frame within 0.05 s; the connection is "
                                                "closed.")}),
             qPrintable(describe(stalled.received.last())));
    // The link is closed asynchronously after the socket goes, so the count is polled.
    QTRY_COMPARE(fx.store->read(&FakeStore::closed), 1);
    QCOMPARE(gone.size(), 1);

    // quiet between frames is not stalled
    QVERIFY(!quiet.closed());
    // The quiet client waited longer than the idle time but between frames, and is still served.
    quiet.sendRaw(request);
    QTRY_COMPARE(quiet.received.size(), 2);
    QVERIFY(quiet.received.last() == Message(Result{1, Op::Execute, 0, Variant("x")}));
}

// Every version from 1 to the server's own is served, and the Welcome carries the lower one; a
// version-1 session has no batched read.
void tst_ControllerServer::versionsServed_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("client");
    QTest::addColumn<int>("welcome");
    // The Welcome carries the lower of the server's and the client's versions: min(server,
    // client).
    QTest::newRow("client 1") << int(kVersion) << 1 << 1;
    QTest::newRow("client 2") << int(kVersion) << 2 << 2;
    QTest::newRow("newer client") << int(kVersion) << 7 << int(kVersion);
    // The largest version the 16-bit field can hold is accepted and lowered to the server's.
    QTest::newRow("newest client") << int(kVersion) << 65535 << int(kVersion);
    // setProtocolVersion lowers what the server offers, so even a version-2 client gets a
    // version-1 session.
    QTest::newRow("server held to 1, client 2") << 1 << 2 << 1;
}

void tst_ControllerServer::versionsServed()
{
    QFETCH(int, server);
    QFETCH(int, client);
    QFETCH(int, welcome);
    Fixture fx;
    fx.server.setProtocolVersion(quint16(server));
    // A stored value, so that the version-1 read and the batched read have something to return.
    fx.store->put(QStringLiteral("X"), Variant(qint32(5)));
    QSignalSpy violations(&fx.server, &sim::ControllerServer::protocolViolation);
    RawClient c(fx.port());
    c.hello(QStringLiteral("Conn=eth:127.0.0.1"), quint16(client));
    QTRY_COMPARE(c.received.size(), 1);
    QVERIFY2(c.received.first() == Message(Welcome{quint16(welcome)}), qPrintable(describe(c.received.first())));

    // the operations of version 1 are served in every session
    c.send(Request{1, Op::AddVariable, 0, QStringLiteral("X"), QString(), 0, {}});
    // Handle 1, as returned by the AddVariable above.
    c.send(Request{2, Op::GetValue, 1, {}, {}, 0, {}});
    QTRY_COMPARE(c.received.size(), 3);
    QVERIFY(c.received.at(2) == Message(Result{2, Op::GetValue, 0, Variant(qint32(5))}));

    // A batched read of handle 1.
    c.send(ReadValues{3, {1}});
    if (welcome >= 2) {
        QTRY_COMPARE(c.received.size(), 4);
        // One entry per handle asked for.
        QVERIFY(c.received.last() == Message(ValuesRead{3, {{true, Variant(qint32(5)), 0, QString()}}}));
        QVERIFY(!c.closed());
        return;
    }
    // In a version-1 session the batched read is a violation, so the connection closes.
    QTRY_VERIFY(c.closed());
    // The Welcome, two Results and the Failure.
    QCOMPARE(c.received.size(), 4);
    const QString why = QStringLiteral("a batched read in a session of protocol version 1 (it came with version 2)");
    QVERIFY2(c.received.last() ==
                 Message(Failure{0, cao::err::ProtocolError,
                                 QStringLiteral("Protocol violation: %1; the connection is closed.").arg(why)}),
             qPrintable(describe(c.received.last())));
    QCOMPARE(violations.size(), 1);
}

// A frame must be whole within the idle time from its first byte, plus a second per 64 KiB it
// announces; a byte now and then does not hold it open.
void tst_ControllerServer::frameDeadlineRunsFromTheFirstByte_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("valueBytes");
    QTest::addColumn<QString>("allowed");
    // 1,000 bytes of value: 1,033 announced, 15 ms more
    QTest::newRow("a byte every 20 ms") << 300 << 1000 << "0.315";
    // 131,072 bytes of value: 131,105 announced, 2,000 ms more
    QTest::newRow("128 KiB announced") << 100 << 131072 << "2.1";
}

void tst_ControllerServer::frameDeadlineRunsFromTheFirstByte()
{
    QFETCH(int, idleMs);
    QFETCH(int, valueBytes);
    QFETCH(QString, allowed);
    Fixture fx;
    RawClient c(fx.port());
    c.hello();
    QTRY_VERIFY(isWelcome(c));
    // Set after the greeting, so the Hello is not held to it.
    fx.server.setIdleTimeoutMs(idleMs);
    const QByteArray frame =
        requestBytes(Request{1, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant(QByteArray(valueBytes, 'v'))});
    // the header and one byte of the payload, then a byte at a time: the frame would take far
    // longer than any deadline to complete
    c.sendRaw(frame.left(kHeaderBytes + 1));
    // The index of the next byte to drip.
    qsizetype sent = kHeaderBytes + 1;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        // The last byte is never sent, so the frame never completes; dripping stops once the
        // socket has gone.
        if (c.socket.state() == QAbstractSocket::ConnectedState && sent < frame.size() - 1)
            c.sendRaw(frame.mid(sent++, 1));
    });
    // One byte per 20 ms means over a thousand bytes would take well over 20 s, longer than either
    // deadline, so only a deadline counted from the first byte can close the client.
    drip.start(20);
    // Long enough for the 2.1 s row, and bounded in case the deadline is not kept.
    QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 20000);
    QCOMPARE(c.received.size(), 2);
    QVERIFY2(c.received.last() ==
                 Message(Failure{0, cao::err::Timeout,
                                 QStringLiteral("The client sent no complete frame within %1 s; the connection is "
                                                "closed.")
                                     .arg(allowed)}),
             qPrintable(describe(c.received.last())));
}

// A client that asks for large answers and reads none: the server stops reading its requests
// once its unsent answers pass the bound, serves the others meanwhile, and closes it after the
// idle time.
void tst_ControllerServer::unreadAnswersStopReadingThatClient()
{
    Fixture fx;
    // Each answer to a read of this value is 3 MiB.
    fx.store->put(QStringLiteral("big"), Variant(QByteArray(3 * 1024 * 1024, 'b')));
    fx.server.setIdleTimeoutMs(300);
    QSignalSpy served(&fx.server, &sim::ControllerServer::requestServed);
    QSignalSpy turnedAway(&fx.server, &sim::ControllerServer::clientTurnedAway);
    RawClient good(fx.port());
    good.hello();
    QTRY_VERIFY(isWelcome(good));

    // a plain socket that is never read: the greeting, the variable, then 300 reads of it
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    // The socket is closed when the test returns, even through a failed check.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(fx.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    QByteArray requests = encodeFrame(Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1")});
    requests += encodeFrame(Request{1, Op::AddVariable, 0, QStringLiteral("big"), QString(), 0, {}});
    // Ids 2 to 301: 300 reads, which would be some 900 MiB of answers if all of them were served.
    for (quint32 id = 2; id < 302; ++id)
        requests += encodeFrame(Request{id, Op::GetValue, 1, {}, {}, 0, {}});
    // The requests are small, so a single write sends them all.
    QCOMPARE(::write(fd, requests.constData(), size_t(requests.size())), ssize_t(requests.size()));

    QTRY_COMPARE_WITH_TIMEOUT(turnedAway.size(), 1, 10000);
    // The signal's second argument is the reason for turning the client away; 300 ms shows up as
    // "0.3 s".
    QCOMPARE(turnedAway.first().at(1).toString(), QStringLiteral("its answers unread for 0.3 s"));
    // what the bound, one answer past it and the system's socket buffers hold: a few answers of 3 MiB
    QVERIFY2(served.size() < 20, qPrintable(QString::number(served.size())));
    // the other client is served meanwhile, and the silent reader goes after its grace
    good.send(Request{1, Op::Execute, 0, QStringLiteral("echo"), {}, 0, Variant("on")});
    QTRY_COMPARE(good.received.size(), 2);
    QVERIFY(good.received.last() == Message(Result{1, Op::Execute, 0, Variant("on")}));
    // The unread client is dropped; only the good one is left.
    QTRY_COMPARE(fx.server.clientCount(), 1);
}

// A refused client that never reads its failure does not keep its place past the grace.
void tst_ControllerServer::refusedClientThatNeverReadsIsAborted()
{
    Fixture fx;
    fx.store->put(QStringLiteral("big"), Variant(QByteArray(3 * 1024 * 1024, 'b')));
    QSignalSpy gone(&fx.server, &sim::ControllerServer::clientDisconnected);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // A small receive buffer keeps the kernel from taking in much of the unread answers, so they
    // stay queued in the server.
    const int small = 16 * 1024; // the system holds little of what is not read
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(fx.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    // answers that wait in the server, below the bound that would stop reading, then a violation
    QByteArray bytes = encodeFrame(Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1")});
    bytes += encodeFrame(Request{1, Op::AddVariable, 0, QStringLiteral("big"), QString(), 0, {}});
    // Two reads, ids 2 and 3: 6 MiB of answers waiting in the server.
    for (quint32 id = 2; id < 4; ++id)
        bytes += encodeFrame(Request{id, Op::GetValue, 1, {}, {}, 0, {}});
    // An empty frame, a violation whose Failure has to queue behind the unread answers.
    bytes += QByteArray(4, '\0');
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    // The disconnect only comes once the grace has passed with the failure still unread.
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 10000);
    QCOMPARE(fx.server.clientCount(), 0);
}

// Connections that have not greeted have a budget of their own: a crowd of silent ones closes
// its oldest members, never a client that greets while sessions are free.
void tst_ControllerServer::greetingBudgetClosesTheOldestSilentOne()
{
    Fixture fx;
    // Two sessions, and at most three connections still greeting.
    fx.server.setMaxClients(2);
    // The greeting budget is counted apart from the session limit.
    fx.server.setMaxGreeting(3);
    QSignalSpy turnedAway(&fx.server, &sim::ControllerServer::clientTurnedAway);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 10; ++i) {
        silent.push_back(std::make_unique<RawClient>(fx.port()));
        // one at a time, so that "oldest" is well defined
        QTRY_COMPARE(fx.server.clientCount(), qMin(i + 1, 3));
    }
    // the seven oldest were closed, each told why
    for (int i = 0; i < 7; ++i) {
        // The first seven, 10 − 3, were pushed out in order of arrival.
        QTRY_VERIFY(silent[size_t(i)]->closed());
        QCOMPARE(silent[size_t(i)]->received.size(), 1);
        QVERIFY2(silent[size_t(i)]->received.first() ==
                     Message(Failure{0, cao::err::ConnectionRefused,
                                     QStringLiteral("The controller closed this connection to make room: 3 "
                                                    "connections were still greeting. Send the greeting as soon as "
                                                    "the connection is open.")}),
                 qPrintable(describe(silent[size_t(i)]->received.first())));
    }
    for (int i = 7; i < 10; ++i)
        QVERIFY(!silent[size_t(i)]->closed());
    // Each push-out counts as turning a client away.
    QCOMPARE(turnedAway.size(), 7);

    // both sessions go to clients that greet
    RawClient a(fx.port());
    a.hello();
    QTRY_VERIFY(isWelcome(a));
    RawClient b(fx.port());
    b.hello();
    QTRY_VERIFY(isWelcome(b));
}

// A client that greets once every session is taken is told so, whenever it connected.
void tst_ControllerServer::greetingBeyondMaxClientsIsTurnedAway()
{
    Fixture fx;
    // One session.
    fx.server.setMaxClients(1);
    RawClient early(fx.port());
    RawClient a(fx.port());
    // Both are counted while neither has greeted.
    QTRY_COMPARE(fx.server.clientCount(), 2);
    a.hello();
    QTRY_VERIFY(isWelcome(a));
    // early connected first but greets after a has taken the only session, so connecting first
    // earns it nothing.
    early.hello();
    QTRY_VERIFY(early.closed());
    QCOMPARE(early.received.size(), 1);
    QVERIFY2(early.received.first() ==
                 Message(Failure{0, cao::err::ConnectionRefused,
                                 QStringLiteral("The controller serves at most 1 clients at once; the connection is "
                                                "closed. Connect again when another client has disconnected.")}),
             qPrintable(describe(early.received.first())));
    // Only a reached the controller.
    QCOMPARE(fx.store->read(&FakeStore::connects).size(), 1);
}

// The controller's call delay is waited out with a timer: the call waits, the server does not,
// and a release, which nobody waits for, is served at once.
void tst_ControllerServer::delayHoldsOnlyItsCallerAndNotRelease()
{
    // The real simulated controller rather than the fake store, so that its call delay applies.
    auto vc = std::make_shared<sim::VirtualController>();
    sim::ControllerServer server(vc);
    QVERIFY(server.listen());
    QSignalSpy served(&server, &sim::ControllerServer::requestServed);
    RawClient slow(server.port());
    slow.hello();
    QTRY_VERIFY(isWelcome(slow));
    slow.send(Request{1, Op::AddVariable, 0, QStringLiteral("@MODE"), QString(), 0, {}});
    QTRY_COMPARE(slow.received.size(), 2);

    // 600,000 ms is ten minutes, far longer than the test runs, so any call that waits on the
    // delay never finishes here.
    vc->setCallDelayMs(600000);
    // Release is one-way and is served without waiting out the delay.
    slow.send(Request{2, Op::Release, 1, {}, {}, 0, {}});
    slow.send(Request{3, Op::TaskNames, 0, {}, {}, 0, {}});
    // The AddVariable and the Release; TaskNames is still waiting on the controller.
    QTRY_COMPARE(served.size(), 2);
    QCOMPARE(served.last().first().toString(), QStringLiteral("release"));
    // the task names wait for the controller; meanwhile another client is taken in and its
    // greeting waits too, each on its own
    RawClient other(server.port());
    other.hello();
    // The server goes on accepting while TaskNames waits.
    QTRY_COMPARE(server.clientPeers().size(), 2);
    // The other client's greeting waits on the controller too, so it is still listed as greeting.
    QVERIFY(server.clientPeers().contains(QStringLiteral("127.0.0.1:%1 (greeting)").arg(other.socket.localPort())));
    // Nothing has come back for TaskNames.
    QCOMPARE(slow.received.size(), 2);
    QCOMPARE(served.size(), 2);
    // The second client's connection has not yet been counted by the controller.
    QCOMPARE(vc->connectionCount(), 1);
}

// Builds the test runner without a GUI application object; the event loop the QTRY_* macros spin
// is the one the server uses.
QTEST_GUILESS_MAIN(tst_ControllerServer)
#include "tst_ControllerServer.moc"

// Two hundred clients connect while the server is busy elsewhere (its event loop not running):
// the kernel completes every handshake and queues them, and the server takes them all afterwards.
void tst_ControllerServer::crowdConnectingAtOnceIsQueued()
{
    Fixture f;
    // Two hundred connections.
    constexpr int crowd = 200;
    std::vector<int> fds;
    // Closes every opened socket when the test returns, including on a failed check.
    const auto closeAll = qScopeGuard([&] {
        for (int fd : fds)
            ::close(fd);
    });
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(f.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < crowd; ++i) {
        // Non-blocking, so each connect returns at once and all 200 can be started without the
        // server's event loop running.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        fds.push_back(fd);
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // A non-blocking connect either completes at once or reports EINPROGRESS; anything else
        // fails the test.
        QVERIFY2(rc == 0 || errno == EINPROGRESS, strerror(errno));
    }
    // a loopback handshake the kernel can queue completes at once; one it cannot is dropped
    int connected = 0;
    std::vector<int> waiting = fds;
    // One second for all handshakes to finish.
    const QDeadlineTimer deadline(1000);
    while (!waiting.empty() && !deadline.hasExpired()) {
        std::vector<pollfd> waits;
        for (int fd : waiting)
            waits.push_back({fd, POLLOUT, 0});
        // remainingTime() can be 0 once the deadline expires, and a zero timeout would make poll
        // return at once, so the wait is held to at least 1 ms.
        QVERIFY(::poll(waits.data(), waits.size(), int(qMax<qint64>(1, deadline.remainingTime()))) >= 0);
        waiting.clear();
        for (const pollfd &p : waits) {
            // Starts nonzero, so a socket whose getsockopt fails is not counted.
            int error = -1;
            socklen_t size = sizeof error;
            // No event yet: poll it again on the next round.
            if (!(p.revents & (POLLOUT | POLLERR | POLLHUP)))
                waiting.push_back(p.fd);
            else if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                ++connected;
        }
    }
    // Every handshake completed while the server took none of them, so the kernel queued them all.
    QCOMPARE(connected, crowd);
    // QTRY_COMPARE spins the event loop, letting the server take the queued connections.
    QTRY_COMPARE(f.server.clientCount(), crowd);
}
