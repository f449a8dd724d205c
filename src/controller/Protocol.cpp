// SPDX-License-Identifier: Apache-2.0
#include "Protocol.h"

#include "CaoError.h"

#include <QStringDecoder>
#include <QtEndian>
#include <cstring>

namespace cao::proto
{

namespace
{

// The fields a request or a result of each operation carries, always in this order.
enum Field : quint8 { FHandle = 1, FName = 2, FOption = 4, FMode = 8, FValue = 16 };

// request and result are sets of Field bits naming what each message carries. reply is false for
// one-way operations, which get no Result.
struct OpInfo {
    const char *name;
    quint8 request;
    quint8 result;
    bool reply;
};

// An operation's wire code is its position in this table counted from 1, as info() computes it.
// Reordering the entries changes the codes on the wire.
constexpr OpInfo kOps[] = {
    {"addVariable", FHandle | FName | FOption, FHandle, true},
    {"addRobot", FName | FOption, FHandle, true},
    {"addTask", FName | FOption, FHandle, true},
    {"addFile", FHandle | FName | FOption, FHandle, true},
    {"getValue", FHandle, FValue, true},
    {"putValue", FHandle | FValue, 0, true},
    {"taskNames", FOption, FValue, true},
    {"startTask", FHandle | FOption | FMode, 0, true},
    {"stopTask", FHandle | FOption | FMode, 0, true},
    {"execute", FHandle | FName | FValue, FValue, true},
    {"release", FHandle, 0, false},
};
constexpr quint8 kOpCount = sizeof(kOps) / sizeof(kOps[0]);

// Code 0 and any code past the end of kOps are invalid.
bool validOp(quint8 code)
{
    return code >= 1 && code <= kOpCount;
}

// An unknown code here is a local caller's error (InvalidArg). Codes that arrive from the peer are
// checked in Reader::op and are reported as ProtocolError.
const OpInfo &info(Op op)
{
    if (!validOp(quint8(op)))
        throw CaoError(err::InvalidArg, QStringLiteral("Unknown protocol operation %1.").arg(quint8(op)));
    return kOps[quint8(op) - 1];
}

// malformed is for bytes received from the peer, and unsendable is for values this side refuses to
// encode.
[[noreturn]] void malformed(const QString &why)
{
    throw CaoError(err::ProtocolError, why);
}

[[noreturn]] void unsendable(const QString &why)
{
    throw CaoError(err::InvalidArg, why);
}

// Writer appends every number big-endian. encodeFrame reserves the length header first and fills
// it in once the payload size is known.
class Writer
{
public:
    QByteArray out;

    void u8(quint8 v) { out.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToBigEndian(v, b);
        out.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    }
    void u64(quint64 v)
    {
        char b[8];
        qToBigEndian(v, b);
        out.append(b, 8);
    }
    // The limit is checked before the length prefix is written. On a throw, the partly built frame
    // is abandoned by encodeFrame.
    void blob(const QByteArray &bytes, qint64 limit, const char *what)
    {
        if (bytes.size() > limit)
            unsendable(QStringLiteral("The %1 is too large to send (%2 bytes, limit %3).")
                           .arg(QLatin1String(what))
                           .arg(bytes.size())
                           .arg(limit));
        u32(quint32(bytes.size()));
        out.append(bytes);
    }
    // Names are limited in UTF-8 bytes, not characters, so text that is not ASCII reaches
    // kMaxNameBytes sooner.
    void name(const QString &s, const char *what) { blob(s.toUtf8(), kMaxNameBytes, what); }

