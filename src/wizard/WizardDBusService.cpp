// SPDX-License-Identifier: Apache-2.0
#include "WizardDBusService.h"

#include "CheckSetting.h"
#include "SetupTandrel.h"
#include "WizardDBusAdaptor.h"
#include "WizardDBusFactory.h"
#include "clsWizard.h"
#include "frmSetupWiz.h"

#include <QDBusConnectionInterface>

namespace velmora
{

namespace
{

// Confirm and Transfer of the served wizard run the real pre-check and transfer on the
// wizard's own connection. Set before every showing: the window may have been made anew.
void connectWizardSteps()
{
    frmSetupWiz &w = WizardWindow();
    w.setCheckSettingHandler([&w] { return CheckSetting(w, w.link()); });
    w.setSetupTandrelHandler([&w] { return SetupTandrel(w, w.link()); });
}

} // namespace

WizardDBusService::WizardDBusService(const QDBusConnection &connection, std::chrono::milliseconds idleDelay,
                                     QObject *parent)
    : QObject(parent), m_connection(connection)
{
    new WizardDBusFactory(this);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleDelay);
    connect(&m_idleTimer, &QTimer::timeout, this, &WizardDBusService::idleTimeout);
}

WizardDBusService::~WizardDBusService()
{
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it)
        m_connection.unregisterObject(it.key());
    m_connection.unregisterObject(QString::fromLatin1(wizdbus::kFactoryPath));
    if (m_bNameOwned)
        m_connection.unregisterService(QString::fromLatin1(wizdbus::kServiceName));
}

bool WizardDBusService::start(QString &failure)
{
    if (!m_connection.isConnected()) {
        failure = QStringLiteral("The session bus cannot be reached: %1").arg(m_connection.lastError().message());
        return false;
    }
    if (!m_connection.registerObject(QString::fromLatin1(wizdbus::kFactoryPath), this,
                                     QDBusConnection::ExportAdaptors)) {
        failure = QStringLiteral("The object %1 cannot be registered.").arg(QLatin1String(wizdbus::kFactoryPath));
        return false;
    }
    // Registered last: the bus hands calls to the name only once everything behind it exists.
    if (!m_connection.registerService(QString::fromLatin1(wizdbus::kServiceName))) {
        m_connection.unregisterObject(QString::fromLatin1(wizdbus::kFactoryPath));
        failure = QStringLiteral("The bus name %1 cannot be owned: %2")
                      .arg(QLatin1String(wizdbus::kServiceName), m_connection.lastError().message());
        return false;
    }
    m_bNameOwned = true;
    updateIdle();
    return true;
}

QDBusObjectPath WizardDBusService::createWizard()
{
    const QString path = QString::fromLatin1(wizdbus::kWizardPathPrefix) + QString::number(++m_lastSerial);
    auto *object = new QObject(this);
    new WizardDBusAdaptor(object, *this, path);
    m_connection.registerObject(path, object, QDBusConnection::ExportAdaptors);
    m_objects.insert(path, object);
    updateIdle();
    return QDBusObjectPath(path);
}

void WizardDBusService::releaseWizard(const QString &path)
{
    QObject *object = m_objects.take(path);
    if (!object)
        return;
    m_connection.unregisterObject(path);
    // Release runs inside the object's own call.
    object->deleteLater();
    updateIdle();
}

bool WizardDBusService::showInProgress() const
{
    return m_bShowRunning || WizardShowing();
}

void WizardDBusService::requestShow(const QDBusMessage &call, std::function<void()> show)
{
    call.setDelayedReply(true);
    if (showInProgress()) {
        m_connection.send(
            call.createErrorReply(QString::fromLatin1(wizdbus::kErrorBusy), QString::fromLatin1(wizdbus::kBusyText)));
        return;
    }
    m_bShowRunning = true;
    updateIdle();
    QTimer::singleShot(0, this, [this, call, show = std::move(show)] {
        connectWizardSteps();
        show();
        m_connection.send(call.createReply());
        m_bShowRunning = false;
        updateIdle();
    });
}

void WizardDBusService::updateIdle()
{
    const bool idleNow = m_bNameOwned && m_objects.isEmpty() && !showInProgress();
    if (!idleNow)
        m_idleTimer.stop();
    else if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

void WizardDBusService::idleTimeout()
{
    if (!m_objects.isEmpty() || showInProgress())
        return;
    // Giving up the name first sends the next client's call to a freshly started server.
    m_connection.unregisterService(QString::fromLatin1(wizdbus::kServiceName));
    m_bNameOwned = false;
    emit idle();
}

} // namespace velmora
