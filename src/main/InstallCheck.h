// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

namespace sim
{
class VirtualController;
}

namespace velmora
{

class frmVelmora;

// The installation check a packager runs on an installed program (VELMORA_CHECK_INSTALL=1 with
// VELMORA_IN_PROCESS_CONTROLLER=1): the loaded panel connects to its in-process controller and
// presses Run, every box answered with its first button and echoed to standard error; the
// installation must find the slave program files, upload them unchanged and leave "TANDREL"
// compiled. Prints where each file came from; returns the process's exit status (0 passed).
int runInstallCheck(frmVelmora &panel, sim::VirtualController &controller);

} // namespace velmora
