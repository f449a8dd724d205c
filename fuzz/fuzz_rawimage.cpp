// SPDX-License-Identifier: Apache-2.0
// The raw pendant screen decoder: arbitrary bytes as the "S.RAW" capture a controller sends,
// decoded into the viewer's 640 x 480 bitmap, and now and then into a bitmap of another size (a
// height above 480 takes the decoder's pixel-by-pixel way). A capture too short for the bitmap
// may only fail with "subscript out of range".

#include "controller/CaoError.h"
#include "screen/cDIBSection.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace
{

void decode(cDIBSection &dib, QByteArrayView raw)
{
    try {
        dib.CopyRaw16(raw);
    } catch (const cao::CaoError &e) {
        if (e.number() != cao::err::SubscriptOutOfRange)
            std::abort();
        // a full capture holds every pixel of a bitmap no larger than the screen's rows
        if (raw.size() >= cDIBSection::kRawImageBytes && dib.Height() <= cDIBSection::kRawRows &&
            dib.Width() <= 8 * cDIBSection::kRawRowBytes)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static cDIBSection screen;
    if (!screen.hDib() && !screen.Create(640, 480))
        std::abort();

    // First byte 0xFF: the next four bytes give another bitmap size.
    if (size >= 5 && data[0] == 0xFF) {
        const qint32 width = 1 + (data[1] | (data[2] << 8)) % 700;
        const qint32 height = 1 + (data[3] | (data[4] << 8)) % 520;
        cDIBSection other;
        if (!other.Create(width, height))
            std::abort();
        decode(other, QByteArrayView(data + 5, qsizetype(size - 5)));
        return 0;
    }
    decode(screen, QByteArrayView(data, qsizetype(size)));
    return 0;
}
