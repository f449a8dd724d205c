// SPDX-License-Identifier: Apache-2.0
#include "CompileWatcher.h"

#include "SlaveProgram.h"
#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "ui/modLocale.h"

namespace velmora
{

// lastError is reset before polling, so a caller sees 0 when the loop ends on a state answer
// before any error code above 0 was read.
CompileEnd FollowCompile(const CompileWatch &watch, qint32 &lastError)
{
    const auto tell = [&watch](const QString &text) {
        showMessage(watch.window, text, MessageBox::Icon::None, MessageBox::Buttons::Ok);
    };
    lastError = 0;
    for (;;) {
        if (watch.beforeAsking)
            watch.beforeAsking();
        const double state = watch.askState();
        if (state == compile_state::Compiling) {
            watch.compiling();
        } else if (state == compile_state::Finished) {
            return CompileEnd::Finished;
        } else if (state == compile_state::Error) {
            tell(LStr(1043));
            return CompileEnd::CompileError;
        } else if (state == compile_state::Unexpected) {
            tell(LStr(1044));
            return CompileEnd::UnexpectedError;
        }

        // This line is reached after a Compiling answer or any state outside the four known
        // values. A code above 0 ends the wait; 0 or a negative code keeps it going.
        lastError = watch.errorCode();
        if (lastError > 0) {
            tell(compileErrorText(lastError, watch.errorText()));
            return CompileEnd::ErrorCode;
        }
        // Events are pumped between polls so the window stays live. Only a controller answer or an
        // exception ends the loop.
        PauseAndPump();
    }
}

} // namespace velmora
