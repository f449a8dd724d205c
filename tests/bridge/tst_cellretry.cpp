// SPDX-License-Identifier: Apache-2.0
// The bridge's reconnect schedule for a cell: 1, 2, 4 … 30 s, from the start again after a success.
#include "bridge/CellRetry.h"

#include <QTest>

using velmora::bridge::BackoffRetry;

class tst_CellRetry : public QObject
{
    Q_OBJECT

private slots:
    void delaysGrowToTheLongest();
    void attemptComesAfterTheDelayOncePerFailure();
};

void tst_CellRetry::delaysGrowToTheLongest()
{
    BackoffRetry retry;
    QList<int> delays;
    for (int i = 0; i < 8; ++i) {
        delays << retry.nextDelayMs();
        retry.failed([] {});
    }
    QCOMPARE(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    retry.succeeded();
    QCOMPARE(retry.nextDelayMs(), 1000);
    retry.stop();
}

void tst_CellRetry::attemptComesAfterTheDelayOncePerFailure()
{
    // short delays, so the jittered timer runs out within the test's wait
    BackoffRetry retry(20, 100);
    int attempts = 0;
    retry.failed([&attempts] { ++attempts; });
    QCOMPARE(attempts, 0); // never at once: a refusing controller is not hammered
    QTRY_COMPARE(attempts, 1);
    retry.failed([&attempts] { ++attempts; });
    QCOMPARE(attempts, 1);
    QTRY_COMPARE(attempts, 2);
}

QTEST_GUILESS_MAIN(tst_CellRetry)
#include "tst_cellretry.moc"
