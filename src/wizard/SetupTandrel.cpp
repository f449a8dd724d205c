// SPDX-License-Identifier: Apache-2.0
#include "SetupTandrel.h"

#include "app/DataFiles.h"
#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "install/CompileWatcher.h"
#include "install/FileUpload.h"
#include "install/SlaveProgram.h"
#include "journal/JournalRecord.h"
#include "ui/modLocale.h"

#include <algorithm>

namespace velmora
{

namespace
{

// Option text passed with each of the five addVariable calls in runSetup.
const QString kIfNotMember = QStringLiteral("@IfNotMember=True");

// The sequence ends through the failure path without a runtime failure of its own.
struct SequenceFailed {
};

// A missing value counts as false.
bool readsTrue(const cao::VariablePtr &variable)
{
    const cao::Variant v = variable->value();
    // An empty value is tested before toBool, so a missing @AUTO_MODE value ends the asking loop
    // in runSetup.
    return !v.isEmpty() && v.toBool();
}

// Shows localized text textId with OK and Cancel over the host window; runSetup treats Cancel as
// the end of the sequence with a false result.
MessageBox::Result ask(WizardHost &host, int textId)
{
    return showMessage(host.hostWindow(), LStr(textId), MessageBox::Icon::None, MessageBox::Buttons::OkCancel);
}

// A single-button box whose result is ignored, so the call only waits for the user to close it.
void tell(WizardHost &host, const QString &text, MessageBox::Icon icon = MessageBox::Icon::None)
{
    showMessage(host.hostWindow(), text, icon, MessageBox::Buttons::Ok);
}

// The whole sequence; false on Cancel. Failures leave as CaoError or SequenceFailed.
bool runSetup(WizardHost &host, WizardLink &link)
{
    // When the host's last check did not pass, a fresh connection is opened, which first drops any
    // earlier one and its variables; the auto-mode variable is added right away on that new
    // connection.
    if (!host.checkResult()) {
        OpenWizardController(link, host.connectType(), host.connectParameter());
        if (link.caoCtrl)
            link.caoAutoMode = link.caoCtrl->addVariable(QStringLiteral("@AUTO_MODE"), kIfNotMember);
    }
    // Either path can still leave the link without a controller, and that ends in the failure
    // path.
    if (!link.caoCtrl)
        throw SequenceFailed{};
    // Held for the whole sequence, whatever happens to the wizard's reference meanwhile.
    const cao::ControllerPtr ctrl = link.caoCtrl;
    // A connection reused from the pre-check may lack the auto-mode variable; it is added only in
    // that case.
    if (!link.caoAutoMode)
        link.caoAutoMode = ctrl->addVariable(QStringLiteral("@AUTO_MODE"), kIfNotMember);

    // These four variables are added again on every run and replace whatever the link held; the
    // compile watch and the save step read them.
    link.caoMode = ctrl->addVariable(QStringLiteral("@MODE"), kIfNotMember);
    link.caoErrorCode = ctrl->addVariable(QStringLiteral("@ERROR_CODE"), kIfNotMember);
    link.caoErrorDescription = ctrl->addVariable(QStringLiteral("@ERROR_DESCRIPTION"), kIfNotMember);
    link.caoVersion = ctrl->addVariable(QStringLiteral("@VERSION"), kIfNotMember);
    // bVersion2 is shared state: PutFile reads it for the @ACTIVE flag, and the compile and notice
    // steps branch on it, so it must be set before any upload.
    bVersion2 = IsVersion2OrLater(link.caoVersion->value().toText());

    // Asks again after each OK, re-reading the variable, until auto mode reads false or the user
    // cancels.
    while (readsTrue(link.caoAutoMode)) {
        if (ask(host, 1039) == MessageBox::Result::Cancel)
            return false;
    }

    // Shared with the compile callback, which raises it by 2 per poll while it is below 70.
    qint32 progress = 0;
    host.setInfo(QString());
    host.setProgress(progress);
    PauseAndPump();

    if (ask(host, 1040) == MessageBox::Result::Cancel)
        return false;
    host.setInfo(LStr(1041));

    // Each entry of kSlaveProgramFiles is uploaded as text with its own active flag; an empty
    // programFolder takes each file's folder from DataFileFolder, and an upload failure leaves as
    // CaoError.
    for (const SlaveProgramFile &f : kSlaveProgramFiles) {
        const QString name = QString::fromLatin1(f.name);
        PutFile(link, link.programFolder.isEmpty() ? DataFileFolder(name) : link.programFolder, name, false, f.active);
    }

    // Only for version 2 controllers: FollowCompile drives the polling, with the callbacks
    // supplying the wait, the state query, the progress tick and the error readout.
    if (bVersion2 != 0) {
        services().sleeper->sleep(100);
        ctrl->execute(QStringLiteral("compile"));
        CompileWatch watch;
        watch.window = host.hostWindow();
        watch.beforeAsking = [] { services().sleeper->sleep(100); };
        watch.askState = [&ctrl] { return double(ctrl->execute(QStringLiteral("getCompileState")).toInt32()); };
        // Starting from 0, 35 compiling polls bring progress to 70; later polls leave it there and
        // only refresh the time text.
        watch.compiling = [&host, &progress] {
            if (progress < 70)
                progress += 2;
            host.setProgress(progress);
            host.setInfo(LFormat(1042, currentDateTimeText()));
        };
        watch.errorCode = [&link] { return link.caoErrorCode->value().toInt32(); };
        watch.errorText = [&link] { return link.caoErrorDescription->value().toText(); };
        qint32 lastError = 0;
        const CompileEnd end = FollowCompile(watch, lastError);
        // Only these two ends abort; any other end of the watch goes on to the save step.
        if (end == CompileEnd::CompileError || end == CompileEnd::UnexpectedError)
            throw SequenceFailed{};
    }

    // Example: a compile that stopped at progress 40 shows max(40, 70) + 20 = 90; without a
    // compile progress is still 0, which also gives 90.
    if (link.caoMode->value().toInt32() == 1) {
        progress = std::max(progress, 70) + 20;
        host.setProgress(progress);
        host.setInfo(LFormat(1046, currentDateTimeText()));
        PauseAndPump();
        ctrl->execute(QStringLiteral("saveFile"));
    }

    // The notice appears only on controllers for which the compile step did not run.
    if (bVersion2 == 0)
        tell(host, LStr(2094), MessageBox::Icon::Information);

    host.setProgress(100);
    host.setInfo(LStr(1053));
    PauseAndPump();
    return true;
}

// Common end of both catch branches: shows the failure text, writes the error as number and
// description, and resets the stored progress to 0 without repainting the grid.
void failure(WizardHost &host, const QString &numberAndDescription)
{
    host.setInfo(LStr(1054));
    debugLine(QStringLiteral("Error frmSetupWiz::SetupTandrel() ") + numberAndDescription);
    host.storeProgress(0);
}

} // namespace

bool SetupTandrel(WizardHost &host, WizardLink &link)
{
    // The guard clears busy on every exit, including both catch branches; a call made while
    // another sequence runs returns false at once and journals nothing.
    WizardBusyGuard busy(link);
    if (!busy.acquired())
        return false;
    try {
        const bool done = runSetup(host, link);
        // Completion and Cancel are both journaled, with the last flag set exactly when the user
        // cancelled.
        journal::command(journal::Kind::Transfer, host.connectParameter(), QString(), !done);
        return done;
    } catch (const cao::CaoError &e) {
        journal::command(journal::Kind::Transfer, host.connectParameter(), e.text());
        failure(host, e.text());
    } catch (const SequenceFailed &) {
        journal::command(journal::Kind::Transfer, host.connectParameter(), LStr(1054));
        // A failure without an error of its own is logged as number 0 with an empty description.
        failure(host, QStringLiteral("0:"));
    }
    return false;
}

bool PutFile(WizardLink &link, const QString &path, const QString &FileName, bool bBin, qint16 iActive)
{
    // The reporter only writes a debug line naming the file; what follows the failure is left to
    // UploadFile.
    const auto writeLine = [](const QString &name, const cao::CaoError &e) {
        debugLine(QStringLiteral("Error frmSetupWiz::PutFile(") + name + QStringLiteral(") ") + e.text());
    };
    // @ACTIVE is sent only when bVersion2 is exactly 1, so the version must already have been read
    // when PutFile runs.
    return UploadFile(link.caoCtrl, path, FileName, bBin, iActive, bVersion2 == 1, writeLine);
}

} // namespace velmora
