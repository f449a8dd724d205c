// SPDX-License-Identifier: Apache-2.0
#include "SlaveTask.h"

namespace velmora::status
{

void AddSlaveTaskIfListed(cao::CaoController &ctrl)
{
    // Asks the controller for its program names and passes them to the overload below.
    AddSlaveTaskIfListed(ctrl, ctrl.taskNames(QString()));
}

void AddSlaveTaskIfListed(cao::CaoController &ctrl, const cao::Variant &programNames)
{
    const QList<cao::Variant> names = programNames.toArray();
    for (const cao::Variant &name : names) {
        // The match is exact and case-sensitive: the program is listed as kSlaveProgram, while the
        // task registers under kSlaveTask.
        if (name.toText() == kSlaveProgram) {
            try {
                ctrl.addTask(kSlaveTask, QString());
            } catch (const cao::CaoError &) {
                // Not there yet (still compiling, say): the next attempt asks again.
            }
            // Stops at the first match whether or not the registration succeeded.
            break;
        }
    }
}

cao::TaskPtr SlaveTaskWithStatus(cao::CaoController &ctrl)
{
    cao::CaoTasks &tasks = ctrl.tasks();
    // Returns null without registering anything, so the task must already have been added.
    if (!tasks.isMember(kSlaveTask))
        return nullptr;
    const cao::TaskPtr task = tasks.item(kSlaveTask);
    // Adds @STATUS only when it is missing, so calling this on every poll adds nothing after the
    // first call.
    if (!task->variables().isMember(kSlaveStatus))
        task->addVariable(kSlaveStatus, QString());
    return task;
}

} // namespace velmora::status
