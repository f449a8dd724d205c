// SPDX-License-Identifier: Apache-2.0
#include "uctIPAddressCtrl.h"

#include "app/Settings.h"
#include "app/modMain.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora
{

namespace
{

constexpr int kFields = 4;
constexpr int kBorder = 2; // the inner window's border and padding, in pixels
constexpr int kRangeNoticeText = 3000;
constexpr int kRangeNoticeMs = 5000;

QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// The platform's multiply-then-divide: a * b / c rounded to the nearest integer, halves away from zero.
qint32 mulDiv(qint32 a, qint32 b, qint32 c)
{
    if (c == 0)
        return -1;
    const qint64 p = qint64(a) * b;
    const qint64 half = qAbs(qint64(c)) / 2;
    const bool negative = (p < 0) != (c < 0);
    const qint64 q = (qAbs(p) + half) / qAbs(qint64(c));
    return qint32(negative ? -q : q);
}

} // namespace

QString StdFont::toText() const
{
    return QStringLiteral("Name=%1;Size=%2;Bold=%3;Italic=%4;Underline=%5;Strikethrough=%6;Charset=%7")
        .arg(name)
        .arg(size)
        .arg(boolText(bold), boolText(italic), boolText(underline), boolText(strikethrough))
        .arg(charset);
}

StdFont StdFont::fromText(const QString &text, const StdFont &fallback)
{
    if (!text.startsWith(QLatin1String("Name=")))
        return fallback;
    StdFont f = fallback;
    bool any = false;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = part.left(eq);
        const QString value = part.mid(eq + 1);
        bool ok = true;
        if (key == QLatin1String("Name")) {
            f.name = value;
        } else if (key == QLatin1String("Size")) {
            // A stored size is kept to what the field can show: 5000 or 1e308 points left
            // the address blank.
            constexpr double kSmallest = 6.0, kLargest = 72.0;
            const double s = value.toDouble(&ok);
            if (ok && s > 0)
                f.size = std::clamp(s, kSmallest, kLargest);
        } else if (key == QLatin1String("Charset")) {
            const int c = value.toInt(&ok);
            if (ok)
                f.charset = qint16(c);
        } else {
            const bool b = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
            if (key == QLatin1String("Bold"))
                f.bold = b;
            else if (key == QLatin1String("Italic"))
                f.italic = b;
            else if (key == QLatin1String("Underline"))
                f.underline = b;
            else if (key == QLatin1String("Strikethrough"))
                f.strikethrough = b;
        }
        any = true;
    }
    return any ? f : fallback;
}

StdFont StdFont::fromQFont(const QFont &font, qint16 charset)
{
    StdFont f;
    f.name = font.family();
    f.size = font.pointSizeF() > 0 ? font.pointSizeF() : 8.25;
    f.bold = font.bold();
    f.italic = font.italic();
    f.underline = font.underline();
    f.strikethrough = font.strikeOut();
    f.charset = charset;
    return f;
}

// One field of the address: digits only, up to the field's range, with the keyboard moves of
// the platform control: a third digit moves on (and a "." typed right after that move is taken
// as already done), "." moves on from a field that holds digits, Backspace in an empty field (or
// at its start) goes back; a field entered that way has its text selected, so typing replaces it.
class IPAddressField final : public QLineEdit
{
public:
    IPAddressField(IPAddressInner *owner, int index, QWidget *parent);

    int minimum = 0;
    int maximum = 255;
    // Set when the field was entered by the move after a third digit: the next "." is swallowed.
    bool dotPending = false;

    void clampHigh();
    void clampLow();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    IPAddressInner *m_owner;
    int m_index;
    bool m_capped = false; // the last clampHigh replaced the number
};

// The inner window: the four fields and the dots between them in a sunken white box.
class IPAddressInner final : public QFrame
{
public:
    explicit IPAddressInner(QWidget *parent);

    std::array<IPAddressField *, kFields> fields{};

    void clear();
    bool isBlank() const;
    void setAddress(quint32 value);
    quint32 address() const;
    void setRange(int index, quint16 word);
    quint16 rangeWord(int index) const;
    // Focus to field index with its text selected; out of 0..3: the first blank field, else the first.
    void focusField(int index);
    void focusFieldAt(int index, bool atEnd);
    // Tells the operator beside the field that its number was out of range and was replaced.
    void showRangeNotice(const IPAddressField *field);
    void hideRangeNotice();
    QLabel *rangeNotice() const { return m_notice; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect fieldRect(int index) const;

    QLabel *m_notice = nullptr;
    QTimer m_noticeTimer;
};

IPAddressField::IPAddressField(IPAddressInner *owner, int index, QWidget *parent)
    : QLineEdit(parent), m_owner(owner), m_index(index)
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setMaxLength(3);
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::ClickFocus); // the whole control is one tab stop, as the platform control is
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    connect(this, &QLineEdit::textEdited, this, [this] { clampHigh(); });
}

