// SPDX-License-Identifier: Apache-2.0
// The sending side of the controller protocol: builds arbitrary messages from the input, encodes
// them as a client or the server would, and checks that the receiving side reads back the very
// same message. Every value that arrives is then put through the conversions the program applies
// to what a controller sends (number, flag, text, bytes), which must either convert or fail with
// a conversion error.

#include "controller/CaoError.h"
#include "controller/Protocol.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>

using namespace cao;
using namespace cao::proto;

namespace
{

// The texts a peer can send are valid UTF-16 by construction on the receiving side; lone
// surrogates would not survive UTF-8, so they are left out here.
QString makeText(FuzzedDataProvider &in, size_t maxBytes)
{
    const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

Variant makeValue(FuzzedDataProvider &in, int depth, int &budget)
{
    if (--budget < 0)
        return Variant();
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0:
        return Variant();
    case 1:
        return Variant::missing();
    case 2:
        return Variant(in.ConsumeBool());
    case 3:
        return Variant(in.ConsumeIntegral<qint16>());
    case 4:
        return Variant(in.ConsumeIntegral<qint32>());
    case 5: {
        // any bit pattern, NaNs and infinities included
        const quint64 bits = in.ConsumeIntegral<quint64>();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return Variant(d);
    }
    case 6:
        return Variant(makeText(in, 64));
    case 7: {
        const std::string bytes = in.ConsumeRandomLengthString(256);
        return Variant(QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    default: {
        // deeper than the protocol allows now and then, so the sender's refusal is exercised too
        QList<Variant> items;
        const int count = in.ConsumeIntegralInRange<int>(0, depth < kMaxDepth + 1 ? 6 : 0);
        for (int i = 0; i < count; ++i)
            items.append(makeValue(in, depth + 1, budget));
        return Variant(items);
    }
    }
}

Op makeOp(FuzzedDataProvider &in)
{
    return Op(in.ConsumeIntegralInRange<quint8>(quint8(Op::AddVariable), quint8(Op::Release)));
}

Message makeMessage(FuzzedDataProvider &in)
{
    int budget = 200;
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
        return Hello{in.ConsumeIntegral<quint16>(), makeText(in, 256)};
    case 1:
        return Welcome{in.ConsumeIntegral<quint16>()};
    case 2: {
        Request r;
        r.id = in.ConsumeIntegral<quint32>();
        r.op = makeOp(in);
        r.handle = in.ConsumeIntegral<quint32>();
        r.name = makeText(in, 64);
        r.option = makeText(in, 64);
        r.mode = in.ConsumeIntegral<qint32>();
        r.value = makeValue(in, 0, budget);
        return r;
    }
    case 3: {
        Result r;
        r.id = in.ConsumeIntegral<quint32>();
        r.op = makeOp(in);
        r.handle = in.ConsumeIntegral<quint32>();
        r.value = makeValue(in, 0, budget);
        return r;
    }
    case 4:
        return Failure{in.ConsumeIntegral<quint32>(), in.ConsumeIntegral<qint32>(), makeText(in, 256)};
    case 5: {
        ReadValues r;
        r.id = in.ConsumeIntegral<quint32>();
        const int count = in.ConsumeIntegralInRange<int>(0, 40);
        for (int i = 0; i < count; ++i)
            r.handles.append(in.ConsumeIntegral<quint32>());
        return r;
    }
    default: {
        ValuesRead r;
        r.id = in.ConsumeIntegral<quint32>();
        const int count = in.ConsumeIntegralInRange<int>(0, 20);
        for (int i = 0; i < count; ++i) {
            ValuesRead::Entry e;
            e.ok = in.ConsumeBool();
            if (e.ok) {
                e.value = makeValue(in, 0, budget);
            } else {
                e.number = in.ConsumeIntegral<qint32>();
                e.description = makeText(in, 64);
            }
            r.entries.append(e);
        }
        return r;
    }
    }
}

// What the receiver can know of a message: the fields its operation carries. The encoder sends
// only those, so the others are cleared before comparing.
Message carried(Message m)
{
    if (auto *r = std::get_if<Request>(&m)) {
        Request only;
        only.id = r->id;
        only.op = r->op;
        switch (r->op) {
        case Op::AddVariable:
        case Op::AddFile:
            only.handle = r->handle;
            only.name = r->name;
            only.option = r->option;
            break;
        case Op::AddRobot:
        case Op::AddTask:
            only.name = r->name;
            only.option = r->option;
            break;
        case Op::GetValue:
        case Op::Release:
            only.handle = r->handle;
            break;
        case Op::PutValue:
            only.handle = r->handle;
            only.value = r->value;
            break;
        case Op::TaskNames:
            only.option = r->option;
            break;
        case Op::StartTask:
        case Op::StopTask:
            only.handle = r->handle;
            only.option = r->option;
            only.mode = r->mode;
            break;
        case Op::Execute:
            only.handle = r->handle;
            only.name = r->name;
            only.value = r->value;
            break;
        }
        return only;
    }
    if (auto *r = std::get_if<Result>(&m)) {
        Result only;
        only.id = r->id;
        only.op = r->op;
        switch (r->op) {
        case Op::AddVariable:
        case Op::AddRobot:
        case Op::AddTask:
        case Op::AddFile:
            only.handle = r->handle;
            break;
        case Op::GetValue:
        case Op::TaskNames:
        case Op::Execute:
            only.value = r->value;
            break;
        default:
            break;
        }
        return only;
    }
    return m;
}

bool hasNaN(const Variant &v)
{
    if (v.kind() == Variant::Kind::Double)
        return std::isnan(v.toDouble());
    if (v.isArray()) {
        for (const Variant &item : v.array()) {
            if (hasNaN(item))
                return true;
        }
    }
    return false;
}

bool hasNaN(const Message &m)
{
    if (const auto *r = std::get_if<Request>(&m))
        return hasNaN(r->value);
    if (const auto *r = std::get_if<Result>(&m))
        return hasNaN(r->value);
    if (const auto *r = std::get_if<ValuesRead>(&m)) {
        for (const ValuesRead::Entry &e : r->entries) {
            if (hasNaN(e.value))
                return true;
        }
    }
    return false;
}

template <typename F> void mayFailWith(std::initializer_list<qint32> allowed, F &&f)
{
    try {
        f();
    } catch (const CaoError &e) {
        for (const qint32 n : allowed) {
            if (e.number() == n)
                return;
        }
        std::abort();
    }
}

// The conversions the panel, the installation and the wizard apply to a controller's values.
void convert(const Variant &v)
{
    mayFailWith({err::TypeMismatch, err::Overflow}, [&] { (void)v.toInt32(); });
    mayFailWith({err::TypeMismatch, err::Overflow}, [&] { (void)v.toInt16(); });
    mayFailWith({err::TypeMismatch}, [&] { (void)v.toDouble(); });
    mayFailWith({err::TypeMismatch}, [&] { (void)v.toBool(); });
    mayFailWith({err::TypeMismatch}, [&] { (void)v.toText(); });
    mayFailWith({err::TypeMismatch}, [&] { (void)v.toBytes(); });
    (void)v.debugText();
    if (v.isArray()) {
        for (const Variant &item : v.array())
            convert(item);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const Message sent = makeMessage(in);

    QByteArray frame;
    try {
        frame = encodeFrame(sent);
    } catch (const CaoError &e) {
        // a message beyond the protocol's bounds is refused before anything is sent
        if (e.number() != err::InvalidArg)
            std::abort();
        return 0;
    }

    QByteArray stream = frame;
    std::optional<QByteArray> payload = takeFrame(stream);
    if (!payload || !stream.isEmpty())
        std::abort();
    const Message received = decodePayload(*payload); // a frame we encoded must decode
    if (encodeFrame(received) != frame)
        std::abort();
    if (!hasNaN(sent) && received != carried(sent))
        std::abort();
    (void)describe(received);

    if (const auto *r = std::get_if<Result>(&received))
        convert(r->value);
    else if (const auto *r = std::get_if<Request>(&received))
        convert(r->value);
    else if (const auto *r = std::get_if<ValuesRead>(&received))
        for (const ValuesRead::Entry &e : r->entries)
            convert(e.value);
    return 0;
}
