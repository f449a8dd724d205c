// SPDX-License-Identifier: Apache-2.0
#include "ReconnectSupervisor.h"

#include "controller/CaoError.h"

#include <QRandomGenerator>
#include <cmath>

namespace velmora
{

namespace
{

constexpr qint64 kFirstWaitMs = 1000;
constexpr qint64 kLongestWaitMs = 30000;

} // namespace

// The default jitter draws from Qt's global generator in [0, 1); setJitter() can replace it, for
// example with a fixed value so that waits come out the same each time.
ReconnectSupervisor::ReconnectSupervisor(Attempt attempt, QObject *parent)
    : QObject(parent), m_startAttempt(std::move(attempt)),
      m_jitter([] { return QRandomGenerator::global()->generateDouble(); })
{
}

ReconnectSupervisor::~ReconnectSupervisor()
{
    // This cancels a pending callAfter() callback, which captures this and would otherwise call
    // startAttempt() on the destroyed object.
    cancelTimer();
}

qint64 ReconnectSupervisor::nominalWaitMs(int attempt)
{
    // doubling from 1 s, capped at 30 s; the shift is bounded so a long outage cannot overflow it
    const int doublings = qBound(0, attempt - 1, 5);
    // Attempt 3 gives doublings 2 and waits 4000 ms. Attempt 0 or below is bounded to 0 doublings
    // and waits 1000 ms. Attempt 6 or later gets 1000 << 5 = 32000, which the cap cuts to 30000.
    return qMin(kFirstWaitMs << doublings, kLongestWaitMs);
}

bool ReconnectSupervisor::isLastingRefusal(qint32 number)
{
    // Only the five numbers listed here count as lasting; any other number, 0 included, returns
    // false.
    switch (number) {
    case cao::err::PermissionDenied:
    case cao::err::AccessDenied:
    case cao::err::ProtocolError:
    case cao::err::BadOption:
    case cao::err::ProviderNotFound:
        return true;
    default:
        return false;
    }
}

void ReconnectSupervisor::setEnabled(bool bEnabled)
{
    m_enabled = bEnabled;
    // Turning the supervisor on starts nothing by itself. Turning it off while Waiting or
    // Attempting goes through stop() and so emits stopped().
    if (!bEnabled)
        stop();
}

void ReconnectSupervisor::setJitter(Jitter jitter)
{
    m_jitter = std::move(jitter);
}

bool ReconnectSupervisor::connectionLost(qint32 number, const QString &text, bool bPermanent)
{
    // The count restarts, so the next schedule() makes attempt 1 even if an earlier run of
    // attempts was still going. The failure is kept even when no retry follows.
    cancelTimer();
    m_state = State::Idle;
    m_attempt = 0;
    m_failureNumber = number;
    m_failureText = text;
    if (!m_enabled || bPermanent)
        return false;
    schedule();
    return true;
}

void ReconnectSupervisor::attemptSucceeded()
{
    // A report that comes while Idle or Waiting is dropped, for example one that arrives after
    // stop().
    if (m_state != State::Attempting)
        return;
    // m_attempt is not reset here, so attempt() still reads the count until the next
    // connectionLost().
    const int attempts = m_attempt;
    m_state = State::Idle;
    m_failureNumber = 0;
    m_failureText.clear();
    emit reconnected(attempts);
}

void ReconnectSupervisor::attemptFailed(qint32 number, const QString &text, bool bPermanent)
{
    if (m_state != State::Attempting)
        return;
    m_failureNumber = number;
    m_failureText = text;
    if (bPermanent || !m_enabled) {
        stop();
        return;
    }
    schedule();
}

void ReconnectSupervisor::stop()
{
    cancelTimer();
    // active() is read before the state is cleared, so stopped() is emitted only when the
    // supervisor was Waiting or Attempting.
    const bool wasActive = active();
    m_state = State::Idle;
    if (wasActive)
        emit stopped();
}

qint64 ReconnectSupervisor::remainingMs() const
{
    return m_state == State::Waiting ? qMax<qint64>(0, m_dueMs - clock().elapsedMs()) : 0;
}

void ReconnectSupervisor::schedule()
{
    ++m_attempt;
    // A missing jitter gives the full nominal wait, and a value outside [0, 1] is clamped.
    const double fraction = qBound(0.0, m_jitter ? m_jitter() : 0.0, 1.0);
    const qint64 nominal = nominalWaitMs(m_attempt);
    // With a nominal 4000 ms and a fraction of 0.5, the wait is 4000 - llround(4000 * 0.2 * 0.5) =
    // 3600 ms.
    m_waitMs = nominal - qint64(std::llround(double(nominal) * kJitterFraction * fraction));
    m_state = State::Waiting;
    m_dueMs = clock().elapsedMs() + m_waitMs;
    m_timer = clock().callAfter(m_waitMs, this, [this] {
        // The id is cleared before the attempt, so a later cancelTimer() does not cancel a timer
        // that has already fired.
        m_timer = 0;
        startAttempt();
    });
    emit waiting(m_attempt, m_waitMs);
}

void ReconnectSupervisor::startAttempt()
{
    // The state is set before the signal and the call because the attempt may report at once, and
    // the report is ignored unless the state is Attempting.
    m_state = State::Attempting;
    emit attemptStarted(m_attempt);
    // The attempt may report its end before it returns, or later.
    if (m_startAttempt)
        m_startAttempt();
}

void ReconnectSupervisor::cancelTimer()
{
    if (m_timer != 0) {
        clock().cancel(m_timer);
        m_timer = 0;
    }
}

} // namespace velmora
