// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "VelmoraVersion.h"

#include <QtGlobal>
#include <memory>

namespace velmora
{

class frmVelmora;
class PanelInstallHost;

namespace panel
{

// The operator's commands of the control panel: motor, external mode, clear, run or halt (with
// the installation of the slave program when the controller lacks it), and the menu commands
// new instance and version box. The controller commands do nothing while disconnected and report
// a failure as "number:description" in the information line; the panel stays connected.
class PanelCommands final
{
public:
    explicit PanelCommands(frmVelmora &form);
    ~PanelCommands();
    Q_DISABLE_COPY_MOVE(PanelCommands)

    void Motor();
    void ExtMode();
    void ClearError();
    void RunOrHalt();
    void NewInstance();
    void ShowVersion();

    // The panel as the installation sequence sees it.
    PanelInstallHost &installHost() { return *m_installHost; }

    // The program's own version, shown by the version box.
    static constexpr int kMajor = VELMORA_VERSION_MAJOR, kMinor = VELMORA_VERSION_MINOR,
                         kRevision = VELMORA_VERSION_PATCH;

private:
    frmVelmora &m_form;
    std::unique_ptr<PanelInstallHost> m_installHost;
};

} // namespace panel
} // namespace velmora
