// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

namespace velmora::panel
{

// A stored window edge in twips; nothing when the text is not a finite number (treated as absent).
std::optional<double> parseStoredTwips(const QString &text);

// The decimal text of a single-precision number, as the position is stored ("1140", "1140.5").
QString singleText(double value);

// Twips to a pixel coordinate, halves to even, kept within a range any screen can use.
int twipsToCoordinate(double twips, double twipsPerPixel);

// Where a window whose frame is `frame` should stand: unchanged while it overlaps one of the
// screens' areas, otherwise moved into the nearest one (as far as it fits).
QPoint keepOnScreen(const QRect &frame, const QList<QRect> &screens);

// Where a window that keepOnScreen brought back stands once the desktop has given it its title
// bar and border (`frame`): wholly inside the screen that holds most of it, as far as it fits.
QPoint keepFrameInside(const QRect &frame, const QList<QRect> &screens);

} // namespace velmora::panel
