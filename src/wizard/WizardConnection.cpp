// SPDX-License-Identifier: Apache-2.0
#include "WizardConnection.h"

#include "app/modMain.h"
#include "controller/CaoEngine.h"
#include "controller/CaoError.h"
#include "controller/Provider.h"

namespace velmora
{

WizardBusyGuard::WizardBusyGuard(WizardLink &link) : m_link(link), m_acquired(!link.busy)
{
    if (m_acquired)
        m_link.busy = true;
}

WizardBusyGuard::~WizardBusyGuard()
{
    if (m_acquired)
        m_link.busy = false;
}

QString WizardConnectOption(qint32 connectType, const QString &connectParameter)
{
    switch (connectType) {
    case 0:
        return QStringLiteral("Conn=eth:") + connectParameter;
    case 1:
        return QStringLiteral("Conn=com:") + connectParameter;
    default:
        return QStringLiteral("Conn=");
    }
}

void DropWizardController(WizardLink &link)
{
    const cao::ControllerPtr previous = std::exchange(link.caoCtrl, nullptr);
    link.caoAutoMode.reset();
    link.caoVersion.reset();
    link.caoMode.reset();
    link.caoErrorCode.reset();
    link.caoErrorDescription.reset();
    if (!previous)
        return;
    // Each pre-check or transfer that connects anew would otherwise leave one more open
    // connection behind in the engine's collection, and controllers limit their clients.
    if (caoControllers) {
        try {
            caoControllers->remove(previous->index());
        } catch (const cao::CaoError &) {
            // already gone from the collection (the engine was recreated, for example)
        }
    }
}

void OpenWizardController(WizardLink &link, qint32 connectType, const QString &connectParameter)
{
    DropWizardController(link);
    if (!caoControllers)
        throw cao::CaoError(cao::err::ObjectRequired);
    link.caoCtrl = caoControllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                       WizardConnectOption(connectType, connectParameter));
}

} // namespace velmora
