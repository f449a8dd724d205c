// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace velmora
{

// A picture control with a persistent image: what is drawn on it stays until drawn over,
// whatever happens to the window in between. Draw on image(), then call Refresh().
class PictureBox final : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr, const QColor &backColor = Qt::white);

    // The persistent image, always the size of the control (also before it is first shown).
    QImage &image();
    const QImage &image() const;
    const QColor &backColor() const { return m_backColor; }
    // Shows what was drawn on the image.
    void Refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitImage() const;

    QColor m_backColor;
    mutable QImage m_image;
};

} // namespace velmora
