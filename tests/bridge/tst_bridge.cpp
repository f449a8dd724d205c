// SPDX-License-Identifier: Apache-2.0
// velmora-bridge end to end: a real mosquitto broker, velmora-vc controllers and the bridge
// program, all on 127.0.0.1; what the broker delivers is read by a subscriber of our own.
#include "BridgeProcesses.h"

#include <QTest>

#include <QJsonArray>
#include <QSet>

using namespace bridgetest;

namespace
{

constexpr int kLong = 20000; // the bridge's first reconnect attempt comes after about a second

// The argument is the cell key without its "plant/" prefix: the key plant/cell-0 is read through
// stateTopic("cell-0").
QString stateTopic(const QString &cell)
{
    return QStringLiteral("velmora/v1/plant/%1/state").arg(cell);
}
QString eventsTopic(const QString &cell)
{
    return QStringLiteral("velmora/v1/plant/%1/events").arg(cell);
}
// The bridge's presence topic, carrying the raw text true or false; "test" is the id bridgeIni
// writes.
const QString kOnline = QStringLiteral("velmora/v1/plant/bridge/test/online");

// The event payloads of a cell, in the order they arrived.
QList<QJsonObject> events(const Subscriber &sub, const QString &cell)
{
    QList<QJsonObject> list;
    for (const Received &r : sub.on(eventsTopic(cell)))
        list << r.json();
    return list;
}

// An event without kind gives an empty string, so the list stays aligned with its events by index.
QStringList kinds(const QList<QJsonObject> &list)
{
    QStringList k;
    for (const QJsonObject &e : list)
        k << e.value(QStringLiteral("kind")).toString();
    return k;
}

// Every event once, in the bridge's order: the sequence numbers go up by one.
bool consecutive(const QList<QJsonObject> &list, QString &why)
{
    // An empty or one-element list passes; why is written only at the first gap, e.g. "seq 5 after
    // 3".
    for (qsizetype i = 1; i < list.size(); ++i) {
        const qint64 before = list[i - 1].value(QStringLiteral("seq")).toInteger();
        const qint64 now = list[i].value(QStringLiteral("seq")).toInteger();
        if (now != before + 1) {
            why = QStringLiteral("seq %1 after %2").arg(now).arg(before);
            return false;
        }
    }
    return true;
}

} // namespace

class tst_Bridge : public QObject
{
    Q_OBJECT

private slots:
    void retainedStatesChangesAndEvents();
    void endOfTheBridge_data();
    void endOfTheBridge();
    void brokerRestart();
    void controllerRestart();
    void badConfiguration_data();
    void badConfiguration();
    void passwordFile_data();
    void passwordFile();
    void tls();
    void shards();
};

