// SPDX-License-Identifier: Apache-2.0
#include "CellRetry.h"

#include <algorithm>

namespace velmora::bridge
{

BackoffRetry::BackoffRetry(int firstMs, int longestMs) : m_firstMs(firstMs), m_longestMs(longestMs)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // m_attempt is cleared before the call, so the attempt itself may call failed() again to
        // schedule the next one.
        if (const Attempt attempt = std::exchange(m_attempt, nullptr))
            attempt();
    });
}

int BackoffRetry::nextDelayMs() const
{
    // With the defaults, failures 0 to 4 give 1000, 2000, 4000, 8000 and 16,000 ms. The next would
    // be 32,000, which is capped to 30,000. The shift stops at 16 so the qint64 can never
    // overflow.
    const int shift = std::min(m_failures, 16);
    return int(std::min<qint64>(qint64(m_firstMs) << shift, m_longestMs));
}

void BackoffRetry::failed(Attempt attempt)
{
    const int delay = nextDelayMs();
    ++m_failures;
    // The jitter is plus or minus a fifth of the delay, so a delay of 4000 ms fires somewhere from
    // 3200 to 4800 ms.
    std::uniform_int_distribution<int> jitter(-delay / 5, delay / 5);
    m_attempt = std::move(attempt);
    m_timer.start(std::max(0, delay + jitter(m_random)));
}

void BackoffRetry::succeeded()
{
    m_failures = 0;
}

void BackoffRetry::stop()
{
    m_timer.stop();
    m_attempt = nullptr;
}

} // namespace velmora::bridge
