// SPDX-License-Identifier: Apache-2.0
#include "TestServices.h"

#include "app/Settings.h"
#include "app/modMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace velmora::test {

MessageBox::Result ScriptedMessageBox::show(QWidget *, const QString &text, const QString &title, Icon icon,
                                            Buttons buttons)
{
    Result r;
    if (!m_script.isEmpty()) {
        r = m_script.takeFirst();
    } else {
        ++m_unscripted;
        r = (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Result::No : Result::Ok;
    }
    const ShownBox box{text, title, icon, buttons, r};
    m_shown.append(box);
    if (m_hook)
        m_hook(box);
    return r;
}

QStringList ScriptedMessageBox::texts() const
{
    QStringList t;
    for (const ShownBox &b : m_shown)
        t << b.text;
    return t;
}

void ScriptedMessageBox::clear()
{
    m_script.clear();
    m_shown.clear();
    m_unscripted = 0;
}

void FakeSleeper::sleep(int ms)
{
    m_sleeps.append(ms);
}

void FakeSleeper::pause(int ms)
{
    m_sleeps.append(ms);
    QCoreApplication::processEvents();
}

void FakeSleeper::processEvents()
{
    ++m_pumps;
    QCoreApplication::processEvents();
    if (m_hook)
        m_hook();
}

qint64 FakeSleeper::totalSleptMs() const
{
    qint64 sum = 0;
    for (int ms : m_sleeps)
        sum += ms;
    return sum;
}

void FakeSleeper::clear()
{
    m_sleeps.clear();
    m_pumps = 0;
}

struct TestEnvironment::Private {
    QTemporaryDir dir;
};

TestEnvironment::TestEnvironment()
    : d(new Private)
{
    m_previous = installServices(
        Services{&messageBox, &debugOutput, &keyboard, &sleeper, &processLauncher, &serialPorts});
    SetSettingsFolder(d->dir.path());
    SetTwipsPerPixelOverride(15.0, 15.0);
}

TestEnvironment::~TestEnvironment()
{
    installServices(m_previous);
    SetSettingsFolder(QString());
    SetTwipsPerPixelOverride(0, 0);
    ReleaseCaoEngine();
    bVersion2 = 0;
    delete d;
}

QString TestEnvironment::settingsFolder() const
{
    return d->dir.path();
}

} // namespace velmora::test
