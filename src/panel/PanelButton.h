// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPushButton>

namespace velmora::panel
{

// A push button whose caption is drawn smaller when it does not fit: the panel's buttons are
// narrow, and some translated captions ("モータ(&M)") are wider than the English ones.
class PanelButton final : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(qreal captionPointSize READ captionPointSize)
public:
    using QPushButton::QPushButton;

    // The point size the caption is drawn with at the moment (the widget's own when it fits).
    qreal captionPointSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont captionFont() const;
};

} // namespace velmora::panel
