// SPDX-License-Identifier: Apache-2.0
#include "controller/CaoError.h"
#include "screen/cDIBSection.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>
#include <cstring>
#include <optional>

using namespace velmora;

namespace
{

// A raw pendant image is a 12-byte header and four bit planes. Each plane holds 480 rows of 82
// bytes (480 × 82 = 39360): 80 bytes carry the 640 pixels and 2 are padding.
constexpr qsizetype kHeader = 12;
constexpr qsizetype kRow = 82;
constexpr qsizetype kPlane = 39360;
// 157452 bytes in all: 12 + 4 × 39360.
constexpr qsizetype kImage = kHeader + 4 * kPlane;
// Fill byte for bitmap memory, so bytes the decoder never writes stay recognisable.
constexpr uchar kMarker = 0x5A;

// Channels in the order they lie in bitmap memory; the defaulted == lets QCOMPARE compare pixels.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr &) const = default;
};

// A raw pendant image whose plane p is filled with planeBytes[p].
QByteArray uniformRaw(uchar p0, uchar p1, uchar p2, uchar p3)
{
    // The header stays zero; only the plane bytes are filled.
    QByteArray raw(kImage, '\0');
    const uchar fill[4] = {p0, p1, p2, p3};
    for (int p = 0; p < 4; ++p)
        std::memset(raw.data() + kHeader + p * kPlane, fill[p], kPlane);
    return raw;
}

QByteArray randomRaw(quint32 seed)
{
    // Seeded, so each run of a data row decodes the same bytes. The header is random too, since
    // the reference decoder starts past it.
    QRandomGenerator gen(seed);
    QByteArray raw(kImage, '\0');
    for (char &c : raw)
        c = char(gen.bounded(256));
    return raw;
}

// The pixel of the picture's row y (0 = top) in a bottom-up buffer.
Bgr pictureBgr(const cDIBSection &dib, int x, int y)
{
    const uchar *p = dib.DIBSectionBitsPtr() + qsizetype(dib.Height() - 1 - y) * dib.BytesPerScanLine() + 3 * x;
    return {p[0], p[1], p[2]};
}

QByteArray pixelBytes(const cDIBSection &dib)
{
    // All biSizeImage bytes with the row padding, so comparisons also cover bytes that are not
    // pixels.
    return QByteArray(reinterpret_cast<const char *>(dib.DIBSectionBitsPtr()), dib.header().biSizeImage);
}

// The decoder written out plainly, pixel by pixel in column order, as the independent oracle:
// every read is checked, and the first one outside the buffer stops the decoding.
bool referenceDecode(QByteArray &bits, int width, int height, int bytesPerLine, const QByteArray &raw)
{
    // Palette levels per channel for the colour index 0 to 15 that the four plane bits spell.
    static const int blue[16] = {0, 255, 0, 128, 0, 128, 0, 208, 176, 128, 0, 255, 128, 255, 0, 255};
    static const int green[16] = {0, 0, 128, 128, 0, 0, 128, 208, 176, 0, 255, 255, 128, 0, 255, 255};
    static const int red[16] = {0, 0, 0, 0, 128, 128, 128, 208, 176, 0, 0, 0, 255, 255, 255, 255};
    // All rows of one x are decoded before the next x. When a read fails, every earlier column is
    // complete and this and every later column is untouched, which is the state CopyRaw16 has to
    // match.
    for (int x = 0; x < width; ++x) {
        for (int r = 0; r < height; ++r) {
            int index = 0;
            for (int p = 0; p < 4; ++p) {
                const qsizetype at = kHeader + p * kPlane + qsizetype(479 - r) * kRow + x / 8;
                if (at < 0 || at >= raw.size())
                    return false;
                // Plane p adds 2^p to the index, so planes 1 and 2 give 6.
                if (uchar(raw.at(at)) & (128 >> (x % 8)))
                    index += 1 << p;
            }
            // Written only after all four planes were read, so a failure leaves this pixel as it
            // was; padding bytes are never written.
            char *px = bits.data() + qsizetype(r) * bytesPerLine + 3 * x;
            px[0] = char(blue[index]);
            px[1] = char(green[index]);
            px[2] = char(red[index]);
        }
    }
    return true;
}

// Runs CopyRaw16 and returns the failure number, if any.
std::optional<qint32> copyRaw16(cDIBSection &dib, const QByteArray &raw)
{
    // CopyRaw16 reports failure by throwing CaoError. Its number is returned, and nullopt means
    // decoding ran to the end.
    try {
        dib.CopyRaw16(raw);
    } catch (const cao::CaoError &e) {
        return e.number();
    }
    return std::nullopt;
}

} // namespace

