// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PlatformServices.h"

#include <QObject>
#include <QString>
#include <functional>

namespace velmora
{

// Brings a connection that failed back by itself: waits 1, 2, 4, 8, 16, then 30 s between
// attempts, each wait shortened by up to 20 % at random so that many clients that lost the same
// controller do not all come back in the same instant. It holds no widgets and knows nothing of
// how a connection is made: an attempt is a callable that starts one, and whoever makes it
// reports its end with attemptSucceeded() or attemptFailed(), at once or later. Time comes from
// the platform services' clock.
class ReconnectSupervisor final : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Waiting, Attempting };

    using Attempt = std::function<void()>;
    // A number in [0, 1); each wait is shortened by that fraction of its 20 %.
    using Jitter = std::function<double()>;

    explicit ReconnectSupervisor(Attempt attempt, QObject *parent = nullptr);
    ~ReconnectSupervisor() override;
    Q_DISABLE_COPY_MOVE(ReconnectSupervisor)

    // Off stops any attempts at once.
    void setEnabled(bool bEnabled);
    bool isEnabled() const { return m_enabled; }
    void setJitter(Jitter jitter);

    // A working connection ended by a failure. Schedules the first attempt when enabled and the
    // failure is not permanent; returns whether attempts follow.
    bool connectionLost(qint32 number, const QString &text, bool bPermanent);
    void attemptSucceeded();
    // Schedules the next attempt, or stops when the failure is permanent.
    void attemptFailed(qint32 number, const QString &text, bool bPermanent);
    // Stops waiting; an attempt on its way is no longer waited for (its report is ignored).
    void stop();

    State state() const { return m_state; }
    bool active() const { return m_state != State::Idle; }
    // The attempt waited for or on its way, counted from 1 since the connection was lost.
    int attempt() const { return m_attempt; }
    // The wait before the attempt, in ms, as drawn with its jitter.
    qint64 waitMs() const { return m_waitMs; }
    // What is left of that wait; 0 unless waiting.
    qint64 remainingMs() const;
    // The failure that ended the connection or the last attempt.
    qint32 failureNumber() const { return m_failureNumber; }
    const QString &failureText() const { return m_failureText; }

    // The wait before attempt n (from 1) without jitter: 1, 2, 4, 8, 16, then 30 s.
    static qint64 nominalWaitMs(int attempt);
    static constexpr double kJitterFraction = 0.2;
    // Whether a controller-access failure is a refusal that will not change by itself: the
    // communication permission forbids it, the controller refuses this program's protocol
    // version, or the option text cannot name a controller. Such failures are not retried.
    static bool isLastingRefusal(qint32 number);

signals:
    // The next attempt waits ms; emitted after each failure that is retried.
    void waiting(int attempt, qint64 ms);
    void attemptStarted(int attempt);
    // The connection is back after this many attempts.
    void reconnected(int attempts);
    // No further attempts: a permanent failure, stop() or switched off while active.
    void stopped();

private:
    void schedule();
    void startAttempt();
    void cancelTimer();

    Attempt m_startAttempt;
    Jitter m_jitter;
    bool m_enabled = false;
    State m_state = State::Idle;
    int m_attempt = 0;
    qint64 m_waitMs = 0;
    qint64 m_dueMs = 0; // on the clock's steady count
    qint32 m_failureNumber = 0;
    QString m_failureText;
    Clock::TimerId m_timer = 0;
};

} // namespace velmora
