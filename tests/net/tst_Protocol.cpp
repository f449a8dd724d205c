// SPDX-License-Identifier: Apache-2.0
#include "controller/CaoError.h"
#include "controller/Protocol.h"

#include <QDataStream>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

using namespace cao;
using namespace cao::proto;

// Both declarations let the data-driven tests put Variant and Message values into QTest columns
// and read them back with QFETCH; without them those columns would not compile.
Q_DECLARE_METATYPE(cao::Variant)
Q_DECLARE_METATYPE(cao::proto::Message)

namespace
{

// Raw payload bytes written by hand, big-endian like the protocol.
class Bytes
{
public:
    // Each writer goes through put(), which appends through QDataStream. QDataStream writes
    // big-endian by default, so u32(7) appends 00 00 00 07, matching the byte order of
    // encodeFrame.
    Bytes &u8(quint8 v) { return put(v); }
    Bytes &u16(quint16 v) { return put(v); }
    Bytes &u32(quint32 v) { return put(v); }
    // Appends the bytes as given, with no length prefix. This is how the malformed cases build
    // payloads that announce more bytes than they carry.
    Bytes &raw(const QByteArray &b)
    {
        m_data.append(b);
        return *this;
    }
    // A length-prefixed text field: a 32-bit byte count, then the UTF-8 bytes. text("") writes
    // four zero bytes.
    Bytes &text(const QByteArray &utf8) { return u32(quint32(utf8.size())).raw(utf8); }
    QByteArray data() const { return m_data; }
    // A request putValue on handle 1 whose value follows.
    static Bytes putValue() { return Bytes().u8(3).u32(7).u8(quint8(Op::PutValue)).u32(1); }

private:
    // A fresh QDataStream opened in Append mode on each call writes after the bytes already held,
    // so chained calls build the payload in call order.
    template <typename T> Bytes &put(T v)
    {
        QDataStream s(&m_data, QIODevice::Append);
        s << v;
        return *this;
    }
    QByteArray m_data;
};

// encodeFrame puts a length header of kHeaderBytes in front of the payload. decodePayload expects
// the payload alone, so the header is cut off here.
QByteArray payloadOf(const Message &m)
{
    return encodeFrame(m).mid(kHeaderBytes);
}

// Wraps an int32 in depth arrays of one element each. nested(0) is the bare integer and nested(8)
// is eight levels deep, which the limit tests use as the deepest accepted value, while nested(9)
// is refused.
Variant nested(int depth)
{
    Variant v{qint32(depth)};
    for (int i = 0; i < depth; ++i)
        v = Variant(QList<Variant>{v});
    return v;
}

// Fills n bytes with a varying, repeatable pattern, so a shifted or dropped byte breaks the
// round-trip comparison. Because 131 is odd, every run of 256 consecutive bytes holds each value
// once. The first three bytes are 7, 138 and 13 (269 & 0xFF).
QByteArray patternBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + 7) & 0xFF);
    return b;
}

} // namespace

// Checks the protocol codec without a socket. It drives encodeFrame, takeFrame and decodePayload
// directly with hand-built messages and raw bytes, and checks each refusal by its CaoError number
// and its exact description.
class tst_Protocol : public QObject
{
    Q_OBJECT

private slots:
    void wireExample();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void specialDoubles();
    void messageRoundTrip_data();
    void messageRoundTrip();
    void largestFilesFit();
    void everyLimitAcceptedOneMoreRefused_data();
    void everyLimitAcceptedOneMoreRefused();
    void malformed_data();
    void malformed();
    void everyTruncationRejected();
    void frameHeader_data();
    void frameHeader();
    void framesSplitAnywhere();
    void encoderRefusesWhatPeerWouldRefuse_data();
    void encoderRefusesWhatPeerWouldRefuse();
    void encoderRefusesBatchesPeerWouldRefuse();
};

