// SPDX-License-Identifier: Apache-2.0
#include "ShapeWidget.h"

#include "PanelDisplay.h"

#include <QPainter>

namespace velmora::panel
{

ShapeWidget::ShapeWidget(Shape shape, QWidget *parent) : QWidget(parent), m_shape(shape)
{
    // Lamps only show state; clicks go to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeWidget::setFillColor(quint32 bgr)
{
    if (bgr == m_fillColor)
        return;
    m_fillColor = bgr;
    update();
    emit fillColorChanged(bgr);
}

void ShapeWidget::setBorderWidth(int width)
{
    m_borderWidth = qMax(1, width);
    update();
}

void ShapeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(Qt::black);
    pen.setWidth(m_borderWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(fromBgr(m_fillColor));
    // The border is drawn inside the box, so shrink by half the pen on each side.
    const qreal half = m_borderWidth / 2.0;
    QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    if (m_shape == Shape::Circle) {
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = qMin(box.width(), box.height());
        box = QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
        p.drawEllipse(box);
    } else {
        p.drawRect(box);
    }
}

} // namespace velmora::panel
