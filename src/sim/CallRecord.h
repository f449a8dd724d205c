// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "VirtualController.h"

#include <vector>

namespace sim
{

// The record of client calls the virtual controller keeps for tests and its console: the newest
// calls in a ring, each with the size of the value it carried but only a short prefix of it, so
// that a server that runs for days holds a bounded amount however large the values written.
class CallRecord
{
public:
    static constexpr qsizetype kPrefix = 64;      // characters of a text, bytes of a byte array
    static constexpr qsizetype kArrayPrefix = 16; // array elements kept of one value, nested ones included
    static constexpr qsizetype kNamePrefix = 256; // characters of the target and the name

    explicit CallRecord(int limit = 20000) : m_limit(qMax(0, limit)) {}

    // Shortens the call's values and keeps it, dropping the oldest call when full.
    void append(VirtualController::Call call);
    QList<VirtualController::Call> calls() const; // oldest first
    int size() const { return int(m_ring.size()); }
    int limit() const { return m_limit; }
    void setLimit(int limit); // keeps the newest calls that fit
    void clear();
    // What the recorded calls hold in texts and byte arrays, in bytes (a character counts 2).
    qint64 heldBytes() const { return m_held; }

    // The value as the record keeps it; size becomes its length (see Call::paramSize).
    static cao::Variant shortened(const cao::Variant &value, qint64 &size);

private:
    static qint64 held(const VirtualController::Call &call);

    std::vector<VirtualController::Call> m_ring;
    size_t m_oldest = 0; // index of the oldest call once the ring is full
    int m_limit;
    qint64 m_held = 0;
};

} // namespace sim