// Pins exact frame bytes for a request, a result, the welcome and a batched read with its answer.
// Any change to field order, field width or type codes fails here before any peer sees it.
void tst_Protocol::wireExample()
{
    // the bytes docs/protocol.md shows
    QCOMPARE(encodeFrame(Request{7, Op::GetValue, 3, {}, {}, 0, {}}).toHex(' '),
             QByteArray("00 00 00 0a 03 00 00 00 07 05 00 00 00 03"));
    QCOMPARE(encodeFrame(Result{7, Op::GetValue, 0, Variant(qint16(1))}).toHex(' '),
             QByteArray("00 00 00 09 04 00 00 00 07 05 03 00 01"));
    QCOMPARE(encodeFrame(Welcome{}).toHex(' '), QByteArray("00 00 00 07 02 56 4c 4d 52 00 02"));
    // the batched read: handles 3 and 4, the second refused by the controller
    QCOMPARE(encodeFrame(ReadValues{8, {3, 4}}).toHex(' '),
             QByteArray("00 00 00 11 06 00 00 00 08 00 00 00 02 00 00 00 03 00 00 00 04"));
    // The second entry is a refusal: it carries no value, only an error number and a description.
    // This is how a batched answer reports one failed handle without failing the whole batch.
    const ValuesRead answer{8, {{true, Variant(qint16(1)), 0, {}}, {false, {}, err::NoSuchObject, "gone"}}};
    QCOMPARE(encodeFrame(answer).toHex(' '), QByteArray("00 00 00 1a 07 00 00 00 08 00 00 00 02 00 03 00 01 01 80 04 "
                                                        "02 06 00 00 00 04 67 6f 6e 65"));
}

// Covers every value kind at its edges: both 16-bit extremes, an empty text and an empty byte
// array, a text containing NUL and a BOM, non-BMP characters, an array mixing all kinds, and the
// deepest nesting allowed.
void tst_Protocol::valueRoundTrip_data()
{
    QTest::addColumn<Variant>("value");
    QTest::newRow("empty") << Variant();
    QTest::newRow("missing") << Variant::missing();
    QTest::newRow("true") << Variant(true);
    QTest::newRow("false") << Variant(false);
    QTest::newRow("int16 min") << Variant(qint16(-32768));
    QTest::newRow("int16 max") << Variant(qint16(32767));
    QTest::newRow("int32 min") << Variant(std::numeric_limits<qint32>::min());
    QTest::newRow("int32 -1") << Variant(qint32(-1));
    QTest::newRow("double") << Variant(-1234.5625);
    QTest::newRow("double tiny") << Variant(std::numeric_limits<double>::denorm_min());
    QTest::newRow("text empty") << Variant(QString());
    QTest::newRow("text ascii") << Variant("@ERROR_DESCRIPTION");
    QTest::newRow("text japanese and emoji") << Variant(QStringLiteral("非常停止中 \U0001F916"));
    QTest::newRow("text with NUL and BOM")
        << Variant(QStringLiteral("a") + QChar(0) + QChar(0xFEFF) + QStringLiteral("b"));
    QTest::newRow("bytes empty") << Variant(QByteArray());
    QTest::newRow("bytes with zeros") << Variant(QByteArray("\0\1\2\xff\0", 5));
    QTest::newRow("int16 array") << Variant::int16Array({1, -1, 2});
    QTest::newRow("empty array") << Variant(QList<Variant>{});
    QTest::newRow("mixed array") << Variant(
        QList<Variant>{Variant(), Variant::missing(), Variant(true), Variant(qint16(5)), Variant(qint32(6)),
                       Variant(1.5), Variant("x"), Variant(QByteArray("yz")), Variant::int16Array({7})});
    QTest::newRow("nested 8 deep") << nested(8);
}

// Each value travels twice: inside a putValue request and inside a getValue result. This shows the
// value encoding is shared by both directions. Comparing kind() first catches a value that decodes
// equal but as another kind.
void tst_Protocol::valueRoundTrip()
{
    QFETCH(Variant, value);
    const Request sent{42, Op::PutValue, 3, {}, {}, 0, value};
    const Message got = decodePayload(payloadOf(sent));
    QVERIFY(std::holds_alternative<Request>(got));
    const Request &r = std::get<Request>(got);
    QCOMPARE(r.value.kind(), value.kind());
    QVERIFY2(r.value == value, qPrintable(r.value.debugText()));
    QVERIFY(r == sent);

    // and as a result value, the other direction
    const Result answer{9, Op::GetValue, 0, value};
    QVERIFY(std::get<Result>(decodePayload(payloadOf(answer))) == answer);
}

