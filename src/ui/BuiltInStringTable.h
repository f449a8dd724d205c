// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ui/StringTable.h"

namespace velmora
{

// The program's own string table, English (1033) and Japanese (1041), generated at build time
// from src/ui/strings/*.txt into the block layout of StringTable.
class BuiltInStringTable final : public StringTable
{
public:
    struct Block {
        quint16 language;
        quint16 number;
        const unsigned char *data;
        qsizetype size;
    };

    static const BuiltInStringTable &instance();

    QByteArrayView block(quint16 number, quint16 language) const override;

private:
    BuiltInStringTable() = default;

    static const Block s_blocks[];
    static const int s_blockCount;
};

} // namespace velmora
