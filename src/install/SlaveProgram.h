// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <array>

namespace velmora
{

// One file of the slave program set and the "@ACTIVE" request it is uploaded with.
struct SlaveProgramFile {
    const char *name;
    qint16 active; // 1 sets "@ACTIVE", -1 leaves it alone
};

// The slave program files, read from the program's folder and uploaded as text in this order.
inline constexpr std::array<SlaveProgramFile, 3> kSlaveProgramFiles{{
    {"Userextension.kel", 1},
    {"Tandrel.h", -1},
    {"Tandrel.kel", 1},
}};

// Answers of the controller's "getCompileState".
namespace compile_state
{
constexpr qint32 Finished = 0;
constexpr qint32 Compiling = 1;
constexpr qint32 Error = -1;
constexpr qint32 Unexpected = -2;
} // namespace compile_state

// The current date and time in the system's short format, for the progress texts.
QString currentDateTimeText();
// "ERROR:<code in upper-case hex>:<description>" (text 1045).
QString compileErrorText(qint32 errorCode, const QString &description);

} // namespace velmora