void IPAddressField::clampHigh()
{
    if (text().isEmpty() || text().toInt() <= maximum)
        return;
    setText(QString::number(maximum));
    selectAll();
    m_capped = true;
    m_owner->showRangeNotice(this);
}

void IPAddressField::clampLow()
{
    if (text().isEmpty() || text().toInt() >= minimum)
        return;
    setText(QString::number(minimum));
    m_owner->showRangeNotice(this);
}

void IPAddressField::keyPressEvent(QKeyEvent *event)
{
    const bool swallowDot = std::exchange(dotPending, false);
    const QString typed = event->text();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool plainKey = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typed.isEmpty() && typed.at(0).isPrint())
        m_owner->hideRangeNotice();
    if (plainKey && (event->key() == Qt::Key_Period || event->key() == Qt::Key_Space)) {
        if (!swallowDot && !text().isEmpty() && m_index < kFields - 1)
            m_owner->focusField(m_index + 1);
        event->accept();
        return;
    }
    if (plainKey && typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9')) {
        // The edit reports its new text (textEdited), which may cap it before this returns.
        m_capped = false;
        QLineEdit::keyPressEvent(event);
        clampHigh();
        const bool clamped = m_capped;
        // An out-of-range number keeps the focus, selected, so the operator types it again.
        if (!clamped && text().size() == 3 && cursorPosition() == 3 && m_index < kFields - 1) {
            m_owner->focusField(m_index + 1);
            m_owner->fields[m_index + 1]->dotPending = true;
        }
        return;
    }
    if (event->key() == Qt::Key_Backspace && cursorPosition() == 0 && !hasSelectedText()) {
        if (m_index > 0)
            m_owner->focusFieldAt(m_index - 1, true);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Left && plainKey && cursorPosition() == 0 && !hasSelectedText() && m_index > 0) {
        m_owner->focusFieldAt(m_index - 1, true);
        return;
    }
    if (event->key() == Qt::Key_Right && plainKey && cursorPosition() == text().size() && !hasSelectedText() &&
        m_index < kFields - 1) {
        m_owner->focusFieldAt(m_index + 1, false);
        return;
    }
    // Anything else printable is refused; an Alt+letter is a shortcut attempt and goes on up.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !(mods & Qt::ControlModifier)) {
        if (mods & Qt::AltModifier)
            event->ignore();
        else
            event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void IPAddressField::focusOutEvent(QFocusEvent *event)
{
    dotPending = false;
    clampLow();
    QLineEdit::focusOutEvent(event);
}

IPAddressInner::IPAddressInner(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    for (int i = 0; i < kFields; ++i)
        fields[i] = new IPAddressField(this, i, this);
    m_notice = new QLabel(this, Qt::ToolTip);
    m_notice->setObjectName(QStringLiteral("rangeNotice"));
    m_notice->setForegroundRole(QPalette::ToolTipText);
    m_notice->setBackgroundRole(QPalette::ToolTipBase);
    m_notice->setAutoFillBackground(true);
    m_notice->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_notice->setMargin(3);
    m_notice->hide();
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kRangeNoticeMs);
    QObject::connect(&m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);
}

void IPAddressInner::showRangeNotice(const IPAddressField *field)
{
    m_notice->setFont(font());
    m_notice->setText(LFormat(kRangeNoticeText, field->minimum, field->maximum));
    m_notice->adjustSize();
    m_notice->move(field->mapToGlobal(QPoint(0, field->height() + kBorder + 1)));
    m_notice->show();
    m_noticeTimer.start();
}

void IPAddressInner::hideRangeNotice()
{
    m_noticeTimer.stop();
    m_notice->hide();
}

QRect IPAddressInner::fieldRect(int index) const
{
    const int segment = (width() - 2 * kBorder) / kFields;
    const int dot = 6;
    return QRect(kBorder + index * segment + 1, kBorder, segment - dot - 1, height() - 2 * kBorder);
}

void IPAddressInner::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    for (int i = 0; i < kFields; ++i)
        fields[i]->setGeometry(fieldRect(i));
}

void IPAddressInner::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(fields[0]->font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    for (int i = 0; i < kFields - 1; ++i) {
        const QRect f = fieldRect(i);
        const QRect dotRect(f.right() + 1, f.top(), fieldRect(i + 1).left() - f.right() - 1, f.height());
        p.drawText(dotRect, Qt::AlignCenter, QStringLiteral("."));
    }
}

void IPAddressInner::clear()
{
    for (IPAddressField *f : fields)
        f->clear();
}