void tst_Bridge::retainedStatesChangesAndEvents()
{
    Broker broker;
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // Three controllers, each on a port of its own, serve plant/cell-0 to plant/cell-2.
    Controller vc[3];
    QList<QPair<QString, QString>> cells;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(vc[i].start());
        cells << qMakePair(QStringLiteral("plant/cell-%1").arg(i), vc[i].target());
    }
    Subscriber live(plainBroker(broker.port()));
    QVERIFY(live.started());
    // Running the event loop once lets the subscriber's connection get under way before the bridge
    // starts publishing.
    QTest::qWait(0);
    BridgeRun bridge;
    QVERIFY2(bridge.start(bridgeIni(broker.port(), cells)), qPrintable(bridge.child().output()));

    // every cell's state is retained: a subscriber that comes later gets them at once
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(
            live.last(stateTopic(QStringLiteral("cell-%1").arg(i))).value(QStringLiteral("connected")).toBool(), true,
            kLong);
    // This subscriber connects after every state is out, so the first message it gets on each
    // state topic must be the retained copy.
    Subscriber late(plainBroker(broker.port()));
    for (int i = 0; i < 3; ++i) {
        const QString topic = stateTopic(QStringLiteral("cell-%1").arg(i));
        QTRY_VERIFY(!late.on(topic).empty());
        QVERIFY(late.on(topic).front().retained);
        const QJsonObject state = late.on(topic).front().json();
        QCOMPARE(state.value(QStringLiteral("target")).toString(), vc[i].target());
        // No console change has been made yet, so each state shows mode 1 and six overrides.
        QCOMPARE(state.value(QStringLiteral("mode")).toInt(), 1);
        QCOMPARE(state.value(QStringLiteral("bridge")).toString(), QStringLiteral("test"));
        QVERIFY(QDateTime::fromString(state.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(state.value(QStringLiteral("overrides")).toObject().size(), 6);
    }
    // Online is raw text, not JSON.
    QTRY_COMPARE(late.lastRaw(kOnline), QByteArray("true"));

    // changes made at the controller's console arrive, as state and as the journal's events
    vc[1].console(QStringLiteral("mode 3"));
    QTRY_COMPARE_WITH_TIMEOUT(live.last(stateTopic(QStringLiteral("cell-1"))).value(QStringLiteral("mode")).toInt(), 3,
                              kLong);
    // The console's error command takes a code and a text; the state's error object carries both.
    vc[1].console(QStringLiteral("error 4660 Gripper lost"));
    QTRY_COMPARE_WITH_TIMEOUT(live.last(stateTopic(QStringLiteral("cell-1")))
                                  .value(QStringLiteral("error"))
                                  .toObject()
                                  .value(QStringLiteral("text"))
                                  .toString(),
                              QStringLiteral("Gripper lost"), kLong);
    QCOMPARE(
        live.last(stateTopic(QStringLiteral("cell-1"))).value(QStringLiteral("error")).toObject().value("code").toInt(),
        4660);
    // Clearing the error adds a second alarm event, so the wait ends once the raise and the clear
    // have both arrived.
    vc[1].console(QStringLiteral("error clear"));
    QTRY_VERIFY_WITH_TIMEOUT(kinds(events(live, QStringLiteral("cell-1"))).count(QStringLiteral("alarm")) == 2, kLong);

    const QList<QJsonObject> list = events(live, QStringLiteral("cell-1"));
    QString why;
    QVERIFY2(consecutive(list, why), qPrintable(why));
    // Numbering starts at 1 with the connect event, and at least two mode events come: the first
    // reading and the change to 3.
    QCOMPARE(list.first().value(QStringLiteral("seq")).toInteger(), 1);
    QCOMPARE(kinds(list).first(), QStringLiteral("connect"));
    const QStringList k = kinds(list);
    QVERIFY(k.indexOf(QStringLiteral("mode")) < k.lastIndexOf(QStringLiteral("mode")));
    const QJsonObject raised = list[k.indexOf(QStringLiteral("alarm"))];
    const QJsonObject cleared = list[k.lastIndexOf(QStringLiteral("alarm"))];
    // The raise is active and the clear cleared, and both carry the same alarm text.
    QCOMPARE(raised.value(QStringLiteral("state")).toString(), QStringLiteral("active"));
    QCOMPARE(raised.value(QStringLiteral("category")).toString(), QStringLiteral("alarms"));
    QVERIFY(raised.value(QStringLiteral("text")).toString().contains(QLatin1String("Gripper lost")));
    QCOMPARE(cleared.value(QStringLiteral("state")).toString(), QStringLiteral("cleared"));
    QCOMPARE(cleared.value(QStringLiteral("text")), raised.value(QStringLiteral("text")));
    // events are never retained, and the quiet cells said nothing after their first reading
    for (const Received &r : live.on(eventsTopic(QStringLiteral("cell-1"))))
        QVERIFY(!r.retained);
    // Cell 0 had no console changes, so no alarm may appear among its events.
    QVERIFY(!kinds(events(live, QStringLiteral("cell-0"))).contains(QStringLiteral("alarm")));
}

void tst_Bridge::endOfTheBridge_data()
{
    // Under SIGTERM the bridge ends normally with exit code 0 and publishes false itself; killed,
    // it cannot, and the broker's last will for the bridge must publish false instead.
    QTest::addColumn<bool>("terminate");
    QTest::newRow("SIGTERM: online false, exit 0") << true;
    QTest::newRow("killed: the last will") << false;
}

void tst_Bridge::endOfTheBridge()
{
    QFETCH(bool, terminate);
    Broker broker;
    QVERIFY(broker.start());
    Controller vc;
    QVERIFY(vc.start());
    Subscriber sub(plainBroker(broker.port()), kOnline);
    BridgeRun bridge;
    QVERIFY(bridge.start(bridgeIni(broker.port(), {{QStringLiteral("plant/cell-0"), vc.target()}})));
    QTRY_COMPARE(sub.lastRaw(kOnline), QByteArray("true"));
    if (terminate) {
        bridge.child().terminate();
        QVERIFY(bridge.child().finish());
        QCOMPARE(bridge.child().process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.child().process().exitCode(), 0);
    } else {
        bridge.child().kill();
    }
    // kLong leaves room for however long the broker takes to notice the dropped link.
    QTRY_COMPARE_WITH_TIMEOUT(sub.lastRaw(kOnline), QByteArray("false"), kLong);
    // retained: a newcomer reads it too
    Subscriber later(plainBroker(broker.port()), kOnline);
    // The false stays retained for subscribers that come later.
    QTRY_COMPARE(later.lastRaw(kOnline), QByteArray("false"));
}

void tst_Bridge::brokerRestart()
{
    Broker broker;
    QVERIFY(broker.start());
    Controller vc;
    QVERIFY(vc.start());
    Subscriber sub(plainBroker(broker.port()));
    QTRY_VERIFY(sub.connected());
    BridgeRun bridge;
    // buffered_events=3 lets the bridge hold at most three events while the broker is away.
    QVERIFY(bridge.start(bridgeIni(broker.port(), {{QStringLiteral("plant/cell-0"), vc.target()}}, 200,
                                   QStringLiteral("buffered_events=3"))));
    // The work event ends the first state reading, so the first batch is complete before the
    // outage.
    QTRY_VERIFY_WITH_TIMEOUT(kinds(events(sub, QStringLiteral("cell-0"))).contains(QStringLiteral("work")), kLong);
    // The last sequence number published before the outage anchors the check at the end.
    const QList<QJsonObject> before = events(sub, QStringLiteral("cell-0"));

    broker.stop();
    QVERIFY(bridge.child().waitFor(QStringLiteral("lost the broker")).hasMatch());
    // a controller that goes away and comes back while the broker is down: more events than the
    // bridge keeps (link lost, reconnected, then the whole state again)
    const quint16 port = vc.port();
    vc.stop();
    // Each step waits for the bridge's own log line, so the events happen while the broker is down
    // and in this order.
    QVERIFY(bridge.child().waitFor(QStringLiteral("cell-0: not connected")).hasMatch());
    // Same port, so cell-0's target reaches it again.
    QVERIFY(vc.start(port));
    QVERIFY(bridge.child().waitFor(QStringLiteral("cell-0: connected"), kLong).hasMatch());

    // The broker keeps its port and comes back with an empty memory, persistence being off.
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    // the bridge is between attempts a few seconds apart by now, so this subscriber is in first
    Subscriber after(plainBroker(broker.port()));
    QTRY_VERIFY2_WITH_TIMEOUT(after.connected(), qPrintable(broker.output()), kLong);
    QVERIFY(bridge.child().waitFor(QStringLiteral("connected to the broker"), kLong).hasMatch());
    // the retained states are gone with the broker's memory: the bridge publishes them again
    Subscriber fresh(plainBroker(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(!fresh.on(stateTopic(QStringLiteral("cell-0"))).empty(), kLong);
    QVERIFY(fresh.on(stateTopic(QStringLiteral("cell-0"))).front().retained);
    QCOMPARE(fresh.on(stateTopic(QStringLiteral("cell-0"))).front().json().value(QStringLiteral("connected")).toBool(),
             true);

    // first the drop count, then the three newest events kept, in order: the whole state read
    // again after the reconnect ends with the work number
    QTRY_VERIFY_WITH_TIMEOUT(kinds(events(after, QStringLiteral("cell-0"))).contains(QStringLiteral("work")), kLong);
    const QList<QJsonObject> list = events(after, QStringLiteral("cell-0"));
    // Of the events made during the outage only the three newest survive, after one dropped notice
    // counting the rest.
    QCOMPARE(kinds(list), (QStringList{"dropped", "emergency-stop", "tool", "work"}));
    const QJsonObject dropped = list.first();
    const qint64 count = dropped.value(QStringLiteral("count")).toInteger();
    QVERIFY(count >= 1);
    QCOMPARE(dropped.value(QStringLiteral("text")).toString(), QStringLiteral("dropped %1 events").arg(count));
    QString why;
    QVERIFY2(consecutive(list, why), qPrintable(why));
    // the numbers before the outage, the ones the notice stands for and the ones after leave no gap
    QCOMPARE(dropped.value(QStringLiteral("seq")).toInteger(),
             before.last().value(QStringLiteral("seq")).toInteger() + count);
}

void tst_Bridge::controllerRestart()
{
    Broker broker;
    QVERIFY(broker.start());
    Controller vc;
    QVERIFY(vc.start());
    Subscriber sub(plainBroker(broker.port()));
    BridgeRun bridge;
    QVERIFY(bridge.start(bridgeIni(broker.port(), {{QStringLiteral("plant/cell-0"), vc.target()}})));
    const QString topic = stateTopic(QStringLiteral("cell-0"));
    QTRY_COMPARE_WITH_TIMEOUT(sub.last(topic).value(QStringLiteral("connected")).toBool(), true, kLong);

    const quint16 port = vc.port();
    vc.stop();
    // Stopping the controller turns the retained state to not connected with a failure text and
    // adds a link-lost event.
    QTRY_COMPARE_WITH_TIMEOUT(sub.last(topic).value(QStringLiteral("connected")).toBool(), false, kLong);
    QVERIFY(!sub.last(topic).value(QStringLiteral("failure")).toString().isEmpty());
    QTRY_VERIFY(kinds(events(sub, QStringLiteral("cell-0"))).contains(QStringLiteral("link-lost")));

    // Back on the same port, so the bridge's retries reach it.
    QVERIFY(vc.start(port));
    QTRY_COMPARE_WITH_TIMEOUT(sub.last(topic).value(QStringLiteral("connected")).toBool(), true, kLong);
    QTRY_VERIFY(kinds(events(sub, QStringLiteral("cell-0"))).contains(QStringLiteral("reconnected")));
    const QStringList k = kinds(events(sub, QStringLiteral("cell-0")));
    QVERIFY(k.indexOf(QStringLiteral("link-lost")) < k.indexOf(QStringLiteral("reconnected")));
    // The reconnection is reported as reconnected; connect appears once in the whole run.
    QCOMPARE(k.count(QStringLiteral("connect")), 1);
}

void tst_Bridge::badConfiguration_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // ":4:" is the line in the file, interval_ms=50 being the fourth; the broker on port 1 is
    // never needed because the bridge quits over its configuration first.
    QTest::newRow("interval too short") << QByteArray("[broker]\nurl=mqtt://127.0.0.1:1\n[bridge]\ninterval_ms=50\n"
                                                      "[cells]\nplant/c=eth:127.0.0.1\n")
                                        << QStringList() << ":4: bridge/interval_ms must be a whole number";
    // Shards count from 0, so K must be below N: 3/3 is refused, while shards() uses 0/3, 1/3 and
    // 2/3.
    QTest::newRow("bad shard") << QByteArray("[broker]\nurl=mqtt://127.0.0.1:1\n[cells]\nplant/c=eth:127.0.0.1\n")
                               << QStringList{QStringLiteral("--shard"), QStringLiteral("3/3")}
                               << "--shard \"3/3\" is not K/N";
    // --password is not an option at all; the password comes only from a file.
    QTest::newRow("password on the command line")
        << QByteArray("[broker]\nurl=mqtt://127.0.0.1:1\n[cells]\nplant/c=eth:127.0.0.1\n")
        << QStringList{QStringLiteral("--password"), QStringLiteral("x")} << "Unknown option 'password'";
}

void tst_Bridge::badConfiguration()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    BridgeRun bridge;
    // The bridge exits without connecting, so start returns false here and its result is not
    // needed.
    bridge.start(ini, arguments);
    QVERIFY(bridge.child().finish());
    // Exit code 2 marks each configuration error.
    QCOMPARE(bridge.child().process().exitCode(), 2);
    QVERIFY2(bridge.child().output().contains(message), qPrintable(bridge.child().output()));
}

void tst_Bridge::passwordFile_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("owner only") << int(QFile::ReadOwner | QFile::WriteOwner) << true;
    QTest::newRow("readable by others") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther) << false;
}

