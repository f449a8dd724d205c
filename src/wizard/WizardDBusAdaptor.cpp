// SPDX-License-Identifier: Apache-2.0
#include "WizardDBusAdaptor.h"

#include "WizardDBusService.h"

#include <QDBusConnection>

namespace velmora
{

// Only stores its arguments. m_wizard starts with clsWizard's defaults (empty text, 0, false,
// false), and path is kept so Release can name this object to the service.
WizardDBusAdaptor::WizardDBusAdaptor(QObject *object, WizardDBusService &service, const QString &path)
    : QDBusAbstractAdaptor(object), m_service(service), m_path(path)
{
}

// The showings work on a copy of the object: they only address the wizard window, and a copy
// lets a Release during the showing drop the object at once.

void WizardDBusAdaptor::ShowWizard(int lPageIndex, const QDBusMessage &message)
{
    // The showing is only queued: requestShow delays the reply and later runs the lambda from the
    // event loop. The lambda is mutable because clsWizard::ShowWizard is not const, and a captured
    // copy is otherwise const inside the closure.
    m_service.requestShow(message, [wizard = m_wizard, lPageIndex]() mutable { wizard.ShowWizard(lPageIndex); });
}

void WizardDBusAdaptor::ShowWizard(const QDBusMessage &message)
{
    // Page 0 is the default of clsWizard::ShowWizard. D-Bus has no default arguments, so the short
    // form passes that page itself.
    ShowWizard(0, message);
}

void WizardDBusAdaptor::ShowWizardEx(int lPageIndex, const QVariantList &vParam, const QDBusMessage &message)
{
    // vParam is a reference into the current call, so it is captured by value to outlive this slot
    // until the queued showing runs.
    m_service.requestShow(message, [wizard = m_wizard, lPageIndex, vParam]() mutable {
        // Wrapped as a QVariant holding a list, which the window's ApplySwitches reads element by
        // element as the switches.
        wizard.ShowWizardEx(lPageIndex, QVariant(vParam));
    });
}

// Even with no switches the window runs in Ex mode, since prepareShowEx sets that mode whatever
// vParam holds.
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

void WizardDBusAdaptor::Release(const QDBusMessage &message)
{
    // The service checks the path and the caller. It ignores an unknown path, so the caller still
    // gets the normal empty reply.
    m_service.releaseWizard(m_path, message);
}

namespace
{

// Standard D-Bus error names, used by refuse for a wrong interface, a wrong type or value, or an
// unknown property.
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");

} // namespace

// Binds to the sibling adaptor's clsWizard, so Get, GetAll and Set see and change the same copy as
// the clsWizard interface. The service's connection is kept to send delayed errors.
WizardPropertiesAdaptor::WizardPropertiesAdaptor(QObject *object, WizardDBusAdaptor &wizard)
    : QDBusAbstractAdaptor(object), m_connection(wizard.m_service.connection()), m_wizard(wizard.m_wizard)
{
}

void WizardPropertiesAdaptor::refuse(const QDBusMessage &message, const QString &name, const QString &text)
{
    // Marking the call delayed keeps QtDBus from also sending the slot's own return value, so the
    // caller gets only this error.
    message.setDelayedReply(true);
    m_connection.send(message.createErrorReply(name, text));
}

bool WizardPropertiesAdaptor::ownInterface(const QString &interface_name, const QDBusMessage &message)
{
    // An empty name stands for any interface.
    if (interface_name.isEmpty() || interface_name == QLatin1String(wizdbus::kWizardInterface))
        return true;
    refuse(message, kInvalidArgs, QStringLiteral("The object has no interface %1.").arg(interface_name));
    return false;
}

QDBusVariant WizardPropertiesAdaptor::Get(const QString &interface_name, const QString &property_name,
                                          const QDBusMessage &message)
{
    if (!ownInterface(interface_name, message))
        return {};
    // Get reads through GetAll so the property table exists in one place, and GetAll's interface
    // check passes again. For example, Get("", "EtherVisible") finds the Boolean in the four-entry
    // map.
    const QVariantMap all = GetAll(interface_name, message);
    const auto it = all.constFind(property_name);
    // The lookup is case-sensitive: "connecttype" is refused as unknown.
    if (it == all.cend()) {
        refuse(message, kUnknownProperty, QStringLiteral("The object has no property %1.").arg(property_name));
        return {};
    }
    return QDBusVariant(*it);
}

QVariantMap WizardPropertiesAdaptor::GetAll(const QString &interface_name, const QDBusMessage &message)
{
    // The empty map is never sent, because ownInterface has already made the reply delayed and
    // answered with the error.
    if (!ownInterface(interface_name, message))
        return {};
    // Values come from this object's own copy, not from the wizard window.
    return {{QStringLiteral("ConnectParameter"), m_wizard.ConnectParameter()},
            {QStringLiteral("ConnectType"), m_wizard.ConnectType()},
            {QStringLiteral("EtherVisible"), m_wizard.EtherVisible()},
            {QStringLiteral("RS232CVisible"), m_wizard.RS232CVisible()}};
}

void WizardPropertiesAdaptor::Set(const QString &interface_name, const QString &property_name,
                                  const QDBusVariant &value, const QDBusMessage &message)
{
    if (!ownInterface(interface_name, message))
        return;
    const QVariant v = value.variant();
    // The value must come as the property's own D-Bus type: the bus layer hands each basic type
    // over as its own C++ type, and containers as a QDBusArgument.
    const auto takes = [&](QMetaType::Type type, const char *signature, const char *what) {
        // Compares the exact type id. A ConnectType of D-Bus type 'u' or 'x' arrives as UInt or
        // LongLong and is refused even when its value is 1.
        if (v.metaType().id() == type)
            return true;
        refuse(message, kInvalidArgs,
               QStringLiteral("%1 takes %2 (D-Bus type '%3').")
                   .arg(property_name, QLatin1String(what), QLatin1String(signature)));
        return false;
    };
    if (property_name == QLatin1String("ConnectParameter")) {
        if (takes(QMetaType::QString, "s", "a string"))
            m_wizard.SetConnectParameter(v.toString());
    } else if (property_name == QLatin1String("ConnectType")) {
        if (!takes(QMetaType::Int, "i", "a 32-bit integer, 0 (Ethernet) or 1 (RS232C)"))
            return;
        // Checked after the type: an 'i' of 2 passes takes but is refused here, and the error
        // names 2.
        if (v.toInt() != 0 && v.toInt() != 1) {
            refuse(message, kInvalidArgs,
                   QStringLiteral("ConnectType takes a 32-bit integer (D-Bus type 'i'), 0 (Ethernet) or 1 "
                                  "(RS232C), not %1.")
                       .arg(v.toInt()));
            return;
        }
        // Only 0 or 1 reach the setter, which also forwards the value to the wizard window.
        m_wizard.SetConnectType(v.toInt());
    } else if (property_name == QLatin1String("EtherVisible")) {
        if (takes(QMetaType::Bool, "b", "a Boolean"))
            m_wizard.SetEtherVisible(v.toBool());
    } else if (property_name == QLatin1String("RS232CVisible")) {
        if (takes(QMetaType::Bool, "b", "a Boolean"))
            m_wizard.SetRS232CVisible(v.toBool());
    } else {
        refuse(message, kUnknownProperty, QStringLiteral("The object has no property %1.").arg(property_name));
    }
}

} // namespace velmora
