// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoObjects.h"

#include <QString>

namespace velmora::status
{

// The slave program's task as the panel registers it, the program name the controller lists for
// it, and the task variable that holds its state.
inline const QString kSlaveTask = QStringLiteral("Tandrel");
inline const QString kSlaveProgram = QStringLiteral("TANDREL");
inline const QString kSlaveStatus = QStringLiteral("@STATUS");

// Registers the task when the controller lists the program (exact name). A failure of that one
// registration is ignored: the program may not be ready yet, and the next attempt asks again.
void AddSlaveTaskIfListed(cao::CaoController &ctrl);
// The same with the program names already read.
void AddSlaveTaskIfListed(cao::CaoController &ctrl, const cao::Variant &programNames);

// The registered task with its status variable registered, or null when there is no such task.
cao::TaskPtr SlaveTaskWithStatus(cao::CaoController &ctrl);

} // namespace velmora::status