    // depth: the number of arrays around this value
    void value(const Variant &v, int depth)
    {
        // The tag byte is the Kind's numeric value, and Reader::value casts that byte back to a
        // Kind.
        u8(quint8(v.kind()));
        switch (v.kind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Missing:
            break;
        case Variant::Kind::Bool:
            u8(v.toBool() ? 1 : 0);
            break;
        case Variant::Kind::Int16:
            // The signed value travels as its two's-complement bits, so -2 is sent as 0xFFFE, and
            // the reader's cast to qint16 restores it.
            u16(quint16(v.toInt16()));
            break;
        case Variant::Kind::Int32:
            u32(quint32(v.toInt32()));
            break;
        case Variant::Kind::Double: {
            const double d = v.toDouble();
            quint64 bits = 0;
            // The IEEE bits of the double are copied unchanged, and Reader::value reverses this
            // with the same memcpy.
            std::memcpy(&bits, &d, sizeof bits);
            u64(bits);
            break;
        }
        case Variant::Kind::Text:
            blob(v.toText().toUtf8(), kMaxFrameBytes, "text value");
            break;
        case Variant::Kind::Bytes:
            blob(v.bytes(), kMaxFrameBytes, "byte array");
            break;
        case Variant::Kind::Array: {
            const QList<Variant> &items = v.array();
            // A top-level value has depth 0, so a top-level array counts as one level. The reader
            // checks the same limit at the same point, so anything this writes can be read back.
            if (depth + 1 > kMaxDepth)
                unsendable(
                    QStringLiteral("The value nests arrays deeper than %1 levels and cannot be sent.").arg(kMaxDepth));
            if (items.size() > kMaxArrayCount)
                unsendable(QStringLiteral("The array has %1 elements, more than the %2 that can be sent.")
                               .arg(items.size())
                               .arg(kMaxArrayCount));
            // The total covers the elements of every array in the message, nested ones included,
            // and matches Reader's m_elements.
            m_elements += items.size();
            if (m_elements > kMaxValueNodes)
                unsendable(
                    QStringLiteral("The value has more than %1 elements and cannot be sent.").arg(kMaxValueNodes));
            u32(quint32(items.size()));
            for (const Variant &item : items)
                value(item, depth + 1);
            break;
        }
        }
    }

    // The fields are written in a fixed order: handle, name, option, mode, value. decodePayload's
    // Request branch reads them in that same order.
    void fields(quint8 which, Handle handle, const QString &name, const QString &option, qint32 mode, const Variant &v)
    {
        if (which & FHandle)
            u32(handle);
        if (which & FName)
            this->name(name, "name");
        if (which & FOption)
            this->name(option, "option text");
        if (which & FMode)
            u32(quint32(mode));
        if (which & FValue)
            value(v, 0);
    }

private:
    qint64 m_elements = 0; // of all arrays in the message, counted against kMaxValueNodes
};

// Reader only points into the caller's bytes and never copies them, so the QByteArray must outlive
// it.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_p(data.constData()), m_left(data.size()) {}

    quint8 u8(const char *what)
    {
        need(1, what);
        // Every read calls need before take, so take never moves past the end of the data.
        return quint8(*take(1));
    }
    quint16 u16(const char *what)
    {
        need(2, what);
        return qFromBigEndian<quint16>(take(2));
    }
    quint32 u32(const char *what)
    {
        need(4, what);
        return qFromBigEndian<quint32>(take(4));
    }
    quint64 u64(const char *what)
    {
        need(8, what);
        return qFromBigEndian<quint64>(take(8));
    }

    // A length-prefixed byte string; the length is checked before anything is allocated.
    QByteArray blob(qint64 limit, const char *what)
    {
        const quint32 n = u32(what);
        // The declared length is checked against the limit and then against the bytes left before
        // the QByteArray is allocated. A huge length therefore costs nothing.
        if (n > limit)
            malformed(QStringLiteral("%1 of %2 bytes exceeds the limit of %3 bytes")
                          .arg(QLatin1String(what))
                          .arg(n)
                          .arg(limit));
        need(n, what);
        return QByteArray(take(n), n);
    }
    QString text(qint64 limit, const char *what)
    {
        const QByteArray bytes = blob(limit, what);
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // Invalid UTF-8 sets hasError and is refused rather than replaced.
        QString s = decoder.decode(bytes);
        if (decoder.hasError())
            malformed(QStringLiteral("%1 is not valid UTF-8").arg(QLatin1String(what)));
        return s;
    }
    QString name(const char *what) { return text(kMaxNameBytes, what); }

