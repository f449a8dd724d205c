// SPDX-License-Identifier: Apache-2.0
// The connection option parser: arbitrary text as the option of Controllers.Add (the panel passes
// the connection box's text through unchanged). Malformed text may only fail with "bad option";
// what parses must parse again to the same options when rebuilt as the provider sends it on. The
// same text also goes through the HOST[:PORT] parser on its own, as velmora-vc's --listen.

#include "controller/CaoError.h"
#include "controller/ConnOptions.h"
#include "controller/TcpLink.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

using namespace cao;

namespace
{

bool same(const ConnOptions &a, const ConnOptions &b)
{
    return a.conn == b.conn && a.transport == b.transport && a.host == b.host && a.port == b.port &&
           a.serialSettings == b.serialSettings && a.timeoutMs == b.timeoutMs && a.others == b.others;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // UTF-8 reaches every character a connection box can hold; the odd byte becomes U+FFFD
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // the same text as velmora-vc's --listen: a host and a port in range, or a reason
    HostPort hostPort;
    QString error;
    if (parseHostPort(text, hostPort, error, 0)) {
        if (hostPort.host.isEmpty() || hostPort.host.contains(QLatin1Char(' ')) || hostPort.port < -1 ||
            hostPort.port > 65535)
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }

    ConnOptions options;
    try {
        options = ConnOptions::parse(text);
    } catch (const CaoError &e) {
        if (e.number() != err::BadOption)
            std::abort();
        return 0;
    }
    if (options.timeoutMs <= 0)
        std::abort();
    if (options.transport == ConnOptions::Transport::Ethernet && options.host.isEmpty())
        std::abort();
    (void)options.value(QStringLiteral("Invisible"));

    const ConnOptions again = ConnOptions::parse(optionText(options)); // must not throw
    if (!same(options, again))
        std::abort();
    return 0;
}
