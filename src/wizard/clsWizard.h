// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QVariant>

namespace velmora {

class frmSetupWiz;

// The one wizard window of the program, created on first use; its connection data and switches
// survive between showings. DestroyWizardWindow() ends it (at exit, and between tests).
frmSetupWiz &WizardWindow();
void DestroyWizardWindow();
// True while a showing of the wizard window is in progress.
bool WizardShowing();

// The wizard as other code and other programs use it: each object keeps its own copy of the four
// values; puts also go to the wizard window, gets answer the object's own copy.
class clsWizard final {
public:
    // Shows the wizard modally at a page and returns when it is closed. A failure is reported as a
    // warning box (text 2093) and not passed on.
    void ShowWizard(qint32 lPageIndex = 0);
    // The same with presentation switches; an invalid QVariant stands for the omitted argument.
    void ShowWizardEx(qint32 lPageIndex = 0, const QVariant &vParam = QVariant());

    QString ConnectParameter() const { return m_strConnectParameter; }
    void SetConnectParameter(const QString &strParam);
    qint32 ConnectType() const { return m_lConnectType; }
    void SetConnectType(qint32 lType);
    bool EtherVisible() const { return m_bEtherVisible; }
    void SetEtherVisible(bool bData);
    bool RS232CVisible() const { return m_bRS232CVisible; }
    void SetRS232CVisible(bool bData);

private:
    QString m_strConnectParameter;
    qint32 m_lConnectType = 0;
    bool m_bEtherVisible = false;
    bool m_bRS232CVisible = false;
};

} // namespace velmora
