// SPDX-License-Identifier: Apache-2.0
// The option text of Controllers.Add.
#include "ObjectModelSuite.h"

#include "controller/ConnOptions.h"

using cao::ConnOptions;
namespace err = cao::err;
using Transport = ConnOptions::Transport;

// Registering the Transport enum with the meta-type system lets it serve as a QTest data column.
Q_DECLARE_METATYPE(ConnOptions::Transport)

class tst_ConnOptions final : public QObject
{
    Q_OBJECT

private slots:
    void good_data()
    {
        // The columns hold the expected parse of each text: the Conn value as written, transport,
        // host, port (0 when none is given), serial settings after the device, timeout in ms, and
        // the remaining key=value pairs in order.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("conn");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("serial");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QStringList>("others");

        QTest::newRow("panel default") << "Conn=eth:192.168.0.1, Invisible=True, Timeout=800"
                                       << "eth:192.168.0.1" << Transport::Ethernet << "192.168.0.1" << 0
                                       << QStringList() << 800 << QStringList{"Invisible=True"};
        // Without a Timeout key the timeout defaults to 800 ms, the same value valueLookup checks
        // against kDefaultTimeoutMs.
        QTest::newRow("wizard, no timeout")
            << "Conn=eth:192.168.0.1"
            << "eth:192.168.0.1" << Transport::Ethernet << "192.168.0.1" << 0 << QStringList() << 800 << QStringList();
        QTest::newRow("host and port") << "Conn=eth:127.0.0.1:5007"
                                       << "eth:127.0.0.1:5007" << Transport::Ethernet << "127.0.0.1" << 5007
                                       << QStringList() << 800 << QStringList();
        // Keys and the scheme match regardless of case, but conn keeps the text as written,
        // "ETH:Robot.local".
        QTest::newRow("case of scheme and keys")
            << "conn=ETH:Robot.local, TIMEOUT=2000"
            << "ETH:Robot.local" << Transport::Ethernet << "Robot.local" << 0 << QStringList() << 2000 << QStringList();
        // Brackets let an IPv6 address contain colons. The host is stored without the brackets,
        // and 6000 after the closing bracket becomes the port.
        QTest::newRow("IPv6 in brackets")
            << "Conn=eth:[::1]:6000"
            << "eth:[::1]:6000" << Transport::Ethernet << "::1" << 6000 << QStringList() << 800 << QStringList();
        // Blanks around keys, values, the equals sign and commas are trimmed.
        QTest::newRow("blanks around") << "  Conn = eth:10.0.0.1 ,  Timeout = 500 "
                                       << "eth:10.0.0.1" << Transport::Ethernet << "10.0.0.1" << 0 << QStringList()
                                       << 500 << QStringList();
        // An empty Conn value is accepted and gives Transport::None with no host, while the other
        // pairs are still collected.
        QTest::newRow("empty Conn") << "Conn=, Invisible=True, Timeout=800"
                                    << "" << Transport::None << "" << 0 << QStringList() << 800
                                    << QStringList{"Invisible=True"};
        QTest::newRow("wizard serial") << "Conn="
                                       << "" << Transport::None << "" << 0 << QStringList() << 800 << QStringList();
        QTest::newRow("nothing") << ""
                                 << "" << Transport::None << "" << 0 << QStringList() << 800 << QStringList();
        // For com the device takes the host field, and each colon-separated field after it (38400,
        // N, 8, 1) is kept as text in serialSettings.
        QTest::newRow("serial with settings") << "Conn=com:COM3:38400:N:8:1"
                                              << "com:COM3:38400:N:8:1" << Transport::Serial << "COM3" << 0
                                              << QStringList{"38400", "N", "8", "1"} << 800 << QStringList();
        QTest::newRow("serial device path")
            << "Conn=com:/dev/ttyS0"
            << "com:/dev/ttyS0" << Transport::Serial << "/dev/ttyS0" << 0 << QStringList() << 800 << QStringList();
        // Only the first '=' splits a pair, so "Key=a=b" keeps the value "a=b", and a key with an
        // empty value is still kept in others.
        QTest::newRow("value with =") << "Conn=eth:h, Key=a=b, Empty="
                                      << "eth:h" << Transport::Ethernet << "h" << 0 << QStringList() << 800
                                      << QStringList{"Key=a=b", "Empty="};
        // Empty and blank comma-separated parts are skipped, and a trailing comma does no harm.
        QTest::newRow("empty parts") << "Conn=eth:h,, ,Timeout=900,"
                                     << "eth:h" << Transport::Ethernet << "h" << 0 << QStringList() << 900
                                     << QStringList();
    }

