// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "WizControls.h"
#include "WizardConnection.h"

#include <QDialog>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QPainter;

namespace velmora
{

class ConnectPage;

// The setup wizard: ten stacked pages with a numbered page list on the left, footer buttons,
// the page change with its leave and enter steps, and the close question. A showing loads the
// window (building its controls anew), selects the requested page and runs it modally.
class frmSetupWiz : public QDialog, public WizardHost
{
    Q_OBJECT

public:
    explicit frmSetupWiz(QWidget *parent = nullptr);
    ~frmSetupWiz() override;
    Q_DISABLE_COPY_MOVE(frmSetupWiz)

    static constexpr int kPageCount = WizControls::kPages;
    // Outer window sizes in twips.
    static constexpr qint32 kWidthTwips = 9720;
    static constexpr qint32 kHeightTwips = 7590;
    // The window frame (borders and caption) that the outer sizes include.
    static constexpr qint32 kFrameWidthTwips = 120;
    static constexpr qint32 kFrameHeightTwips = 435;

    // Shows the wizard modally at page lPageIndex (0-9); true once it was closed, false after a
    // failure (written to the debug output), for example a page index outside 0-9.
    bool ShowWizard(qint32 &lPageIndex);
    // The same with the presentation switches of vParam (an array of up to seven Booleans);
    // the close question is then skipped and a transfer swaps Cancel for Finished.
    bool ShowWizardEx(qint32 &lPageIndex, const QVariant &vParam);

    // Connection data and switches: inputs set before a showing, kept between showings.
    QString ConnectParameter() const { return m_strConnectParameter; }
    void SetConnectParameter(const QString &strParam) { m_strConnectParameter = strParam; }
    qint32 ConnectType() const { return m_lConnectType; }
    void SetConnectType(qint32 lType) { m_lConnectType = lType; }
    bool EtherVisible() const { return m_bEtherVisible; }
    void SetEtherVisible(bool bData) { m_bEtherVisible = bData; }
    bool RS232CVisible() const { return m_bRS232CVisible; }
    void SetRS232CVisible(bool bData) { m_bRS232CVisible = bData; }

    // The steps of a showing without its modal loop: load, select the page (and for the extended
    // form apply the switches and set m_bShowEx). Throw CaoError like the show operations fail.
    void prepareShow(qint32 lPageIndex);
    void prepareShowEx(qint32 lPageIndex, const QVariant &vParam);
    bool isLoaded() const { return m_bLoaded; }

    // The page change: the one way to make page lIndex (0-9) current.
    void SelectPage(qint32 lIndex);
    void ShowPage(qint32 lIndex, bool bVisible);
    void SetButtonEnabled(qint32 lIndex, bool bEnabled);
    qint32 GetPendantType() const;

    // The controls of the current load (valid after the first load).
    const WizControls &controls() const { return m_c; }
    // The outer window size last set, in twips.
    qint32 windowWidthTwips() const { return m_lWidthTwips; }
    qint32 windowHeightTwips() const { return m_lHeightTwips; }

    // Draws the progress cell of the transfer page (the grid's cell-drawing request).
    void grdProgress_DrawCell(QPainter &hDC, qint32 lRow, qint32 lCol, qint32 lLeft, qint32 lTop, qint32 lRight,
                              qint32 lBottom, bool &bDrawn);

    // Replace what Confirm and Transfer run; without a handler they run the pre-check and the
    // transfer on link().
    void setCheckSettingHandler(std::function<bool()> handler) { m_checkSetting = std::move(handler); }
    void setSetupTandrelHandler(std::function<bool()> handler) { m_setupTandrel = std::move(handler); }

    // The wizard's own controller connection, used by the pre-check and the transfer.
    WizardLink &link() { return m_link; }

    // WizardHost
    QString connectParameter() const override { return m_strConnectParameter; }
    qint32 connectType() const override { return m_lConnectType; }
    bool checkResult() const override { return m_bCheckResult; }
    void SetCheckResult(int row, const QString &text, int state) override;
    void setProgress(qint32 percent) override;
    void storeProgress(qint32 percent) override { m_lProgress = percent; }
    void setInfo(const QString &text) override;
    QWidget *hostWindow() const override { return const_cast<frmSetupWiz *>(this); }

    // Wizard state of the current showing.
    qint32 m_lCurPage = 0;
    qint32 m_lPendantType = 0;
    bool m_bConnectInit = false;
    bool m_bCheckResult = false;
    bool m_bSetupResult = false;
    bool m_bShowEx = false;
    qint32 m_lProgress = 0;
    qint32 m_lGridWidth = 0;

protected:
    // The pre-check and the transfer (Confirm and Transfer); true when they passed.
    virtual bool CheckSetting();
    virtual bool SetupTandrel();

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void InitWizard();
    void EnterPage(qint32 lIndex);
    void LeavePage(qint32 lIndex);
    void InitTransferPage();
    void tabWiz_BeforeClick(int leftTab);
    void tabWiz_Click(int newTab);
    void cmdBtn_Click(int index);
    // The close question; true when the window may close.
    bool QueryUnload();
    void ApplySwitches(qint32 lPageIndex, const QVariant &vParam);
    void setOuterSizeTwips(qint32 width, qint32 height);
    void setHeaderColours(int index, QRgb back, QRgb number, QRgb text);
    void setHeaderBack(int index, QRgb back);

    WizControls m_c;
    std::unique_ptr<ConnectPage> m_connect;
    WizardLink m_link;
    std::function<bool()> m_checkSetting;
    std::function<bool()> m_setupTandrel;

    QString m_strConnectParameter;
    qint32 m_lConnectType = 0;
    bool m_bEtherVisible = false;
    bool m_bRS232CVisible = false;

    bool m_bLoaded = false;
    bool m_bShowing = false;
    bool m_bFirstSelection = true;
    int m_lLeftPage = -1; // the page being left, remembered by the before-change step
    qint32 m_lWidthTwips = kWidthTwips;
    qint32 m_lHeightTwips = kHeightTwips;
};

} // namespace velmora