    Variant value(int depth)
    {
        const quint8 tag = u8("value type");
        // Tags outside the known Kinds match no case and reach the malformed call after the
        // switch.
        switch (Variant::Kind(tag)) {
        case Variant::Kind::Empty:
            return Variant();
        case Variant::Kind::Missing:
            return Variant::missing();
        case Variant::Kind::Bool: {
            const quint8 b = u8("Boolean value");
            // Any byte other than 0 or 1 is refused, so a Boolean has exactly one encoding.
            if (b > 1)
                malformed(QStringLiteral("Boolean value %1 is neither 0 nor 1").arg(b));
            return Variant(b == 1);
        }
        case Variant::Kind::Int16:
            return Variant(qint16(u16("16-bit integer")));
        case Variant::Kind::Int32:
            return Variant(qint32(u32("32-bit integer")));
        case Variant::Kind::Double: {
            const quint64 bits = u64("double");
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return Variant(d);
        }
        case Variant::Kind::Text:
            return Variant(text(kMaxFrameBytes, "text value"));
        case Variant::Kind::Bytes:
            return Variant(blob(kMaxFrameBytes, "byte array"));
        case Variant::Kind::Array: {
            // Depth is checked before the count is read, the same way Writer checks it.
            if (depth + 1 > kMaxDepth)
                malformed(QStringLiteral("arrays nested deeper than %1 levels").arg(kMaxDepth));
            const quint32 count = u32("array length");
            if (count > kMaxArrayCount)
                malformed(
                    QStringLiteral("array of %1 elements exceeds the limit of %2").arg(count).arg(kMaxArrayCount));
            m_elements += count;
            if (m_elements > kMaxValueNodes)
                malformed(QStringLiteral("more than %1 array elements in one message").arg(kMaxValueNodes));
            // every element takes at least its type byte: a count the bytes cannot hold is refused
            // before the list is reserved
            need(count, "array elements");
            QList<Variant> items;
            items.reserve(count);
            for (quint32 i = 0; i < count; ++i)
                items.append(value(depth + 1));
            return Variant(items);
        }
        }
        // This is reached only when the tag matched no Kind.
        malformed(QStringLiteral("unknown value type %1").arg(tag));
    }

    Op op()
    {
        const quint8 code = u8("operation");
        if (!validOp(code))
            malformed(QStringLiteral("unknown operation %1").arg(code));
        return Op(code);
    }

    // This runs after a whole message is decoded, so trailing bytes are an error rather than being
    // ignored.
    void end() const
    {
        if (m_left != 0)
            malformed(QStringLiteral("%1 unexpected bytes after the message").arg(m_left));
    }

private:
    void need(qint64 n, const char *what) const
    {
        if (n > m_left)
            malformed(QStringLiteral("message ends inside the %1 (%2 bytes needed, %3 left)")
                          .arg(QLatin1String(what))
                          .arg(n)
                          .arg(m_left));
    }
    // This assumes need has already confirmed n bytes remain.
    const char *take(qint64 n)
    {
        const char *p = m_p;
        m_p += n;
        m_left -= n;
        return p;
    }

    const char *m_p;
    qint64 m_left;
    qint64 m_elements = 0; // of all arrays in the message, counted against kMaxValueNodes
};

// Only Hello and Welcome carry the magic; the other messages are not checked for it.
void magic(Reader &r)
{
    const quint32 m = r.u32("magic");
    if (m != kMagic)
        malformed(
            QStringLiteral("wrong magic 0x%1, not a Velmora controller protocol peer").arg(m, 8, 16, QLatin1Char('0')));
}

// The batched read travels in messages of its own, beside the one-call Request and Result.
void writeReadValues(Writer &w, const ReadValues &m)
{
    // The same bounds of 1 to kMaxBatchReads are enforced on receipt by batchCount, so an empty
    // batch never travels.
    if (m.handles.isEmpty() || m.handles.size() > kMaxBatchReads)
        unsendable(
            QStringLiteral("A batched read takes 1 to %1 reads, not %2.").arg(kMaxBatchReads).arg(m.handles.size()));
    w.u8(quint8(MessageType::ReadValues));
    w.u32(m.id);
    w.u32(quint32(m.handles.size()));
    for (const Handle h : m.handles)
        w.u32(h);
}

void writeValuesRead(Writer &w, const ValuesRead &m)
{
    if (m.entries.isEmpty() || m.entries.size() > kMaxBatchReads)
        unsendable(QStringLiteral("A batched answer holds 1 to %1 entries, not %2.")
                       .arg(kMaxBatchReads)
                       .arg(m.entries.size()));
    w.u8(quint8(MessageType::ValuesRead));
    w.u32(m.id);
    w.u32(quint32(m.entries.size()));
    for (const ValuesRead::Entry &e : m.entries) {
        // Status 0 is followed by a value, and status 1 by a failure number and a description.
        w.u8(e.ok ? 0 : 1);
        if (e.ok) {
            w.value(e.value, 0);
        } else {
            w.u32(quint32(e.number));
            w.name(e.description, "description");
        }
    }
}

// The bound also makes the reserve calls that follow safe against a hostile count.
quint32 batchCount(Reader &r, const char *what)
{
    const quint32 count = r.u32(what);
    if (count == 0 || count > kMaxBatchReads)
        malformed(QStringLiteral("%1 of %2 outside 1 to %3").arg(QLatin1String(what)).arg(count).arg(kMaxBatchReads));
    return count;
}

ReadValues readReadValues(Reader &r)
{
    ReadValues m;
    m.id = r.u32("request id");
    const quint32 count = batchCount(r, "read count");
    m.handles.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        m.handles.append(r.u32("handle"));
    return m;
}

ValuesRead readValuesRead(Reader &r)
{
    ValuesRead m;
    m.id = r.u32("request id");
    const quint32 count = batchCount(r, "entry count");
    m.entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        ValuesRead::Entry e;
        const quint8 status = r.u8("entry status");
        if (status > 1)
            malformed(QStringLiteral("entry status %1 is neither 0 nor 1").arg(status));
        e.ok = status == 0;
        if (e.ok) {
            e.value = r.value(0);
        } else {
            e.number = qint32(r.u32("failure number"));
            e.description = r.name("description");
        }
        m.entries.append(std::move(e));
    }
    return m;
}

} // namespace

