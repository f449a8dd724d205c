// SPDX-License-Identifier: Apache-2.0
// The reconnect supervisor on a clock that moves only when told: the waits between attempts,
// their jitter, what stops the attempts, and attempts that end at once or later.

#include "TestServices.h"
#include "app/ReconnectSupervisor.h"
#include "controller/CaoError.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmora;
namespace err = cao::err;

namespace
{

// A supervisor whose attempts are counted and end as the test scripts them.
struct Rig {
    // How an attempt ends: at once with a passing or a lasting failure, at once with success, or
    // not at all, leaving the test to report the end itself.
    enum class Outcome { Fail, FailPermanently, Succeed, Later };

    // The supervisor draws its jitter from the field, so each test fixes the spread; with the
    // default 0.0 every wait is the full backoff.
    Rig()
    {
        supervisor.setJitter([this] { return jitter; });
        supervisor.setEnabled(true);
    }

    void attempt()
    {
        // The clock time of each attempt is kept so the test can compare it with the sum of the
        // waits.
        ++attempts;
        attemptTimes << env.clock.elapsedMs();
        switch (outcome) {
        case Outcome::Fail:
            supervisor.attemptFailed(err::ConnectionRefused, QStringLiteral("refused"), false);
            break;
        case Outcome::FailPermanently:
            supervisor.attemptFailed(err::PermissionDenied, QStringLiteral("permission"), true);
            break;
        case Outcome::Succeed:
            supervisor.attemptSucceeded();
            break;
        // Later reports nothing, so the supervisor stays Attempting until the test calls
        // attemptFailed or attemptSucceeded.
        case Outcome::Later:
            break;
        }
    }

    // Declared before the supervisor, so the test clock exists when the supervisor is built and is
    // destroyed after it.
    test::TestEnvironment env;
    // Each due attempt calls attempt(), which reports its outcome within the same clock advance
    // that fired it.
    ReconnectSupervisor supervisor{[this] { attempt(); }};
    Outcome outcome = Outcome::Fail;
    double jitter = 0.0;
    int attempts = 0;
    QList<qint64> attemptTimes;
};

} // namespace

class tst_ReconnectSupervisor : public QObject
{
    Q_OBJECT

private slots:
    void waitsDoubleUpToThirtySeconds()
    {
        Rig r;
        QSignalSpy waiting(&r.supervisor, &ReconnectSupervisor::waiting);
        // A passing loss returns true and starts the wait for attempt 1.
        QVERIFY(r.supervisor.connectionLost(err::ConnectionClosed, QStringLiteral("dropped"), false));
        QCOMPARE(r.supervisor.state(), ReconnectSupervisor::State::Waiting);

        // The wait doubles from one second and is capped at 30 s: 16000 doubled would be 32000, so
        // the sixth and later waits stay 30000.
        const QList<qint64> expected{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
        qint64 start = 0;
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(r.supervisor.attempt(), i + 1);
            QCOMPARE(r.supervisor.waitMs(), expected.at(i));
            // nothing a millisecond early, the attempt exactly on time
            QCOMPARE(r.supervisor.remainingMs(), expected.at(i));
            r.env.clock.advance(expected.at(i) - 1);
            QCOMPARE(r.attempts, i);
            QCOMPARE(r.supervisor.remainingMs(), 1);
            r.env.clock.advance(1);
            // Under Outcome::Fail the attempt fails at once, so the next wait is armed before
            // advance returns.
            QCOMPARE(r.attempts, i + 1);
            start += expected.at(i);
            QCOMPARE(r.attemptTimes.last(), start);
        }
        // One waiting signal from connectionLost and one after each of the eight failed attempts,
        // nine in all; the third carries attempt 3 and 4000 ms.
        QCOMPARE(waiting.size(), expected.size() + 1);
        QCOMPARE(waiting.at(2).at(0).toInt(), 3);
        QCOMPARE(waiting.at(2).at(1).toLongLong(), 4000);
        // The failure text follows the latest report, the attempt's "refused", not the loss's
        // "dropped".
        QCOMPARE(r.supervisor.failureText(), QStringLiteral("refused"));
    }

