// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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

    // A new clsWizard object with its own copies of the four values, at a new path.
    QDBusObjectPath createWizard();
    // Drops the object at path; a showing it started goes on to its end.
    void releaseWizard(const QString &path);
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
    void updateIdle();
    void idleTimeout();

    QDBusConnection m_connection;
    QMap<QString, QObject *> m_objects; // path -> the object carrying the adaptor
    quint64 m_lastSerial = 0;
    bool m_bShowRunning = false;
    bool m_bNameOwned = false;
    QTimer m_idleTimer;
};

} // namespace velmora