// Unlike info(), this accepts invalid codes and returns a plain label, so describe() can name any
// decoded message without throwing.
QString opName(Op op)
{
    const quint8 code = quint8(op);
    if (!validOp(code))
        return QStringLiteral("operation %1").arg(code);
    return QString::fromLatin1(info(op).name);
}

// This throws InvalidArg for an unknown op, through info().
bool expectsReply(Op op)
{
    return info(op).reply;
}

// A frame is the big-endian payload length, which excludes the header itself, followed by the
// payload, which begins with the message-type byte.
QByteArray encodeFrame(const Message &message)
{
    Writer w;
    w.u32(0); // length, filled in below
    if (const auto *m = std::get_if<Hello>(&message)) {
        w.u8(quint8(MessageType::Hello));
        w.u32(kMagic);
        w.u16(m->version);
        w.name(m->options, "option text");
    } else if (const auto *m = std::get_if<Welcome>(&message)) {
        w.u8(quint8(MessageType::Welcome));
        w.u32(kMagic);
        w.u16(m->version);
    } else if (const auto *m = std::get_if<Request>(&message)) {
        w.u8(quint8(MessageType::Request));
        w.u32(m->id);
        w.u8(quint8(m->op));
        w.fields(info(m->op).request, m->handle, m->name, m->option, m->mode, m->value);
    } else if (const auto *m = std::get_if<Result>(&message)) {
        // A Result for a one-way op is refused here, and decodePayload refuses it on the receiving
        // side as well.
        if (!info(m->op).reply)
            unsendable(QStringLiteral("\"%1\" is one-way and has no result to send.").arg(opName(m->op)));
        w.u8(quint8(MessageType::Result));
        w.u32(m->id);
        w.u8(quint8(m->op));
        // A Result never carries a name or an option; only the op's result bits decide which
        // fields are written.
        w.fields(info(m->op).result, m->handle, QString(), QString(), 0, m->value);
    } else if (const auto *m = std::get_if<Failure>(&message)) {
        w.u8(quint8(MessageType::Failure));
        w.u32(m->id);
        w.u32(quint32(m->number));
        w.name(m->description, "description");
    } else if (const auto *m = std::get_if<ReadValues>(&message)) {
        writeReadValues(w, *m);
    } else if (const auto *m = std::get_if<ValuesRead>(&message)) {
        writeValuesRead(w, *m);
    }
    // Each single blob is limited to kMaxFrameBytes, but the whole message can still go over the
    // limit, so it is checked again here.
    const qint64 payload = w.out.size() - kHeaderBytes;
    if (payload > kMaxFrameBytes)
        unsendable(
            QStringLiteral("The message is too large to send (%1 bytes, limit %2).").arg(payload).arg(kMaxFrameBytes));
    // The real length overwrites the zero placeholder written at the start.
    qToBigEndian(quint32(payload), w.out.data());
    return w.out;
}

