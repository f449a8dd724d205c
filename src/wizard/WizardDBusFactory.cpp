// SPDX-License-Identifier: Apache-2.0
#include "WizardDBusFactory.h"

#include "WizardDBusService.h"

namespace velmora
{

// The factory is a child adaptor of the service object, so it is exported when start registers the
// service with ExportAdaptors.
WizardDBusFactory::WizardDBusFactory(WizardDBusService *service) : QDBusAbstractAdaptor(service), m_service(*service)
{
}

QDBusObjectPath WizardDBusFactory::CreateWizard(const QDBusMessage &message)
{
    return m_service.createWizard(message);
}

} // namespace velmora
