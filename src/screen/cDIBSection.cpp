// SPDX-License-Identifier: Apache-2.0
#include "cDIBSection.h"

#include "controller/CaoError.h"

#include <QImage>
#include <QPainter>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>

namespace velmora
{

namespace
{

// The pendant's 16 colours, by colour index.
constexpr std::array<quint8, 16> kRed = {0, 0, 0, 0, 128, 128, 128, 208, 176, 0, 0, 0, 255, 255, 255, 255};
constexpr std::array<quint8, 16> kGreen = {0, 0, 128, 128, 0, 0, 128, 208, 176, 0, 255, 255, 128, 0, 255, 255};
constexpr std::array<quint8, 16> kBlue = {0, 255, 0, 128, 0, 128, 0, 208, 176, 128, 0, 255, 128, 255, 0, 255};
// Entry k selects the pixel k places from the left within a plane byte.
constexpr std::array<quint8, 8> kMask = {128, 64, 32, 16, 8, 4, 2, 1};

// A plane byte with its 8 pixel bits moved to bit 0 of nibble k (k = pixel from the left), so
// that four planes shifted by their weight's bit and OR-ed give the 8 colour indexes at once.
constexpr std::array<quint32, 256> kSpread = [] {
    std::array<quint32, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned k = 0; k < 8; ++k) {
            if (v & kMask[k])
                t[v] |= 1u << (4 * k);
        }
    }
    return t;
}();

constexpr quint64 bgr(unsigned index)
{
    return quint64(kBlue[index]) | quint64(kGreen[index]) << 8 | quint64(kRed[index]) << 16;
}

// Two neighbouring colour indexes (first pixel in the low nibble) as their 6 pixel bytes,
// in memory order when stored little-endian.
constexpr std::array<quint64, 256> kPairs = [] {
    std::array<quint64, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = bgr(v & 15) | bgr(v >> 4) << 24;
    return t;
}();

inline quint32 colourIndexes(uchar b0, uchar b1, uchar b2, uchar b3)
{
    return kSpread[b0] | kSpread[b1] << 1 | kSpread[b2] << 2 | kSpread[b3] << 3;
}

// Writes the 24 bytes of 8 pixels whose indexes sit in the nibbles of idx.
inline void storeEightPixels(uchar *dst, quint32 idx)
{
    if constexpr (std::endian::native == std::endian::little) {
        const quint64 a = kPairs[idx & 0xFF];
        const quint64 b = kPairs[(idx >> 8) & 0xFF];
        const quint64 c = kPairs[(idx >> 16) & 0xFF];
        const quint64 d = kPairs[idx >> 24];
        const quint64 w0 = a | b << 48;
        const quint64 w1 = b >> 16 | c << 32;
        const quint64 w2 = c >> 32 | d << 16;
        std::memcpy(dst, &w0, 8);
        std::memcpy(dst + 8, &w1, 8);
        std::memcpy(dst + 16, &w2, 8);
    } else {
        for (int k = 0; k < 8; ++k, idx >>= 4) {
            const unsigned i = idx & 15;
            dst[3 * k] = kBlue[i];
            dst[3 * k + 1] = kGreen[i];
            dst[3 * k + 2] = kRed[i];
        }
    }
}

quintptr nextBitmapId()
{
    static quintptr id = 0;
    return ++id;
}

} // namespace

cDIBSection::cDIBSection() : m_aBlue(kBlue), m_aGreen(kGreen), m_aRed(kRed), m_aMask(kMask)
{
}

cDIBSection::~cDIBSection()
{
    ClearUp();
}

bool cDIBSection::Create(qint32 lWidth, qint32 lHeight)
{
    ClearUp();
    if (lWidth <= 0 || lHeight <= 0)
        return false;
    const qint64 bytesPerLine = (qint64(lWidth) * 3 + 3) & ~qint64(3);
    const qint64 imageSize = bytesPerLine * lHeight;
    // the image size is a 32-bit header field
    if (imageSize > std::numeric_limits<qint32>::max())
        return false;

    std::unique_ptr<uchar[]> bits(new (std::nothrow) uchar[size_t(imageSize)]());
    if (!bits)
        return false;
    // QImage rows run top to bottom, so this view shows the bottom-up buffer upside down;
    // PaintPicture turns it the right way round.
    auto surface = std::make_unique<QImage>(bits.get(), lWidth, lHeight, bytesPerLine, QImage::Format_BGR888);
    if (surface->isNull())
        return false;

    m_header = BitmapInfoHeader{};
    m_header.biSize = sizeof(BitmapInfoHeader);
    m_header.biWidth = lWidth;
    m_header.biHeight = lHeight;
    m_header.biPlanes = 1;
    m_header.biBitCount = 24;
    m_header.biCompression = 0;
    m_header.biSizeImage = quint32(imageSize);
    m_lBytesPerScanLine = qint32(bytesPerLine);
    m_bits = std::move(bits);
    m_hdc = std::move(surface);
    m_hDib = nextBitmapId();
    return true;
}

void cDIBSection::ClearUp()
{
    m_hdc.reset();
    m_bits.reset();
    m_hDib = 0;
    m_lBytesPerScanLine = 0;
    m_header = BitmapInfoHeader{};
}