    void jitterShortensEachWaitByUpToAFifth_data()
    {
        QTest::addColumn<double>("jitter");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("wait");
        // The wait is the backoff shortened by a fifth of the jitter, the jitter bounded to 0..1:
        // 1000 × 0.9 = 900; 4000 × 0.80001 ≈ 3200; the seventh attempt's capped 30000 gives 24000;
        // 7.0 acts as 1, giving 2000 × 0.8 = 1600; -1.0 acts as 0 and leaves 2000.
        QTest::newRow("none, first") << 0.0 << 1 << qint64(1000);
        QTest::newRow("half, first") << 0.5 << 1 << qint64(900);
        QTest::newRow("almost all, third") << 0.99995 << 3 << qint64(3200);
        QTest::newRow("almost all, capped") << 0.99995 << 7 << qint64(24000);
        QTest::newRow("out of range is bounded") << 7.0 << 2 << qint64(1600);
        QTest::newRow("negative is bounded") << -1.0 << 2 << qint64(2000);
    }
    void jitterShortensEachWaitByUpToAFifth()
    {
        QFETCH(double, jitter);
        QFETCH(int, attempt);
        QFETCH(qint64, wait);
        Rig r;
        r.jitter = jitter;
        r.supervisor.connectionLost(err::Timeout, QStringLiteral("timeout"), false);
        // Each advanceToNext fires the pending attempt, which fails under the default outcome and
        // arms the next, until the wanted attempt is the one waiting.
        while (r.supervisor.attempt() < attempt)
            QVERIFY(r.env.clock.advanceToNext());
        QCOMPARE(r.supervisor.waitMs(), wait);
        // The timer armed on the clock carries the same wait that waitMs reports.
        QCOMPARE(r.env.clock.nextDueIn(), wait);
    }

    void realJitterStaysWithinItsBounds()
    {
        test::TestEnvironment env;
        // Without setJitter the supervisor draws its own jitter; all two hundred draws must land
        // in 800..1000 ms.
        ReconnectSupervisor s([] {});
        s.setEnabled(true);
        for (int i = 0; i < 200; ++i) {
            // Each repeated loss starts over at attempt 1, so every wait is a first wait.
            s.connectionLost(err::Timeout, QString(), false);
            QVERIFY2(s.waitMs() > 800 - 1 && s.waitMs() <= 1000, qPrintable(QString::number(s.waitMs())));
        }
        // Repeated losses replace the pending timer instead of stacking timers.
        QCOMPARE(env.clock.pendingTimers(), 1);
    }

