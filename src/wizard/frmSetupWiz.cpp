// SPDX-License-Identifier: Apache-2.0
#include "frmSetupWiz.h"

#include "CheckSetting.h"
#include "ConnectPage.h"
#include "PendantPages.h"
#include "ProgressGrid.h"
#include "SetupTandrel.h"
#include "WizArt.h"
#include "WizTabStrip.h"
#include "app/PlatformServices.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "journal/JournalRecord.h"
#include "ui/WindowPlacement.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <cmath>

namespace velmora
{

namespace
{

// Colours are given as 0xRRGGBB; QColor(QRgb) ignores the alpha byte, so none is given.
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kLightGrey = 0xE0E0E0;
constexpr QRgb kCurrentBack = 0xFF8080;
constexpr QRgb kCurrentNumber = 0x8080FF;
constexpr QRgb kCurrentText = 0x000080;

// Indices into m_c.cmdBtn, also passed to cmdBtn_Click by the click connections.
constexpr int kBack = 0, kNext = 1, kFinished = 2, kCancel = 3, kConfirm = 4, kTransfer = 5;
// ApplySwitches reads at most this many elements and ignores any further ones.
constexpr int kSwitchCount = 7;

// Dynamic property holding a header widget's page index, set in Form_Load and read by eventFilter.
const char *const kHeaderIndex = "wizHeaderIndex";

void setColour(QWidget *w, QPalette::ColorRole role, QRgb rgb)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(rgb));
    w->setPalette(p);
}

QRect toQRect(const WinRect &r)
{
    // Converts edges to origin and size: left 10 and right 30 give width 20.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A presentation switch as a Boolean: numbers are true when not 0, texts "True"/"False" or a
// number; anything else is a type mismatch.
bool switchValue(const QVariant &v)
{
    // An invalid element counts as off. A nested list or any other type throws TypeMismatch, which
    // ShowWizardEx catches, so the showing fails while the switches applied before it stay.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        // All numeric types go through double: 0 and 0.0 are off, while -1 and 0.5 are on.
        return v.toDouble() != 0.0;
    case QMetaType::QString:
        return SettingToBool(v.toString());
    default:
        throw cao::CaoError(cao::err::TypeMismatch);
    }
}

} // namespace

// No controls are built here. Form_Load builds them on the first showing, and SelectPage and the
// Ex switches need them.
frmSetupWiz::frmSetupWiz(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSetupWiz"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Setup Wizard#2073"));
    setOuterSizeTwips(kWidthTwips, kHeightTwips);
}

frmSetupWiz::~frmSetupWiz() = default;

void frmSetupWiz::setOuterSizeTwips(qint32 width, qint32 height)
{
    m_lWidthTwips = width;
    m_lHeightTwips = height;
    // The outer size includes the window frame, so the frame's twips are taken off before each
    // axis is converted to pixels.
    const QSize client(TwipsToPixels(width - kFrameWidthTwips, false), TwipsToPixels(height - kFrameHeightTwips, true));
    setFixedSize(client);
    // Before Form_Load there is no form widget to resize.
    if (m_c.form)
        m_c.form->setGeometry(QRect(QPoint(0, 0), client));
}

