// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

namespace velmora::panel
{

// A lamp: a filled rectangle, or a filled circle centred in its box, with a black border.
// The fill colour is kept as the 0x00BBGGRR number the panel caches in tags.
class ShapeWidget final : public QWidget
{
    Q_OBJECT
public:
    enum class Shape { Rectangle, Circle };

    explicit ShapeWidget(Shape shape, QWidget *parent = nullptr);

    void setFillColor(quint32 bgr);
    quint32 fillColor() const { return m_fillColor; }
    void setBorderWidth(int width);
    int borderWidth() const { return m_borderWidth; }
    Shape shape() const { return m_shape; }

signals:
    void fillColorChanged(quint32 bgr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    quint32 m_fillColor = 0x808080;
    int m_borderWidth = 1;
};

} // namespace velmora::panel
