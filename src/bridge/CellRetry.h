// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <random>

namespace velmora::bridge
{

// When a cell's next connection attempt is made after a failure. The cell loop only calls these
// three, so another schedule can take its place.
class CellRetry
{
public:
    using Attempt = std::function<void()>;
    virtual ~CellRetry() = default;
    // The connection failed or was lost: attempt is called once, after the next delay.
    virtual void failed(Attempt attempt) = 0;
    // A connection is up: the next failure starts the schedule from its beginning.
    virtual void succeeded() = 0;
    // No attempt is made any more.
    virtual void stop() = 0;
};

// 1, 2, 4, 8, 16, 30, 30 … seconds, each up to 20 % shorter or longer, so cells that failed
// together do not all retry in the same instant.
class BackoffRetry final : public CellRetry
{
public:
    explicit BackoffRetry(int firstMs = 1000, int longestMs = 30'000);
    Q_DISABLE_COPY_MOVE(BackoffRetry)
    void failed(Attempt attempt) override;
    void succeeded() override;
    void stop() override;
    // The delay before the next attempt, before jitter.
    int nextDelayMs() const;

private:
    int m_firstMs;
    int m_longestMs;
    int m_failures = 0;
    QTimer m_timer;
    Attempt m_attempt;
    std::minstd_rand m_random{std::random_device{}()};
};

} // namespace velmora::bridge
