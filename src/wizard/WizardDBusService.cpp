// SPDX-License-Identifier: Apache-2.0
#include "WizardDBusService.h"

#include "CheckSetting.h"
#include "SetupTandrel.h"
#include "WizardDBusAdaptor.h"
#include "WizardDBusFactory.h"
#include "app/PlatformServices.h"
#include "clsWizard.h"
#include "frmSetupWiz.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>

namespace velmora
{

namespace
{

// Confirm and Transfer of the served wizard run the real pre-check and transfer on the
// wizard's own connection. Set before every showing: the window may have been made anew.
void connectWizardSteps()
{
    frmSetupWiz &w = WizardWindow();
    // The handlers hold a reference to this window. A window made anew after DestroyWizardWindow
    // gets its own handlers at the next showing.
    w.setCheckSettingHandler([&w] { return CheckSetting(w, w.link()); });
    w.setSetupTandrelHandler([&w] { return SetupTandrel(w, w.link()); });
}

} // namespace

WizardDBusService::WizardDBusService(const QDBusConnection &connection, std::chrono::milliseconds idleDelay,
                                     QObject *parent)
    : QObject(parent), m_connection(connection)
{
    // Parented to this service, so start's registration with ExportAdaptors exports it. Nothing is
    // on the bus yet.
    new WizardDBusFactory(this);
    m_clients.setConnection(m_connection);
    // Only departures are watched; clientGone then drops every object the departed client held.
    m_clients.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_clients, &QDBusServiceWatcher::serviceUnregistered, this, &WizardDBusService::clientGone);
    // Single-shot: updateIdle starts it when all goes quiet and stops it on any new object or
    // showing.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleDelay);
    connect(&m_idleTimer, &QTimer::timeout, this, &WizardDBusService::idleTimeout);
}

// Unregisters each wizard path and the factory. The name is unregistered only while still owned,
// because idleTimeout has already given it up otherwise.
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
    const QString name = QString::fromLatin1(wizdbus::kServiceName);
    if (!m_connection.registerService(name)) {
        // Undone so that a failed start leaves nothing registered.
        m_connection.unregisterObject(QString::fromLatin1(wizdbus::kFactoryPath));
        // Taken before the servicePid query, so the reason belongs to the failed registration.
        const QDBusError error = m_connection.lastError();
        // A valid pid means another process holds the name, and the message then names that
        // process.
        const QDBusReply<uint> pid = m_connection.interface()->servicePid(name);
        if (pid.isValid())
            failure = QStringLiteral("The bus name %1 is already owned by process %2.").arg(name).arg(pid.value());
        else if (error.isValid())
            failure = QStringLiteral("The bus name %1 cannot be owned: %2").arg(name, error.message());
        else
            failure = QStringLiteral("The bus name %1 cannot be owned.").arg(name);
        return false;
    }
    m_bNameOwned = true;
    // Starts the idle countdown at once: if no client creates an object within idleDelay, the
    // service gives up its name and reports idle.
    updateIdle();
    return true;
}

QDBusObjectPath WizardDBusService::createWizard(const QDBusMessage &call)
{
    // A call from inside this process (no sender) is held by this process's own connection.
    const QString owner = call.service().isEmpty() ? m_connection.baseService() : call.service();
    // operator[] inserts 0 for a first-time client, so the reference is always valid.
    int &held = m_perClient[owner];
    // With the limit of 256, calls 1 to 256 succeed (held is 0 to 255 before each), and the 257th
    // is refused until one object is released.
    if (held >= wizdbus::kMaxObjectsPerClient) {
        call.setDelayedReply(true);
        m_connection.send(call.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"),
            QStringLiteral("A client may hold at most %1 wizard objects at a time; release one first.")
                .arg(wizdbus::kMaxObjectsPerClient)));
        return QDBusObjectPath();
    }
    // Post-increment: firstOfClient is true only when held was 0, so the watch starts once per
    // client.
    const bool firstOfClient = held++ == 0;
    if (firstOfClient)
        m_clients.addWatchedService(owner);

    // The serial is pre-incremented and never decreases, so the first path ends in 1 and a
    // released path is not handed out again.
    const QString path = QString::fromLatin1(wizdbus::kWizardPathPrefix) + QString::number(++m_lastSerial);
    auto *object = new QObject(this);
    // The clsWizard adaptor is built first so the properties adaptor can bind to its values. Both
    // are children of object and are deleted with it.
    new WizardPropertiesAdaptor(object, *new WizardDBusAdaptor(object, *this, path));
    m_connection.registerObject(path, object, QDBusConnection::ExportAdaptors);
    m_objects.insert(path, Held{object, owner});
    updateIdle();
    // A client that left before the watch began is never reported by the watcher.
    if (firstOfClient && !call.service().isEmpty() && !m_connection.interface()->isServiceRegistered(owner))
        QTimer::singleShot(0, this, [this, owner] { clientGone(owner); });
    // If the client was already gone when checked above, its objects are dropped from the event
    // loop, after this call has returned the path.
    return QDBusObjectPath(path);
}

