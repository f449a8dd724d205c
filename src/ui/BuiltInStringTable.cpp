// SPDX-License-Identifier: Apache-2.0
#include "ui/BuiltInStringTable.h"

namespace velmora
{

const BuiltInStringTable &BuiltInStringTable::instance()
{
    static const BuiltInStringTable table;
    return table;
}

QByteArrayView BuiltInStringTable::block(quint16 number, quint16 language) const
{
    // A couple of dozen blocks: a linear search costs less than building an index.
    for (int i = 0; i < s_blockCount; ++i) {
        const Block &b = s_blocks[i];
        if (b.number == number && b.language == language)
            return QByteArrayView(reinterpret_cast<const char *>(b.data), b.size);
    }
    return {};
}

} // namespace velmora
