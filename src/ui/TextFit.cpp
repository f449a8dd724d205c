// SPDX-License-Identifier: Apache-2.0
#include "ui/TextFit.h"
#include "ui/FontSubstitutions.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace velmora
{

namespace
{

// Slack in pixels for both width and height: an overshoot up to this size is not reported.
constexpr qreal kInkTolerance = 1.0; // pixels

// What a text needs and what its box gives it, in pixels.
struct Fit {
    QSize needed;
    QSize available;
};

// Path from the window down to w: named widgets between root and w are kept and unnamed ones
// skipped, and w itself falls back to its class name; an unnamed QLabel in panel "options" of
// window "Settings" gives "Settings/options/QLabel".
QString controlName(const QWidget &w, const QWidget &root, const QString &windowName)
{
    QStringList parts;
    for (const QWidget *p = &w; p && p != &root; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            parts.prepend(p->objectName());
        else if (p == &w)
            parts.prepend(QString::fromLatin1(w.metaObject()->className()));
    }
    parts.prepend(windowName);
    return parts.join(QLatin1Char('/'));
}

// Newlines become a visible \n so that each report stays on one line.
QString quoted(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString shownText(const QLabel &label)
{
    // Rich text is turned into plain text through QTextDocument so that markup is not measured as
    // if it were drawn.
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (rich) {
        QTextDocument document;
        document.setHtml(label.text());
        return document.toPlainText();
    }
    // A QLabel only treats '&' as an access-key marker when it has a buddy; without one the text
    // is measured as it stands.
    return label.buddy() ? TextWithoutMnemonic(label.text()) : label.text();
}

// Lays the text out as the label does and measures the ink of its glyphs: wider than the
// label's text area, or reaching past its frame above or below, is clipped. Line boxes alone
// would flag faces whose line is a pixel taller than the glyphs they draw.
Fit labelFit(const QLabel &label, const QString &text)
{
    const QRect inner = label.contentsRect();
    const int m = label.margin();
    const QRect box = inner.adjusted(m, m, -m, -m);
    const QFontMetricsF fm(label.font());

    QString laidOut = text;
    // QTextLayout breaks a line at QChar::LineSeparator, so each newline is turned into one to
    // break where the label does.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, label.font());
    QTextOption option(label.alignment());
    option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line gets the text area's width, so with word wrap the breaks fall where the label
        // puts them; with NoWrap a line can be wider than the box.
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The widest line's natural width is the width the text needs.
        width = qMax(width, line.naturalTextWidth());
    }
    layout.endLayout();

    // y is now the height of all lines; vertical alignment moves the block's top inside the box
    // the way the label places it, and top alignment leaves it at the box's top.
    qreal top = box.top();
    if (label.alignment() & Qt::AlignVCenter)
        top += (box.height() - y) / 2;
    else if (label.alignment() & Qt::AlignBottom)
        top += box.height() - y;
    // Both edges start at the frame's top, so above only counts ink that rises over the frame, and
    // below is measured from the lowest ink found.
    qreal inkTop = inner.top();
    qreal inkBottom = inner.top();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The tight bounding rect is relative to the baseline, with its top negative above it, so
        // adding the baseline gives widget coordinates.
        const QRectF glyphs = fm.tightBoundingRect(laidOut.mid(line.textStart(), line.textLength()));
        if (glyphs.isEmpty())
            continue;
        // glyphs are drawn on a whole pixel's baseline
        const qreal baseline = std::round(top + line.y() + line.ascent());
        inkTop = qMin(inkTop, baseline + glyphs.top());
        inkBottom = qMax(inkBottom, baseline + glyphs.bottom());
    }
    // a pixel of antialiased edge past the frame is not a clipped text
    const qreal above = qMax<qreal>(0, inner.top() - inkTop);
    const qreal below = qMax<qreal>(0, inkBottom - (inner.top() + inner.height()));
    // Worked number: a frame 20 px high with ink 1.5 px above and 0.6 px below needs 20 + 2 + 0 =
    // 22; the 0.6 is within tolerance and is dropped.
    const int height = inner.height() + (above > kInkTolerance ? int(std::ceil(above)) : 0) +
                       (below > kInkTolerance ? int(std::ceil(below)) : 0);
    // Removing the tolerance before rounding up lets 100.8 px of ink pass in a 100 px box (needs
    // 100), while 101.2 px needs 101 and is reported; the available height is the frame's, not the
    // box's inside the margin.
    return {QSize(int(std::ceil(width - kInkTolerance)), height), QSize(box.width(), inner.height())};
}

QFont captionFont(const QAbstractButton &button)
{
    QFont f = button.font();
    // An absent, non-numeric or non-positive property leaves the button's own font.
    const QVariant points = button.property("captionPointSize");
    if (points.isValid() && points.toReal() > 0)
        f.setPointSizeF(points.toReal());
    return f;
}

// The box is the style's contents rectangle for the button's kind; for push buttons it is narrowed
// by one pixel on each side.
Fit buttonFit(const QAbstractButton &button, const QString &text)
{
    const QFontMetrics fm(captionFont(button));
    QStyleOptionButton opt;
    opt.initFrom(&button);
    opt.text = text;
    QRect box;
    if (qobject_cast<const QCheckBox *>(&button))
        box = button.style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, &button);
    else if (qobject_cast<const QRadioButton *>(&button))
        box = button.style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, &button);
    else
        box = button.style()->subElementRect(QStyle::SE_PushButtonContents, &opt, &button).adjusted(1, 0, -1, 0);
    // a button's caption may use the button's whole height: the style centres it on its face
    return {fm.size(Qt::TextShowMnemonic, text), QSize(box.width(), button.height())};
}

