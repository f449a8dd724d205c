// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "WizardConnection.h"

#include <QString>

namespace velmora
{

// Installs the slave program from the wizard: manual-mode check, confirmation, upload of the
// three program files, compile (controllers from version 2.0 on), polling, save. Reuses the
// pre-check's connection when the host's last check passed, otherwise opens its own. True when
// the installation ran to its end; false on Cancel, on failure, and when a pre-check or transfer
// is already running (a click handled while this one waits for the controller).
bool SetupTandrel(WizardHost &host, WizardLink &link);

// The wizard's upload of one file from the folder `path` onto link.caoCtrl: as bytes (bBin) or
// text; "@ACTIVE" set to iActive (0 or 1) only while bVersion2 is 1. A failure writes one
// diagnostic line, removes the file object again and is rethrown as CaoError by its number alone
// (the panel's upload core, with a diagnostic line where the panel shows a box).
bool PutFile(WizardLink &link, const QString &path, const QString &FileName, bool bBin, qint16 iActive);

} // namespace velmora
