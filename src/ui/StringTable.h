// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArrayView>
#include <QString>

namespace velmora
{

// A per-language string table stored as resource blocks: sixteen consecutive ids per block,
// block number id / 16 + 1, each entry a little-endian 16-bit length in UTF-16 code units
// followed by that many code units. The built-in table and the language library both serve
// blocks in this layout; reading a text out of a block happens here only.
class StringTable
{
public:
    static constexpr int EntriesPerBlock = 16;

    virtual ~StringTable() = default;

    // The block with this number for this language; an empty view when there is none.
    virtual QByteArrayView block(quint16 number, quint16 language) const = 0;

    // The text with that id in that language; empty when the block or the entry is missing,
    // or when the block is too short for what its lengths announce.
    QString text(quint16 language, qint32 id) const;

    // The block number holding an id, 0 for ids that no block can hold.
    static quint16 blockNumber(qint32 id);
    // Entry `index` (0..15) of one block, skipping the entries before it by their lengths.
    static QString readEntry(QByteArrayView block, int index);
};

} // namespace velmora
