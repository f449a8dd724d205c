// SPDX-License-Identifier: Apache-2.0
#include "PanelButton.h"
#include "ui/TextFit.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace velmora::panel
{

namespace
{

constexpr qreal kSmallestPoints = 6.0;

} // namespace

QFont PanelButton::captionFont() const
{
    QFont f = font();
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // With no caption, or no room in the style's contents rectangle less two pixels, the widget's
    // own font is returned unchanged.
    const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this).width() - 2;
    const QString caption = TextWithoutMnemonic(text());
    if (caption.isEmpty() || room <= 0)
        return f;
    qreal points = f.pointSizeF();
    if (points <= 0)
        return f;
    // Half-point steps with a floor of 6: a 9-point font tries 8.5, 8 and so on, and stops at 6
    // even if the caption still overflows.
    while (QFontMetrics(f).horizontalAdvance(caption) > room && points > kSmallestPoints) {
        points = qMax(kSmallestPoints, points - 0.5);
        f.setPointSizeF(points);
    }
    return f;
}

qreal PanelButton::captionPointSize() const
{
    return captionFont().pointSizeF();
}

void PanelButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QFont f = captionFont();
    p.setFont(f);
    // The style lays the label out from the option's metrics, so they must match the reduced font
    // set on the painter.
    opt.fontMetrics = QFontMetrics(f);
    p.drawControl(QStyle::CE_PushButton, opt);
}

} // namespace velmora::panel
