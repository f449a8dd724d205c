// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace velmora::panel
{

// Colours as the panel stores them in tags: one number in the 0x00BBGGRR encoding.
namespace colour
{
constexpr quint32 Gray = 0x808080;
constexpr quint32 Green = 0x00FF00;  // 65280
constexpr quint32 Yellow = 0x00FFFF; // 65535
constexpr quint32 Red = 0x0000FF;    // 255
constexpr quint32 White = 0xFFFFFF;
constexpr quint32 DarkGreen = 0x004000; // (0, 64, 0)
} // namespace colour

QColor fromBgr(quint32 bgr);
quint32 toBgr(const QColor &colour);

// The back colour of a label, filled by the widget's own background.
void setBackColor(QWidget *widget, quint32 bgr);
quint32 backColor(const QWidget *widget);
void setForeColor(QWidget *widget, quint32 bgr);

// The small text a control carries as its display cache (the "tag" dynamic property).
QString tag(const QWidget *widget);
void setTag(QWidget *widget, const QString &text);

// Shows text in label whole: the label's face, style and colours stay, and its size (the one it
// was designed with) gives way just enough for the text to fit its width.
void setFittedText(QLabel *label, const QString &text);

// The number a text starts with, the way the runtime's Val reads it: leading blanks skipped,
// an optional sign, digits with at most one decimal point, an optional exponent; 0 when the
// text does not start with a number ("12%" gives 12, "n/a" gives 0).
double leadingNumber(const QString &text);

// A double rounded to a 32-bit integer, halves to even; out of range saturates.
qint32 roundToInt32(double value);

// An error code in upper-case hexadecimal without leading zeros; negative codes give their
// eight-digit two's-complement form (-1 gives FFFFFFFF).
QString hexCode(qint32 code);

} // namespace velmora::panel
