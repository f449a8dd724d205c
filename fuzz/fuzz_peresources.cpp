// SPDX-License-Identifier: Apache-2.0
// The language library reader: arbitrary bytes as a "LangRes.dll", every string-table block the
// program asks for looked up and every entry read. Whatever the file says, a block found must lie
// inside the file and reading it must stay inside the block.

#include "ui/PeResources.h"
#include "ui/StringTable.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace
{

// The blocks that hold the program's text ids (0-15, 992-1071, 2000-2095, 4992-5023) and two
// block numbers no text uses.
constexpr quint16 kBlocks[] = {1, 63, 64, 65, 66, 67, 126, 127, 128, 129, 130, 131, 313, 314, 0, 0xFFFF};
// English, Japanese, German, French, and the neutral language.
constexpr quint16 kLanguages[] = {1033, 1041, 1031, 1036, 0};

void readBlock(const QByteArray &image, QByteArrayView block)
{
    if (block.isEmpty())
        return;
    const char *begin = image.constData();
    const char *end = begin + image.size();
    if (block.data() < begin || block.data() > end || block.size() > end - block.data())
        std::abort();
    for (int index = -1; index <= StringTable::EntriesPerBlock; ++index) {
        const QString text = StringTable::readEntry(block, index);
        // an entry is made of whole 16-bit units that the block holds after its length field (a
        // block shorter than one length field holds no entry)
        if (!text.isEmpty() && 2 * text.size() > block.size() - 2)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PeResources> resources = PeResources::fromImage(image);
    if (!resources)
        return 0;
    for (const quint16 language : kLanguages) {
        for (const quint16 number : kBlocks)
            readBlock(image, resources->find(PeResources::RtString, number, language));
    }
    // a type, name and language read from the file's last bytes, so that any entry can be reached
    if (size >= 6) {
        const uint8_t *t = data + size - 6;
        const quint16 type = quint16(t[0] | (t[1] << 8));
        const quint16 name = quint16(t[2] | (t[3] << 8));
        const quint16 language = quint16(t[4] | (t[5] << 8));
        readBlock(image, resources->find(type, name, language));
    }
    return 0;
}
