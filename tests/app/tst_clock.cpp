// SPDX-License-Identifier: Apache-2.0
// The program's clock: one-shot timers that run once, never after a cancel or after their
// context has gone, and a steady count that does not go back.

#include "app/QtPlatformServices.h"

#include <QtTest>
#include <memory>

using namespace velmora;

class tst_Clock : public QObject
{
    Q_OBJECT

private slots:
    void timersRunOnceUnlessCancelledOrOrphaned()
    {
        QtClock clock;
        QObject context;
        auto orphan = std::make_unique<QObject>();
        QStringList ran;
        clock.callAfter(0, &context, [&ran] { ran << QStringLiteral("due"); });
        const Clock::TimerId cancelled = clock.callAfter(0, &context, [&ran] { ran << QStringLiteral("cancelled"); });
        clock.callAfter(0, orphan.get(), [&ran] { ran << QStringLiteral("orphaned"); });
        clock.callAfter(1, &context, [&ran] { ran << QStringLiteral("last"); });
        QVERIFY(cancelled != 0);
        clock.cancel(cancelled);
        orphan.reset();
        QTRY_COMPARE(ran, (QStringList{QStringLiteral("due"), QStringLiteral("last")}));
        // nothing runs twice; cancelling what already ran, or an id never given, is harmless
        clock.cancel(cancelled);
        clock.cancel(0);
        bool later = false;
        clock.callAfter(1, &context, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(ran.size(), 2);
        // each timer is gone once it has run
        QTRY_COMPARE(context.findChildren<QTimer *>().size(), 0);
    }

    // A timer's action may end its own context.
    void actionMayEndItsContext()
    {
        QtClock clock;
        auto *context = new QObject;
        QPointer<QObject> watch(context);
        bool ran = false;
        clock.callAfter(0, context, [&] {
            delete context;
            ran = true;
        });
        QTRY_VERIFY(ran);
        QVERIFY(watch.isNull());
    }

    void steadyCountDoesNotGoBack()
    {
        QtClock clock;
        qint64 last = clock.elapsedMs();
        for (int i = 0; i < 1000; ++i) {
            const qint64 now = clock.elapsedMs();
            QVERIFY(now >= last);
            last = now;
        }
        QVERIFY(clock.now().isValid());
        QCOMPARE(clock.now().timeSpec(), Qt::LocalTime);
    }
};

QTEST_GUILESS_MAIN(tst_Clock)
#include "tst_clock.moc"
