// SPDX-License-Identifier: Apache-2.0
#include "WizControls.h"

#include "ProgressGrid.h"
#include "WizArt.h"
#include "WizTabStrip.h"
#include "app/modMain.h"
#include "ui/uctIPAddressCtrl.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace velmora
{

namespace
{

// Face names of the layout; the localization replaces them by the wizard font of the language.
const QString kGothic = QStringLiteral("HGPｺﾞｼｯｸE");
// Face of the page and header numbers.
const QString kArial = QStringLiteral("Arial");

constexpr double kLead = 11.25;  // lead paragraph
constexpr double kDetail = 9.75; // details

// Colours as 0xRRGGBB values for QColor.
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kDarkRed = 0xC00000;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kNavy = 0x000080;
constexpr QRgb kPageNoColour = 0x8080FF;
constexpr QRgb kLineColour = 0xFF8080;

// One body text of a page.
struct TextSpec {
    // Index into fraWizPage, 0-based.
    int page;
    int index; // lblAttention index
    // Text id; the label shows "#id" until localization.
    int textId;
    // Twips, relative to the page frame.
    int left, top, width, height;
    // Point size; kLead or kDetail in every entry.
    double points;
    QRgb colour;
};

// Page bodies. Pendant texts: the teach text sits at its place, the mini text is parked lower
// and moved onto the teach text's place when it is shown.
const TextSpec kTexts[] = {
    {0, 0, 2003, 450, 1200, 7350, 600, kLead, kBlack},      {1, 1, 2009, 450, 1200, 7350, 900, kLead, kBlack},
    {1, 2, 2010, 450, 2280, 7350, 3000, kDetail, kDarkRed}, {2, 5, 2012, 450, 1200, 7350, 420, kLead, kBlack},
    {2, 6, 2013, 450, 1680, 7350, 690, kDetail, kBlack},    {2, 23, 2089, 450, 5940, 7350, 690, kDetail, kBlack},
    {3, 7, 2023, 450, 1200, 7350, 420, kLead, kBlack},      {3, 8, 2024, 630, 1620, 7200, 600, kDetail, kBlack},
    {3, 24, 2090, 630, 5940, 7200, 600, kDetail, kBlack},   {3, 9, 2025, 630, 2250, 7200, 630, kDetail, kBlack},
    {4, 10, 2027, 450, 1200, 7350, 420, kLead, kBlack},     {4, 11, 2028, 720, 1680, 7200, 1140, kDetail, kBlack},
    {4, 25, 2092, 720, 5940, 7200, 1140, kDetail, kBlack},  {5, 12, 2031, 450, 1200, 7350, 690, kLead, kBlack},
    {5, 13, 2032, 570, 1910, 7230, 930, kDetail, kBlack},   {5, 26, 2091, 570, 5940, 7230, 930, kDetail, kBlack},
    {6, 14, 2034, 450, 1200, 7350, 1500, kLead, kBlack},    {6, 15, 2035, 450, 2760, 7350, 1800, kDetail, kBlack},
    {6, 16, 2037, 450, 4620, 7350, 900, kDetail, kBlack},   {7, 17, 2039, 450, 1200, 7350, 420, kLead, kBlack},
    {8, 18, 2053, 390, 1200, 7500, 1800, kLead, kBlack},    {8, 19, 2054, 390, 3060, 7500, 840, kDetail, kBlack},
    {8, 20, 2002, 390, 3930, 7500, 780, kDetail, kRed},     {9, 21, 2056, 450, 1200, 7350, 1500, kLead, kBlack},
};

// Teach and mini pendant text indexes of pages 2 to 5.
constexpr int kTeachIndex[] = {-1, -1, 6, 8, 11, 13, -1, -1, -1, -1};
// Both tables have one entry per page, and -1 marks a page without that text, which teachText and
// miniText turn into null. Example: page 3 maps to labels 8 (top 1620) and 24 (top 5940) in
// kTexts.
constexpr int kMiniIndex[] = {-1, -1, 23, 24, 25, 26, -1, -1, -1, -1};

// Result rows of the Confirm page: top and height of each row (row 1 takes two lines, row 2 three).
constexpr int kRowTop[] = {2340, 2730, 3360, 4230, 4650, 5070};
// Indexed by row together with kRowTop; only the result labels take these heights, and the caption
// labels stay at 330. Example: row 1 starts at 2730, is 600 high, and row 2 starts 630 later at
// 3360.
constexpr int kRowHeight[] = {360, 600, 840, 390, 390, 390};

// art names an SVG under :/wizard/; the rectangle is in twips within the page frame.
struct PictureSpec {
    const char *art;
    int left, top, width, height;
};

// setPointSizeF keeps fractional layout sizes such as 9.75.
QFont designFont(const QString &face, double points, bool bold)
{
    QFont f(face);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Placeholder text before localization: id 2003 gives "#2003".
QString design(int textId)
{
    return QStringLiteral("#%1").arg(textId);
}

// Changes one role on a copy of the palette and sets it back, so the other roles keep their
// values.
void setColour(QWidget *w, QPalette::ColorRole role, QRgb rgb)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(rgb));
    w->setPalette(p);
}

// Plain text, so design and localized strings are never read as rich text; the rectangle is in
// twips and PlaceTwips converts it. Word wrap is turned off by callers for single-line captions.
QLabel *makeLabel(QWidget *parent, const QString &text, const QRect &twips, const QFont &font, QRgb colour,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop, bool wrap = true)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(wrap);
    l->setAlignment(align);
    l->setTextFormat(Qt::PlainText);
    setColour(l, QPalette::WindowText, colour);
    PlaceTwips(l, twips.x(), twips.y(), twips.width(), twips.height());
    return l;
}

