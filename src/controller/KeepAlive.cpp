// SPDX-License-Identifier: Apache-2.0
#include "KeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace cao
{

namespace
{

// This is true only when setsockopt returns 0 for the int-valued option.
bool setInt(int fd, int level, int option, int value)
{
    return ::setsockopt(fd, level, option, &value, socklen_t(sizeof value)) == 0;
}

// A failed getsockopt returns 0, so a read that fails looks the same as an option set to zero.
int getInt(int fd, int level, int option)
{
    int value = 0;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, option, &value, &size) == 0 ? value : 0;
}

} // namespace

bool setKeepAlive(qintptr socketDescriptor, const KeepAlive &keepAlive)
{
    const int fd = int(socketDescriptor);
    if (fd < 0)
        return false;
    // every option is tried, so one the system refuses leaves the others in place
    bool ok = setInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.idleSeconds);
    // The call comes before "&& ok" so it still runs after an earlier failure; written the other
    // way, short-circuiting would skip the remaining options.
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.intervalSeconds) && ok;
    ok = setInt(fd, IPPROTO_TCP, TCP_KEEPCNT, keepAlive.probes) && ok;
    ok = setInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && ok;
    return ok;
}

KeepAlive keepAliveOf(qintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    // When SO_KEEPALIVE is off, the per-TCP timings are not read at all, and the result is all
    // zero.
    if (fd < 0 || getInt(fd, SOL_SOCKET, SO_KEEPALIVE) == 0)
        return KeepAlive{0, 0, 0};
    return KeepAlive{getInt(fd, IPPROTO_TCP, TCP_KEEPIDLE), getInt(fd, IPPROTO_TCP, TCP_KEEPINTVL),
                     getInt(fd, IPPROTO_TCP, TCP_KEEPCNT)};
}

} // namespace cao
