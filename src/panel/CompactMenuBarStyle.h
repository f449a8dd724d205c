// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QProxyStyle>

namespace velmora::panel
{

// Narrower padding around menu bar titles: the panel is only 117 pixels wide, and with the
// usual padding the Japanese "ファイル(F)" and "ヘルプ(H)" do not both fit, which would hide the
// Help menu behind an overflow button.
class CompactMenuBarStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
};

} // namespace velmora::panel
