// SPDX-License-Identifier: Apache-2.0
#include "ui/StringTable.h"

namespace velmora
{

namespace
{

// Little-endian 16-bit value at pos; both callers have checked that pos and pos + 1 lie inside
// data before calling.
quint16 readLength(QByteArrayView data, qsizetype pos)
{
    return quint16(quint8(data[pos]) | (quint8(data[pos + 1]) << 8));
}

} // namespace

quint16 StringTable::blockNumber(qint32 id)
{
    if (id < 0)
        return 0;
    // Worked number: id 35 gives 35 / 16 + 1 = 3, id 0 gives block 1; ids from 65535 * 16 =
    // 1048560 up give more than 0xFFFF and so 0.
    const qint64 number = qint64(id) / EntriesPerBlock + 1;
    return number > 0xFFFF ? 0 : quint16(number);
}

QString StringTable::readEntry(QByteArrayView block, int index)
{
    if (index < 0 || index >= EntriesPerBlock)
        return {};
    qsizetype pos = 0;
    for (int k = 0;; ++k) {
        if (block.size() - pos < 2)
            return {};
        const qsizetype units = readLength(block, pos);
        pos += 2;
        // Halving the remaining bytes means an odd trailing byte never counts as a code unit; a
        // length larger than what remains gives an empty text instead of a read past the block.
        if ((block.size() - pos) / 2 < units)
            return {};
        if (k == index) {
            QString text(units, Qt::Uninitialized);
            for (qsizetype u = 0; u < units; ++u)
                text[u] = QChar(readLength(block, pos + 2 * u));
            return text;
        }
        pos += 2 * units;
    }
}

QString StringTable::text(quint16 language, qint32 id) const
{
    const quint16 number = blockNumber(id);
    if (number == 0)
        return {};
    const QByteArrayView data = block(number, language);
    if (data.isEmpty())
        return {};
    // blockNumber returned nonzero, so id is not negative and id % 16 is 0..15: id 35 reads entry
    // 3 of block 3.
    return readEntry(data, id % EntriesPerBlock);
}

} // namespace velmora