// Comparing bits also tells -0.0 apart from 0.0, which operator== would treat as equal.
void tst_Protocol::specialDoubles()
{
    // NaN never equals itself, so these compare by bits
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), -0.0};
    for (double d : values) {
        const Message got = decodePayload(payloadOf(Request{1, Op::PutValue, 1, {}, {}, 0, Variant(d)}));
        const Variant &v = std::get<Request>(got).value;
        QCOMPARE(v.kind(), Variant::Kind::Double);
        const double back = v.toDouble();
        QCOMPARE(std::memcmp(&back, &d, sizeof d), 0);
    }
}

// One row per message shape and per request operation. The release row uses ids and handles near
// 0xFFFFFFFF to show that all 32 bits survive. The most-reads row fills a batch to kMaxBatchReads
// with widely spaced handles.
void tst_Protocol::messageRoundTrip_data()
{
    QTest::addColumn<Message>("message");
    QTest::newRow("hello") << Message(
        Hello{kVersion, QStringLiteral("Conn=eth:127.0.0.1:5007, Timeout=800, Invisible=True")});
    QTest::newRow("welcome") << Message(Welcome{kVersion});
    QTest::newRow("addVariable") << Message(Request{1, Op::AddVariable, 4, "@SERVO_ON", "@IfNotMember=True", 0, {}});
    QTest::newRow("addRobot") << Message(Request{2, Op::AddRobot, 0, "0", "", 0, {}});
    QTest::newRow("addTask") << Message(Request{3, Op::AddTask, 0, "Tandrel", "", 0, {}});
    QTest::newRow("addFile") << Message(Request{4, Op::AddFile, 9, "S.RAW", "@Create=1", 0, {}});
    QTest::newRow("getValue") << Message(Request{5, Op::GetValue, 17, {}, {}, 0, {}});
    QTest::newRow("putValue") << Message(Request{6, Op::PutValue, 17, {}, {}, 0, Variant(qint16(1))});
    QTest::newRow("taskNames") << Message(Request{7, Op::TaskNames, 0, {}, "", 0, {}});
    QTest::newRow("startTask") << Message(Request{8, Op::StartTask, 5, {}, "", 1, {}});
    QTest::newRow("stopTask") << Message(Request{9, Op::StopTask, 5, {}, "opt", -4, {}});
    QTest::newRow("execute") << Message(
        Request{10, Op::Execute, 0, "setExtension", {}, 0, Variant::int16Array({1, 1002})});
    QTest::newRow("execute missing") << Message(Request{11, Op::Execute, 2, "MOTOR", {}, 0, Variant::missing()});
    QTest::newRow("release") << Message(Request{0xFFFFFFFF, Op::Release, 0xFFFFFFFE, {}, {}, 0, {}});
    QTest::newRow("result handle") << Message(Result{1, Op::AddFile, 77, {}});
    QTest::newRow("result none") << Message(Result{6, Op::StopTask, 0, {}});
    QTest::newRow("result value") << Message(Result{7, Op::TaskNames, 0, Variant(QList<Variant>{"TANDREL", "PRO1"})});
    QTest::newRow("failure") << Message(Failure{5, err::Unspecified, "Unspecified error"});
    QTest::newRow("one read") << Message(ReadValues{12, {0}});
    QList<Handle> most;
    for (Handle h = 1; h <= Handle(kMaxBatchReads); ++h)
        most << h * 7919;
    QTest::newRow("most reads") << Message(ReadValues{13, most});
    QTest::newRow("values read") << Message(
        ValuesRead{13,
                   {{true, Variant(true), 0, {}},
                    {false, {}, err::NoSuchObject, QStringLiteral("The controller has no variable \"@X\".")},
                    {true, Variant(QList<Variant>{"TANDREL", Variant(qint32(-1))}), 0, {}},
                    {false, {}, 0, {}}}});
    QTest::newRow("refusal") << Message(
        Failure{0, err::PermissionDenied, QStringLiteral("Ethernet access is disabled.")});
}