void tst_Bridge::passwordFile()
{
    QFETCH(int, permissions);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    // The file exists but is empty, because mosquitto_passwd -b adds its entry to an existing
    // file.
    writeFile(passwords, "");
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {QStringLiteral("-b"), passwords, QStringLiteral("bridge"), QStringLiteral("s3cret")}),
             0);
    // The password file reaches the broker through the extra configuration lines.
    Broker broker(QStringLiteral("password_file %1\n").arg(passwords));
    QVERIFY(broker.start());
    Controller vc;
    QVERIFY(vc.start());
    BridgeRun bridge;
    // User on the first line, password on the second, in the same folder as bridge.ini.
    const QString login = bridge.dir() + QStringLiteral("/login");
    writeFile(login, "bridge\ns3cret\n");
    QFile::setPermissions(login, QFile::Permissions(permissions));
    QByteArray ini = bridgeIni(broker.port(), {{QStringLiteral("plant/cell-0"), vc.target()}});
    // credentials goes into [broker], just before [bridge], and names the file relative to the
    // configuration's folder, since the bridge runs in the test's working directory.
    ini.replace("[bridge]", "credentials=login\n[bridge]");
    const bool connected = bridge.start(ini);
    QCOMPARE(connected, accepted);
    // A file others may read is refused with exit code 2, and the output must not contain the
    // password.
    if (!accepted) {
        QVERIFY(bridge.child().finish());
        QCOMPARE(bridge.child().process().exitCode(), 2);
        QVERIFY(bridge.child().output().contains(QLatin1String("may be read by others than its owner")));
        QVERIFY(!bridge.child().output().contains(QLatin1String("s3cret")));
    }
}

