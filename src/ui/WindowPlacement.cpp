// SPDX-License-Identifier: Apache-2.0
#include "WindowPlacement.h"

#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace velmora
{

namespace
{

int clampStart(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return qBound(areaStart, start, areaStart + areaLength - length);
}

// The title bar and borders around a window's client area; a window not shown yet has none of
// its own, so it is given those of the owner, which the same window manager decorates.
QMargins decoration(const QWidget *window, const QWidget *owner)
{
    const QWidget *decorated =
        window->testAttribute(Qt::WA_WState_Created) && window->frameGeometry() != window->geometry() ? window : owner;
    const QRect frame = decorated->frameGeometry();
    const QRect client = decorated->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

} // namespace

QPoint fitInside(const QRect &frame, const QRect &area)
{
    return QPoint(clampStart(frame.x(), frame.width(), area.x(), area.width()),
                  clampStart(frame.y(), frame.height(), area.y(), area.height()));
}

void placeOnOwnersScreen(QWidget *window, const QWidget *owner)
{
    if (!owner || !window)
        return;
    owner = owner->window();
    if (owner == window)
        return;
    QRect frame(QPoint(0, 0), window->size().grownBy(decoration(window, owner)));
    frame.moveCenter(owner->frameGeometry().center());
    const QScreen *screen = owner->screen();
    window->move(screen ? fitInside(frame, screen->availableGeometry()) : frame.topLeft());
}

} // namespace velmora