    void good()
    {
        QFETCH(QString, text);
        const ConnOptions o = ConnOptions::parse(text);
        QTEST(o.conn, "conn");
        QTEST(o.transport, "transport");
        QTEST(o.host, "host");
        QTEST(int(o.port), "port");
        QTEST(o.serialSettings, "serial");
        QTEST(o.timeoutMs, "timeout");
        QStringList others;
        // others is rebuilt as key=value strings so it can be compared with the column.
        for (const auto &kv : o.others)
            others << kv.first + QLatin1Char('=') + kv.second;
        QTEST(others, "others");
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mentions");
        // Each row gives text that must appear in the BadOption description, often the offending
        // token in quotes.
        QTest::newRow("no host") << "Conn=eth:"
                                 << "no host";
        // An IPv6 address without brackets is reported as having no host rather than being read as
        // a host and port.
        QTest::newRow("IPv6 without brackets") << "Conn=eth:::1"
                                               << "no host";
        QTest::newRow("empty port") << "Conn=eth:host:"
                                    << "empty port";
        // Port 0 and port 70000 are both rejected, and the description quotes the offending text.
        QTest::newRow("port 0") << "Conn=eth:host:0"
                                << "\"0\"";
        QTest::newRow("port too big") << "Conn=eth:host:70000"
                                      << "\"70000\"";
        QTest::newRow("port not a number") << "Conn=eth:host:abc"
                                           << "\"abc\"";
        QTest::newRow("unclosed bracket") << "Conn=eth:[::1"
                                          << "unclosed";
        QTest::newRow("text after bracket") << "Conn=eth:[::1]x"
                                            << "after";
        QTest::newRow("blank in host") << "Conn=eth:my host"
                                       << "blank";
        // The kind before the colon must be eth or com. Both tcp and a bare address with no kind
        // fail, with the text quoted.
        QTest::newRow("unknown kind") << "Conn=tcp:host"
                                      << "\"tcp\"";
        QTest::newRow("no kind") << "Conn=192.168.0.1"
                                 << "\"192.168.0.1\"";
        QTest::newRow("serial without port") << "Conn=com:"
                                             << "serial port";
        // Timeout must be a positive number, so zero, negative and non-numeric values all fail.
        QTest::newRow("timeout zero") << "Conn=eth:h, Timeout=0"
                                      << "Timeout";
        QTest::newRow("timeout negative") << "Conn=eth:h, Timeout=-5"
                                          << "Timeout";
        QTest::newRow("timeout text") << "Conn=eth:h, Timeout=soon"
                                      << "Timeout";
        // A second Conn key is rejected instead of replacing the first.
        QTest::newRow("Conn twice") << "Conn=eth:a, Conn=eth:b"
                                    << "twice";
        // Every non-empty part needs an '=', and a part that starts with '=' and so has no key is
        // rejected as well.
        QTest::newRow("no equals sign") << "Conn=eth:a, Invisible"
                                        << "\"Invisible\"";
        QTest::newRow("no key") << "=x"
                                << "\"=x\"";
    }

    void malformed()
    {
        QFETCH(QString, text);
        QFETCH(QString, mentions);
        // parse throws on these inputs, so its result is never examined.
        VERIFY_CAO_ERROR_TEXT(err::BadOption, mentions, ConnOptions::parse(text));
    }

    void valueLookup()
    {
        // value() searches the remaining pairs with a case-insensitive key match and returns a
        // null QString for an absent key.
        const ConnOptions o = ConnOptions::parse(QStringLiteral("Conn=eth:h, Invisible=True, Extra=1"));
        QCOMPARE(o.value(QStringLiteral("invisible")), QStringLiteral("True"));
        QCOMPARE(o.value(QStringLiteral("EXTRA")), QStringLiteral("1"));
        QCOMPARE(o.value(QStringLiteral("Missing")), QString());
        QCOMPARE(cao::kDefaultTimeoutMs, 800);
    }
};

QTEST_GUILESS_MAIN(tst_ConnOptions)
#include "tst_ConnOptions.moc"
