// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;

namespace velmora
{

// A grid of exactly one cell and no header rows that lets its owner draw the cell. Before the
// owner's routine runs, the cell is filled with the background colour and the painter carries
// the grid's font and text colour; when the routine leaves the drawn flag false, the grid
// writes the cell's text itself.
class ProgressGrid final : public QWidget
{
    Q_OBJECT

public:
    // Context, row, column, the cell's left, top, right and bottom in twips, drawn flag to set.
    using DrawCell = std::function<void(QPainter &hDC, qint32 lRow, qint32 lCol, qint32 lLeft, qint32 lTop,
                                        qint32 lRight, qint32 lBottom, bool &bDrawn)>;

    explicit ProgressGrid(QWidget *parent = nullptr);

    void setDrawCell(DrawCell draw) { m_draw = std::move(draw); }
    qint32 headerRows() const { return 0; }

    QString cellText() const { return m_cellText; }
    void setCellText(const QString &text);

    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &color);
    // The colour the painter carries for text when the cell is drawn.
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DrawCell m_draw;
    QString m_cellText;
    QColor m_backColor;
    QColor m_textColor;
};

} // namespace velmora
