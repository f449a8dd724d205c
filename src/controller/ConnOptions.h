// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace cao {

// The option text of Controllers.Add, "Conn=eth:HOST[:PORT], Timeout=800, Key=Value, ...".
struct ConnOptions {
    enum class Transport { None, Ethernet, Serial };

    QString conn;                    // the Conn= value as written ("eth:192.168.0.1"), may be empty
    Transport transport = Transport::None;
    QString host;                    // Ethernet: host; Serial: the port part ("COM3", "ttyS0", "/dev/pts/3")
    quint16 port = 0;                // Ethernet: 0 when absent
    QStringList serialSettings;      // Serial: baud, parity, data bits, stop bits as written
    int timeoutMs = 800;             // Timeout=, default when absent
    QList<QPair<QString, QString>> others; // every other Key=Value, in order

    QString value(const QString &key) const; // an "others" entry, case-insensitive key; empty if absent

    // Parses the option text; throws CaoError(err::BadOption) with a description on malformed text.
    // An empty Conn= value is accepted (transport None): it is the provider's to refuse.
    static ConnOptions parse(const QString &text);
};

// "HOST", "HOST:PORT", "[V6]", "[V6]:PORT", as the provider's Conn=eth: target and velmora-vc's
// --listen take it. The host comes without brackets and trimmed; port is -1 when none is given.
struct HostPort {
    QString host;
    int port = -1;
};
// False with the fault in plain words in error ("unclosed \"[\" in \"[::1\"") when the text is
// malformed or the port lies outside lowestPort to 65535 (0 lets a server pick a free port).
bool parseHostPort(const QString &text, HostPort &result, QString &error, int lowestPort = 1);

constexpr int kDefaultTimeoutMs = 800;
constexpr quint16 kDefaultPort = 5007;

} // namespace cao
