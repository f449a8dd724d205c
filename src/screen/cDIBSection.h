// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <memory>

class QImage;
class QPainter;

namespace velmora
{

// An off-screen 24-bit bottom-up bitmap: scan line 0 is the bottom row of the picture, each line
// holds blue, green, red per pixel and is padded to a multiple of 4 bytes. The pixel bytes are
// written directly and shown through a QImage that wraps them without copying.
class cDIBSection final
{
public:
    // The bitmap header as the platform's device-independent bitmaps carry it.
    struct BitmapInfoHeader {
        quint32 biSize = 0;
        qint32 biWidth = 0;
        qint32 biHeight = 0; // positive: bottom-up
        quint16 biPlanes = 0;
        quint16 biBitCount = 0;
        quint32 biCompression = 0; // 0 = uncompressed RGB
        quint32 biSizeImage = 0;
        qint32 biXPelsPerMeter = 0;
        qint32 biYPelsPerMeter = 0;
        quint32 biClrUsed = 0;
        quint32 biClrImportant = 0;
    };
    static_assert(sizeof(BitmapInfoHeader) == 40);

    // Raster operations understood by PaintPicture.
    enum class RasterOp : quint32 { SrcCopy = 0x00CC0020 };

    // The raw pendant screen image read by CopyRaw16.
    static constexpr qsizetype kRawHeaderBytes = 12;
    static constexpr qsizetype kRawRowBytes = 82;
    static constexpr qsizetype kRawRows = 480;
    static constexpr qsizetype kRawPlaneBytes = kRawRowBytes * kRawRows; // 39360
    static constexpr qsizetype kRawImageBytes = kRawHeaderBytes + 4 * kRawPlaneBytes;

    cDIBSection();
    ~cDIBSection();
    Q_DISABLE_COPY_MOVE(cDIBSection)

    // (Re)creates the bitmap at the given size; false (and an empty object) when it cannot.
    bool Create(qint32 lWidth, qint32 lHeight);
    // Fills the bitmap with noise: grey (equal channels) or colour, reseeded from the clock.
    void RandomiseBits(bool bGray);
    // Decodes a raw 16-colour pendant screen image. A read past the end of Buffer throws
    // cao::CaoError(SubscriptOutOfRange), leaving the pixels decoded before the failing one.
    void CopyRaw16(QByteArrayView Buffer);
    // Copies the bitmap (or part of it) onto lHDC; a negative width or height means the bitmap's own.
    void PaintPicture(QPainter &lHDC, qint32 lDestLeft = 0, qint32 lDestTop = 0, qint32 lDestWidth = -1,
                      qint32 lDestHeight = -1, qint32 lSrcLeft = 0, qint32 lSrcTop = 0,
                      RasterOp eRop = RasterOp::SrcCopy) const;
    // Releases the bitmap; the object is empty afterwards.
    void ClearUp();

    qint32 Width() const { return m_header.biWidth; }
    qint32 Height() const { return m_header.biHeight; }
    qint32 BytesPerScanLine() const { return m_lBytesPerScanLine; }
    // The drawing surface over the pixel bytes (top-down view of the bottom-up buffer); null when empty.
    QImage *hdc() const { return m_hdc.get(); }
    // A non-zero id of the current bitmap, 0 when empty.
    quintptr hDib() const { return m_hDib; }
    uchar *DIBSectionBitsPtr() const { return m_bits.get(); }
    const BitmapInfoHeader &header() const { return m_header; }

    // The 16-colour palette and the bit masks, per entry.
    const std::array<quint8, 16> &blueLevels() const { return m_aBlue; }
    const std::array<quint8, 16> &greenLevels() const { return m_aGreen; }
    const std::array<quint8, 16> &redLevels() const { return m_aRed; }
    const std::array<quint8, 8> &bitMasks() const { return m_aMask; }

private:
    void copyRaw16Columns(const uchar *src, qint32 columns);
    void copyRaw16PixelByPixel(QByteArrayView Buffer);
    void writePixel(uchar *dst, int colourIndex) const;

    std::array<quint8, 16> m_aBlue{};
    std::array<quint8, 16> m_aGreen{};
    std::array<quint8, 16> m_aRed{};
    std::array<quint8, 8> m_aMask{};
    quintptr m_hDib = 0;
    std::unique_ptr<QImage> m_hdc;
    std::unique_ptr<uchar[]> m_bits;
    qint32 m_lBytesPerScanLine = 0;
    BitmapInfoHeader m_header;
};

} // namespace velmora
