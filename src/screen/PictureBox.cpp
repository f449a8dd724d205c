// SPDX-License-Identifier: Apache-2.0
#include "PictureBox.h"

#include <QPaintEvent>
#include <QPainter>

namespace velmora
{

PictureBox::PictureBox(QWidget *parent, const QColor &backColor) : QWidget(parent), m_backColor(backColor)
{
    // the whole control is painted from the image every time
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::Refresh()
{
    update();
}

QImage &PictureBox::image()
{
    fitImage();
    return m_image;
}

const QImage &PictureBox::image() const
{
    fitImage();
    return m_image;
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), image(), event->rect());
}

void PictureBox::fitImage() const
{
    if (m_image.size() == size())
        return;
    // a resized control shows background where nothing was drawn yet; drawings are kept
    QImage fitted(size(), QImage::Format_RGB32);
    fitted.fill(m_backColor);
    if (!m_image.isNull()) {
        QPainter painter(&fitted);
        painter.drawImage(0, 0, m_image);
    }
    m_image = std::move(fitted);
}

} // namespace velmora