bool IPAddressInner::isBlank() const
{
    for (const IPAddressField *f : fields) {
        if (!f->text().isEmpty())
            return false;
    }
    return true;
}

void IPAddressInner::setAddress(quint32 value)
{
    for (int i = 0; i < kFields; ++i)
        fields[i]->setText(QString::number((value >> (24 - 8 * i)) & 0xFFu));
}

quint32 IPAddressInner::address() const
{
    quint32 v = 0;
    for (int i = 0; i < kFields; ++i)
        v |= (quint32(fields[i]->text().toUInt()) & 0xFFu) << (24 - 8 * i);
    return v;
}

void IPAddressInner::setRange(int index, quint16 word)
{
    fields[index]->minimum = word & 0xFF;
    fields[index]->maximum = (word >> 8) & 0xFF;
}

quint16 IPAddressInner::rangeWord(int index) const
{
    return quint16(fields[index]->maximum * 256 + fields[index]->minimum);
}

void IPAddressInner::focusField(int index)
{
    if (index < 0 || index >= kFields) {
        index = 0;
        for (int i = 0; i < kFields; ++i) {
            if (fields[i]->text().isEmpty()) {
                index = i;
                break;
            }
        }
    }
    fields[index]->setFocus(Qt::OtherFocusReason);
    fields[index]->selectAll();
}

void IPAddressInner::focusFieldAt(int index, bool atEnd)
{
    fields[index]->setFocus(Qt::OtherFocusReason);
    fields[index]->deselect();
    fields[index]->setCursorPosition(atEnd ? int(fields[index]->text().size()) : 0);
}

uctIPAddressCtrl::uctIPAddressCtrl(QWidget *parent, const std::optional<StdFont> &designFont) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    enforceSize();
    // Initialize: the inner window at the top left corner, 160 x 21 pixels at 15 twips per pixel.
    m_inner = new IPAddressInner(this);
    m_inner->setGeometry(0, 0, TwipsToPixels(kWidthTwips, false), TwipsToPixels(kHeightTwips, true));
    SetIPAddress(127, 0, 0, 1);
    // Read the stored properties: the persisted font, else the layout's, else the container's font.
    StdFont stored;
    if (designFont) {
        stored = *designFont;
    } else {
        const QVariant charset = parent ? parent->property("charset") : QVariant();
        stored = StdFont::fromQFont(parent ? parent->font() : QApplication::font(), qint16(charset.toInt()));
    }
    m_Font = StdFont::fromText(GetSetting(QStringLiteral("IPAddrFont")), stored);
    m_Font_FontChanged();
}

uctIPAddressCtrl::~uctIPAddressCtrl() = default;

void uctIPAddressCtrl::enforceSize()
{
    setFixedSize(TwipsToPixels(kWidthTwips, false), TwipsToPixels(kHeightTwips, true));
}

void uctIPAddressCtrl::Clear()
{
    m_inner->clear();
}

bool uctIPAddressCtrl::IsBlank() const
{
    return m_inner->isBlank();
}

void uctIPAddressCtrl::SetFieldFocus(qint32 intIndex)
{
    m_inner->focusField(intIndex);
}

qint32 uctIPAddressCtrl::ComposeAddress(quint8 byFirst, quint8 bySecond, quint8 byThird, quint8 byFourth)
{
    // Computed in double precision so that no step overflows the signed 32-bit result.
    if (byFirst >= 128) {
        const double v = (double(byFirst) - 128) * 16777216.0 + double(bySecond) * 65536.0 + double(byThird) * 256.0 +
                         double(byFourth);
        return qint32(v) | qint32(0x80000000u);
    }
    const double v =
        double(byFirst) * 16777216.0 + double(bySecond) * 65536.0 + double(byThird) * 256.0 + double(byFourth);
    return qint32(v);
}

void uctIPAddressCtrl::SplitAddress(qint32 value, quint8 &byFirst, quint8 &bySecond, quint8 &byThird, quint8 &byFourth)
{
    qint32 v = value;
    bool top = false;
    if (v < 0) {
        v &= 0x7FFFFFFF;
        top = true;
    }
    byFourth = quint8(v & 255);
    v /= 256;
    byThird = quint8(v & 255);
    v /= 256;
    bySecond = quint8(v & 255);
    v /= 256;
    byFirst = quint8(v & 255);
    if (top)
        byFirst |= 128;
}

void uctIPAddressCtrl::SetIPAddress(quint8 byFirst, quint8 bySecond, quint8 byThird, quint8 byFourth)
{
    m_inner->setAddress(quint32(ComposeAddress(byFirst, bySecond, byThird, byFourth)));
}

