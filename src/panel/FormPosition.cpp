// SPDX-License-Identifier: Apache-2.0
#include "FormPosition.h"

#include "ui/WindowPlacement.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace velmora::panel
{

std::optional<double> parseStoredTwips(const QString &text)
{
    bool ok = false;
    // The C locale makes the decimal point a dot whatever the user's locale; text that is no
    // number, infinity and NaN all give nullopt.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString singleText(double value)
{
    // Rounded through float and printed with seven significant digits and a capital exponent, so
    // 1e20 becomes "1E+20".
    QString s = QString::number(double(float(value)), 'g', 7);
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    return s;
}

int twipsToCoordinate(double twips, double twipsPerPixel)
{
    // Far beyond any desktop, and far from int overflow; keepOnScreen brings it back.
    constexpr double limit = 1.0e6;
    // For example 1500 twips at 15 twips per pixel give 100.
    const double px = twips / twipsPerPixel;
    return int(std::nearbyint(qBound(-limit, px, limit)));
}

namespace
{

qint64 distanceSquared(const QRect &a, const QRect &b)
{
    // The gap between the rectangles along each axis, zero where they overlap; 64-bit arithmetic
    // keeps far-off positions from overflowing.
    const qint64 dx = qMax<qint64>(0, qMax<qint64>(qint64(a.left()) - b.right(), qint64(b.left()) - a.right()));
    const qint64 dy = qMax<qint64>(0, qMax<qint64>(qint64(a.top()) - b.bottom(), qint64(b.top()) - a.bottom()));
    return dx * dx + dy * dy;
}

} // namespace

QPoint keepOnScreen(const QRect &frame, const QList<QRect> &screens)
{
    // Without screens there is nothing to measure against, so the position stays.
    if (screens.isEmpty())
        return frame.topLeft();
    const QRect *nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect &s : screens) {
        // Touching any screen is enough to keep the position unchanged.
        if (s.intersects(frame))
            return frame.topLeft();
        const qint64 d = distanceSquared(frame, s);
        if (d < best) {
            best = d;
            nearest = &s;
        }
    }
    // Otherwise the frame is moved into the screen with the smallest gap; on equal gaps the first
    // one listed wins.
    return fitInside(frame, *nearest);
}

QPoint keepFrameInside(const QRect &frame, const QList<QRect> &screens)
{
    const QRect *best = nullptr;
    qint64 bestArea = 0;
    for (const QRect &s : screens) {
        // Overlap area decides; an empty intersection counts zero, and on a tie the first screen
        // listed is kept.
        const QRect common = s.intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    // With no overlap at all, the nearest screen is chosen instead.
    return best ? fitInside(frame, *best) : keepOnScreen(frame, screens);
}

} // namespace velmora::panel
