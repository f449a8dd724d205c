// SPDX-License-Identifier: Apache-2.0
// Decoding one raw pendant screen into the 640x480 bitmap, against a plain memcpy of the same
// number of output bytes. Prints the median of several runs of each and their ratio.

#include "screen/cDIBSection.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kRuns = 41;
constexpr int kRepeats = 20; // per run, so one run is long enough to time

// Keeps the compiler from dropping writes nobody reads.
void clobber(void *p)
{
    asm volatile("" : : "g"(p) : "memory");
}

double medianMicroseconds(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <typename F> double timeRuns(F &&work)
{
    work(); // warm the caches and the branch predictors
    std::vector<double> samples;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kRepeats; ++i)
            work();
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        samples.push_back(spent.count() / kRepeats);
    }
    return medianMicroseconds(std::move(samples));
}

} // namespace

int main()
{
    cDIBSection dib;
    if (!dib.Create(640, 480)) {
        std::fprintf(stderr, "cannot create the bitmap\n");
        return 1;
    }
    QByteArray raw(cDIBSection::kRawImageBytes, '\0');
    QRandomGenerator gen(20240611);
    for (char &c : raw)
        c = char(gen.bounded(256));

    const size_t outputBytes = dib.header().biSizeImage;
    std::vector<unsigned char> from(outputBytes, 0x11), to(outputBytes, 0);

    const double decode = timeRuns([&] {
        dib.CopyRaw16(raw);
        clobber(dib.DIBSectionBitsPtr());
    });
    const double copy = timeRuns([&] {
        std::memcpy(to.data(), from.data(), outputBytes);
        clobber(to.data());
    });

    std::printf("CopyRaw16 640x480:      %8.1f us (median of %d runs)\n", decode, kRuns);
    std::printf("memcpy %zu bytes:     %8.1f us (median of %d runs)\n", outputBytes, copy, kRuns);
    std::printf("ratio CopyRaw16/memcpy: %8.2f\n", decode / copy);
    return 0;
}
