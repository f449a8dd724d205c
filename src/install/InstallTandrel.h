// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velmora
{

class PanelInstallHost;

// Installs the slave program from the control panel: manual-mode check, confirmation, the three
// uploads, compile and its follow-up, save, extension options and the closing notices. Progress
// and failures go to the panel's information line; the status timer is paused throughout and
// gets back its state on every way out. Does nothing without an open controller, and nothing
// while another run is in progress (a click handled during the compile wait).
void InstallTandrel(PanelInstallHost &host);

// True while InstallTandrel runs; the panel's run command refuses to start it again meanwhile.
bool InstallTandrelRunning();

} // namespace velmora
