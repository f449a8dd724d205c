// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;

namespace velmora
{

// The font object of the IP address control: the attributes the control keeps and persists.
struct StdFont {
    QString name;
    double size = 8.25; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    qint16 charset = 0;

    // "Name=...;Size=...;Bold=...;Italic=...;Underline=...;Strikethrough=...;Charset=..."
    QString toText() const;
    // Parses toText(); anything that is not such a text gives fallback.
    static StdFont fromText(const QString &text, const StdFont &fallback);
    static StdFont fromQFont(const QFont &font, qint16 charset = 0);
    bool operator==(const StdFont &) const = default;
};

class IPAddressInner;

// Four-field IPv4 entry with a fixed size of 2400 x 315 twips. The address travels as one
// 32-bit value (first octet in the top byte) held in a signed integer, as the platform's
// IP address control keeps it; the font is persisted under "IPAddrFont".
class uctIPAddressCtrl final : public QWidget
{
    Q_OBJECT

public:
    // designFont is the font the containing window's layout gives this instance; it stands in for
    // the stored "IPAddrFont" while the settings hold none. Without it the container's font serves.
    explicit uctIPAddressCtrl(QWidget *parent = nullptr, const std::optional<StdFont> &designFont = std::nullopt);
    ~uctIPAddressCtrl() override;
    Q_DISABLE_COPY_MOVE(uctIPAddressCtrl)

    static constexpr qint32 kWidthTwips = 2400;
    static constexpr qint32 kHeightTwips = 315;

    // Methods
    void Clear();
    bool IsBlank() const;
    void SetFieldFocus(qint32 intIndex);
    void SetIPAddress(quint8 byFirst, quint8 bySecond, quint8 byThird, quint8 byFourth);
    void GetIPAddress(quint8 &byFirst, quint8 &bySecond, quint8 &byThird, quint8 &byFourth) const;
    void SetFieldRange(qint32 lIndex, quint8 byMax, quint8 byMin);

    // Properties
    bool Enabled() const;
    void SetEnabled(bool bEnabled);
    bool Visible() const; // the inner window's own visibility, whatever its parents show
    void SetVisible(bool bVisible);
    StdFont Font() const { return m_Font; }
    void SetFont(const StdFont &newFont);
    bool FontBold() const { return m_Font.bold; }
    void SetFontBold(bool bBold);
    bool FontItalic() const { return m_Font.italic; }
    void SetFontItalic(bool bItalic);
    QString FontName() const { return m_Font.name; }
    void SetFontName(const QString &strName);
    float FontSize() const { return float(m_Font.size); }
    void SetFontSize(float fSize);

    // The address value as composed for the inner window, and split back.
    static qint32 ComposeAddress(quint8 byFirst, quint8 bySecond, quint8 byThird, quint8 byFourth);
    static void SplitAddress(qint32 value, quint8 &byFirst, quint8 &bySecond, quint8 &byThird, quint8 &byFourth);
    // Character height in pixels for a point size: the size rounded half to even, times dpi / 72.
    static qint32 FontPixelHeight(double points, int dpiY);

    // Inspection: the value the inner window holds now (blank fields count 0), the range word a
    // field received (max * 256 + min; 0xFF00 until set), the character height last applied.
    qint32 AddressValue() const;
    quint16 FieldRangeWord(int field) const;
    qint32 CharacterHeight() const { return m_lCharHeight; }
    QWidget *innerWindow() const;
    QLineEdit *field(int index) const;
    // The notice shown beside a field whose number was out of range and was replaced.
    QLabel *rangeNotice() const;

signals:
    // The container is told so that it stores the property again.
    void PropertyChanged(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void FontPut();
    void m_Font_FontChanged();
    void enforceSize();

    IPAddressInner *m_inner = nullptr;
    StdFont m_Font;
    qint32 m_lCharHeight = 0;
    bool m_bApplyingFont = false;
    bool m_bLeavingBackwards = false;
};

} // namespace velmora
