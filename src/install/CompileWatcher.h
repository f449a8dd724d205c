// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace velmora
{

// How following a compile ended.
enum class CompileEnd {
    Finished,        // "getCompileState" answered 0
    ErrorCode,       // "@ERROR_CODE" read above 0; its box has been shown
    CompileError,    // state -1; text 1043 has been shown
    UnexpectedError, // state -2; text 1044 has been shown
};

// What following a compile asks of its caller: the installation from the panel and the
// transfer from the wizard read the controller through their own objects.
struct CompileWatch {
    QWidget *window = nullptr;          // parent of the boxes
    std::function<void()> beforeAsking; // runs before each "getCompileState" (may be empty)
    std::function<double()> askState;   // executes "getCompileState"
    std::function<void()> compiling;    // state 1: progress for the operator
    std::function<qint32()> errorCode;  // reads "@ERROR_CODE"
    std::function<QString()> errorText; // reads "@ERROR_DESCRIPTION"
};

// Follows a compile until the controller's answers end it: asks for the compile state, shows
// what it means, reads the controller's error code (kept in lastError), and pauses 100 ms with
// the window running before asking again. No time or count limit. Failures of the reads leave as
// cao::CaoError.
CompileEnd FollowCompile(const CompileWatch &watch, qint32 &lastError);

} // namespace velmora