// The label is placed first so that its pixel size is known; the SVG is then rendered at exactly
// that size.
QLabel *makePicture(QWidget *parent, const PictureSpec &pic)
{
    auto *l = new QLabel(parent);
    PlaceTwips(l, pic.left, pic.top, pic.width, pic.height);
    l->setPixmap(WizArt::picture(QString::fromLatin1(pic.art), l->size()));
    return l;
}

// Rows are 390 twips apart from 30: row 2 puts its combo at top 810 and its caption 30 lower, at
// 840. The caption label is owned by the parent and is not returned.
QComboBox *makeCombo(QWidget *parent, int row, int labelId)
{
    const int top = 30 + 390 * row;
    makeLabel(parent, design(labelId), QRect(210, top + 30, 1680, 300), designFont(kGothic, kDetail, false), kBlack,
              Qt::AlignLeft | Qt::AlignVCenter, false);
    auto *c = new QComboBox(parent);
    c->setEditable(false);
    c->setFont(designFont(kGothic, 9, false));
    PlaceTwips(c, 1920, top, 2415, 345);
    return c;
}

// A small filled circle.
class Bullet final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Insetting the ellipse by half a pixel keeps the antialiased edge inside the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kNavy));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Headers are stacked kHeaderPitch apart, so index 3 sits at 30 + 660 * 3 = 2010. The blank frame
// starts at 30 + 660 * 10 = 6630 and fills the remaining 765 twips down to kPageHeight.
void buildHeaders(WizControls &c)
{
    for (int i = 0; i < WizControls::kPages; ++i) {
        auto *entry = new QFrame(c.form);
        entry->setObjectName(QStringLiteral("fraWizHeader%1").arg(i));
        entry->setAutoFillBackground(true);
        PlaceTwips(entry, 0, WizControls::kHeaderTop + WizControls::kHeaderPitch * i, WizControls::kHeaderWidth,
                   WizControls::kHeaderHeight);
        c.fraWizHeader[i] = entry;
        // The number column is as narrow as its number allows, leaving the text the most room.
        const int numberWidth = i + 1 < 10 ? 360 : 450;
        // Example: index 9 shows "10" in a 450-twip column, which leaves 1515 - 450 = 1065 twips
        // for its text.
        c.lblWizHeaderNo[i] = makeLabel(entry, QString::number(i + 1), QRect(0, 0, numberWidth, 625),
                                        designFont(kArial, 15.75, true), 0xE0E0E0, Qt::AlignCenter, false);
        c.lblWizHeaderText[i] =
            makeLabel(entry, design(2057 + i), QRect(numberWidth, 15, WizControls::kHeaderWidth - numberWidth, 595),
                      designFont(kGothic, 9.75, true), 0xE0E0E0, Qt::AlignLeft | Qt::AlignVCenter);
        // Auto-fill makes each label paint the Window colour of its own palette behind its text.
        c.lblWizHeaderNo[i]->setAutoFillBackground(true);
        c.lblWizHeaderText[i]->setAutoFillBackground(true);
    }
    c.fraHeaderBlank = new QFrame(c.form);
    c.fraHeaderBlank->setAutoFillBackground(true);
    setColour(c.fraHeaderBlank, QPalette::Window, 0xFFFFFF);
    const int blankTop = WizControls::kHeaderTop + WizControls::kHeaderPitch * WizControls::kPages;
    PlaceTwips(c.fraHeaderBlank, 0, blankTop, WizControls::kHeaderWidth, WizControls::kPageHeight - blankTop);
}

