// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace velmora
{

class WizardDBusService;

// The factory object of the automation server: creates clsWizard objects for clients.
class WizardDBusFactory final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Velmora.Factory")

public:
    explicit WizardDBusFactory(WizardDBusService *service);

public slots:
    // A new object with its own connection data (defaults "", 0, false, false); its path.
    QDBusObjectPath CreateWizard(const QDBusMessage &message);

private:
    WizardDBusService &m_service;
};

} // namespace velmora
