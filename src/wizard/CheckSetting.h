// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "WizardConnection.h"

#include <QColor>
#include <QString>

namespace velmora
{

// The six result rows of the Confirm page.
inline constexpr int kCheckRows = 6;
enum CheckRow {
    RowDestination = 0,
    RowPermission = 1,
    RowOption = 2,
    RowRunAuthority = 3,
    RowVersion = 4,
    RowManual = 5
};
// Row states: 0 not examined or nothing to report, 1 passed, 2 failed.
enum CheckState { CheckNone = 0, CheckPassed = 1, CheckFailed = 2 };

// The imgWiz key of a row state's icon: "square", "check" or "exclamation".
QString CheckIconKey(int state);
// The result text's colour of a row state: black, or red for a failed row.
QColor CheckTextColour(int state);

// Connects to the controller named by the connection page, reads its mode, version and
// configuration files and fills the six rows through the host. True exactly when the
// controller was connected, the files were read, nothing failed and it is in manual mode.
bool CheckSetting(WizardHost &host, WizardLink &link);

// Communication permission 0 ... 3 as text; empty for any other value.
QString PermissionText(qint32 value);
// The run authority holder as text ("I/O", "Ethernet", "COM2" ... "Open"); empty for 5 ... 65534.
QString HolderText(const WizardConfig &config);
// The run authority client address in dotted form, first byte first.
QString AddressText(const WizardConfig &config);

} // namespace velmora