void tst_Bridge::tls()
{
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    const auto openssl = [](const QStringList &args) { return QProcess::execute(QStringLiteral("openssl"), args); };
    writeFile(path("san.cnf"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // A self-signed certificate authority, valid two days.
    QCOMPARE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Velmora test CA",
                      "-keyout", path("ca.key"), "-out", path("ca.pem")}),
             0);
    QCOMPARE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", path("server.key"),
                      "-out", path("server.csr")}),
             0);
    // The server certificate is signed by that authority, with the names from san.cnf.
    QCOMPARE(openssl({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                      "-CAcreateserial", "-days", "2", "-extfile", path("san.cnf"), "-out", path("server.pem")}),
             0);
    // a plain listener for nothing, the TLS one for the bridge and the subscriber
    const quint16 tlsPort = freePort();
    // The broker's own configuration keeps a plain listener on its port; these lines add the TLS
    // listener on tlsPort with the authority, certificate and key.
    Broker broker(QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\nkeyfile %4\n")
                      .arg(tlsPort)
                      .arg(path("ca.pem"), path("server.pem"), path("server.key")));
    QVERIFY2(broker.start(), qPrintable(broker.output()));
    Controller vc;
    QVERIFY(vc.start());

    velmora::bridge::Broker secure;
    secure.tls = true;
    // localhost matches a name in the certificate.
    secure.host = QStringLiteral("localhost");
    secure.port = tlsPort;
    secure.caFile = path("ca.pem");
    Subscriber sub(secure);
    BridgeRun bridge;
    // The bridge trusts the same authority through ca_file and connects with mqtts.
    const QByteArray ini = QStringLiteral("[broker]\nurl=mqtts://localhost:%1\nca_file=%2\n[bridge]\nid=test\n"
                                          "interval_ms=200\n[cells]\nplant/cell-0=%3\n")
                               .arg(tlsPort)
                               .arg(path("ca.pem"), vc.target())
                               .toUtf8();
    QVERIFY2(bridge.start(ini), qPrintable(bridge.child().output() + broker.output()));
    QTRY_COMPARE_WITH_TIMEOUT(
        sub.last(stateTopic(QStringLiteral("cell-0"))).value(QStringLiteral("connected")).toBool(), true, kLong);

    // a certificate authority that did not sign the broker's certificate: never connected
    QCOMPARE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Other CA", "-keyout",
                      path("other.key"), "-out", path("other.pem")}),
             0);
    // Only the ca_file differs, so verification fails and "connected to the broker" never appears.
    BridgeRun stranger;
    QByteArray otherIni = ini;
    otherIni.replace(path("ca.pem").toUtf8(), path("other.pem").toUtf8());
    QVERIFY(!stranger.start(otherIni));
}

