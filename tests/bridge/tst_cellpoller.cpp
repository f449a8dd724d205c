// SPDX-License-Identifier: Apache-2.0
// One cell's poll in the bridge, against the in-process virtual controller: what it reads, that
// it only reads, and a lost controller.
#include "bridge/CellPoller.h"
#include "controller/Provider.h"
#include "sim/VirtualController.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;

class tst_CellPoller : public QObject
{
    Q_OBJECT

private slots:
    void readsAndNeverCommands();
};

void tst_CellPoller::readsAndNeverCommands()
{
    auto vc = std::make_shared<sim::VirtualController>();
    sim::registerInProcessProvider(vc);
    vc->setMode(3);
    vc->setError(0x1234, QStringLiteral("Gripper lost"));

    // served by the in-process controller registered above: nothing is dialled
    bridge::CellPoller poller({QStringLiteral("plant"), QStringLiteral("c1"), QStringLiteral("eth:192.168.0.1")}, 200,
                              800);
    QSignalSpy connected(&poller, &bridge::CellPoller::connected);
    QSignalSpy down(&poller, &bridge::CellPoller::down);
    std::vector<status::Reading> readings;
    connect(&poller, &bridge::CellPoller::reading, this,
            [&readings](const status::Reading &r, qint64) { readings.push_back(r); });
    poller.start();
    QCOMPARE(connected.size(), 1);
    QTRY_VERIFY(!readings.empty());
    QCOMPARE(readings.back().mode, 3);
    QCOMPARE(readings.back().errorCode, 0x1234);
    QCOMPARE(readings.back().errorDescription, QStringLiteral("Gripper lost"));
    QVERIFY(!readings.back().failure);

    vc->setMode(1);
    QTRY_COMPARE(readings.back().mode, 1);

    // every call the bridge made reads or registers: nothing that changes the controller
    const QSet<QString> reading{QStringLiteral("connect"), QStringLiteral("addVariable"), QStringLiteral("addRobot"),
                                QStringLiteral("addTask"), QStringLiteral("getValue"),    QStringLiteral("taskNames"),
                                QStringLiteral("release"), QStringLiteral("close")};
    const QList<sim::VirtualController::Call> calls = vc->calls();
    QVERIFY(!calls.isEmpty());
    for (const sim::VirtualController::Call &call : calls)
        QVERIFY2(reading.contains(call.operation), qPrintable(call.operation + QLatin1Char(' ') + call.name));
    QVERIFY(vc->commands().isEmpty());

    // the controller drops the link: down, and nothing more until asked to try again
    vc->dropLinks();
    QTRY_COMPARE(down.size(), 1);
    QCOMPARE(down.first().at(2).toBool(), true);
    QVERIFY(down.first().at(1).toString().startsWith(QString::number(down.first().at(0).toInt()) + ':'));
    QCOMPARE(connected.size(), 1);
    // a refused attempt is a down that was not up
    vc->setRefuseConnections(true);
    poller.attempt();
    QCOMPARE(down.size(), 2);
    QCOMPARE(down.last().at(2).toBool(), false);
    vc->setRefuseConnections(false);
    poller.attempt();
    QCOMPARE(connected.size(), 2);
    const size_t before = readings.size();
    QTRY_VERIFY(readings.size() > before);
    poller.stop();
}

QTEST_GUILESS_MAIN(tst_CellPoller)
#include "tst_cellpoller.moc"
