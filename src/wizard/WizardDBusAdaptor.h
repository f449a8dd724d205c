// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "clsWizard.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantList>

namespace velmora
{

class WizardDBusService;

// One clsWizard object on the bus. Every object keeps its own four values; a put also goes to
// the one wizard window, a get answers the object's own copy. The show methods answer when the
// wizard has been closed (or its failure warning acknowledged). D-Bus has no optional
// arguments, so each optional one is an overload; the fullest comes first in the introspection.
class WizardDBusAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Velmora.clsWizard")
    Q_PROPERTY(QString ConnectParameter READ ConnectParameter WRITE SetConnectParameter)
    Q_PROPERTY(int ConnectType READ ConnectType WRITE SetConnectType)
    Q_PROPERTY(bool EtherVisible READ EtherVisible WRITE SetEtherVisible)
    Q_PROPERTY(bool RS232CVisible READ RS232CVisible WRITE SetRS232CVisible)

public:
    WizardDBusAdaptor(QObject *object, WizardDBusService &service, const QString &path);

    QString ConnectParameter() const { return m_wizard.ConnectParameter(); }
    void SetConnectParameter(const QString &strParam) { m_wizard.SetConnectParameter(strParam); }
    int ConnectType() const { return m_wizard.ConnectType(); }
    void SetConnectType(int lType) { m_wizard.SetConnectType(lType); }
    bool EtherVisible() const { return m_wizard.EtherVisible(); }
    void SetEtherVisible(bool bData) { m_wizard.SetEtherVisible(bData); }
    bool RS232CVisible() const { return m_wizard.RS232CVisible(); }
    void SetRS232CVisible(bool bData) { m_wizard.SetRS232CVisible(bData); }

public slots:
    void ShowWizard(int lPageIndex, const QDBusMessage &message);
    void ShowWizard(const QDBusMessage &message);
    // vParam: the presentation switches, each element converted to a Boolean.
    void ShowWizardEx(int lPageIndex, const QVariantList &vParam, const QDBusMessage &message);
    void ShowWizardEx(int lPageIndex, const QDBusMessage &message);
    void ShowWizardEx(const QDBusMessage &message);
    // Drops the object; its path answers no more calls. Only the client that created the
    // object may release it.
    void Release(const QDBusMessage &message);

private:
    friend class WizardPropertiesAdaptor;
    WizardDBusService &m_service;
    QString m_path;
    clsWizard m_wizard;
};

// org.freedesktop.DBus.Properties of a wizard object, in place of the bus layer's own, which
// converts any value silently ("no" to true, an int64 cut to 32 bits). A Set of another type
// than the property's, or a ConnectType other than 0 or 1, is refused with InvalidArgs naming
// what the property takes. The properties themselves are described by WizardDBusAdaptor.
class WizardPropertiesAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    // The bus layer already describes this interface for every object.
    Q_CLASSINFO("D-Bus Introspection", "\n")

public:
    WizardPropertiesAdaptor(QObject *object, WizardDBusAdaptor &wizard);

public slots:
    QDBusVariant Get(const QString &interface_name, const QString &property_name, const QDBusMessage &message);
    void Set(const QString &interface_name, const QString &property_name, const QDBusVariant &value,
             const QDBusMessage &message);
    QVariantMap GetAll(const QString &interface_name, const QDBusMessage &message);

private:
    // False after answering message with an error when the interface is not the wizard's.
    bool ownInterface(const QString &interface_name, const QDBusMessage &message);
    void refuse(const QDBusMessage &message, const QString &name, const QString &text);

    QDBusConnection m_connection;
    clsWizard &m_wizard;
};

} // namespace velmora
