// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QVariant>

namespace velmora
{

class frmVelmora;

namespace panel
{

// The panel's ways into the setup wizard (from its first page, or one page on its own preset
// with the panel's connection target) and into the pendant screen viewer.
class PanelEntryPoints final
{
public:
    explicit PanelEntryPoints(frmVelmora &form);
    Q_DISABLE_COPY_MOVE(PanelEntryPoints)

    // The whole wizard from its first page; the panel is disabled while it is open.
    void WizardFromMenu();
    // One page of the wizard on its own (7 the pre-check, 8 the transfer).
    void OpenWizardPage(qint16 iPageIndex);
    // The pendant screen viewer, modally, with the status polling paused meanwhile.
    void ShowPendantScreen();
    // A click on the error text opens the viewer only while an error code is on display.
    void ErrorTextClicked();
    // A click on the information line opens the viewer only while Shift is held.
    void InfoLineClicked();

    // The connection target as the wizard takes it: without a leading "eth:" in any case.
    static QString WizardTarget(const QString &strTarget);
    // The presentation switches of a single page: no page number, title and line shown, no Back
    // or Next, the close button shown, the page's own width.
    static QVariant SinglePageSwitches();

private:
    frmVelmora &m_form;
};

} // namespace panel
} // namespace velmora
