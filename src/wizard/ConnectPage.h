// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

namespace velmora
{

struct WizControls;

// The connection page (page index 2): prepares its choices on the first entry of a showing and
// turns them into the connection parameter and type when the page is left.
class ConnectPage final
{
public:
    explicit ConnectPage(const WizControls &controls);

    // Places the pendant text; unless bConnectInit, prepares the page completely. False after a
    // failure, which is written to the debug output; what was prepared until then stays.
    bool InitConnectSetting(qint32 lPendantType, bool bConnectInit, bool bEtherVisible, bool bRS232CVisible);
    // Ethernet: "a.b.c.d", type 0; RS232C: "port:baud:parity:data:stop", type 1; with neither
    // option checked both stay as they were. False after a failure, without a message.
    bool ReadConnectSetting(QString &strConnectParameter, qint32 &lConnectType) const;

    // Appends the items, selects the 0-based position and sets the list's enabled state.
    static void SetComboItems(QComboBox *list, const QStringList &items, int position, bool enabled);

    // optDevice(index) clicked or set by code: enables its frame and disables the other.
    void optDevice_Click(int index);

private:
    const WizControls &m_c;
};

} // namespace velmora