void frmSetupWiz::Form_Load()
{
    // Loading builds the controls anew; a previous showing's controls go with their state.
    delete m_c.form;
    m_c = WizControls{};
    m_connect.reset();
    // ConnectPage is given the new control set, so it is built after m_c.
    m_c = WizControls::build(this);
    m_connect = std::make_unique<ConnectPage>(m_c);

    m_lCurPage = 0;
    m_lPendantType = 0;
    m_bConnectInit = false;
    m_bCheckResult = false;
    m_bSetupResult = false;
    m_bShowEx = false;
    m_lProgress = 0;
    m_lGridWidth = 0;
    m_bFirstSelection = true;
    // -1 means no page has been left yet, so tabWiz_Click calls no LeavePage.
    m_lLeftPage = -1;

    for (int i = 0; i < kPageCount; ++i) {
        for (QWidget *w : {static_cast<QWidget *>(m_c.fraWizHeader[i]), static_cast<QWidget *>(m_c.lblWizHeaderNo[i]),
                           static_cast<QWidget *>(m_c.lblWizHeaderText[i])}) {
            // Each of a header's three widgets answers a click for its page through eventFilter.
            w->setProperty(kHeaderIndex, i);
            w->installEventFilter(this);
        }
    }
    // The button index is captured, so one handler serves all six buttons.
    for (int i = 0; i < int(m_c.cmdBtn.size()); ++i)
        connect(m_c.cmdBtn[i], &QPushButton::clicked, this, [this, i] { cmdBtn_Click(i); });
    // The tab strip counts from 1 and pages count from 0; the handlers subtract 1.
    m_c.tabWiz->beforeChange = [this](int leftTab) { tabWiz_BeforeClick(leftTab); };
    m_c.tabWiz->change = [this](int newTab) { tabWiz_Click(newTab); };
    m_c.grdProgress->setDrawCell([this](QPainter &dc, qint32 row, qint32 col, qint32 l, qint32 t, qint32 r, qint32 b,
                                        bool &drawn) { grdProgress_DrawCell(dc, row, col, l, t, r, b, drawn); });

    LocalizeForm(this, 7);
    InitCaoEngine();
    setOuterSizeTwips(kWidthTwips, kHeightTwips);
    setWindowTitle(LStr(2073));
    InitWizard();
    m_lCurPage = 0;
    // With m_bFirstSelection true, page 0 is entered without leaving a page that was never
    // entered.
    SelectPage(0);
    m_bShowEx = false;
    m_bFirstSelection = false;
    m_c.form->show();
    // Later showings skip Form_Load while this holds. closeEvent clears it, so each showing after
    // a close starts from fresh controls and page 0.
    m_bLoaded = true;
}

void frmSetupWiz::InitWizard()
{
    // The footer stays above the pages, which are moved beside the header column below.
    m_c.picFooter->raise();
    const int pageLeft = TwipsToPixels(WizControls::kHeaderWidth + 60, false);
    for (QFrame *page : m_c.fraWizPage) {
        page->hide();
        page->move(pageLeft, 0);
    }
    ShowPage(0, true);
    for (int i = 0; i < kPageCount; ++i)
        setHeaderColours(i, kWhite, kLightGrey, kLightGrey);
    // Cancel takes the Finished button's place, and EnterPage shows only one of the two at a time.
    m_c.cmdBtn[kCancel]->move(m_c.cmdBtn[kFinished]->pos());
    m_c.picFooter->move(pageLeft, m_c.picFooter->y());
    // Pendant type 0 stays selected until the user picks another.
    m_c.optSelectPendant[0]->setChecked(true);
    const QPixmap square = WizArt::imgWiz(QStringLiteral("square"));
    for (QLabel *icon : m_c.imgCheck)
        icon->setPixmap(square);
}

void frmSetupWiz::SelectPage(qint32 lIndex)
{
    // The tab strip exists only after Form_Load; before that the call fails with ObjectRequired.
    if (!m_c.tabWiz)
        throw cao::CaoError(cao::err::ObjectRequired);
    // Page 0 is tab 1.
    m_c.tabWiz->selectTab(lIndex + 1);
}

void frmSetupWiz::tabWiz_BeforeClick(int leftTab)
{
    m_lLeftPage = leftTab - 1;
    // With no previous tab (leftTab 0), nothing is hidden.
    if (m_lLeftPage >= 0)
        ShowPage(m_lLeftPage, false);
}

void frmSetupWiz::tabWiz_Click(int newTab)
{
    const qint32 b = newTab - 1;
    m_lCurPage = b;
    // The left page is read out before the new one is entered: LeavePage(0) stores the pendant
    // type that EnterPage(2) passes to the connection page.
    if (!m_bFirstSelection && m_lLeftPage >= 0) {
        LeavePage(m_lLeftPage);
        setHeaderBack(m_lLeftPage, kLightGrey);
    }
    EnterPage(b);
    setHeaderColours(b, kCurrentBack, kCurrentNumber, kCurrentText);
    ShowPage(b, true);
}