void cDIBSection::RandomiseBits(bool bGray)
{
    if (!m_bits)
        return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::mt19937 generator(quint32(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    // r uniform in [0, 1) with single precision, level = r * 255 rounded half to even
    const auto level = [&generator] {
        const double r = double(generator() >> 8) * (1.0 / 16777216.0);
        return quint8(std::nearbyint(r * 255.0));
    };
    for (qint32 line = 0; line < Height(); ++line) {
        uchar *p = m_bits.get() + qsizetype(line) * m_lBytesPerScanLine;
        for (qint32 x = 0; x < Width(); ++x, p += 3) {
            if (bGray) {
                p[0] = p[1] = p[2] = level();
            } else {
                p[0] = level();
                p[1] = level();
                p[2] = level();
            }
        }
    }
}

void cDIBSection::writePixel(uchar *dst, int colourIndex) const
{
    dst[0] = m_aBlue[colourIndex];
    dst[1] = m_aGreen[colourIndex];
    dst[2] = m_aRed[colourIndex];
}

void cDIBSection::CopyRaw16(QByteArrayView Buffer)
{
    if (!m_bits)
        return;
    if (Height() > kRawRows) {
        // lines above the screen's height read before the start of the image
        copyRaw16PixelByPixel(Buffer);
        return;
    }
    // The pixels are defined column by column (x outer, scan line inner). Within a column the
    // highest offset read is plane 3 of source row 479 (scan line 0), and it grows with x, so
    // the first pixel whose reads leave the buffer is scan line 0 of the first column whose
    // byte is missing there; every column before it decodes completely.
    const qsizetype lastRowPlane3 = kRawHeaderBytes + 3 * kRawPlaneBytes + (kRawRows - 1) * kRawRowBytes;
    const qint64 available = qint64(Buffer.size()) - lastRowPlane3;
    const qint32 columns = available <= 0 ? 0 : qint32(std::min<qint64>(Width(), available * 8));
    if (columns > 0)
        copyRaw16Columns(reinterpret_cast<const uchar *>(Buffer.data()), columns);
    if (columns < Width())
        throw cao::CaoError(cao::err::SubscriptOutOfRange);
}

void cDIBSection::copyRaw16Columns(const uchar *src, qint32 columns)
{
    const qint32 groups = columns / 8;
    const qint32 rest = columns % 8;
    for (qint32 line = 0; line < Height(); ++line) {
        const uchar *p0 = src + kRawHeaderBytes + (kRawRows - 1 - line) * kRawRowBytes;
        const uchar *p1 = p0 + kRawPlaneBytes;
        const uchar *p2 = p1 + kRawPlaneBytes;
        const uchar *p3 = p2 + kRawPlaneBytes;
        uchar *dst = m_bits.get() + qsizetype(line) * m_lBytesPerScanLine;
        for (qint32 g = 0; g < groups; ++g, dst += 24)
            storeEightPixels(dst, colourIndexes(p0[g], p1[g], p2[g], p3[g]));
        if (rest > 0) {
            // the last pixels of a line: exactly their bytes, never the padding
            quint32 idx = colourIndexes(p0[groups], p1[groups], p2[groups], p3[groups]);
            for (qint32 k = 0; k < rest; ++k, idx >>= 4)
                writePixel(dst + 3 * k, int(idx & 15));
        }
    }
}

void cDIBSection::copyRaw16PixelByPixel(QByteArrayView Buffer)
{
    for (qint32 x = 0; x < Width(); ++x) {
        for (qint32 line = 0; line < Height(); ++line) {
            const qsizetype sourceRow = kRawRows - 1 - line;
            int index = 0;
            for (int plane = 0; plane < 4; ++plane) {
                const qsizetype at = kRawHeaderBytes + plane * kRawPlaneBytes + sourceRow * kRawRowBytes + x / 8;
                if (at < 0 || at >= Buffer.size())
                    throw cao::CaoError(cao::err::SubscriptOutOfRange);
                if (uchar(Buffer[at]) & m_aMask[x % 8])
                    index += 1 << plane;
            }
            writePixel(m_bits.get() + qsizetype(line) * m_lBytesPerScanLine + 3 * x, index);
        }
    }
}

void cDIBSection::PaintPicture(QPainter &lHDC, qint32 lDestLeft, qint32 lDestTop, qint32 lDestWidth, qint32 lDestHeight,
                               qint32 lSrcLeft, qint32 lSrcTop, RasterOp eRop) const
{
    if (!m_hdc)
        return;
    const qint32 width = lDestWidth < 0 ? Width() : lDestWidth;
    const qint32 height = lDestHeight < 0 ? Height() : lDestHeight;
    // only the part of the block that lies inside the bitmap is copied
    const QRect block = QRect(lSrcLeft, lSrcTop, width, height) & QRect(0, 0, Width(), Height());
    if (block.isEmpty())
        return;
    const QPoint dest(lDestLeft + block.left() - lSrcLeft, lDestTop + block.top() - lSrcTop);
    // picture rows top..bottom are scan lines Height-1-top down to Height-1-bottom
    const QImage picture =
        m_hdc->copy(block.left(), Height() - 1 - block.bottom(), block.width(), block.height()).mirrored(false, true);

    lHDC.save();
    switch (eRop) {
    case RasterOp::SrcCopy:
        lHDC.setCompositionMode(QPainter::CompositionMode_Source);
        break;
    }
    lHDC.drawImage(dest, picture);
    lHDC.restore();
}

} // namespace velmora
