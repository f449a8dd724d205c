// SPDX-License-Identifier: Apache-2.0
#include "VirtualControllerPrivate.h"

#include <QtEndian>

namespace sim
{

namespace
{

// Palette indexes of the pendant's 16 colours.
enum Colour : quint8 {
    Black = 0,
    Maroon = 4,
    LightGrey = 7,
    Grey = 8,
    Navy = 9,
    Lime = 10,
    Pink = 12,
    Yellow = 14,
    White = 15,
};

constexpr int kScale = 2;            // glyphs are drawn twice their size
constexpr int kAdvance = 6 * kScale; // 5 columns and one blank
constexpr int kGlyphHeight = 7 * kScale;
constexpr int kLineHeight = 28;
constexpr int kMargin = 16;
// The number of characters that fit between the margins, for example (640 − 32) / 12 = 50 on a
// 640-pixel-wide screen; longer texts are cut to it with left().
constexpr int kColumns = (kScreenWidth - 2 * kMargin) / kAdvance;

// A 640 × 480 picture of palette indexes, top row first.
class Canvas
{
public:
    // Every pixel starts light grey, the screen's background.
    Canvas() : m_pixels(kScreenWidth * kScreenHeight, char(LightGrey)) {}

    void fill(int x, int y, int w, int h, quint8 colour)
    {
        // Clips to the screen, so bars and boxes may start left of it or above it, as box() does
        // with x - 4.
        for (int row = qMax(0, y); row < qMin(kScreenHeight, y + h); ++row) {
            for (int col = qMax(0, x); col < qMin(kScreenWidth, x + w); ++col)
                m_pixels[row * kScreenWidth + col] = char(colour);
        }
    }

    // Draws text from (x, y) and returns the x after it.
    int text(int x, int y, const QString &s, quint8 colour)
    {
        for (const QChar c : s) {
            const auto &rows = glyph(c);
            for (int r = 0; r < 7; ++r) {
                for (int col = 0; col < 5; ++col) {
                    // Each glyph row is a 5-bit mask with the leftmost column in bit 4 (0x10);
                    // every set bit becomes a kScale × kScale square.
                    if (rows[size_t(r)] & (0x10 >> col))
                        fill(x + col * kScale, y + r * kScale, kScale, kScale, colour);
                }
            }
            x += kAdvance;
        }
        return x;
    }

    // A label on a coloured box one line high.
    void box(int x, int y, const QString &s, quint8 background, quint8 colour)
    {
        // The background reaches 4 pixels left of the text and 5 above and below the 14-pixel
        // glyphs. On the right it ends 4 pixels past the last glyph's ink, because each advance
        // already ends in 2 blank pixels.
        fill(x - 4, y - 5, int(s.size()) * kAdvance + 6, kGlyphHeight + 10, background);
        text(x, y, s, colour);
    }

    QByteArray raw() const
    {
        // The buffer starts zero-filled, so the loop below only has to set bits.
        QByteArray raw(kRawImageBytes, '\0');
        char *p = raw.data();
        memcpy(p, "SRAW", 4);
        qToLittleEndian<quint16>(kScreenWidth, p + 4);
        qToLittleEndian<quint16>(kScreenHeight, p + 6);
        qToLittleEndian<quint16>(kPlaneRowBytes, p + 8);
        // The four planes the loop below writes.
        qToLittleEndian<quint16>(4, p + 10);
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const int index = quint8(m_pixels.at(y * kScreenWidth + x));
                for (int plane = 0; plane < 4; ++plane) {
                    // Plane p holds bit p of each pixel's palette index, 8 pixels to a byte with
                    // the leftmost pixel in the high bit. For example, Navy (9, binary 1001) at x
                    // = 10 sets bit 0x20 of the row's byte 1 in planes 0 and 3.
                    if (index & (1 << plane))
                        p[kRawHeaderBytes + plane * kPlaneBytes + y * kPlaneRowBytes + x / 8] |= char(0x80 >> (x % 8));
                }
            }
        }
        return raw;
    }

private:
    QByteArray m_pixels;
};

QString modeText(qint32 mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("MANUAL");
    case 2:
        return QStringLiteral("T.C.");
    case 3:
        return QStringLiteral("INT-AUTO");
    case 4:
        return QStringLiteral("EXT-AUTO");
    default:
        // An unknown value is shown by number rather than refused.
        return QStringLiteral("MODE %1").arg(mode);
    }
}

