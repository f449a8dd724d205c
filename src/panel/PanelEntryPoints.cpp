// SPDX-License-Identifier: Apache-2.0
#include "PanelEntryPoints.h"

#include "ClickLabel.h"
#include "PanelDisplay.h"
#include "app/PlatformServices.h"
#include "controller/CaoError.h"
#include "frmVelmora.h"
#include "screen/frmScreen.h"
#include "wizard/clsWizard.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

namespace velmora::panel
{

namespace
{

// Disables the panel while the wizard is open and gives it back its enabled state on every way
// out, so a failure cannot leave the panel unusable.
class PanelDisabled final
{
public:
    explicit PanelDisabled(QWidget &panel) : m_panel(&panel), m_wasEnabled(panel.isEnabled())
    {
        panel.setEnabled(false);
    }
    ~PanelDisabled()
    {
        if (m_panel)
            m_panel->setEnabled(m_wasEnabled);
    }
    Q_DISABLE_COPY_MOVE(PanelDisabled)

private:
    QPointer<QWidget> m_panel;
    bool m_wasEnabled;
};

// A wizard object that may show either connection kind.
void showBothKinds(clsWizard &wizard)
{
    wizard.SetEtherVisible(true);
    wizard.SetRS232CVisible(true);
}

} // namespace

PanelEntryPoints::PanelEntryPoints(frmVelmora &form) : m_form(form)
{
}

QString PanelEntryPoints::WizardTarget(const QString &strTarget)
{
    if (strTarget.left(4).compare(QLatin1String("ETH:"), Qt::CaseInsensitive) == 0)
        return strTarget.mid(4);
    return strTarget;
}

QVariant PanelEntryPoints::SinglePageSwitches()
{
    QVariantList switches;
    for (const qint16 on : {0, 1, 1, 0, 0, 1, 0})
        switches << QVariant::fromValue(on);
    return switches;
}

void PanelEntryPoints::WizardFromMenu()
{
    try {
        clsWizard wizard;
        showBothKinds(wizard);
        PanelDisabled disabled(m_form);
        wizard.ShowWizard(0);
    } catch (const cao::CaoError &e) {
        showMessage(&m_form, e.description(), MessageBox::Icon::None, MessageBox::Buttons::Ok,
                    QStringLiteral("Velmora"));
    }
}

void PanelEntryPoints::OpenWizardPage(qint16 iPageIndex)
{
    // A wizard that cannot be shown reports that itself; anything else ends the command quietly.
    try {
        clsWizard wizard;
        showBothKinds(wizard);
        wizard.SetConnectParameter(WizardTarget(m_form.cboConn->currentText()));
        PanelDisabled disabled(m_form);
        wizard.ShowWizardEx(iPageIndex, SinglePageSwitches());
    } catch (const cao::CaoError &) {
    }
}

void PanelEntryPoints::ShowPendantScreen()
{
    // A poll on its way ends first, so that the timer's state is the one to give back.
    m_form.waitForPoll();
    if (!m_form.caoCtrl)
        return;
    const bool wasPolling = m_form.tmRefresh->isActive();
    m_form.tmRefresh->stop();
    try {
        frmScreen viewer(m_form.caoCtrl, &m_form);
        viewer.strTarget = m_form.strTarget;
        viewer.exec();
    } catch (const cao::CaoError &) {
        m_form.DisconnectController();
        return;
    }
    if (wasPolling)
        m_form.tmRefresh->start();
}

void PanelEntryPoints::ErrorTextClicked()
{
    if (roundToInt32(leadingNumber(tag(m_form.lblErr))) != 0)
        m_form.ShowPendantScreen();
}

void PanelEntryPoints::InfoLineClicked()
{
    if (services().keyboard->shiftHeld())
        m_form.ShowPendantScreen();
}

} // namespace velmora::panel