void buildPageFrames(WizControls &c)
{
    // One title id per page, indexed up to kPages - 1, so the array needs kPages entries.
    static constexpr int kTitleIds[] = {2000, 2008, 2011, 2022, 2026, 2030, 2033, 2038, 2052, 2055};
    for (int i = 0; i < WizControls::kPages; ++i) {
        auto *page = new QFrame(c.form);
        page->setObjectName(QStringLiteral("fraWizPage%1").arg(i));
        page->setAutoFillBackground(true);
        setColour(page, QPalette::Window, 0xFFFFFF);
        PlaceTwips(page, 0, 0, WizControls::kPageWidth, WizControls::kPageHeight);
        c.fraWizPage[i] = page;
        c.lblPageNo[i] = makeLabel(page, QString::number(i + 1), QRect(0, 120, 705, 750), designFont(kArial, 27, true),
                                   kPageNoColour, Qt::AlignHCenter | Qt::AlignBottom, false);
        // Page index 1 gets a darker navy (0x000040) than the other pages.
        c.lblPageTitle[i] =
            makeLabel(page, design(kTitleIds[i]), QRect(720, 410, 7170, 420), designFont(kGothic, 14.25, true),
                      i == 1 ? 0x000040 : kNavy, Qt::AlignLeft | Qt::AlignTop, false);
        auto *line = new QFrame(page);
        line->setAutoFillBackground(true);
        setColour(line, QPalette::Window, kLineColour);
        // Place and width come from twips (the boolean selects the vertical axis), while the
        // height is a fixed 3 pixels.
        line->setGeometry(0, TwipsToPixels(870, true), TwipsToPixels(3990, false), 3);
        c.linePageMain[i] = line;
    }
}

void buildTexts(WizControls &c)
{
    for (const TextSpec &t : kTexts) {
        // QMap::insert replaces an existing key, so a repeated index would lose the earlier label
        // from the map while it stays on its page; kTexts has no repeated index.
        c.lblAttention.insert(t.index,
                              makeLabel(c.fraWizPage[t.page], design(t.textId), QRect(t.left, t.top, t.width, t.height),
                                        designFont(kGothic, t.points, false), t.colour));
    }
    // The bullet before each page's lead paragraph, on its first line.
    for (int i = 0; i < WizControls::kPages; ++i) {
        auto *dot = new Bullet(c.fraWizPage[i]);
        // Every lead text starts at top 1200, and 1290 puts the 105-twip dot beside that first
        // line.
        PlaceTwips(dot, 240, 1290, 105, 105);
        c.shpBullet[i] = dot;
    }
}

void buildPendantPage(WizControls &c)
{
    QFrame *page = c.fraWizPage[0];
    // Two options on page index 0, 480 twips apart, at tops 2040 and 2520.
    for (int i = 0; i < 2; ++i) {
        auto *opt = new QRadioButton(design(2006 + i), page);
        opt->setFont(designFont(kGothic, kLead, false));
        PlaceTwips(opt, 780, 2040 + 480 * i, 3975, 345);
        c.optSelectPendant[i] = opt;
    }
}