class TestDibSection : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        // A scan line is 3 bytes a pixel rounded up to a multiple of 4: 5 pixels need 15 bytes,
        // padded to 16; 7 pixels need 21, padded to 24.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bytesPerLine");
        QTest::newRow("640x480") << 640 << 480 << 1920;
        QTest::newRow("5x1 pads 15 to 16") << 5 << 1 << 16;
        QTest::newRow("1x1") << 1 << 1 << 4;
        QTest::newRow("4x3 needs no padding") << 4 << 3 << 12;
        QTest::newRow("7x2") << 7 << 2 << 24;
    }
    void layout()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bytesPerLine);
        cDIBSection dib;
        QVERIFY(dib.Create(width, height));
        QCOMPARE(dib.Width(), width);
        QCOMPARE(dib.Height(), height);
        QCOMPARE(dib.BytesPerScanLine(), bytesPerLine);
        // The header describes an uncompressed 24-bit bitmap with one plane and no palette.
        // biSizeImage is the whole padded buffer, for example 16 × 1 for 5x1.
        const auto &h = dib.header();
        QCOMPARE(h.biSize, 40u);
        QCOMPARE(h.biWidth, width);
        QCOMPARE(h.biHeight, height);
        QCOMPARE(h.biPlanes, quint16(1));
        QCOMPARE(h.biBitCount, quint16(24));
        QCOMPARE(h.biCompression, 0u);
        QCOMPARE(h.biSizeImage, quint32(bytesPerLine * height));
        QCOMPARE(h.biXPelsPerMeter, 0);
        QCOMPARE(h.biYPelsPerMeter, 0);
        QCOMPARE(h.biClrUsed, 0u);
        QCOMPARE(h.biClrImportant, 0u);
        QVERIFY(dib.DIBSectionBitsPtr() != nullptr);
        QVERIFY(dib.hdc() != nullptr);
        QCOMPARE(dib.hdc()->size(), QSize(width, height));
        QCOMPARE(dib.hdc()->bytesPerLine(), qsizetype(bytesPerLine));
        // hdc() is an image over the same memory as DIBSectionBitsPtr(), so painting into one
        // changes the other.
        QCOMPARE(dib.hdc()->constBits(), dib.DIBSectionBitsPtr());
        QVERIFY(dib.hDib() != 0);
    }

    void lifecycle()
    {
        cDIBSection dib;
        QCOMPARE(dib.hDib(), quintptr(0));
        QVERIFY(!dib.DIBSectionBitsPtr());
        QVERIFY(!dib.hdc());

        // Creating again on a live section replaces it, with a new handle and the header of the
        // new size.
        QVERIFY(dib.Create(640, 480));
        const quintptr first = dib.hDib();
        QVERIFY(dib.Create(5, 1));
        QVERIFY(dib.hDib() != first);
        QCOMPARE(dib.header().biSizeImage, 16u);

        // ClearUp returns to the never-created state, sizes included.
        dib.ClearUp();
        QCOMPARE(dib.hDib(), quintptr(0));
        QVERIFY(!dib.DIBSectionBitsPtr());
        QVERIFY(!dib.hdc());
        QCOMPARE(dib.Width(), 0);
        QCOMPARE(dib.BytesPerScanLine(), 0);

        QVERIFY(dib.Create(8, 8));
        // A failed Create also leaves the section empty, even right after a successful one.
        QVERIFY(!dib.Create(0, 10));
        QVERIFY(!dib.DIBSectionBitsPtr());
        QCOMPARE(dib.hDib(), quintptr(0));
        QVERIFY(!dib.Create(10, -1));
        QVERIFY(!dib.Create(200000, 20000)); // image size beyond the 32-bit header field
        QCOMPARE(dib.Width(), 0);
    }

    void tables()
    {
        cDIBSection dib;
        // Masks run from the high bit down, matching 128 >> (x % 8) for x % 8 from 0 to 7.
        const std::array<quint8, 8> masks = {128, 64, 32, 16, 8, 4, 2, 1};
        QCOMPARE(dib.bitMasks(), masks);
        // a few palette rows: index -> red, green, blue
        QCOMPARE((Bgr{dib.blueLevels()[1], dib.greenLevels()[1], dib.redLevels()[1]}), (Bgr{255, 0, 0}));
        QCOMPARE((Bgr{dib.blueLevels()[7], dib.greenLevels()[7], dib.redLevels()[7]}), (Bgr{208, 208, 208}));
        QCOMPARE((Bgr{dib.blueLevels()[12], dib.greenLevels()[12], dib.redLevels()[12]}), (Bgr{128, 128, 255}));
        QCOMPARE((Bgr{dib.blueLevels()[14], dib.greenLevels()[14], dib.redLevels()[14]}), (Bgr{0, 255, 255}));
    }

    void uniformImage_data()
    {
        // A plane filled with 255 sets its bit for every pixel. The whole picture is then the one
        // palette entry whose index sums 2^p over those planes.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("red");
        QTest::newRow("all planes 0: black") << uniformRaw(0, 0, 0, 0) << 0 << 0 << 0;
        // Every byte is 255, header included, giving index 15.
        QTest::newRow("all bytes 255: white") << QByteArray(kImage, char(255)) << 255 << 255 << 255;
        QTest::newRow("plane 0 only: blue") << uniformRaw(255, 0, 0, 0) << 255 << 0 << 0;
        QTest::newRow("plane 1 only: index 2") << uniformRaw(0, 255, 0, 0) << 0 << 128 << 0;
        QTest::newRow("plane 3 only: grey 176") << uniformRaw(0, 0, 0, 255) << 176 << 176 << 176;
        QTest::newRow("planes 1+2: index 6") << uniformRaw(0, 255, 255, 0) << 0 << 128 << 128;
        QTest::newRow("planes 0+1+2: index 7") << uniformRaw(255, 255, 255, 0) << 208 << 208 << 208;
        QTest::newRow("planes 2+3: index 12") << uniformRaw(0, 0, 255, 255) << 128 << 128 << 255;
    }
    void uniformImage()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, blue);
        QFETCH(int, green);
        QFETCH(int, red);
        cDIBSection dib;
        QVERIFY(dib.Create(640, 480));
        // Noise goes in first, so any pixel the decoder skipped would almost surely show up as a
        // wrong colour.
        dib.RandomiseBits(false);
        QVERIFY(!copyRaw16(dib, raw));
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                if (pictureBgr(dib, x, y) != Bgr{blue, green, red})
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    void topLeftPixel()
    {
        QByteArray raw = uniformRaw(0, 0, 0, 0);
        // Byte 0 of plane 3's first raw row. Its bit 128 is pixel x = 0, so that pixel alone has
        // index 8.
        raw[kHeader + 3 * kPlane] = char(128); // plane 3, first row, first byte, leftmost bit
        cDIBSection dib;
        QVERIFY(dib.Create(640, 480));
        QVERIFY(!copyRaw16(dib, raw));
        int grey = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const Bgr px = pictureBgr(dib, x, y);
                if (px == Bgr{176, 176, 176})
                    ++grey;
                else
                    QCOMPARE(px, (Bgr{0, 0, 0}));
            }
        }
        QCOMPARE(grey, 1);
        QCOMPARE(pictureBgr(dib, 0, 0), (Bgr{176, 176, 176}));
        // the top row of the picture is the last scan line in memory
        const uchar *last = dib.DIBSectionBitsPtr() + 479 * 1920;
        QCOMPARE((Bgr{last[0], last[1], last[2]}), (Bgr{176, 176, 176}));

        QImage shown(640, 480, QImage::Format_RGB32);
        shown.fill(Qt::magenta);
        QPainter painter(&shown);
        // Sizes of -1 paint the whole bitmap upright, so the grey pixel lands at (0, 0), not at
        // (0, 479).
        dib.PaintPicture(painter, 0, 0, -1, -1, 0, 0);
        painter.end();
        QCOMPARE(shown.pixel(0, 0), qRgb(176, 176, 176));
        QCOMPARE(shown.pixel(1, 0), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(0, 479), qRgb(0, 0, 0));
    }

    // The decoder against the plain column-order oracle: images of every interesting length,
    // bitmaps of other sizes, and what is left written when the image ends early.
    void decodeMatchesReference_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("fails");
        QTest::newRow("full") << 640 << 480 << kImage << false;
        // Cutting 1 or 2 bytes only loses the padding of plane 3's last raw row. The third byte
        // from the end is byte 79 of that row, which holds pixels 632 to 639.
        QTest::newRow("1 short: row padding") << 640 << 480 << kImage - 1 << false;
        QTest::newRow("2 short: row padding") << 640 << 480 << kImage - 2 << false;
        QTest::newRow("3 short: last byte needed") << 640 << 480 << kImage - 3 << true;
        QTest::newRow("longer than needed") << 640 << 480 << kImage + 7 << false;
        // kImage - 41 keeps 41 of that row's 82 bytes, enough only for pixels 0 to 327.
        QTest::newRow("last row of plane 3 half there") << 640 << 480 << kImage - 41 << true;
        QTest::newRow("one byte of the last row") << 640 << 480 << kImage - 81 << true;
        QTest::newRow("last row of plane 3 missing") << 640 << 480 << kImage - 82 << true;
        QTest::newRow("plane 1 cut") << 640 << 480 << kHeader + kPlane + 100 << true;
        QTest::newRow("header only") << 640 << 480 << kHeader << true;
        QTest::newRow("empty") << 640 << 480 << qsizetype(0) << true;
        QTest::newRow("5x1") << 5 << 1 << kImage << false;
        QTest::newRow("13x7 short") << 13 << 7 << kImage - 81 << true;
        QTest::newRow("13x7 full") << 13 << 7 << kImage << false;
        // At x = 656 the read reaches byte 82; in plane 3's last row that is offset kImage, the
        // first byte outside.
        QTest::newRow("700x3 reads past the rows") << 700 << 3 << kImage << true;
        // x = 649 still reads byte 81, a padding byte, which exists in the buffer.
        QTest::newRow("650x2 into the padding") << 650 << 2 << kImage << false;
        QTest::newRow("9x485 taller than the screen") << 9 << 485 << kImage << true;
        QTest::newRow("9x480 full") << 9 << 480 << kImage << false;
    }
    void decodeMatchesReference()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qsizetype, length);
        QFETCH(bool, fails);
        // The seed varies by data row. resize truncates the image for short rows and pads longer
        // ones with 0x3C.
        QByteArray raw = randomRaw(quint32(length * 31 + width));
        raw.resize(length, char(0x3C));

        cDIBSection dib;
        QVERIFY(dib.Create(width, height));
        // Both the real and the expected buffer start as marker bytes, so untouched pixels and
        // padding must match too.
        std::memset(dib.DIBSectionBitsPtr(), kMarker, dib.header().biSizeImage);
        QByteArray expected(dib.header().biSizeImage, char(kMarker));
        // The oracle has to fail exactly on the rows marked fails, which checks the data table as
        // well as the decoder.
        QCOMPARE(!referenceDecode(expected, width, height, dib.BytesPerScanLine(), raw), fails);

        const std::optional<qint32> failure = copyRaw16(dib, raw);
        QCOMPARE(failure.has_value(), fails);
        if (fails)
            QCOMPARE(*failure, cao::err::SubscriptOutOfRange);
        // byte for byte, padding and untouched pixels included
        QVERIFY(pixelBytes(dib) == expected);
    }

    void threeBytesShortKeepsTheLastColumns()
    {
        // Every byte 255 decodes to white. The missing byte is byte 79 of plane 3's last row,
        // first read at x = 632, r = 0. So columns 0 to 631 are white on every row, and 632 to 639
        // keep the marker.
        QByteArray raw = QByteArray(kImage - 3, char(255));
        cDIBSection dib;
        QVERIFY(dib.Create(640, 480));
        std::memset(dib.DIBSectionBitsPtr(), kMarker, dib.header().biSizeImage);
        QCOMPARE(copyRaw16(dib, raw), std::optional<qint32>(cao::err::SubscriptOutOfRange));
        for (int y : {0, 1, 240, 479}) {
            QCOMPARE(pictureBgr(dib, 631, y), (Bgr{255, 255, 255}));
            QCOMPARE(pictureBgr(dib, 632, y), (Bgr{kMarker, kMarker, kMarker}));
            QCOMPARE(pictureBgr(dib, 639, y), (Bgr{kMarker, kMarker, kMarker}));
        }
    }

    void greyNoise()
    {
        cDIBSection dib;
        QVERIFY(dib.Create(640, 480));
        // Grey noise means equal channels in every pixel. With 640 × 480 = 307200 draws, a missing
        // level is very unlikely, so all 256 are required.
        dib.RandomiseBits(true);
        QSet<int> levels;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const Bgr px = pictureBgr(dib, x, y);
                if (px.b != px.g || px.g != px.r)
                    QFAIL(qPrintable(QStringLiteral("channels differ at %1,%2").arg(x).arg(y)));
                levels.insert(px.b);
            }
        }
        // 307200 draws over 256 levels: every level, the rounded ends 0 and 255 included
        QCOMPARE(levels.size(), 256);
    }

    void colourNoise()
    {
        cDIBSection dib;
        QVERIFY(dib.Create(640, 480));
        // Colour noise draws channels apart: more than 300000 of 307200 pixels must differ, and
        // blue and red each reach every level.
        dib.RandomiseBits(false);
        int unequal = 0;
        QSet<int> blues, reds;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const Bgr px = pictureBgr(dib, x, y);
                if (px.b != px.g || px.g != px.r)
                    ++unequal;
                blues.insert(px.b);
                reds.insert(px.r);
            }
        }
        QVERIFY2(unequal > 300000, qPrintable(QString::number(unequal)));
        QCOMPARE(blues.size(), 256);
        QCOMPARE(reds.size(), 256);
    }

    void noiseLeavesPadding()
    {
        // 5 pixels take 15 bytes, so each 16-byte scan line ends in one padding byte, at offsets
        // 15, 31 and 47.
        cDIBSection dib;
        QVERIFY(dib.Create(5, 3));
        QCOMPARE(pixelBytes(dib), QByteArray(48, '\0')); // a fresh buffer starts black
        for (bool gray : {true, false}) {
            std::memset(dib.DIBSectionBitsPtr(), kMarker, dib.header().biSizeImage);
            // Both noise modes have to leave that padding byte holding the marker.
            dib.RandomiseBits(gray);
            for (int line = 0; line < 3; ++line)
                QCOMPARE(pixelBytes(dib).at(line * 16 + 15), char(kMarker));
        }
    }

    void paintPicture_data()
    {
        QTest::addColumn<QRect>("dest"); // width/height may be -1
        QTest::addColumn<QPoint>("source");
        QTest::newRow("whole bitmap, -1") << QRect(0, 0, -1, -1) << QPoint(0, 0);
        QTest::newRow("whole bitmap, explicit") << QRect(0, 0, 640, 480) << QPoint(0, 0);
        QTest::newRow("block") << QRect(10, 20, 30, 40) << QPoint(5, 6);
        QTest::newRow("width -1 only") << QRect(3, 4, -1, 10) << QPoint(0, 470);
        QTest::newRow("source partly outside") << QRect(100, 100, 50, 50) << QPoint(620, 460);
        QTest::newRow("source left of the bitmap") << QRect(100, 100, 50, 50) << QPoint(-20, -10);
        QTest::newRow("source outside") << QRect(0, 0, 50, 50) << QPoint(700, 0);
    }
    void paintPicture()
    {
        QFETCH(QRect, dest);
        QFETCH(QPoint, source);
        cDIBSection dib;
        QVERIFY(dib.Create(640, 480));
        dib.RandomiseBits(false);

        QImage target(700, 560, QImage::Format_RGB32);
        target.fill(Qt::magenta);
        QPainter painter(&target);
        dib.PaintPicture(painter, dest.left(), dest.top(), dest.width() < 0 ? -1 : dest.width(),
                         dest.height() < 0 ? -1 : dest.height(), source.x(), source.y(),
                         cDIBSection::RasterOp::SrcCopy);
        painter.end();

        // Inside the destination block, a pixel shows the bitmap pixel at the same offset from the
        // source point, if that lies in the bitmap; everything else stays magenta. For 'source
        // partly outside', only target x and y from 100 to 119 get bitmap pixels.
        const int w = dest.width() < 0 ? 640 : dest.width();
        const int h = dest.height() < 0 ? 480 : dest.height();
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                const int sx = x - dest.left() + source.x();
                const int sy = y - dest.top() + source.y();
                const bool inBlock = x >= dest.left() && x < dest.left() + w && y >= dest.top() && y < dest.top() + h;
                QRgb want = qRgb(255, 0, 255);
                if (inBlock && sx >= 0 && sx < 640 && sy >= 0 && sy < 480) {
                    const Bgr px = pictureBgr(dib, sx, sy);
                    want = qRgb(px.r, px.g, px.b);
                }
                if (target.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    void paintEmptyDrawsNothing()
    {
        // A section that was never created paints nothing.
        cDIBSection dib;
        QImage target(10, 10, QImage::Format_RGB32);
        target.fill(Qt::magenta);
        QPainter painter(&target);
        dib.PaintPicture(painter);
        painter.end();
        QCOMPARE(target.pixel(5, 5), qRgb(255, 0, 255));
    }
};

QTEST_MAIN(TestDibSection)
#include "tst_dibsection.moc"
