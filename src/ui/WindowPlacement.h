// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace velmora
{

// Where a frame stands once moved fully inside area, each axis on its own; a frame larger than
// the area puts its top or left edge on the area's.
QPoint fitInside(const QRect &frame, const QRect &area);

// Centres window (a top-level window about to be shown) on owner's window and keeps its whole
// frame on the available area of the screen that holds owner. Without an owner nothing changes.
void placeOnOwnersScreen(QWidget *window, const QWidget *owner);

} // namespace velmora
