// SPDX-License-Identifier: Apache-2.0
#include "CallRecord.h"

namespace sim
{

using cao::Variant;

namespace
{

// Sums what a value holds in bytes, two per text character and one per byte, adding the elements
// of arrays at every depth; other kinds count 0. An array of the text "ab" and three bytes holds 4
// + 3 = 7.
qint64 heldBy(const Variant &v)
{
    switch (v.kind()) {
    case Variant::Kind::Text:
        return v.toText().size() * 2;
    case Variant::Kind::Bytes:
        return v.bytes().size();
    case Variant::Kind::Array: {
        qint64 n = 0;
        for (const Variant &item : v.array())
            n += heldBy(item);
        return n;
    }
    default:
        return 0;
    }
}

// elementsLeft is shared by every array of the value, so nesting cannot multiply what is kept.
Variant shorten(const Variant &v, qsizetype &elementsLeft)
{
    switch (v.kind()) {
    case Variant::Kind::Text: {
        // A text no longer than kPrefix comes back as the same value; a longer one becomes its
        // first kPrefix characters.
        const QString text = v.toText();
        // a copy of the prefix only: a shared piece would keep the whole text alive
        return text.size() <= CallRecord::kPrefix ? v : Variant(QString(text.constData(), CallRecord::kPrefix));
    }
    case Variant::Kind::Bytes: {
        const QByteArray bytes = v.bytes();
        return bytes.size() <= CallRecord::kPrefix ? v : Variant(QByteArray(bytes.constData(), CallRecord::kPrefix));
    }
    case Variant::Kind::Array: {
        QList<Variant> kept;
        for (const Variant &item : v.array()) {
            // Once the shared budget reaches 0, every later element is dropped. With a budget of
            // 16 and an array of ten ten-element arrays, the first inner array keeps 10 and the
            // second keeps 4, leaving 0, so the result has only two inner arrays.
            if (elementsLeft <= 0)
                break;
            // Each element costs one unit of the budget before it is shortened, so an inner array
            // counts itself as well as its own elements.
            --elementsLeft;
            kept.append(shorten(item, elementsLeft));
        }
        return Variant(kept);
    }
    default:
        return v;
    }
}

QString shortName(const QString &text)
{
    return text.size() <= CallRecord::kNamePrefix ? text : QString(text.constData(), CallRecord::kNamePrefix);
}

} // namespace

// size takes the length before shortening: characters of a text, bytes of a byte array, the
// top-level element count of an array, and 0 for any other kind.
Variant CallRecord::shortened(const Variant &value, qint64 &size)
{
    switch (value.kind()) {
    case Variant::Kind::Text:
        size = value.toText().size();
        break;
    case Variant::Kind::Bytes:
        size = value.bytes().size();
        break;
    case Variant::Kind::Array:
        size = value.array().size();
        break;
    default:
        size = 0;
    }
    // Each value gets a fresh budget of kArrayPrefix elements.
    qsizetype elementsLeft = kArrayPrefix;
    return shorten(value, elementsLeft);
}

qint64 CallRecord::held(const VirtualController::Call &call)
{
    // Names count two bytes per character, as texts do in heldBy, and are measured as the call
    // stands after shortening.
    return (call.operation.size() + call.target.size() + call.name.size()) * 2 + heldBy(call.param);
}

void CallRecord::append(VirtualController::Call call)
{
    // A limit of 0 records nothing.
    if (m_limit <= 0)
        return;
    call.target = shortName(call.target);
    call.name = shortName(call.name);
    call.param = shortened(call.param, call.paramSize);
    m_held += held(call);
    // The ring grows to the limit; after that the call at m_oldest is replaced and m_oldest moves
    // on. With a limit of 3, the fourth call replaces index 0 and m_oldest becomes 1.
    if (m_ring.size() < size_t(m_limit)) {
        m_ring.push_back(std::move(call));
        return;
    }
    // The evicted call's share is subtracted so that m_held stays the total of what the ring
    // holds.
    m_held -= held(m_ring[m_oldest]);
    m_ring[m_oldest] = std::move(call);
    m_oldest = (m_oldest + 1) % m_ring.size();
}

QList<VirtualController::Call> CallRecord::calls() const
{
    QList<VirtualController::Call> list;
    list.reserve(qsizetype(m_ring.size()));
    // Starting at m_oldest and wrapping around gives the calls oldest first; until the ring is
    // full m_oldest is 0.
    for (size_t i = 0; i < m_ring.size(); ++i)
        list.append(m_ring[(m_oldest + i) % m_ring.size()]);
    return list;
}

void CallRecord::setLimit(int limit)
{
    // The calls are copied out before clear() empties the ring, and only the newest m_limit of
    // them are appended again; with 5 kept and a limit of 3, copying starts at index 2.
    const QList<VirtualController::Call> kept = calls();
    clear();
    m_limit = qMax(0, limit);
    for (qsizetype i = qMax<qsizetype>(0, kept.size() - m_limit); i < kept.size(); ++i)
        append(kept.at(i));
}

void CallRecord::clear()
{
    m_ring.clear();
    // shrink_to_fit also gives back the ring's capacity, not only its elements.
    m_ring.shrink_to_fit();
    m_oldest = 0;
    m_held = 0;
}

} // namespace sim
