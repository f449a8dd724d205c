// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "controller/CaoObjects.h"

#include <QString>

class QTimer;
class QWidget;

namespace velmora
{

// What the installation sequence needs from the control panel window. The panel implements
// it; tests use a small fake.
class PanelInstallHost
{
public:
    virtual ~PanelInstallHost() = default;
    // The panel's open controller (caoCtrl); null while disconnected.
    virtual cao::ControllerPtr panelController() = 0;
    // The status timer (tmRefresh) that must not poll while the sequence runs.
    virtual QTimer *refreshTimer() = 0;
    // The information line (lblInfo).
    virtual void setInfo(const QString &text) = 0;
    // Parent of the sequence's message boxes.
    virtual QWidget *window() = 0;
    // The connection target the journal names for the sequence's steps.
    virtual QString target() { return QString(); }
};

} // namespace velmora