// Checks three things: the header holds the payload length in big-endian, takeFrame consumes the
// whole frame and leaves nothing in the stream, and the payload decodes back to the same message.
void tst_Protocol::messageRoundTrip()
{
    QFETCH(Message, message);
    const QByteArray frame = encodeFrame(message);
    QCOMPARE(qsizetype(qFromBigEndian<quint32>(frame.constData())), frame.size() - kHeaderBytes);
    QByteArray stream = frame;
    const std::optional<QByteArray> payload = takeFrame(stream);
    QVERIFY(payload);
    QVERIFY(stream.isEmpty());
    QVERIFY2(decodePayload(*payload) == message, qPrintable(describe(decodePayload(*payload))));
}

// The second size stays 64 bytes under kMaxFrameBytes to leave room for the fields around the
// value, so the frame itself stays within the limit.
void tst_Protocol::largestFilesFit()
{
    // a pendant capture and a maximum-size file both travel as one value
    for (qsizetype size : {qsizetype(157452), qsizetype(kMaxFrameBytes - 64)}) {
        const Result answer{1, Op::GetValue, 0, Variant(patternBytes(size))};
        QByteArray stream = encodeFrame(answer);
        const std::optional<QByteArray> payload = takeFrame(stream);
        QVERIFY(payload);
        QVERIFY(decodePayload(*payload) == Message(answer));
    }
}

// Each row pairs a message exactly at one limit with the same message one step over it. Names,
// option text and descriptions all use 65,536 characters as their largest accepted size.
void tst_Protocol::everyLimitAcceptedOneMoreRefused_data()
{
    QTest::addColumn<Message>("atLimit");
    QTest::addColumn<Message>("oneMore");
    auto put = [](const Variant &v) { return Message(Request{1, Op::PutValue, 1, {}, {}, 0, v}); };
    auto array = [](qsizetype n) { return Variant(QList<Variant>(n, Variant(true))); };
    QTest::newRow("one array") << put(array(65536)) << put(array(65537));
    // the outer array's element counts too: 1 + 65,535
    QTest::newRow("elements of all arrays")
        << put(Variant(QList<Variant>{array(65535)})) << put(Variant(QList<Variant>{array(65535), Variant(true)}));
    QTest::newRow("nesting") << put(nested(8)) << put(nested(9));
    const QString name(65536, QLatin1Char('n'));
    QTest::newRow("name") << Message(Request{1, Op::AddVariable, 0, name, {}, 0, {}})
                          << Message(Request{1, Op::AddVariable, 0, name + QLatin1Char('n'), {}, 0, {}});
    QTest::newRow("option text") << Message(Hello{kVersion, name}) << Message(Hello{kVersion, name + QLatin1Char('n')});
    QTest::newRow("description") << Message(Failure{1, err::Unspecified, name})
                                 << Message(Failure{1, err::Unspecified, name + QLatin1Char('n')});
    // type, id, operation, value type and length: 11 bytes around the file
    const qsizetype file = kMaxFrameBytes - 11;
    QTest::newRow("frame") << Message(Result{1, Op::GetValue, 0, Variant(QByteArray(file, 'f'))})
                           << Message(Result{1, Op::GetValue, 0, Variant(QByteArray(file + 1, 'f'))});
}

// The message at the limit must survive the full encode, split and decode path. The one over it
// must already be refused by encodeFrame with InvalidArg, so it never reaches the wire.
void tst_Protocol::everyLimitAcceptedOneMoreRefused()
{
    QFETCH(Message, atLimit);
    QFETCH(Message, oneMore);
    QByteArray stream = encodeFrame(atLimit);
    const std::optional<QByteArray> payload = takeFrame(stream);
    QVERIFY(payload);
    QVERIFY2(decodePayload(*payload) == atLimit, qPrintable(describe(atLimit)));
    try {
        encodeFrame(oneMore);
        QFAIL("one more was encoded");
    } catch (const CaoError &e) {
        QCOMPARE(e.number(), err::InvalidArg);
    }
}