void tst_Bridge::shards()
{
    Broker broker;
    QVERIFY(broker.start());
    Controller vc[2];
    QList<QPair<QString, QString>> cells;
    for (Controller &c : vc)
        QVERIFY(c.start());
    // Twenty cells, cell-00 to cell-19 with two-digit numbers, alternating between the two
    // controllers.
    for (int i = 0; i < 20; ++i)
        cells << qMakePair(QStringLiteral("plant/cell-%1").arg(i, 2, 10, QLatin1Char('0')), vc[i % 2].target());
    // Only state topics: the single-level wildcard matches each cell's.
    Subscriber sub(plainBroker(broker.port()), QStringLiteral("velmora/v1/plant/+/state"));
    const QByteArray ini = bridgeIni(broker.port(), cells, 1000);
    BridgeRun bridges[3];
    // Three bridges with the same configuration, each told its shard K of 3.
    for (int k = 0; k < 3; ++k)
        QVERIFY(bridges[k].start(ini, {QStringLiteral("--shard"), QStringLiteral("%1/3").arg(k)}));

    const auto connectedCells = [&sub] {
        int n = 0;
        for (int i = 0; i < 20; ++i) {
            if (sub.last(stateTopic(QStringLiteral("cell-%1").arg(i, 2, 10, QLatin1Char('0'))))
                    .value(QStringLiteral("connected"))
                    .toBool())
                ++n;
        }
        return n;
    };
    // Twenty connected states mean the three shards together cover every cell.
    QTRY_COMPARE_WITH_TIMEOUT(connectedCells(), 20, kLong);
    QSet<QString> bridgesSeen;
    for (int i = 0; i < 20; ++i) {
        QSet<QString> from;
        for (const Received &r : sub.on(stateTopic(QStringLiteral("cell-%1").arg(i, 2, 10, QLatin1Char('0')))))
            from.insert(r.json().value(QStringLiteral("bridge")).toString());
        // Every state of a cell comes from one bridge, so no cell is served twice; each shard's
        // id, the bridge id with "-Kof3" appended, must appear.
        QCOMPARE(from.size(), 1);
        bridgesSeen += from;
    }
    QCOMPARE(bridgesSeen,
             (QSet<QString>{QStringLiteral("test-0of3"), QStringLiteral("test-1of3"), QStringLiteral("test-2of3")}));
}

QTEST_GUILESS_MAIN(tst_Bridge)
#include "tst_bridge.moc"
