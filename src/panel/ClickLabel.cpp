// SPDX-License-Identifier: Apache-2.0
#include "ClickLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace velmora::panel
{

ClickLabel::ClickLabel(QWidget *parent) : QLabel(parent)
{
}

// Repaints at once, because paintEvent chooses its drawing path from this flag.
void ClickLabel::setWrapAnywhere(bool on)
{
    m_wrapAnywhere = on;
    update();
}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms the click; other buttons leave it disarmed.
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press that started here and a left release inside the label; dragging
    // out before releasing cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void ClickLabel::paintEvent(QPaintEvent *event)
{
    // Pixmaps and ordinary labels keep the normal QLabel drawing.
    if (!m_wrapAnywhere || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    // Drawn into textRect with the same wrap mode that wrappedHeight measures, so textOverflows
    // judges what is actually painted.
    p.drawText(QRectF(textRect()), text(), option);
}

QRect ClickLabel::textRect() const
{
    // The contents rectangle shrunk by the label's margin on each side.
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

qreal ClickLabel::wrappedHeight(qreal width) const
{
    QTextOption option(alignment());
    // Word boundaries are still preferred; without wrapAnywhere a word longer than the width stays
    // unbroken.
    option.setWrapMode(m_wrapAnywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    QTextLayout layout(text(), font());
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    // Every line gets the full width; the heights are summed until the layout has no text left.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

bool ClickLabel::textOverflows() const
{
    if (text().isEmpty())
        return false;
    const QRect r = textRect();
    // The half-pixel allowance absorbs font rounding: 40.3 pixels of text in a 40-pixel rectangle
    // does not count as overflow.
    return wrappedHeight(r.width()) > r.height() + 0.5;
}

} // namespace velmora::panel