// Each row is a raw payload that decodePayload must refuse with ProtocolError and exactly this
// description. The rows are built byte by byte with Bytes so that the encoder's own checks cannot
// get in the way.
void tst_Protocol::malformed_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("fault");

    QTest::newRow("unknown type") << Bytes().u8(9).data() << "unknown message type 9";
    QTest::newRow("wrong magic") << Bytes().u8(1).u32(0x48545450).u16(1).text("").data()
                                 << "wrong magic 0x48545450, not a Velmora controller protocol peer";
    QTest::newRow("unknown operation") << Bytes().u8(3).u32(1).u8(12).data() << "unknown operation 12";
    QTest::newRow("operation zero") << Bytes().u8(3).u32(1).u8(0).data() << "unknown operation 0";
    QTest::newRow("unknown value type") << Bytes::putValue().u8(9).data() << "unknown value type 9";
    QTest::newRow("Boolean 2") << Bytes::putValue().u8(2).u8(2).data() << "Boolean value 2 is neither 0 nor 1";
    QTest::newRow("invalid UTF-8") << Bytes::putValue().u8(6).text("\xc3\x28").data()
                                   << "text value is not valid UTF-8";
    QTest::newRow("UTF-8 surrogate") << Bytes::putValue().u8(6).text("\xed\xa0\x80").data()
                                     << "text value is not valid UTF-8";
    QTest::newRow("overlong UTF-8") << Bytes::putValue().u8(6).text("\xc0\xaf").data()
                                    << "text value is not valid UTF-8";
    QTest::newRow("text longer than the message") << Bytes::putValue().u8(6).u32(1000).raw("abc").data()
                                                  << "message ends inside the text value (1000 bytes needed, 3 left)";
    // The announced length is compared with the frame limit before the decoder looks for the
    // bytes, so a huge count fails on its size and not on the message ending early.
    QTest::newRow("text over the frame limit") << Bytes::putValue().u8(6).u32(0xFFFFFFF0).data()
                                               << "text value of 4294967280 bytes exceeds the limit of 4194304 bytes";
    QTest::newRow("name over its limit") << Bytes().u8(3).u32(1).u8(1).u32(0).u32(65537).data()
                                         << "name of 65537 bytes exceeds the limit of 65536 bytes";
    QTest::newRow("huge array count") << Bytes::putValue().u8(8).u32(0xFFFFFFFF).data()
                                      << "array of 4294967295 elements exceeds the limit of 65536";
    // Each array element takes at least one byte, so 60,000 elements need at least 60,000 bytes.
    // Only one remains, and the count is refused before any element is read.
    QTest::newRow("array count beyond the bytes")
        << Bytes::putValue().u8(8).u32(60000).u8(0).data()
        << "message ends inside the array elements (60000 bytes needed, 1 left)";
    // Nine array headers, each with a count of one, then one empty value as the innermost element:
    // one level deeper than the eight allowed.
    Bytes deep = Bytes::putValue();
    for (int i = 0; i < 9; ++i)
        deep.u8(8).u32(1);
    deep.u8(0);
    QTest::newRow("nine levels of arrays") << deep.data() << "arrays nested deeper than 8 levels";
    // The outer array holds 65,536 elements, which is exactly the limit. Each of them is an array
    // of one more element, so the total for the message goes past the limit even though no single
    // array does.
    Bytes many = Bytes::putValue().u8(8).u32(65536);
    for (int i = 0; i < 65536; ++i)
        many.u8(8).u32(1).u8(0);
    QTest::newRow("too many values") << many.data() << "more than 65536 array elements in one message";
    // 2 + 65,535: one element more than a message holds, though no array is too long
    Bytes split = Bytes::putValue().u8(8).u32(2).u8(8).u32(65535);
    for (int i = 0; i < 65535; ++i)
        split.u8(0);
    split.u8(0);
    QTest::newRow("one element too many") << split.data() << "more than 65536 array elements in one message";
    // A complete welcome followed by one extra byte. The decoder must consume the payload exactly;
    // trailing bytes are refused rather than ignored.
    QTest::newRow("bytes after the message")
        << Bytes().u8(2).u32(kMagic).u16(1).u8(0).data() << "1 unexpected bytes after the message";
    QTest::newRow("result for release") << Bytes().u8(4).u32(1).u8(quint8(Op::Release)).data()
                                        << "a result for the one-way operation \"release\"";
    QTest::newRow("batched read of nothing")
        << Bytes().u8(6).u32(1).u32(0).data() << "read count of 0 outside 1 to 1024";
    QTest::newRow("batched read over its limit")
        << Bytes().u8(6).u32(1).u32(1025).data() << "read count of 1025 outside 1 to 1024";
    QTest::newRow("batched read short of its handles")
        << Bytes().u8(6).u32(1).u32(2).u32(5).data() << "message ends inside the handle (4 bytes needed, 0 left)";
    QTest::newRow("answer entry status 2")
        << Bytes().u8(7).u32(1).u32(1).u8(2).data() << "entry status 2 is neither 0 nor 1";
    QTest::newRow("answer short of its entries") << Bytes().u8(7).u32(1).u32(2).u8(0).u8(0).data()
                                                 << "message ends inside the entry status (1 bytes needed, 0 left)";
    QTest::newRow("empty payload") << QByteArray() << "message ends inside the message type (1 bytes needed, 0 left)";
}

