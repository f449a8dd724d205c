// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLabel>

namespace velmora::panel
{

// A label that reports clicks (the error display and the information line open the pendant
// screen viewer). With wrapAnywhere set, a word longer than the label breaks where it must
// instead of running past the edge: failure texts such as "-2147467259:Unspecified error"
// have no blank early enough for the narrow information line.
class ClickLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit ClickLabel(QWidget *parent = nullptr);

    void setWrapAnywhere(bool on);
    bool wrapAnywhere() const { return m_wrapAnywhere; }
    // True when the wrapped text needs more height than the label has.
    bool textOverflows() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    qreal wrappedHeight(qreal width) const;

    bool m_wrapAnywhere = false;
    bool m_pressed = false;
};

} // namespace velmora::panel
