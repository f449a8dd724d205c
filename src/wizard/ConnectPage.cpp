// SPDX-License-Identifier: Apache-2.0
#include "ConnectPage.h"

#include "PendantPages.h"
#include "WizControls.h"
#include "app/PlatformServices.h"
#include "controller/CaoError.h"
#include "ui/uctIPAddressCtrl.h"

#include <QComboBox>
#include <QFrame>
#include <QRadioButton>

namespace velmora
{

ConnectPage::ConnectPage(const WizControls &controls) : m_c(controls)
{
    for (int i = 0; i < 2; ++i) {
        // Reacts only to the button becoming checked. The button that loses the check also emits
        // toggled, and that emission must not switch the frames back.
        QObject::connect(m_c.optDevice[i], &QRadioButton::toggled, m_c.optDevice[i], [this, i](bool checked) {
            if (checked)
                optDevice_Click(i);
        });
    }
}

void ConnectPage::SetComboItems(QComboBox *list, const QStringList &items, int position, bool enabled)
{
    // The items are appended, not replacing what is listed, so callers that refill a list clear it
    // first.
    list->addItems(items);
    list->setCurrentIndex(position);
    list->setEnabled(enabled);
}

void ConnectPage::optDevice_Click(int index)
{
    // Exactly one frame is enabled: 0 enables the Ethernet frame, 1 the RS232C frame. Any other
    // index disables both.
    m_c.fraConType[0]->setEnabled(index == 0);
    m_c.fraConType[1]->setEnabled(index == 1);
}

bool ConnectPage::InitConnectSetting(qint32 lPendantType, bool bConnectInit, bool bEtherVisible, bool bRS232CVisible)
{
    try {
        // The pendant text is placed on every entry, even when the rest of the page is already
        // prepared.
        PendantPages::PlacePendantText(m_c, 2, lPendantType);
        if (bConnectInit)
            return true;

        m_c.fraConType[0]->setVisible(bEtherVisible);
        m_c.optDevice[0]->setVisible(bEtherVisible);
        m_c.fraConType[1]->setVisible(bRS232CVisible);
        m_c.optDevice[1]->setVisible(bRS232CVisible);

        // Each full preparation resets the address to the default, discarding what was entered
        // before.
        m_c.uctIPAddress1->SetIPAddress(192, 168, 0, 1);

        // A page prepared again after a failed read-back starts from empty lists, so that
        // nothing is listed twice.
        for (QComboBox *list : {m_c.cmbPort1, m_c.cmbBaudRate1, m_c.cmbParity1, m_c.cmbDataLength1, m_c.cmbStopbit1})
            list->clear();
        // The port list holds only ports the platform reports as openable. With none, the list
        // stays empty and no item is selected.
        m_c.cmbPort1->addItems(services().serialPorts->openablePorts());
        if (m_c.cmbPort1->count() > 0)
            m_c.cmbPort1->setCurrentIndex(0);

        // The preset positions select 38400 baud, no parity, 8 data bits and 1 stop bit. All four
        // lists are disabled, so only the port can be chosen.
        SetComboItems(m_c.cmbBaudRate1,
                      {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                       QStringLiteral("57600"), QStringLiteral("115200")},
                      2, false);
        SetComboItems(m_c.cmbParity1, {QStringLiteral("Even"), QStringLiteral("None"), QStringLiteral("Odd")}, 1,
                      false);
        SetComboItems(m_c.cmbDataLength1,
                      {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}, 3, false);
        SetComboItems(m_c.cmbStopbit1, {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, 0, false);

        // Checking a button that is already checked emits no toggled signal, so the frames are
        // also set explicitly through optDevice_Click(0).
        m_c.optDevice[0]->setChecked(true);
        optDevice_Click(0);
        return true;
    } catch (const cao::CaoError &e) {
        debugLine(QStringLiteral("Error frmSetupWiz::InitConnectSetting() ") + e.description());
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("Error frmSetupWiz::InitConnectSetting() ") + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool ConnectPage::ReadConnectSetting(QString &strConnectParameter, qint32 &lConnectType) const
{
    try {
        if (m_c.optDevice[0]->isChecked()) {
            quint8 a = 0, b = 0, c = 0, d = 0;
            m_c.uctIPAddress1->GetIPAddress(a, b, c, d);
            strConnectParameter = QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
            lConnectType = 0;
        } else if (m_c.optDevice[1]->isChecked()) {
            const QStringList parts{m_c.cmbPort1->currentText(), m_c.cmbBaudRate1->currentText(),
                                    m_c.cmbParity1->currentText(), m_c.cmbDataLength1->currentText(),
                                    m_c.cmbStopbit1->currentText()};
            // With the preset lists and a port named COM1, the result is "COM1:38400:None:8:1".
            strConnectParameter = parts.join(QLatin1Char(':'));
            lConnectType = 1;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace velmora