void tst_Protocol::malformed()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, fault);
    try {
        const Message m = decodePayload(payload);
        QFAIL(qPrintable(QStringLiteral("accepted: ") + describe(m)));
    } catch (const CaoError &e) {
        QCOMPARE(e.number(), err::ProtocolError);
        QCOMPARE(e.description(), fault);
    }
}

// Every proper prefix of a payload with nested arrays, text, bytes and a double must be refused as
// ending early. So the decoder never takes a cut-off message for a shorter valid one, while the
// full payload still decodes.
void tst_Protocol::everyTruncationRejected()
{
    const Message full = Request{
        3,
        Op::Execute,
        1,
        "setExtension",
        {},
        0,
        Variant(QList<Variant>{Variant(qint16(1)), Variant("ab"), Variant(QByteArray("cd")), Variant(2.5), nested(3)})};
    const QByteArray payload = payloadOf(full);
    for (qsizetype n = 0; n < payload.size(); ++n) {
        try {
            decodePayload(payload.left(n));
            QFAIL(qPrintable(QStringLiteral("a prefix of %1 bytes was accepted").arg(n)));
        } catch (const CaoError &e) {
            QCOMPARE(e.number(), err::ProtocolError);
            QVERIFY2(e.description().startsWith(QLatin1String("message ends inside")), qPrintable(e.description()));
        }
    }
    QVERIFY(decodePayload(payload) == full);
}

// Each stream holds only a four-byte header, or text whose first four bytes are read as one. The
// fault comes from the length alone: zero is refused as an empty frame, and anything above
// kMaxFrameBytes as too large.
void tst_Protocol::frameHeader_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("fault");
    QTest::newRow("zero length") << Bytes().u32(0).data() << "empty frame";
    QTest::newRow("one over the limit") << Bytes().u32(quint32(kMaxFrameBytes + 1)).data()
                                        << "frame of 4194305 bytes exceeds the limit of 4194304 bytes";
    QTest::newRow("4 GiB") << Bytes().u32(0xFFFFFFFF).data()
                           << "frame of 4294967295 bytes exceeds the limit of 4194304 bytes";
    QTest::newRow("HTTP request") << QByteArray("GET / HTTP/1.1\r\n")
                                  << "frame of 1195725856 bytes exceeds the limit of 4194304 bytes";
}