void frmSetupWiz::EnterPage(qint32 lIndex)
{
    // Every page starts with Back, Next and Cancel shown; the cases below only adjust this.
    m_c.cmdBtn[kBack]->show();
    m_c.cmdBtn[kNext]->show();
    m_c.cmdBtn[kCancel]->show();
    m_c.cmdBtn[kFinished]->hide();
    switch (lIndex) {
    case 0:
        m_c.cmdBtn[kBack]->hide();
        break;
    case 2:
        m_connect->InitConnectSetting(m_lPendantType, m_bConnectInit, m_bEtherVisible, m_bRS232CVisible);
        break;
    case 3:
        PendantPages::InitPermissionPage(m_c, m_lPendantType);
        break;
    case 4:
        PendantPages::InitOptionPage(m_c, m_lPendantType);
        break;
    case 5:
        PendantPages::InitRunAuthorityPage(m_c, m_lPendantType);
        break;
    case 7:
        // Next on the check page follows the last Confirm result, so a failed or missing check
        // blocks it.
        SetButtonEnabled(kNext, m_bCheckResult);
        break;
    case 8:
        InitTransferPage();
        break;
    // The last page offers only Finished.
    case 9:
        m_c.cmdBtn[kBack]->hide();
        m_c.cmdBtn[kNext]->hide();
        m_c.cmdBtn[kCancel]->hide();
        m_c.cmdBtn[kFinished]->show();
        break;
    default:
        break;
    }
}

void frmSetupWiz::LeavePage(qint32 lIndex)
{
    switch (lIndex) {
    case 0:
        // The pendant type is taken when page 0 is left, not when a radio button changes.
        m_lPendantType = GetPendantType();
        break;
    case 2:
        // Reads the connection page into the window's parameter and type. The result is handed
        // back to InitConnectSetting on the next entry.
        m_bConnectInit = m_connect->ReadConnectSetting(m_strConnectParameter, m_lConnectType);
        break;
    case 7:
    case 8:
        // Leaving the check or transfer page re-enables Next, which those pages may have disabled.
        SetButtonEnabled(kNext, true);
        break;
    default:
        break;
    }
}

void frmSetupWiz::InitTransferPage()
{
    // In Ex mode Cancel stays shown until a transfer, after which Finished replaces it.
    if (m_bShowEx) {
        m_c.cmdBtn[kCancel]->show();
        m_c.cmdBtn[kFinished]->hide();
    }
    // Next is enabled only after a successful transfer since the form was last loaded.
    SetButtonEnabled(kNext, m_bSetupResult);
    ProgressGrid *grid = m_c.grdProgress;
    grid->setBackColor(palette().color(QPalette::Button));
    QFont font(QStringLiteral("HGPｺﾞｼｯｸE"));
    font.setPointSizeF(10);
    font.setBold(true);
    grid->setFont(font);
    grid->resize(TwipsToPixels(6990, false), grid->height());
    // Kept in pixels for grdProgress_DrawCell, which scales the bar to it.
    m_lGridWidth = TwipsToPixels(6990, false);
    m_c.lblInfo->clear();
    // The bar restarts at 0% each time the page is entered.
    m_lProgress = 0;
    grid->update();
}

void frmSetupWiz::ShowPage(qint32 lIndex, bool bVisible)
{
    m_c.fraWizPage.at(size_t(lIndex))->setVisible(bVisible);
}

void frmSetupWiz::SetButtonEnabled(qint32 lIndex, bool bEnabled)
{
    m_c.cmdBtn.at(size_t(lIndex))->setEnabled(bEnabled);
}

qint32 frmSetupWiz::GetPendantType() const
{
    for (int i = 0; i < int(m_c.optSelectPendant.size()); ++i) {
        if (m_c.optSelectPendant[i]->isChecked())
            return i;
    }
    // If no radio button is checked, the type counts as 0.
    return 0;
}

