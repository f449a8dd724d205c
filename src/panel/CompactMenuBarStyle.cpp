// SPDX-License-Identifier: Apache-2.0
#include "CompactMenuBarStyle.h"

namespace velmora::panel
{

QSize CompactMenuBarStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                            const QWidget *widget) const
{
    const QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    // Only non-empty menu bar items are narrowed; everything else keeps the base size.
    if (type != CT_MenuBarItem || contents.isEmpty())
        return size;
    // The width is capped, never widened: contents 40 with a base width of 56 become 46.
    return QSize(qMin(size.width(), contents.width() + 6), size.height());
}

int CompactMenuBarStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // Spacing and side margin of the bar are at most one pixel.
    if (metric == PM_MenuBarItemSpacing || metric == PM_MenuBarHMargin)
        return qMin(value, 1);
    return value;
}

} // namespace velmora::panel
