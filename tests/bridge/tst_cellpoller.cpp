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

    int attempts = 0;
    bridge::CellPoller poller({QStringLiteral("plant"), QStringLiteral("c1"), QStringLiteral("eth:192.168.0.1")}, 200,
                              800, [&attempts] {
                                  ++attempts;
                                  return std::make_unique<bridge::BackoffRetry>(20, 100);
                              });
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

    // the controller drops the link: down, then connected again by the retry schedule
    vc->dropLinks();
    QTRY_COMPARE(down.size(), 1);
    QCOMPARE(down.first().at(1).toBool(), true);
    QVERIFY(!down.first().at(0).toString().isEmpty());
    vc->clearFaults();
    QTRY_COMPARE(connected.size(), 2);
    QCOMPARE(attempts, 1); // one schedule for the cell's life, started afresh by the success
    poller.stop();
}

QTEST_GUILESS_MAIN(tst_CellPoller)
#include "tst_cellpoller.moc"