// The body is absent, so a refusal here shows that takeFrame judges the length before waiting for
// bytes that might never come.
void tst_Protocol::frameHeader()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, fault);
    // refused from the header alone, before the rest of the frame arrives
    try {
        takeFrame(stream);
        QFAIL("header accepted");
    } catch (const CaoError &e) {
        QCOMPARE(e.number(), err::ProtocolError);
        QCOMPARE(e.description(), fault);
    }
}

// Four frames are concatenated into one stream. takeFrame gives nothing until a frame is complete,
// and it removes the bytes it returns from the buffer, so the buffer is empty once all four are
// taken.
void tst_Protocol::framesSplitAnywhere()
{
    const QList<Message> messages{Hello{kVersion, "Conn=eth:127.0.0.1"}, Request{1, Op::GetValue, 2, {}, {}, 0, {}},
                                  Result{1, Op::GetValue, 0, Variant("x")}, Failure{2, 13, "Type mismatch"}};
    QByteArray all;
    for (const Message &m : messages)
        all += encodeFrame(m);

    // fed one byte at a time, each frame comes out exactly when its last byte arrives
    QByteArray buffer;
    QList<Message> got;
    for (char c : all) {
        buffer.append(c);
        // The while loop drains every complete frame after each byte. Here one byte completes at
        // most one frame, but the same loop serves the all-at-once case below.
        while (std::optional<QByteArray> p = takeFrame(buffer))
            got.append(decodePayload(*p));
    }
    QVERIFY(buffer.isEmpty());
    QCOMPARE(got.size(), messages.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY(got.at(i) == messages.at(i));

    // and all at once
    buffer = all;
    int count = 0;
    while (std::optional<QByteArray> p = takeFrame(buffer))
        QVERIFY(decodePayload(*p) == messages.at(count++));
    QCOMPARE(count, messages.size());
}

// The encoder applies the same limits as the decoder and refuses with InvalidArg and a readable
// description. In the last row each 3 MiB half would fit alone, but together with the fields
// around them the message exceeds kMaxFrameBytes.
void tst_Protocol::encoderRefusesWhatPeerWouldRefuse_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("why");
    QTest::newRow("5 MiB of bytes") << Variant(QByteArray(5 * 1024 * 1024, 'x'))
                                    << "The byte array is too large to send (5242880 bytes, limit 4194304).";
    QTest::newRow("nine levels") << nested(9) << "The value nests arrays deeper than 8 levels and cannot be sent.";
    QList<Variant> big(65537, Variant(true));
    QTest::newRow("long array") << Variant(big)
                                << "The array has 65537 elements, more than the 65536 that can be sent.";
    QTest::newRow("two halves over the frame")
        << Variant(QList<Variant>{Variant(QByteArray(3 * 1024 * 1024, 'a')), Variant(QByteArray(3 * 1024 * 1024, 'b'))})
        << "The message is too large to send (6291481 bytes, limit 4194304).";
}

void tst_Protocol::encoderRefusesWhatPeerWouldRefuse()
{
    QFETCH(Variant, value);
    QFETCH(QString, why);
    try {
        encodeFrame(Request{1, Op::PutValue, 1, {}, {}, 0, value});
        QFAIL("encoded");
    } catch (const CaoError &e) {
        QCOMPARE(e.number(), err::InvalidArg);
        QCOMPARE(e.description(), why);
    }
}

// An empty read list, kMaxBatchReads + 1 handles, and an answer with no entries are all refused.
// This matches the decoder's range of 1 to 1024 reads.
void tst_Protocol::encoderRefusesBatchesPeerWouldRefuse()
{
    QList<Handle> tooMany(kMaxBatchReads + 1, 3);
    for (const Message &m : {Message(ReadValues{1, {}}), Message(ReadValues{1, tooMany}), Message(ValuesRead{1, {}})}) {
        try {
            encodeFrame(m);
            QFAIL(qPrintable(QStringLiteral("encoded: ") + describe(m)));
        } catch (const CaoError &e) {
            QCOMPARE(e.number(), err::InvalidArg);
        }
    }
}

QTEST_GUILESS_MAIN(tst_Protocol)
#include "tst_Protocol.moc"
