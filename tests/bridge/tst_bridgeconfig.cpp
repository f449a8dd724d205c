// SPDX-License-Identifier: Apache-2.0
// The bridge's configuration file, credentials and shards, without a broker.
#include "bridge/BridgeConfig.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora::bridge;

namespace
{

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &text,
              QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
    f.close();
    f.setPermissions(permissions);
    return path;
}

const QByteArray kCells = "[cells]\nplant/cell-01=eth:127.0.0.1:5007\n";

} // namespace

class tst_BridgeConfig : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAndPaths();
    void badFile_data();
    void badFile();
    void credentials_data();
    void credentials();
    void shardArgument_data();
    void shardArgument();
    void shardsSplitTheList();
    void exampleLoads();
};

void tst_BridgeConfig::defaultsAndPaths()
{
    QTemporaryDir dir;
    write(dir, QStringLiteral("ca.pem"), "not checked here");
    const QString path = write(dir, QStringLiteral("b.ini"),
                               "[broker]\nurl=mqtts://broker.local\nca_file=ca.pem\n[bridge]\nid=line-1\nsite=plant\n"
                               "[cells]\nplant/cell-01=eth:127.0.0.5\nplant/cell-02=eth:127.0.0.6:6000\n"
                               "hall 2/weld 3=eth:[::1]:5007\n");
    ConfigError error;
    const std::optional<BridgeConfig> c = loadConfig(path, error);
    QVERIFY2(c, qPrintable(error.text(path)));
    QVERIFY(c->broker.tls);
    QCOMPARE(c->broker.host, QStringLiteral("broker.local"));
    QCOMPARE(c->broker.port, 8883);
    QCOMPARE(c->broker.caFile, dir.filePath(QStringLiteral("ca.pem")));
    QCOMPARE(c->intervalMs, 1000);
    QCOMPARE(c->heartbeatS, 60);
    QCOMPARE(c->bufferedEvents, 10000);
    QCOMPARE(c->cells.size(), 3);
    QCOMPARE(c->onlineTopic(), QStringLiteral("velmora/v1/plant/bridge/line-1/online"));
    const auto weld =
        std::find_if(c->cells.cbegin(), c->cells.cend(), [](const Cell &x) { return x.name == "weld 3"; });
    QVERIFY(weld != c->cells.cend());
    QCOMPARE(weld->site, QStringLiteral("hall 2"));
    QCOMPARE(weld->target, QStringLiteral("eth:[::1]:5007"));
    QCOMPARE(BridgeConfig::stateTopic(*weld), QStringLiteral("velmora/v1/hall 2/weld 3/state"));
}

void tst_BridgeConfig::badFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray broker = "[broker]\nurl=mqtt://127.0.0.1\n";
    QTest::newRow("no broker") << QByteArray("[bridge]\nid=x\n" + kCells) << 0 << "broker/url is missing";
    QTest::newRow("other scheme") << QByteArray("[broker]\nurl=http://127.0.0.1\n" + kCells) << 2
                                  << "is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    QTest::newRow("password in the url") << QByteArray("[broker]\nurl=mqtt://u:secret@127.0.0.1\n" + kCells) << 2
                                         << "go in the credentials file";
    QTest::newRow("mqtts without a CA") << QByteArray("[broker]\nurl=mqtts://127.0.0.1\n" + kCells) << 2
                                        << "mqtts:// needs broker/ca_file";
    QTest::newRow("CA missing") << QByteArray("[broker]\nurl=mqtts://127.0.0.1\nca_file=/nonexistent/ca.pem\n" + kCells)
                                << 3 << "cannot be read";
    QTest::newRow("interval below 200 ms") << QByteArray(broker + "[bridge]\ninterval_ms=150\n" + kCells) << 4
                                           << "interval_ms must be a whole number from 200 to 3600000";
    QTest::newRow("interval not a number")
        << QByteArray(broker + "[bridge]\n\ninterval_ms=fast\n" + kCells) << 5 << "not \"fast\"";
    QTest::newRow("unknown key") << QByteArray(broker + "[bridge]\nintervall_ms=500\n" + kCells) << 4
                                 << "unknown key \"bridge/intervall_ms\"";
    QTest::newRow("not a key line") << QByteArray(broker + "this line is neither\n" + kCells) << 3
                                    << "neither a [section] nor a key=value line";
    QTest::newRow("no cells") << QByteArray(broker + "[cells]\n") << 3 << "no cells";
    QTest::newRow("cell without site") << QByteArray(broker + "[cells]\ncell-01=eth:127.0.0.1\n") << 4
                                       << "a cell is written SITE/CELL";
    QTest::newRow("wildcard in a cell") << QByteArray(broker + "[cells]\nplant/cell+1=eth:127.0.0.1\n") << 4
                                        << "hold no '/', '+' or '#'";
    QTest::newRow("serial target") << QByteArray(broker + "[cells]\nplant/c1=com:/dev/ttyS0\n") << 4
                                   << "is not eth:HOST[:PORT]";
    QTest::newRow("port out of range") << QByteArray(broker + "[cells]\n\nplant/c1=eth:127.0.0.1:70000\n") << 5
                                       << "70000";
    QTest::newRow("two sites, no bridge site")
        << QByteArray(broker + "[cells]\na/c1=eth:127.0.0.1\nb/c1=eth:127.0.0.1\n") << 0 << "bridge/site is needed";
    QTest::newRow("bridge id with a slash")
        << QByteArray(broker + "[bridge]\nid=a/b\n" + kCells) << 4 << "cannot be a topic level";
}

