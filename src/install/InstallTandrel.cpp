// SPDX-License-Identifier: Apache-2.0
#include "InstallTandrel.h"

#include "CompileWatcher.h"
#include "Extensions.h"
#include "FileUpload.h"
#include "PanelInstallHost.h"
#include "SlaveProgram.h"
#include "app/DataFiles.h"
#include "app/PlatformServices.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "journal/JournalRecord.h"
#include "ui/modLocale.h"

#include <QPointer>
#include <QTimer>

namespace velmora
{

namespace
{

// Only RunningMark sets this flag. It keeps a click handled during the compile wait from starting
// a second run.
bool g_running = false;

// Marks the sequence as running for its whole lifetime.
class RunningMark final
{
public:
    // The destructor clears the flag on every way out, including a thrown CaoError.
    RunningMark() { g_running = true; }
    ~RunningMark() { g_running = false; }
    Q_DISABLE_COPY_MOVE(RunningMark)
};

// Stops the status timer and gives it back its enabled state when the sequence ends, however
// it ends. The timer may go away with its window while events are pumped.
class TimerPause final
{
public:
    // The active state is recorded before stopping, so the destructor restores the state the timer
    // had at the start.
    explicit TimerPause(QTimer *timer) : m_timer(timer), m_wasActive(timer && timer->isActive())
    {
        if (m_timer)
            m_timer->stop();
    }
    ~TimerPause()
    {
        if (!m_timer)
            return;
        // If the timer was destroyed while events were pumped, the QPointer reads null and the
        // timer is not touched.
        if (m_wasActive)
            m_timer->start();
        else
            m_timer->stop();
    }
    Q_DISABLE_COPY_MOVE(TimerPause)

private:
    QPointer<QTimer> m_timer;
    bool m_wasActive;
};

cao::Variant readVariable(const cao::ControllerPtr &ctrl, const char *name)
{
    return ctrl->variables().item(QString::fromLatin1(name))->value();
}

cao::Variant execute(const cao::ControllerPtr &ctrl, const char *command,
                     const cao::Variant &param = cao::Variant::missing())
{
    return ctrl->execute(QString::fromLatin1(command), param);
}

bool readManualOnly()
{
    const QString key = QStringLiteral("ManualOnly");
    // A missing "ManualOnly" setting counts as true, so the manual-mode check runs unless the
    // setting turns it off.
    if (!HasSetting(key))
        return true;
    return SettingToBool(GetSetting(key));
}

MessageBox::Result ask(PanelInstallHost &host, int textId, MessageBox::Buttons buttons)
{
    return showMessage(host.window(), LStr(textId), MessageBox::Icon::None, buttons);
}

// Follows the compile; false when it failed (its box has been shown). lastError gets the last
// "@ERROR_CODE" read.
bool followCompile(PanelInstallHost &host, const cao::ControllerPtr &ctrl, qint32 &lastError)
{
    CompileWatch watch;
    watch.window = host.window();
    watch.askState = [&ctrl] { return execute(ctrl, "getCompileState").toDouble(); };
    watch.compiling = [&host] { host.setInfo(LFormat(1042, currentDateTimeText())); };
    watch.errorCode = [&ctrl] { return readVariable(ctrl, "@ERROR_CODE").toInt32(); };
    watch.errorText = [&ctrl] { return readVariable(ctrl, "@ERROR_DESCRIPTION").toText(); };
    const CompileEnd end = FollowCompile(watch, lastError);
    // ErrorCode counts as compiled: its box has been shown, but the sequence goes on to save and
    // the extensions with lastError above 0.
    const bool compiled = end == CompileEnd::Finished || end == CompileEnd::ErrorCode;
    journal::installStep(host.target(), compiled ? journal::InstallStep::Compiled : journal::InstallStep::Failed,
                         LStr(end == CompileEnd::CompileError ? 1043 : 1044));
    return compiled;
}

void runSequence(PanelInstallHost &host, cao::ControllerPtr ctrl)
{
    // Shift is read once, at the start; holding it enables the multi-connection question later.
    const bool multiConnection = services().keyboard->shiftHeld();
    const bool manualOnly = readManualOnly();

    if (manualOnly) {
        // Each OK reads "@AUTO_MODE" again, so the operator can switch to manual and confirm.
        // Cancel journals a cancelled install and ends the run.
        while (readVariable(ctrl, "@AUTO_MODE").toBool()) {
            if (ask(host, 1039, MessageBox::Buttons::OkCancel) == MessageBox::Result::Cancel) {
                journal::command(journal::Kind::Install, host.target(), QString(), true);
                return;
            }
        }
    }

    if (ask(host, 1040, MessageBox::Buttons::OkCancel) == MessageBox::Result::Cancel) {
        journal::command(journal::Kind::Install, host.target(), QString(), true);
        return;
    }
    host.setInfo(LStr(1041));

    // Files are uploaded in the order of kSlaveProgramFiles. A failing PutFile shows its box, then
    // throws, so the sequence ends before the compile.
    for (const SlaveProgramFile &f : kSlaveProgramFiles) {
        const QString name = QString::fromLatin1(f.name);
        PutFile(host, DataFileFolder(name), name, false, f.active);
        journal::installStep(host.target(), journal::InstallStep::Uploaded, name);
    }

    services().sleeper->sleep(100);
    execute(ctrl, "compile");
    // This keeps the last error code read during the compile wait. Only 0 lets the closing
    // manual-mode notice appear.
    qint32 lastError = 0;
    if (!followCompile(host, ctrl, lastError))
        return;

    // Only a "@MODE" of 1 leads to "saveFile"; any other mode goes straight to the extensions.
    if (readVariable(ctrl, "@MODE").toInt32() == 1) {
        host.setInfo(LFormat(1046, currentDateTimeText()));
        services().sleeper->sleep(100);
        execute(ctrl, "saveFile");
        journal::installStep(host.target(), journal::InstallStep::Saved);
    }
    host.setInfo(QString());

    // Remote access is always set. Multi-connection changes only when Shift was held: Yes sets it
    // and No clears it.
    execute(ctrl, "setExtension", cao::Variant::int16Array({extension::Set, extension::RemoteAccess}));
    if (multiConnection) {
        const bool yes = ask(host, 1047, MessageBox::Buttons::YesNo) == MessageBox::Result::Yes;
        const qint16 op = yes ? extension::Set : extension::Clear;
        execute(ctrl, "setExtension", cao::Variant::int16Array({op, extension::MultiConnection}));
    }
    journal::installStep(host.target(), journal::InstallStep::ExtensionAdded);

    if (manualOnly && lastError == 0)
        ask(host, 1048, MessageBox::Buttons::Ok);

    // This function's controller reference is released before the final warning box, which waits
    // for OK.
    ctrl.reset();
    showMessage(host.window(), LStr(1049), MessageBox::Icon::Warning, MessageBox::Buttons::Ok, LStr(1050));
}

} // namespace

void InstallTandrel(PanelInstallHost &host)
{
    // A run already in progress makes this call return at once.
    if (g_running)
        return;
    cao::ControllerPtr ctrl = host.panelController();
    if (!ctrl)
        return;

    RunningMark running;
    // This is declared after RunningMark, so it is destroyed first: the timer is restored before
    // the running flag clears.
    TimerPause pause(host.refreshTimer());
    try {
        runSequence(host, std::move(ctrl));
    } catch (const cao::CaoError &e) {
        journal::installStep(host.target(), journal::InstallStep::Failed, e.text());
        host.setInfo(e.text());
    }
}

bool InstallTandrelRunning()
{
    return g_running;
}

} // namespace velmora
