// SPDX-License-Identifier: Apache-2.0
#include "PlatformServices.h"

#include "QtPlatformServices.h"

namespace velmora {

namespace {

// The function-local statics are made on first use and live until exit. s starts pointing at the
// Qt implementations, and installServices edits this same object, so every services() caller sees
// a replacement.
Services &current()
{
    static QtMessageBox messageBox;
    static QtDebugOutput debugOutput;
    static QtKeyboard keyboard;
    static QtSleeper sleeper;
    static QtProcessLauncher launcher;
    static QtSerialPorts serialPorts;
    static QtClock clock;
    static Services s{&messageBox, &debugOutput, &keyboard, &sleeper, &launcher, &serialPorts, &clock};
    return s;
}

} // namespace

Services &services()
{
    return current();
}

// Copies the whole set before changing it, so installing the returned value restores exactly what
// was there. Null members leave the current pointer in place, so a single double can be swapped in
// alone.
Services installServices(const Services &replacement)
{
    Services &s = current();
    const Services previous = s;
    if (replacement.messageBox)
        s.messageBox = replacement.messageBox;
    if (replacement.debugOutput)
        s.debugOutput = replacement.debugOutput;
    if (replacement.keyboard)
        s.keyboard = replacement.keyboard;
    if (replacement.sleeper)
        s.sleeper = replacement.sleeper;
    if (replacement.processLauncher)
        s.processLauncher = replacement.processLauncher;
    if (replacement.serialPorts)
        s.serialPorts = replacement.serialPorts;
    if (replacement.clock)
        s.clock = replacement.clock;
    return previous;
}

// MessageBox::show takes the title before icon and buttons, unlike this short-hand, where the
// title comes last and has defaults.
MessageBox::Result showMessage(QWidget *parent, const QString &text, MessageBox::Icon icon,
                               MessageBox::Buttons buttons, const QString &title)
{
    return services().messageBox->show(parent, text, title, icon, buttons);
}

void debugLine(const QString &line)
{
    services().debugOutput->write(line);
}

Clock &clock()
{
    return *services().clock;
}

} // namespace velmora