void buildConnectionPage(WizControls &c)
{
    QFrame *page = c.fraWizPage[2];
    // Entry 0 of each array is the Ethernet option and its frame (the IP address), entry 1 the
    // serial one (the combo boxes).
    const int optTop[] = {2400, 3360};
    const int optLeft[] = {780, 810};
    const QRect frame[] = {QRect(870, 2760, 5805, 495), QRect(870, 3750, 5805, 2055)};
    for (int i = 0; i < 2; ++i) {
        auto *opt = new QRadioButton(design(2014 + i), page);
        opt->setFont(designFont(kGothic, kLead, false));
        // Taller than the layout's 255 twips: the option's mark and text need 23 pixels here.
        PlaceTwips(opt, optLeft[i], optTop[i], 3975, 345);
        c.optDevice[i] = opt;
        auto *fra = new QFrame(page);
        fra->setObjectName(QStringLiteral("fraConType%1").arg(i));
        PlaceTwips(fra, frame[i].x(), frame[i].y(), frame[i].width(), frame[i].height());
        c.fraConType[i] = fra;
    }
    makeLabel(c.fraConType[0], design(2016), QRect(270, 105, 1620, 300), designFont(kGothic, kDetail, false), kBlack,
              Qt::AlignLeft | Qt::AlignVCenter, false);
    // The IP control takes its font as a StdFont description rather than a QFont.
    StdFont ipFont;
    ipFont.name = QStringLiteral("ＭＳ Ｐゴシック");
    ipFont.size = 9;
    ipFont.charset = 128;
    c.uctIPAddress1 = new uctIPAddressCtrl(c.fraConType[0], ipFont);
    // Only positioned; the control keeps whatever size it set for itself.
    c.uctIPAddress1->move(TwipsToPixels(1905, false), TwipsToPixels(60, true));

    QFrame *serial = c.fraConType[1];
    // The serial settings fill rows 0 to 4 of the second frame, in this order.
    c.cmbPort1 = makeCombo(serial, 0, 2017);
    c.cmbBaudRate1 = makeCombo(serial, 1, 2018);
    c.cmbParity1 = makeCombo(serial, 2, 2019);
    c.cmbDataLength1 = makeCombo(serial, 3, 2020);
    c.cmbStopbit1 = makeCombo(serial, 4, 2021);
}

// Index 0 of each array holds the teach variant, and the mini variants follow; the run-authority
// mini picture is split into left and right halves.
void buildPictures(WizControls &c)
{
    c.imgConAuthority[0] = makePicture(c.fraWizPage[3], {"ConAuthorityTeach", 450, 3000, 7200, 3180});
    c.imgConAuthority[1] = makePicture(c.fraWizPage[3], {"ConAuthorityMini", 1890, 2910, 3975, 3450});
    c.imgAddOption[0] = makePicture(c.fraWizPage[4], {"AddOptionTeach", 570, 2760, 5745, 3450});
    c.imgAddOption[1] = makePicture(c.fraWizPage[4], {"AddOptionMini", 3690, 2850, 3225, 3450});
    c.imgRunAuthority[0] = makePicture(c.fraWizPage[5], {"RunAuthorityTeach", 270, 2880, 5580, 3450});
    c.imgRunAuthority[1] = makePicture(c.fraWizPage[5], {"RunAuthorityMiniLeft", 270, 2880, 3855, 3450});
    c.imgRunAuthority[2] = makePicture(c.fraWizPage[5], {"RunAuthorityMiniRight", 4125, 2880, 3690, 3450});
}

void buildConfirmPage(WizControls &c)
{
    // Row k uses ids 2040 + 2k for its caption and 2041 + 2k for its result, so row 5 uses 2050
    // and 2051; the 240-twip icon sits 30 below the row top.
    QFrame *page = c.fraWizPage[7];
    for (int k = 0; k < WizControls::kResultRows; ++k) {
        auto *icon = new QLabel(page);
        PlaceTwips(icon, 600, kRowTop[k] + 30, 240, 240);
        c.imgCheck[k] = icon;
        c.lblCheck[k] = makeLabel(page, design(2040 + 2 * k), QRect(960, kRowTop[k], 2640, 330),
                                  designFont(kGothic, kDetail, true), kBlack, Qt::AlignLeft | Qt::AlignVCenter, false);
        c.lblResult[k] = makeLabel(page, design(2041 + 2 * k), QRect(3720, kRowTop[k] + 30, 4200, kRowHeight[k]),
                                   designFont(kGothic, kDetail, false), kBlack);
    }
}

void buildTransferPage(WizControls &c)
{
    QFrame *page = c.fraWizPage[8];
    // The progress grid and the information line sit at the foot of the transfer page (index 8).
    c.grdProgress = new ProgressGrid(page);
    PlaceTwips(c.grdProgress, 390, 5290, 6990, 375);
    c.grdProgress->setFont(designFont(kGothic, 10, true));
    c.lblInfo = makeLabel(page, QString(), QRect(420, 5770, 6915, 615), designFont(kGothic, kDetail, false), kBlack);
}

