// SPDX-License-Identifier: Apache-2.0
#include "WizardDBusAdaptor.h"

#include "WizardDBusService.h"

namespace velmora
{

WizardDBusAdaptor::WizardDBusAdaptor(QObject *object, WizardDBusService &service, const QString &path)
    : QDBusAbstractAdaptor(object), m_service(service), m_path(path)
{
}

// The showings work on a copy of the object: they only address the wizard window, and a copy
// lets a Release during the showing drop the object at once.

void WizardDBusAdaptor::ShowWizard(int lPageIndex, const QDBusMessage &message)
{
    m_service.requestShow(message, [wizard = m_wizard, lPageIndex]() mutable { wizard.ShowWizard(lPageIndex); });
}

void WizardDBusAdaptor::ShowWizard(const QDBusMessage &message)
{
    ShowWizard(0, message);
}

void WizardDBusAdaptor::ShowWizardEx(int lPageIndex, const QVariantList &vParam, const QDBusMessage &message)
{
    m_service.requestShow(message, [wizard = m_wizard, lPageIndex, vParam]() mutable {
        wizard.ShowWizardEx(lPageIndex, QVariant(vParam));
    });
}

void WizardDBusAdaptor::ShowWizardEx(int lPageIndex, const QDBusMessage &message)
{
    // An invalid QVariant is the omitted switch array.
    m_service.requestShow(message,
                          [wizard = m_wizard, lPageIndex]() mutable { wizard.ShowWizardEx(lPageIndex, QVariant()); });
}

void WizardDBusAdaptor::ShowWizardEx(const QDBusMessage &message)
{
    ShowWizardEx(0, message);
}

void WizardDBusAdaptor::Release()
{
    m_service.releaseWizard(m_path);
}

} // namespace velmora