void frmSetupWiz::setHeaderColours(int index, QRgb back, QRgb number, QRgb text)
{
    setHeaderBack(index, back);
    setColour(m_c.lblWizHeaderNo[index], QPalette::WindowText, number);
    setColour(m_c.lblWizHeaderText[index], QPalette::WindowText, text);
}

void frmSetupWiz::setHeaderBack(int index, QRgb back)
{
    setColour(m_c.fraWizHeader[index], QPalette::Window, back);
    setColour(m_c.lblWizHeaderNo[index], QPalette::Window, back);
    setColour(m_c.lblWizHeaderText[index], QPalette::Window, back);
}

void frmSetupWiz::cmdBtn_Click(int index)
{
    try {
        switch (index) {
        case kBack:
            // Back on page 0 and Next on the last page do nothing.
            if (m_lCurPage > 0)
                SelectPage(m_lCurPage - 1);
            break;
        case kNext:
            if (m_lCurPage < kPageCount - 1)
                SelectPage(m_lCurPage + 1);
            break;
        case kFinished:
        case kCancel:
            // close runs closeEvent, which may ask the user first and may refuse.
            close();
            break;
        case kConfirm:
            // Kept so that entering the check page again restores Next to this result.
            m_bCheckResult = CheckSetting();
            SetButtonEnabled(kNext, m_bCheckResult);
            break;
        case kTransfer:
            // Next stays off while the transfer runs.
            SetButtonEnabled(kNext, false);
            m_bSetupResult = SetupTandrel();
            // In Ex mode the transfer ends the wizard whatever its result, so Finished replaces
            // Cancel; otherwise Next follows the result.
            if (m_bShowEx) {
                m_c.cmdBtn[kCancel]->hide();
                m_c.cmdBtn[kFinished]->show();
            } else {
                SetButtonEnabled(kNext, m_bSetupResult);
            }
            break;
        default:
            break;
        }
    } catch (const cao::CaoError &e) {
        // Errors are logged here and not passed on into Qt's signal delivery.
        debugLine(QStringLiteral("Error frmSetupWiz::cmdBtn_Click(%1) %2").arg(index).arg(e.text()));
    }
}

bool frmSetupWiz::CheckSetting()
{
    // A handler set by the service takes precedence; without one, the check uses the window's own
    // m_link.
    return m_checkSetting ? m_checkSetting() : velmora::CheckSetting(*this, m_link);
}

bool frmSetupWiz::SetupTandrel()
{
    return m_setupTandrel ? m_setupTandrel() : velmora::SetupTandrel(*this, m_link);
}

