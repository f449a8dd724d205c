// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace velmora
{

// Where the wizard is served on the session bus.
namespace wizdbus
{
inline constexpr char kServiceName[] = "org.velmora.Velmora";
inline constexpr char kFactoryPath[] = "/org/velmora/Velmora";
inline constexpr char kFactoryInterface[] = "org.velmora.Velmora.Factory";
inline constexpr char kWizardInterface[] = "org.velmora.Velmora.clsWizard";
// Wizard objects live at this prefix followed by a serial number (1, 2, ...), never reused.
inline constexpr char kWizardPathPrefix[] = "/org/velmora/Velmora/clsWizard/";
inline constexpr char kErrorBusy[] = "org.velmora.Velmora.Error.WizardBusy";
inline constexpr char kBusyText[] = "The setup wizard is already open.";
// How many objects one client may hold at a time.
inline constexpr int kMaxObjectsPerClient = 256;
} // namespace wizdbus

// The automation server: owns the bus name, the factory object and every clsWizard object
// created through it. Show requests are answered when the wizard closes (delayed replies), and
// the modal showing runs from the event loop, outside the D-Bus dispatch.
class WizardDBusService final : public QObject
{
    Q_OBJECT

public:
    // idleDelay: how long the service waits with no object and no showing before it gives up its
    // name and reports idle().
    WizardDBusService(const QDBusConnection &connection, std::chrono::milliseconds idleDelay,
                      QObject *parent = nullptr);
    ~WizardDBusService() override;
    Q_DISABLE_COPY_MOVE(WizardDBusService)

    // Registers the factory object and the bus name. False with the reason in failure when the
    // bus cannot be reached or the name is taken.
    bool start(QString &failure);

    QDBusConnection connection() const { return m_connection; }

    // A new clsWizard object with its own copies of the four values, at a new path, held by
    // the caller of call. Beyond kMaxObjectsPerClient objects of one caller the call is
    // answered with an error and the path is empty.
    QDBusObjectPath createWizard(const QDBusMessage &call);
    // Drops the object at path when the caller of call holds it, else answers AccessDenied.
    // A showing the object started goes on to its end.
    void releaseWizard(const QString &path, const QDBusMessage &call);
    int wizardCount() const { return int(m_objects.size()); }

    // Runs show once the current dispatch has returned and answers call when show returns.
    // While a showing is in progress the call is refused at once with kErrorBusy.
    void requestShow(const QDBusMessage &call, std::function<void()> show);
    // From the accepted show request until its answer has been sent.
    bool showInProgress() const;
    // The idle countdown is running: no object and no showing.
    bool idleCountdownRunning() const { return m_idleTimer.isActive(); }

signals:
    // The idle delay passed with nothing to serve; the bus name has been given up.
    void idle();

private:
    struct Held {
        QObject *object = nullptr; // carries the adaptors
        QString owner;             // the unique bus name of the client that created it
    };

    void dropWizard(const QString &path);
    void clientGone(const QString &owner);
    void updateIdle();
    void idleTimeout();

    QDBusConnection m_connection;
    QMap<QString, Held> m_objects;   // by path
    QHash<QString, int> m_perClient; // objects held, by client
    // Objects of a client that leaves the bus without releasing them are dropped.
    QDBusServiceWatcher m_clients;
    quint64 m_lastSerial = 0;
    bool m_bShowRunning = false;
    bool m_bNameOwned = false;
    QTimer m_idleTimer;
};

// Runs the automation server on connection in the application's event loop until it has been
// idle for idleDelay (then 0), or 1 with the reason on the debug channel when it cannot start.
// Closing a wizard or one of its boxes does not end it.
int serveAutomation(const QDBusConnection &connection, std::chrono::milliseconds idleDelay);

} // namespace velmora
