// SPDX-License-Identifier: Apache-2.0
#include "PanelDisplay.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <cmath>
#include <limits>

namespace velmora::panel
{

void setFittedText(QLabel *label, const QString &text)
{
    constexpr char kDesignSize[] = "designPointSize";
    constexpr qreal kSmallest = 4.0, kStep = 0.25;
    // The size the label had before its first fitted text is kept as a property, so each later
    // text starts from it and a shorter text can grow back after a long one shrank the font.
    QVariant design = label->property(kDesignSize);
    if (!design.isValid()) {
        design = label->font().pointSizeF();
        label->setProperty(kDesignSize, design);
    }
    QFont f = label->font();
    f.setPointSizeF(design.toReal());
    const auto room = [label](const QFont &font) {
        qreal width = label->contentsRect().width() - 2 * label->margin();
        // a framed label without an indent of its own keeps half an "x" from its edge
        if (label->indent() > 0)
            width -= label->indent();
        else if (label->indent() < 0 && label->frameWidth() > 0)
            width -= QFontMetricsF(font).horizontalAdvance(QLatin1Char('x')) / 2;
        return width;
    };
    // Quarter-point steps down to 4 points; a 10-point label may go to 9.75, 9.5 and so on, and
    // still overflow at 4.
    while (QFontMetricsF(f).horizontalAdvance(text) > room(f) && f.pointSizeF() > kSmallest)
        f.setPointSizeF(qMax(kSmallest, f.pointSizeF() - kStep));
    if (f != label->font())
        label->setFont(f);
    label->setText(text);
}

QColor fromBgr(quint32 bgr)
{
    // Red sits in the low byte: colour::Red, 0x0000FF, gives (255, 0, 0); toBgr reverses this and
    // drops alpha.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

quint32 toBgr(const QColor &colour)
{
    return quint32(colour.red()) | (quint32(colour.green()) << 8) | (quint32(colour.blue()) << 16);
}

void setBackColor(QWidget *widget, quint32 bgr)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, fromBgr(bgr));
    widget->setPalette(p);
    // Without auto-fill the widget would not paint the palette's Window colour behind itself.
    widget->setAutoFillBackground(true);
}

quint32 backColor(const QWidget *widget)
{
    return toBgr(widget->palette().color(QPalette::Window));
}

void setForeColor(QWidget *widget, quint32 bgr)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, fromBgr(bgr));
    widget->setPalette(p);
}

QString tag(const QWidget *widget)
{
    return widget->property("tag").toString();
}

void setTag(QWidget *widget, const QString &text)
{
    widget->setProperty("tag", text);
}

double leadingNumber(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    const int start = i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        // Only ASCII digits count, so digits of other scripts end the number.
        if (c.isDigit() && c.unicode() < 128) {
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A sign or point alone, as in "-" or ".", gives 0.
    if (!digits)
        return 0.0;
    int end = i;
    // An exponent only counts when digits follow it.
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        int j = i + 1;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            ++j;
        int k = j;
        while (k < n && text.at(k).isDigit() && text.at(k).unicode() < 128)
            ++k;
        // "12e" and "12e+" leave the exponent out and give 12.
        if (k > j)
            end = k;
    }
    bool ok = false;
    const double v = text.mid(start, end - start).toDouble(&ok);
    // A value too large for a double, such as "1e999", gives 0.
    return ok && std::isfinite(v) ? v : 0.0;
}

qint32 roundToInt32(double value)
{
    // Under the default rounding mode halves go to even: 2.5 gives 2, 3.5 gives 4.
    const double r = std::nearbyint(value);
    // Written as a negated test so that NaN, which fails every comparison, also gives the minimum.
    if (!(r >= double(std::numeric_limits<qint32>::min())))
        return std::numeric_limits<qint32>::min();
    if (r > double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(r);
}

QString hexCode(qint32 code)
{
    return QString::number(quint32(code), 16).toUpper();
}

} // namespace velmora::panel
