// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace cao
{

// TCP keep-alive as the provider sets it on its connections: the first probe after 2 s without
// traffic, then one a second, and the connection fails after 3 unanswered ones, so a controller
// that vanished without closing (a pulled cable, a router restarting) is noticed within about
// 5 s, also while no call is on its way.
struct KeepAlive {
    int idleSeconds = 2;
    int intervalSeconds = 1;
    int probes = 3;
};

// Sets keep-alive on a connected socket's descriptor; false when the system refused an option.
bool setKeepAlive(qintptr socketDescriptor, const KeepAlive &keepAlive = KeepAlive());
// The keep-alive a socket has now; all zero when it is off.
KeepAlive keepAliveOf(qintptr socketDescriptor);

} // namespace cao
