// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoObjects.h"

#include <QString>
#include <array>

class QWidget;

namespace velmora
{

// Values decoded from the controller's configuration files. They start at zero with the
// wizard and keep their last values between pre-checks: a fetch that fails or skips a field
// leaves the earlier value in place.
struct WizardConfig {
    qint32 SerialPermission = 0;
    qint32 EthernetPermission = 0;
    qint32 RunAuthorityHolder = 0;               // 0 ... 65535
    std::array<quint8, 4> RunAuthorityAddress{}; // in file order: first number of the dotted form first
    qint32 RemoteMultiOption = 0;
    qint32 RemoteOption = 0;
    qint32 MultiOption = 0;
};

// The wizard's own controller connection and what it keeps on it between the pre-check and
// the transfer. The window owns one for as long as it lives.
struct WizardLink {
    cao::ControllerPtr caoCtrl;
    cao::VariablePtr caoAutoMode;
    cao::VariablePtr caoVersion;
    cao::VariablePtr caoMode;
    cao::VariablePtr caoErrorCode;
    cao::VariablePtr caoErrorDescription;
    WizardConfig config;

    // Where the slave program files are read from; empty means the program's folder.
    QString programFolder;

    // Set while a pre-check or a transfer runs; a call arriving from events pumped meanwhile is refused.
    bool busy = false;
};

// What the pre-check and the transfer need from the wizard window.
class WizardHost
{
public:
    virtual ~WizardHost() = default;

    virtual QString connectParameter() const = 0; // ConnectParameter
    virtual qint32 connectType() const = 0;       // ConnectType: 0 Ethernet, 1 RS232C
    virtual bool checkResult() const = 0;         // m_bCheckResult

    // Result row k (0 ... 5) of the Confirm page: text, colour and icon of the state (0, 1, 2).
    virtual void SetCheckResult(int row, const QString &text, int state) = 0;
    // Sets m_lProgress and writes it into the progress grid's cell, which repaints the bar.
    virtual void setProgress(qint32 percent) = 0;
    // Sets m_lProgress only; the grid shows it at its next repaint.
    virtual void storeProgress(qint32 percent) = 0;
    // The transfer page's information line lblInfo.
    virtual void setInfo(const QString &text) = 0;
    // Parent of the message boxes the sequences show.
    virtual QWidget *hostWindow() const = 0;
};

// Marks the link busy for one sequence; false from acquired() when another one is running.
class WizardBusyGuard final
{
public:
    explicit WizardBusyGuard(WizardLink &link);
    ~WizardBusyGuard();
    Q_DISABLE_COPY_MOVE(WizardBusyGuard)
    bool acquired() const { return m_acquired; }

private:
    WizardLink &m_link;
    bool m_acquired;
};

// The option text the wizard connects with: "Conn=eth:" + address for Ethernet, "Conn=com:" +
// the serial parameter for RS232C, "Conn=" for any other type. Nothing else follows.
QString WizardConnectOption(qint32 connectType, const QString &connectParameter);

// Drops the wizard's previous connection (removing it from the engine's collection, a failure
// of that removal ignored) and opens a new one with WizardConnectOption. Throws CaoError when
// the engine has no controller collection or refuses the connection; the link then holds none.
void OpenWizardController(WizardLink &link, qint32 connectType, const QString &connectParameter);

// Removes the wizard's connection from the engine's collection and forgets its objects.
void DropWizardController(WizardLink &link);

} // namespace velmora
