// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PlatformServices.h"

namespace velmora {

class QtMessageBox final : public MessageBox {
public:
    Result show(QWidget *parent, const QString &text, const QString &title, Icon icon, Buttons buttons) override;
};

// Writes each line to stderr under the "velmora.debug" logging category.
class QtDebugOutput final : public DebugOutput {
public:
    void write(const QString &line) override;
};

// Asks the window system whether Shift is down at this moment.
class QtKeyboard final : public Keyboard {
public:
    bool shiftHeld() override;
};

class QtSleeper final : public Sleeper {
public:
    void sleep(int ms) override;
    void pause(int ms) override;
    void processEvents() override;
};

class QtProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments) override;
};

class QtSerialPorts final : public SerialPorts {
public:
    QStringList openablePorts() override;
};

} // namespace velmora