void buildFooter(WizControls &c)
{
    c.picFooter = new QFrame(c.form);
    c.picFooter->setObjectName(QStringLiteral("picFooter"));
    c.picFooter->setAutoFillBackground(true);
    setColour(c.picFooter, QPalette::Window, 0xFFFFFF);
    c.picFooter->setFrameShape(QFrame::NoFrame);
    PlaceTwips(c.picFooter, 1575, WizControls::kFooterTop, WizControls::kFooterWidth, 705);
    auto *rule = new QFrame(c.picFooter);
    rule->setAutoFillBackground(true);
    setColour(rule, QPalette::Window, 0xD8D8D8);
    rule->setGeometry(0, 0, TwipsToPixels(WizControls::kFooterWidth, false), 1);

    const QFont buttonFont = designFont(kGothic, 9, false);
    // Back, Next, Finished, Cancel, Confirm, Transfer.
    const int captionIds[] = {2067, 2068, 2070, 2069, 2071, 2072};
    const int footerLeft[] = {2100, 3810, 6240, 6240};
    for (int i = 0; i < 6; ++i) {
        // Buttons 0 to 3 are children of the footer; Confirm is a child of page index 7 and
        // Transfer of page index 8.
        QWidget *parent = i < 4 ? static_cast<QWidget *>(c.picFooter) : c.fraWizPage[i == 4 ? 7 : 8];
        auto *b = new QPushButton(design(captionIds[i]), parent);
        b->setObjectName(QStringLiteral("cmdBtn%1").arg(i));
        b->setFont(buttonFont);
        // Keeps a focused button from becoming the default that Enter presses.
        b->setAutoDefault(false);
        c.cmdBtn[i] = b;
    }
    // Cancel is laid out apart and moved onto Finished's place at load.
    const int cancelLayoutLeft = 4800;
    // Cancel starts at 4800 instead of its footerLeft entry of 6240, which is the same place as
    // Finished.
    for (int i = 0; i < 4; ++i)
        PlaceTwips(c.cmdBtn[i], i == 3 ? cancelLayoutLeft : footerLeft[i], 135, 1605, 435);
    PlaceTwips(c.cmdBtn[4], 450, 1650, 1965, 435);
    PlaceTwips(c.cmdBtn[5], 390, 4750, 1965, 435);
}

} // namespace

// TwipsRect does the conversion to pixels.
void PlaceTwips(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(TwipsRect(left, top, width, height));
}

// Multiplies each axis of the pixel geometry by its twips per pixel and rounds to nearest.
// Example: at 15 twips per pixel, a height of 23 pixels reads back as 345.
QRect TwipsGeometry(const QWidget *w)
{
    const double h = TwipsPerPixel(false);
    const double v = TwipsPerPixel(true);
    const QRect g = w->geometry();
    return QRect(int(std::lround(g.x() * h)), int(std::lround(g.y() * v)), int(std::lround(g.width() * h)),
                 int(std::lround(g.height() * v)));
}

// A page out of range or marked -1 gives null, and QMap::value also gives null for a missing key.
QLabel *WizControls::teachText(int page) const
{
    return (page >= 0 && page < kPages && kTeachIndex[page] >= 0) ? lblAttention.value(kTeachIndex[page]) : nullptr;
}

QLabel *WizControls::miniText(int page) const
{
    return (page >= 0 && page < kPages && kMiniIndex[page] >= 0) ? lblAttention.value(kMiniIndex[page]) : nullptr;
}

// Order matters: the page frames must exist before the texts, pictures and page controls, and
// pages 7 and 8 before the footer puts Confirm and Transfer on them. Every widget belongs to form
// through Qt parenting; only the pointers are returned.
WizControls WizControls::build(QWidget *parent)
{
    WizControls c;
    c.form = new QWidget(parent);
    c.form->setObjectName(QStringLiteral("frmSetupWizForm"));
    c.tabWiz = new WizTabStrip(kPages, c.form);
    buildHeaders(c);
    buildPageFrames(c);
    buildTexts(c);
    buildPendantPage(c);
    buildConnectionPage(c);
    buildPictures(c);
    buildConfirmPage(c);
    buildTransferPage(c);
    buildFooter(c);
    return c;
}

} // namespace velmora