QString statusText(qint32 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("STOPPED");
    case 2:
        return QStringLiteral("SUSPENDED");
    case 3:
        return QStringLiteral("RUNNING");
    case 4:
        return QStringLiteral("STEP");
    default:
        return QStringLiteral("STATUS %1").arg(status);
    }
}

} // namespace

// The pendant's status screen, drawn from the controller's present state.
QByteArray VirtualController::Private::renderScreen() const
{
    Canvas c;
    // When screenTime is set it replaces the clock, so the same state renders to the same bytes.
    const QDateTime now = screenTime.isValid() ? screenTime : QDateTime::currentDateTime();
    const QString time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    c.fill(0, 0, kScreenWidth, 32, Navy);
    c.text(8, 9, QStringLiteral("TP"), White);
    // Right-aligned: on a 640-wide screen the 19-character time starts at 640 − 8 − 19 × 12 = 404.
    c.text(kScreenWidth - 8 - int(time.size()) * kAdvance, 9, time, White);

    int y = 48;
    int x = c.text(kMargin, y, QStringLiteral("MODE "), Black);
    // External auto shows lime, internal auto yellow, and every other mode pink.
    const quint8 modeColour = mode == 4 ? Lime : mode == 3 ? Yellow : Pink;
    c.box(x + 4, y, modeText(mode), modeColour, Black);
    x = c.text(kScreenWidth / 2, y, QStringLiteral("MOTOR "), Black);
    c.box(x + 4, y, servo ? QStringLiteral("ON") : QStringLiteral("OFF"), servo ? Lime : Grey, Black);

    y += kLineHeight;
    if (emergencyStop)
        c.box(kMargin + 4, y, QStringLiteral("EMERGENCY STOP"), Maroon, White);
    else
        c.text(kMargin, y, QStringLiteral("EMG STOP OFF"), Black);

    y += kLineHeight;
    if (errorCode != 0) {
        // The pink band covers both the code line and the description line below it.
        c.fill(0, y - 6, kScreenWidth, 2 * kLineHeight, Pink);
        // The code is printed as unsigned hex, so a negative code appears as its eight hex digits,
        // the way failure numbers are usually written.
        c.text(kMargin, y, QStringLiteral("ERROR ") + QString::number(quint32(errorCode), 16).toUpper(), Black);
        c.text(kMargin, y + kLineHeight, errorDescription.left(kColumns), Black);
    } else {
        c.text(kMargin, y, QStringLiteral("NO ERROR"), Black);
    }

    y += 2 * kLineHeight;
    c.text(kMargin, y, QStringLiteral("VER %1  TOOL %2  WORK %3").arg(version).arg(tool).arg(work).left(kColumns),
           Black);
    y += kLineHeight;
    c.text(kMargin, y,
           QStringLiteral("SPEED %1%  ACCEL %2%  DECEL %3%").arg(overrides[0]).arg(overrides[1]).arg(overrides[2]),
           Black);
    y += kLineHeight;
    c.text(kMargin, y,
           QStringLiteral("EXT   %1%        %2%        %3%").arg(overrides[3]).arg(overrides[4]).arg(overrides[5]),
           Black);

    y += kLineHeight + 8;
    c.fill(kMargin - 4, y - 6, kScreenWidth - 2 * kMargin + 8, 2, Navy);
    c.text(kMargin, y, programs.isEmpty() ? QStringLiteral("NO PROGRAMS") : QStringLiteral("PROGRAMS"), Navy);
    // For a 480-high screen this is 420, the last row whose glyphs still end above the 32-pixel
    // footer bar. Programs that do not fit are left out.
    const int lastLineY = kScreenHeight - 32 - kLineHeight;
    for (auto it = programs.constBegin(); it != programs.constEnd(); ++it) {
        y += kLineHeight;
        if (y > lastLineY)
            break;
        // A name is cut to 20 characters (240 pixels), and the status box starts 22 advances in,
        // so two blank cells always separate them.
        c.text(kMargin + 24, y, it.key().left(20), Black);
        const qint32 status = it.value();
        // Running or stepping shows lime, suspended yellow, and anything else pink.
        const quint8 lamp = (status == 3 || status == 4) ? Lime : status == 2 ? Yellow : Pink;
        c.box(kMargin + 24 + 22 * kAdvance, y, statusText(status), lamp, Black);
    }

    // The footer bar is drawn last, so it covers anything above that reached into it.
    c.fill(0, kScreenHeight - 32, kScreenWidth, 32, Grey);
    c.text(8, kScreenHeight - 23, compiling ? QStringLiteral("COMPILING...") : QStringLiteral("READY"), Black);
    return c.raw();
}

} // namespace sim