Message decodePayload(const QByteArray &payload)
{
    // payload is a frame body without its length header, as takeFrame returns it.
    if (payload.size() > kMaxFrameBytes)
        malformed(
            QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes").arg(payload.size()).arg(kMaxFrameBytes));
    Reader r(payload);
    const quint8 type = r.u8("message type");
    Message result;
    switch (MessageType(type)) {
    case MessageType::Hello: {
        Hello m;
        magic(r);
        m.version = r.u16("version");
        m.options = r.name("option text");
        result = m;
        break;
    }
    case MessageType::Welcome: {
        Welcome m;
        magic(r);
        m.version = r.u16("version");
        result = m;
        break;
    }
    case MessageType::Request: {
        Request m;
        m.id = r.u32("request id");
        m.op = r.op();
        // The fields are read in the same order as Writer::fields writes them.
        const quint8 which = info(m.op).request;
        if (which & FHandle)
            m.handle = r.u32("handle");
        if (which & FName)
            m.name = r.name("name");
        if (which & FOption)
            m.option = r.name("option text");
        if (which & FMode)
            m.mode = qint32(r.u32("mode"));
        if (which & FValue)
            m.value = r.value(0);
        result = m;
        break;
    }
    case MessageType::Result: {
        Result m;
        m.id = r.u32("request id");
        m.op = r.op();
        // The write side refuses this too, so a peer sending it is out of protocol.
        if (!info(m.op).reply)
            malformed(QStringLiteral("a result for the one-way operation \"%1\"").arg(opName(m.op)));
        const quint8 which = info(m.op).result;
        if (which & FHandle)
            m.handle = r.u32("handle");
        if (which & FValue)
            m.value = r.value(0);
        result = m;
        break;
    }
    case MessageType::Failure: {
        Failure m;
        m.id = r.u32("request id");
        m.number = qint32(r.u32("failure number"));
        m.description = r.name("description");
        result = m;
        break;
    }
    case MessageType::ReadValues:
        result = readReadValues(r);
        break;
    case MessageType::ValuesRead:
        result = readValuesRead(r);
        break;
    default:
        malformed(QStringLiteral("unknown message type %1").arg(type));
    }
    // Every decoded message must use up the payload exactly.
    r.end();
    return result;
}

// Without a full header or a full body, this returns nullopt and leaves buffer unchanged. A header
// of 0 or one over the limit throws at once instead of waiting for a body. For example, a header
// of 10 with 6 body bytes waits; at 14 bytes it returns the 10-byte payload and removes all 14
// bytes.
std::optional<QByteArray> takeFrame(QByteArray &buffer)
{
    if (buffer.size() < kHeaderBytes)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length == 0)
        malformed(QStringLiteral("empty frame"));
    if (length > kMaxFrameBytes)
        malformed(QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(kMaxFrameBytes));
    if (buffer.size() - kHeaderBytes < qsizetype(length))
        return std::nullopt;
    QByteArray payload = buffer.mid(kHeaderBytes, length);
    buffer.remove(0, kHeaderBytes + length);
    return payload;
}

// This builds a one-line summary of any message. A message that matches none of the cases above is
// taken as a Failure.
QString describe(const Message &message)
{
    if (const auto *m = std::get_if<Hello>(&message))
        return QStringLiteral("hello version %1 \"%2\"").arg(m->version).arg(m->options);
    if (const auto *m = std::get_if<Welcome>(&message))
        return QStringLiteral("welcome version %1").arg(m->version);
    if (const auto *m = std::get_if<Request>(&message)) {
        QString s = QStringLiteral("request %1 %2 handle %3").arg(m->id).arg(opName(m->op)).arg(m->handle);
        if (!m->name.isEmpty())
            s += QStringLiteral(" \"%1\"").arg(m->name);
        return s;
    }
    if (const auto *m = std::get_if<Result>(&message))
        return QStringLiteral("result %1 %2").arg(m->id).arg(opName(m->op));
    if (const auto *m = std::get_if<ReadValues>(&message))
        return QStringLiteral("request %1 %2 of %3 handles")
            .arg(m->id)
            .arg(QLatin1String(kReadValuesName))
            .arg(m->handles.size());
    if (const auto *m = std::get_if<ValuesRead>(&message))
        return QStringLiteral("result %1 %2 of %3 entries")
            .arg(m->id)
            .arg(QLatin1String(kReadValuesName))
            .arg(m->entries.size());
    const auto &f = std::get<Failure>(message);
    return QStringLiteral("failure %1 %2:%3").arg(f.id).arg(f.number).arg(f.description);
}

} // namespace cao::proto