void WizardDBusService::releaseWizard(const QString &path, const QDBusMessage &call)
{
    const auto it = m_objects.constFind(path);
    // An unknown or already released path is ignored without an error.
    if (it == m_objects.cend())
        return;
    // Derived as in createWizard, so an in-process caller matches the objects it created.
    const QString caller = call.service().isEmpty() ? m_connection.baseService() : call.service();
    if (caller != it->owner) {
        call.setDelayedReply(true);
        m_connection.send(call.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
            QStringLiteral("The object %1 belongs to another client; only that client may release it.").arg(path)));
        return;
    }
    dropWizard(path);
}

void WizardDBusService::dropWizard(const QString &path)
{
    const Held held = m_objects.take(path);
    // take returns a default Held with a null object for a missing path, so a second drop of the
    // same path does nothing.
    if (!held.object)
        return;
    m_connection.unregisterObject(path);
    // Release runs inside the object's own call.
    held.object->deleteLater();
    // At zero the count entry and the watch are removed, so a later first object of the same
    // client starts them afresh.
    if (--m_perClient[held.owner] <= 0) {
        m_perClient.remove(held.owner);
        m_clients.removeWatchedService(held.owner);
    }
    updateIdle();
}

void WizardDBusService::clientGone(const QString &owner)
{
    QStringList paths;
    // Paths are collected first because dropWizard removes entries from m_objects, which this loop
    // walks.
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        if (it->owner == owner)
            paths << it.key();
    }
    for (const QString &path : std::as_const(paths))
        dropWizard(path);
}

bool WizardDBusService::showInProgress() const
{
    // Also true for a showing that in-process code started through clsWizard, which this service
    // did not queue.
    return m_bShowRunning || WizardShowing();
}

void WizardDBusService::requestShow(const QDBusMessage &call, std::function<void()> show)
{
    // Delayed in both branches, so the void slot never sends an automatic reply.
    call.setDelayedReply(true);
    if (showInProgress()) {
        m_connection.send(
            call.createErrorReply(QString::fromLatin1(wizdbus::kErrorBusy), QString::fromLatin1(wizdbus::kBusyText)));
        return;
    }
    // Set before queuing, so a second request that arrives before the queued showing starts is
    // refused too.
    m_bShowRunning = true;
    updateIdle();
    // Deferred to the event loop so that the modal exec does not run inside the D-Bus dispatch of
    // this call.
    QTimer::singleShot(0, this, [this, call, show = std::move(show)] {
        connectWizardSteps();
        show();
        // Sent when show returns, whether the wizard was closed or its failure warning was
        // acknowledged.
        m_connection.send(call.createReply());
        m_bShowRunning = false;
        updateIdle();
    });
}

void WizardDBusService::updateIdle()
{
    // Idle needs the name held, no objects and no showing. For example, after the last Release
    // with no showing running, the countdown starts.
    const bool idleNow = m_bNameOwned && m_objects.isEmpty() && !showInProgress();
    if (!idleNow)
        m_idleTimer.stop();
    else if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

void WizardDBusService::idleTimeout()
{
    // Checked again at expiry, since a showing that in-process code starts through clsWizard does
    // not stop the timer.
    if (!m_objects.isEmpty() || showInProgress())
        return;
    // Giving up the name first sends the next client's call to a freshly started server.
    m_connection.unregisterService(QString::fromLatin1(wizdbus::kServiceName));
    m_bNameOwned = false;
    // Emitted after the name is given up; serveAutomation connects it to quit.
    emit idle();
}

int serveAutomation(const QDBusConnection &connection, std::chrono::milliseconds idleDelay)
{
    // No window outlives a showing here: the last one closing must not end the service while
    // clients still hold objects.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WizardDBusService service(connection, idleDelay);
    QString failure;
    if (!service.start(failure)) {
        // The reason goes to the debug channel and the exit code is 1.
        debugLine(failure);
        return 1;
    }
    // quit makes exec return 0 once the service reports idle.
    QObject::connect(&service, &WizardDBusService::idle, QCoreApplication::instance(), &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace velmora
