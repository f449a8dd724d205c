// SPDX-License-Identifier: Apache-2.0
#include "clsWizard.h"

#include "app/PlatformServices.h"
#include "frmSetupWiz.h"
#include "ui/modLocale.h"

#include <QCoreApplication>

namespace velmora {

namespace {

// Created by WizardWindow on first use and deleted by DestroyWizardWindow; every clsWizard object
// shares it.
frmSetupWiz *g_window = nullptr;
// A count rather than a flag, so it stays correct however showings nest.
int g_showing = 0;

// Counts a showing for WizardShowing() on every way out.
class ShowingGuard {
public:
    ShowingGuard() { ++g_showing; }
    ~ShowingGuard() { --g_showing; }
    Q_DISABLE_COPY_MOVE(ShowingGuard)
};

void reportShowFailure()
{
    showMessage(nullptr, LStr(2093), MessageBox::Icon::Warning, MessageBox::Buttons::Ok, QStringLiteral("Velmora"));
}

} // namespace

frmSetupWiz &WizardWindow()
{
    if (!g_window) {
        g_window = new frmSetupWiz();
        // Ties the window's end to application exit when an application object exists.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { DestroyWizardWindow(); });
    }
    return *g_window;
}

void DestroyWizardWindow()
{
    // The pointer is cleared as the window is deleted, so the next WizardWindow call builds a new
    // window.
    delete std::exchange(g_window, nullptr);
}

bool WizardShowing()
{
    return g_showing > 0;
}

void clsWizard::ShowWizard(qint32 lPageIndex)
{
    bool ok = false;
    {
        // The guard's scope closes before the warning, so WizardShowing covers only the showing
        // itself.
        ShowingGuard guard;
        ok = WizardWindow().ShowWizard(lPageIndex);
    }
    if (!ok)
        reportShowFailure();
}

void clsWizard::ShowWizardEx(qint32 lPageIndex, const QVariant &vParam)
{
    bool ok = false;
    {
        ShowingGuard guard;
        ok = WizardWindow().ShowWizardEx(lPageIndex, vParam);
    }
    if (!ok)
        reportShowFailure();
}

void clsWizard::SetConnectParameter(const QString &strParam)
{
    // Stored first for the getter, then applied to the window even while it is not shown.
    m_strConnectParameter = strParam;
    WizardWindow().SetConnectParameter(strParam);
}

void clsWizard::SetConnectType(qint32 lType)
{
    m_lConnectType = lType;
    WizardWindow().SetConnectType(lType);
}

void clsWizard::SetEtherVisible(bool bData)
{
    m_bEtherVisible = bData;
    WizardWindow().SetEtherVisible(bData);
}

void clsWizard::SetRS232CVisible(bool bData)
{
    m_bRS232CVisible = bData;
    WizardWindow().SetRS232CVisible(bData);
}

} // namespace velmora