// An empty result means the text fits both ways, and the caller then reports nothing; a line reads
// like: clipped: Main/okButton "OK": width needs 52 px, has 48 px.
QString describe(const QString &name, const QString &text, const Fit &fit)
{
    QStringList parts;
    if (fit.needed.width() > fit.available.width())
        parts << QStringLiteral("width needs %1 px, has %2 px").arg(fit.needed.width()).arg(fit.available.width());
    if (fit.needed.height() > fit.available.height())
        parts << QStringLiteral("height needs %1 px, has %2 px").arg(fit.needed.height()).arg(fit.available.height());
    if (parts.isEmpty())
        return {};
    return QStringLiteral("clipped: %1 %2: %3").arg(name, quoted(text), parts.join(QLatin1String("; ")));
}

// root counts as shown whether or not it is visible itself; widgets of zero width or height are
// skipped as they draw nothing.
bool shown(const QWidget &w, const QWidget &root)
{
    return (&w == &root || w.isVisibleTo(&root)) && w.width() > 0 && w.height() > 0;
}

} // namespace

QString TextWithoutMnemonic(QString text)
{
    // Each "&&" is parked as U+E000 so the removal of single '&' does not take it, then turned
    // back into one '&': "Save && E&xit" becomes "Save & Exit".
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

QStringList ClippedTexts(const QWidget &root, const QString &windowName)
{
    QStringList lines;
    auto report = [&](const QWidget &w, const QString &text, const Fit &fit) {
        const QString line = describe(controlName(w, root, windowName), text, fit);
        if (!line.isEmpty())
            lines << line;
    };
    // findChildren searches recursively, so every descendant is checked, but root's own text is
    // not.
    for (const QWidget *w : root.findChildren<QWidget *>()) {
        if (!shown(*w, root))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            const QString text = shownText(*label);
            if (!text.trimmed().isEmpty())
                report(*w, text, labelFit(*label, text));
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            // The mnemonic is removed from the text before measuring, so an access-key '&' adds no
            // width.
            const QString text = TextWithoutMnemonic(button->text());
            if (!text.trimmed().isEmpty())
                report(*w, text, buttonFit(*button, text));
        } else if (const auto *frame = qobject_cast<const QGroupBox *>(w)) {
            const QString text = TextWithoutMnemonic(frame->title());
            if (!text.trimmed().isEmpty()) {
                const QFontMetrics fm(frame->font());
                // the title sits on the frame line, an average character in from either edge
                report(*w, text,
                       {fm.size(0, text), QSize(frame->width() - 2 * fm.averageCharWidth(), frame->height())});
            }
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w); combo && !combo->isEditable()) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            // Measured as a non-editable combo so that the edit-field rectangle is the area where
            // the current item is drawn.
            opt.editable = false;
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
            const QFontMetrics fm(combo->font());
            // Every item is checked against the same field, since any of them may become the shown
            // one.
            for (int i = 0; i < combo->count(); ++i)
                report(*w, combo->itemText(i), {fm.size(0, combo->itemText(i)), field.size()});
        }
    }
    return lines;
}

QStringList FallenBackFaces(const QWidget &root, const QString &windowName, QSet<QString> *reported)
{
    QStringList lines;
    QSet<QString> own;
    // With a caller's set, several windows share one report per face; without one, faces are only
    // kept apart within this call.
    QSet<QString> &seen = reported ? *reported : own;
    // Unlike ClippedTexts, root itself is checked as well, since it has a font of its own.
    QList<const QWidget *> widgets{&root};
    for (const QWidget *w : root.findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : widgets) {
        if (!shown(*w, root))
            continue;
        const QString face = w->font().family();
        const QStringList drawnWith = FamiliesDrawnWith(face);
        // An empty list means the face is not mapped, so there is nothing to compare it with.
        if (drawnWith.isEmpty() || seen.contains(face))
            continue;
        // a family may be known under a name of its own language ("IPA Pゴシック" for IPAPGothic)
        const QString family = QFontInfo(w->font()).family();
        // The face is right when one of the wanted families is installed and resolves to the same
        // family that the widget's font resolves to, compared without case.
        bool right = false;
        for (const QString &wanted : drawnWith) {
            if (QFontDatabase::hasFamily(wanted) &&
                QFontInfo(QFont(wanted)).family().compare(family, Qt::CaseInsensitive) == 0)
                right = true;
        }
        if (right)
            continue;
        // Only faces that are reported are recorded, so a face drawn right on one widget is still
        // checked on the next.
        seen.insert(face);
        lines << QStringLiteral("font: %1 asks for %2: drawn with \"%3\", not %4")
                     .arg(controlName(*w, root, windowName), quoted(face), family,
                          drawnWith.join(QLatin1String(" or ")));
    }
    return lines;
}

} // namespace velmora
