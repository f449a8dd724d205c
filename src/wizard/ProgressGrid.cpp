// SPDX-License-Identifier: Apache-2.0
#include "ProgressGrid.h"

#include "app/modMain.h"

#include <QPainter>
#include <cmath>

namespace velmora
{

ProgressGrid::ProgressGrid(QWidget *parent)
    : QWidget(parent), m_backColor(palette().color(QPalette::Button)),
      m_textColor(palette().color(QPalette::HighlightedText))
{
    // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressGrid::setCellText(const QString &text)
{
    m_cellText = text;
    // Each setter schedules a repaint, so a change shows without further calls.
    update();
}

void ProgressGrid::setBackColor(const QColor &color)
{
    m_backColor = color;
    update();
}

void ProgressGrid::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void ProgressGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backColor);
    painter.setFont(font());
    painter.setPen(m_textColor);
    // The one cell covers the whole control; its bounds travel in twips like the grid's own.
    const qint32 right = qint32(std::lround(width() * TwipsPerPixel(false)));
    const qint32 bottom = qint32(std::lround(height() * TwipsPerPixel(true)));
    bool drawn = false;
    if (m_draw)
        m_draw(painter, 0, 0, 0, 0, right, bottom, drawn);
    if (!drawn) {
        // The pen is set again because the owner's routine may have changed it before leaving the
        // drawn flag false.
        painter.setPen(m_textColor);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_cellText);
    }
}

} // namespace velmora