void uctIPAddressCtrl::GetIPAddress(quint8 &byFirst, quint8 &bySecond, quint8 &byThird, quint8 &byFourth) const
{
    SplitAddress(AddressValue(), byFirst, bySecond, byThird, byFourth);
}

qint32 uctIPAddressCtrl::AddressValue() const
{
    return qint32(m_inner->address());
}

void uctIPAddressCtrl::SetFieldRange(qint32 lIndex, quint8 byMax, quint8 byMin)
{
    if (lIndex < 0 || lIndex > 3)
        return;
    m_inner->setRange(lIndex, quint16(byMax * 256 + byMin));
}

quint16 uctIPAddressCtrl::FieldRangeWord(int field) const
{
    return m_inner->rangeWord(field);
}

bool uctIPAddressCtrl::Enabled() const
{
    return isEnabled();
}

void uctIPAddressCtrl::SetEnabled(bool bEnabled)
{
    setEnabled(bEnabled);
}

bool uctIPAddressCtrl::Visible() const
{
    return !m_inner->isHidden();
}

void uctIPAddressCtrl::SetVisible(bool bVisible)
{
    m_inner->setVisible(bVisible);
}

void uctIPAddressCtrl::SetFont(const StdFont &newFont)
{
    m_Font = newFont;
    FontPut();
}

void uctIPAddressCtrl::SetFontBold(bool bBold)
{
    m_Font.bold = bBold;
    FontPut();
}

void uctIPAddressCtrl::SetFontItalic(bool bItalic)
{
    m_Font.italic = bItalic;
    FontPut();
}

void uctIPAddressCtrl::SetFontName(const QString &strName)
{
    m_Font.name = strName;
    FontPut();
}

void uctIPAddressCtrl::SetFontSize(float fSize)
{
    m_Font.size = double(fSize);
    FontPut();
}

void uctIPAddressCtrl::FontPut()
{
    SaveSetting(QStringLiteral("IPAddrFont"), m_Font.toText());
    emit PropertyChanged(QStringLiteral("Font"));
    m_Font_FontChanged();
}

qint32 uctIPAddressCtrl::FontPixelHeight(double points, int dpiY)
{
    return mulDiv(qint32(std::nearbyint(points)), dpiY, 72);
}

void uctIPAddressCtrl::m_Font_FontChanged()
{
    m_lCharHeight = FontPixelHeight(m_Font.size, logicalDpiY());
    QFont f(m_Font.name);
    f.setPixelSize(qMax(1, m_lCharHeight));
    f.setWeight(m_Font.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(m_Font.italic);
    f.setUnderline(m_Font.underline);
    f.setStrikeOut(m_Font.strikethrough);
    m_inner->setFont(f);
    // Mirror the font object on the widget itself, so that whoever reads or changes the control's
    // font through the widget sees the point size and styles of the font object.
    m_bApplyingFont = true;
    QFont own(m_Font.name);
    own.setPointSizeF(m_Font.size > 0 ? m_Font.size : 8.25);
    own.setWeight(f.weight());
    own.setItalic(m_Font.italic);
    own.setUnderline(m_Font.underline);
    own.setStrikeOut(m_Font.strikethrough);
    QWidget::setFont(own);
    m_bApplyingFont = false;
    m_inner->update();
    update();
}

void uctIPAddressCtrl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    enforceSize();
}

void uctIPAddressCtrl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (!m_bLeavingBackwards)
        SetFieldFocus(0);
}

bool uctIPAddressCtrl::focusNextPrevChild(bool next)
{
    // The fields follow the control in the focus chain, so stepping back from a field would stop
    // on the control itself, which hands the focus to field 0 again. Stepping back starts from
    // the control instead, and so leaves it.
    QWidget *focused = QApplication::focusWidget();
    if (!next && focused && focused != this && isAncestorOf(focused)) {
        m_bLeavingBackwards = true;
        setFocus(Qt::BacktabFocusReason);
        m_bLeavingBackwards = false;
    }
    return QWidget::focusNextPrevChild(next);
}

void uctIPAddressCtrl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange || m_bApplyingFont)
        return;
    // A change made on the widget's font counts as a change of the font object's attributes.
    const StdFont changed = StdFont::fromQFont(font(), m_Font.charset);
    if (changed != m_Font) {
        m_Font = changed;
        m_Font_FontChanged();
    }
}

QWidget *uctIPAddressCtrl::innerWindow() const
{
    return m_inner;
}

QLineEdit *uctIPAddressCtrl::field(int index) const
{
    return (index >= 0 && index < kFields) ? m_inner->fields[index] : nullptr;
}

QLabel *uctIPAddressCtrl::rangeNotice() const
{
    return m_inner->rangeNotice();
}

} // namespace velmora
