// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "clsWizard.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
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
    // Drops the object; its path answers no more calls.
    void Release();

private:
    WizardDBusService &m_service;
    QString m_path;
    clsWizard m_wizard;
};

} // namespace velmora
