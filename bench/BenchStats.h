// SPDX-License-Identifier: Apache-2.0
#pragma once

// Timing and statistics of the benchmarks.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench
{

using Clock = std::chrono::steady_clock;

inline double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Nearest-rank percentile, p in 0..100; the samples must not be empty.
inline double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(p / 100.0 * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline double median(std::vector<double> samples)
{
    return percentile(std::move(samples), 50);
}

} // namespace bench
