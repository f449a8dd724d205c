// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the benchmarks share, one header per job; this one brings them all.
// Everything stays on 127.0.0.1 and every wait is bounded.

#include "BenchStats.h"        // timing, percentiles
#include "DelayRelay.h"        // a slow network on loopback
#include "LoopbackPeers.h"     // the round-trip floors and loopback sockets
#include "PanelSurroundings.h" // a counting provider, settings and message boxes for a panel
#include "ProcReadings.h"      // /proc readings of a process, pinning to one CPU
#include "VcProcess.h"         // velmora-vc as a child process

namespace bench
{
using vcprocess::VcProcess;
} // namespace bench