bool frmSetupWiz::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *w = qobject_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QVariant index = watched->property(kHeaderIndex);
        // A click is a left-button release still inside the widget, as with a button.
        if (w && index.isValid() && mouse->button() == Qt::LeftButton &&
            w->rect().contains(mouse->position().toPoint())) {
            try {
                SelectPage(index.toInt());
            } catch (const cao::CaoError &e) {
                debugLine(
                    QStringLiteral("Error frmSetupWiz::fraWizHeader_Click(%1) %2").arg(index.toInt()).arg(e.text()));
            }
            // The release is consumed once the page has been selected or the error logged.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool frmSetupWiz::QueryUnload()
{
    // No question is asked in Ex mode or on the last page. Otherwise Yes closes and No keeps the
    // wizard open.
    if (m_bShowEx || m_lCurPage == kPageCount - 1)
        return true;
    return showMessage(this, LStr(1055), MessageBox::Icon::Question, MessageBox::Buttons::YesNo, LStr(2073)) ==
           MessageBox::Result::Yes;
}

void frmSetupWiz::closeEvent(QCloseEvent *event)
{
    // Before Form_Load there is nothing to ask about.
    if (m_bLoaded && !QueryUnload()) {
        event->ignore();
        return;
    }
    m_bLoaded = false;
    event->accept();
    // done(Rejected) ends the exec() of the current showing.
    QDialog::done(QDialog::Rejected);
}

// Only shows the program makes itself are placed; a spontaneous show from the window system keeps
// its position.
void frmSetupWiz::showEvent(QShowEvent *event)
{
    // Opened from a window of the program (the panel), the wizard stands on that window's screen.
    if (!event->spontaneous())
        placeOnOwnersScreen(this, parentWidget() ? parentWidget() : QApplication::activeWindow());
    QDialog::showEvent(event);
    // Brought to the top of the z-order once, then an ordinary window again.
    raise();
    activateWindow();
}

void frmSetupWiz::reject()
{
    // Esc presses Cancel when Cancel can be pressed.
    if (!m_c.form) {
        QDialog::reject();
        return;
    }
    QPushButton *cancel = m_c.cmdBtn[kCancel];
    // When Cancel is hidden or disabled, Esc does nothing, for example on the last page, where
    // only Finished shows.
    if (cancel->isVisibleTo(this) && cancel->isEnabled())
        cancel->click();
}

void frmSetupWiz::prepareShow(qint32 lPageIndex)
{
    // A second showing while one runs fails with InvalidCall, which ShowWizard or ShowWizardEx
    // catches.
    if (m_bShowing)
        throw cao::CaoError(cao::err::InvalidCall, QStringLiteral("The wizard is already shown."));
    // Loading happens once after each close, as closeEvent clears m_bLoaded.
    if (!m_bLoaded)
        Form_Load();
    SelectPage(lPageIndex);
}

void frmSetupWiz::prepareShowEx(qint32 lPageIndex, const QVariant &vParam)
{
    prepareShow(lPageIndex);
    // Switches act on the page just selected, so they come after SelectPage.
    ApplySwitches(lPageIndex, vParam);
    // Set only once every switch has applied without an error.
    m_bShowEx = true;
}

void frmSetupWiz::ApplySwitches(qint32 lPageIndex, const QVariant &vParam)
{
    const int t = vParam.typeId();
    // Texts and byte arrays are not taken as switch arrays even where QVariant could convert them.
    // These, and values that cannot become a list, apply no switch.
    if (t == QMetaType::QString || t == QMetaType::QByteArray || !vParam.canConvert<QVariantList>())
        return;
    const QVariantList elements = vParam.toList();
    // Switches 0 to 2 act on the selected page's own controls.
    const size_t p = size_t(lPageIndex);
    // Fewer elements leave the remaining controls as they are: a list of two changes only the page
    // number and title.
    for (int k = 0; k < elements.size() && k < kSwitchCount; ++k) {
        const bool on = switchValue(elements.at(k));
        switch (k) {
        case 0:
            m_c.lblPageNo.at(p)->setVisible(on);
            break;
        case 1:
            m_c.lblPageTitle.at(p)->setVisible(on);
            break;
        case 2:
            m_c.linePageMain.at(p)->setVisible(on);
            break;
        case 3:
            m_c.cmdBtn[kBack]->setVisible(on);
            break;
        case 4:
            m_c.cmdBtn[kNext]->setVisible(on);
            break;
        case 5: {
            m_c.picFooter->move(0, m_c.picFooter->y());
            // On the last page the Finished button gets the caption and visibility; on any other
            // page Cancel does.
            QPushButton *close = m_c.cmdBtn[lPageIndex == kPageCount - 1 ? kFinished : kCancel];
            close->setText(LStr(2076));
            close->setVisible(on);
            break;
        }
        case 6:
            m_c.fraWizPage.at(p)->move(0, 0);
            // When on, the window is as wide as the tab strip plus 15 twips; when off, as wide as
            // the page plus 15. The height is kept.
            setOuterSizeTwips(on ? WizControls::kTabStripWidth + 15 : WizControls::kPageWidth + 15, m_lHeightTwips);
            break;
        default:
            break;
        }
    }
}

bool frmSetupWiz::ShowWizard(qint32 &lPageIndex)
{
    try {
        prepareShow(lPageIndex);
        m_bShowing = true;
        // exec blocks until closeEvent accepts a close and calls done.
        exec();
        m_bShowing = false;
        return true;
    } catch (const cao::CaoError &e) {
        // Cleared so that a later showing is not refused as already shown.
        m_bShowing = false;
        // lPageIndex is not changed, so the log names the requested page.
        debugLine(QStringLiteral("Error frmSetupWiz::ShowWizard(%1) %2").arg(lPageIndex).arg(e.description()));
        return false;
    }
}

bool frmSetupWiz::ShowWizardEx(qint32 &lPageIndex, const QVariant &vParam)
{
    try {
        prepareShowEx(lPageIndex, vParam);
        m_bShowing = true;
        exec();
        m_bShowing = false;
        return true;
    } catch (const cao::CaoError &e) {
        m_bShowing = false;
        debugLine(QStringLiteral("Error frmSetupWiz::ShowWizardEx(%1) %2").arg(lPageIndex).arg(e.text()));
        return false;
    }
}

void frmSetupWiz::grdProgress_DrawCell(QPainter &hDC, qint32 lRow, qint32, qint32 lLeft, qint32 lTop, qint32 lRight,
                                       qint32 lBottom, bool &bDrawn)
{
    // Header rows are left to the grid's own drawing.
    if (lRow < m_c.grdProgress->headerRows())
        return;
    const qint32 left = TwipsToPixels(lLeft, false);
    const qint32 right = TwipsToPixels(lRight, false);
    const qint32 top = TwipsToPixels(lTop, true);
    const qint32 bottom = TwipsToPixels(lBottom, true);
    Q_UNUSED(right);
    // The bar width comes from the percentage: 40% of a 300-pixel grid gives 120 pixels, rounded
    // to the nearest pixel.
    const qint32 w = qint32(std::nearbyint(double(m_lProgress) * double(m_lGridWidth) / 100.0));
    const QString t = QString::number(m_lProgress) + QLatin1Char('%');

    WinRect rcText;
    MakeRect(rcText, 0, top, m_lGridWidth, bottom + 2 - top);
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;

    const QColor previous = hDC.pen().color();
    hDC.setPen(QColor(Qt::black));
    // The text is drawn in black, centred across the whole grid width.
    hDC.drawText(toQRect(rcText), flags, t);
    hDC.setPen(previous);

    WinRect rcFill;
    MakeRect(rcFill, left, top, w, bottom + 1 - top);
    hDC.fillRect(toQRect(rcFill), m_c.grdProgress->palette().color(QPalette::Highlight));

    hDC.save();
    hDC.setClipRect(toQRect(rcFill));
    // Drawn again, clipped to the bar and in the pen colour the painter had before, so the part
    // over the highlight can differ from the black part.
    hDC.drawText(toQRect(rcText), flags, t);
    hDC.restore();

    // Tells the grid that the cell has been drawn.
    bDrawn = true;
}

void frmSetupWiz::SetCheckResult(int row, const QString &text, int state)
{
    // Rows outside 0 to kResultRows - 1 are ignored.
    if (row < 0 || row >= WizControls::kResultRows)
        return;
    // Journaled even without a form, unless the row is empty and unset. The row's caption is text
    // 2040 + 2 × row, for example 2042 for row 1.
    if (state != CheckNone || !text.isEmpty())
        journal::preCheckRow(connectParameter(), LStr(2040 + 2 * row), text, state == CheckFailed);
    // Without controls, only the journal entry is written.
    if (!m_c.form)
        return;
    m_c.lblResult[size_t(row)]->setText(text);
    QPalette p = m_c.lblResult[size_t(row)]->palette();
    p.setColor(QPalette::WindowText, CheckTextColour(state));
    m_c.lblResult[size_t(row)]->setPalette(p);
    m_c.imgCheck[size_t(row)]->setPixmap(WizArt::imgWiz(CheckIconKey(state)));
}

void frmSetupWiz::setProgress(qint32 percent)
{
    // Stored even without a form, so the next draw shows it.
    m_lProgress = percent;
    if (!m_c.form)
        return;
    m_c.grdProgress->setCellText(QString::number(percent) + QLatin1Char('%'));
}

void frmSetupWiz::setInfo(const QString &text)
{
    if (m_c.form)
        m_c.lblInfo->setText(text);
}

} // namespace velmora