void tst_BridgeConfig::badFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("b.ini"), ini);
    ConfigError error;
    QVERIFY(!loadConfig(path, error));
    QVERIFY2(error.reason.contains(reason), qPrintable(error.reason));
    QCOMPARE(error.line, line);
    QVERIFY(error.text(path).startsWith(line > 0 ? QStringLiteral("%1:%2: ").arg(path).arg(line) : path + ": "));
}

void tst_BridgeConfig::credentials_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");

    const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("owner only") << owner << QByteArray("robot\npa ss\n") << QString();
    QTest::newRow("owner only, CRLF") << owner << QByteArray("robot\r\npa ss\r\n") << QString();
    QTest::newRow("readable by the group")
        << int(owner | QFile::ReadGroup) << QByteArray("robot\npa ss\n") << "may be read by others than its owner";
    QTest::newRow("readable by anyone") << int(owner | QFile::ReadGroup | QFile::ReadOther)
                                        << QByteArray("robot\npa ss\n") << "may be read by others than its owner";
    QTest::newRow("no user name") << owner << QByteArray("\npa ss\n") << "holds no user name";
}

void tst_BridgeConfig::credentials()
{
    QFETCH(int, permissions);
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    write(dir, QStringLiteral("login"), content, QFile::Permissions(permissions));
    const QString path =
        write(dir, QStringLiteral("b.ini"), "[broker]\nurl=mqtt://127.0.0.1:1884\ncredentials=login\n" + kCells);
    ConfigError error;
    const std::optional<BridgeConfig> c = loadConfig(path, error);
    if (refusal.isEmpty()) {
        QVERIFY2(c, qPrintable(error.reason));
        QCOMPARE(c->broker.user, QStringLiteral("robot"));
        QCOMPARE(c->broker.password, QStringLiteral("pa ss"));
    } else {
        QVERIFY(!c);
        QVERIFY2(error.reason.contains(refusal), qPrintable(error.reason));
        QCOMPARE(error.line, 3);
        QVERIFY(!error.reason.contains(QLatin1String("pa ss")));
    }
}

void tst_BridgeConfig::shardArgument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::newRow("first of three") << "0/3" << 0 << 3;
    QTest::newRow("last of three") << "2/3" << 2 << 3;
    QTest::newRow("one of one") << "0/1" << 0 << 1;
    QTest::newRow("K equal to N") << "3/3" << -1 << -1;
    QTest::newRow("negative") << "-1/3" << -1 << -1;
    QTest::newRow("zero shards") << "0/0" << -1 << -1;
    QTest::newRow("no slash") << "1" << -1 << -1;
    QTest::newRow("words") << "a/b" << -1 << -1;
}

void tst_BridgeConfig::shardArgument()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(int, count);
    QString error;
    const std::optional<Shard> shard = parseShard(text, error);
    if (index < 0) {
        QVERIFY(!shard);
        QVERIFY(error.contains(text));
        return;
    }
    QVERIFY(shard);
    QCOMPARE(shard->index, index);
    QCOMPARE(shard->count, count);
}

void tst_BridgeConfig::shardsSplitTheList()
{
    // FNV-1a of "plant/cell-01" is 3434836565, so the hash is fixed across runs and machines
    QCOMPARE(shardOf({QStringLiteral("plant"), QStringLiteral("cell-01"), QString()}, 3), 2);
    QCOMPARE(shardOf({QStringLiteral("plant"), QStringLiteral("cell-01"), QString()}, 1), 0);

    QList<Cell> cells;
    for (int i = 0; i < 20; ++i)
        cells << Cell{QStringLiteral("plant"), QStringLiteral("cell-%1").arg(i, 2, 10, QLatin1Char('0')), QString()};
    QSet<QString> taken;
    for (int k = 0; k < 3; ++k) {
        const QList<Cell> mine = cellsOfShard(cells, {k, 3});
        QVERIFY2(!mine.isEmpty(), "a shard of 20 cells in three is empty");
        for (const Cell &cell : mine) {
            QVERIFY2(!taken.contains(cell.name), qPrintable(cell.name + " taken twice"));
            taken.insert(cell.name);
        }
    }
    QCOMPARE(taken.size(), 20);
}

void tst_BridgeConfig::exampleLoads()
{
    const QString path =
        qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/data/velmora-bridge.example.ini");
    ConfigError error;
    const std::optional<BridgeConfig> c = loadConfig(path, error);
    QVERIFY2(c, qPrintable(error.text(path)));
    QVERIFY(c->cells.size() >= 3);
}

QTEST_GUILESS_MAIN(tst_BridgeConfig)
#include "tst_bridgeconfig.moc"