    void nothingFollowsAStop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("lostRetried");
        // "stop" stops one millisecond before attempt 1; "off" switches off halfway through the
        // first wait; "refusal" lets attempt 1 fail lastingly; "lost refused" reports the loss
        // itself as lasting; "off before" disables first. lostRetried is connectionLost's result
        // and whether a stopped signal is expected.
        QTest::newRow("stop while waiting") << "stop" << true;
        QTest::newRow("switched off while waiting") << "off" << true;
        QTest::newRow("lasting refusal of an attempt") << "refusal" << true;
        QTest::newRow("lasting refusal ends the connection") << "lost refused" << false;
        QTest::newRow("switched off before the failure") << "off before" << false;
    }
    void nothingFollowsAStop()
    {
        QFETCH(QString, how);
        QFETCH(bool, lostRetried);
        Rig r;
        QSignalSpy stopped(&r.supervisor, &ReconnectSupervisor::stopped);
        if (how == QLatin1String("off before"))
            r.supervisor.setEnabled(false);
        const bool permanentLoss = how == QLatin1String("lost refused");
        QCOMPARE(r.supervisor.connectionLost(err::PermissionDenied, QStringLiteral("x"), permanentLoss), lostRetried);
        if (how == QLatin1String("stop")) {
            r.env.clock.advance(999);
            r.supervisor.stop();
        } else if (how == QLatin1String("off")) {
            r.env.clock.advance(500);
            r.supervisor.setEnabled(false);
        } else if (how == QLatin1String("refusal")) {
            r.outcome = Rig::Outcome::FailPermanently;
            r.env.clock.advance(1000);
            QCOMPARE(r.attempts, 1);
        }
        // However it ended, the supervisor is idle with no timer, and ten more minutes bring no
        // attempt.
        QCOMPARE(r.supervisor.state(), ReconnectSupervisor::State::Idle);
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        const int before = r.attempts;
        r.env.clock.advance(10 * 60 * 1000);
        QCOMPARE(r.attempts, before);
        // stopped comes only when a retry sequence had begun; a loss refused up front never emits
        // it.
        QCOMPARE(stopped.size(), lostRetried ? 1 : 0);
    }

    void anAttemptMayEndLater()
    {
        Rig r;
        r.outcome = Rig::Outcome::Later;
        QSignalSpy reconnected(&r.supervisor, &ReconnectSupervisor::reconnected);
        r.supervisor.connectionLost(err::ConnectionClosed, QString(), false);
        r.env.clock.advance(1000);
        QCOMPARE(r.attempts, 1);
        // Attempt 1 has begun and not ended.
        QCOMPARE(r.supervisor.state(), ReconnectSupervisor::State::Attempting);
        // no timer runs while the attempt is on its way: attempts never overlap
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        r.env.clock.advance(60000);
        QCOMPARE(r.attempts, 1);

        // A late failure counts like an immediate one: attempt 2 is armed with the second wait,
        // 2000 ms.
        r.supervisor.attemptFailed(err::Timeout, QStringLiteral("timed out"), false);
        QCOMPARE(r.supervisor.attempt(), 2);
        QCOMPARE(r.env.clock.nextDueIn(), qint64(2000));
        r.env.clock.advance(2000);
        // Attempt 2 ran during that advance and, under Later, waits for this report; success
        // signals reconnected with attempt 2, returns to Idle and clears the failure text.
        r.supervisor.attemptSucceeded();
        QCOMPARE(reconnected.size(), 1);
        QCOMPARE(reconnected.at(0).at(0).toInt(), 2);
        QCOMPARE(r.supervisor.state(), ReconnectSupervisor::State::Idle);
        QVERIFY(r.supervisor.failureText().isEmpty());

        // a report nobody waits for any more changes nothing
        r.supervisor.attemptFailed(err::Timeout, QString(), false);
        QCOMPARE(r.env.clock.pendingTimers(), 0);

        // the next outage starts again from the shortest wait
        r.supervisor.connectionLost(err::ConnectionClosed, QString(), false);
        QCOMPARE(r.supervisor.attempt(), 1);
        QCOMPARE(r.supervisor.waitMs(), qint64(1000));
    }

    void aReportAfterStopIsIgnored()
    {
        Rig r;
        r.outcome = Rig::Outcome::Later;
        QSignalSpy reconnected(&r.supervisor, &ReconnectSupervisor::reconnected);
        r.supervisor.connectionLost(err::ConnectionClosed, QString(), false);
        r.env.clock.advance(1000);
        // Stopped while attempt 1 is in flight; the success and the failure reported after it must
        // leave no reconnected signal, no timer and the Idle state.
        r.supervisor.stop();
        r.supervisor.attemptSucceeded();
        r.supervisor.attemptFailed(err::Timeout, QString(), false);
        QCOMPARE(reconnected.size(), 0);
        QCOMPARE(r.env.clock.pendingTimers(), 0);
        QCOMPARE(r.supervisor.state(), ReconnectSupervisor::State::Idle);
    }

    void lastingRefusals_data()
    {
        QTest::addColumn<qint32>("number");
        QTest::addColumn<bool>("lasting");
        // Permission, protocol version and option errors count as lasting; drops, refused
        // connections, timeouts, a closed link and injected faults are retried.
        QTest::newRow("permission") << err::PermissionDenied << true;
        QTest::newRow("protocol version") << err::ProtocolError << true;
        QTest::newRow("option text") << err::BadOption << true;
        QTest::newRow("dropped") << err::ConnectionClosed << false;
        QTest::newRow("nobody listens") << err::ConnectionRefused << false;
        QTest::newRow("timeout") << err::Timeout << false;
        QTest::newRow("closed link") << err::NotConnected << false;
        QTest::newRow("injected fault") << err::InjectedFault << false;
    }
    void lastingRefusals()
    {
        QFETCH(qint32, number);
        QFETCH(bool, lasting);
        QCOMPARE(ReconnectSupervisor::isLastingRefusal(number), lasting);
    }
};

QTEST_GUILESS_MAIN(tst_ReconnectSupervisor)
#include "tst_reconnectsupervisor.moc"
