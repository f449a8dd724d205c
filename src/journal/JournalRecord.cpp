// SPDX-License-Identifier: Apache-2.0
#include "JournalRecord.h"

#include "JournalTexts.h"
#include "ui/modLocale.h"

#include "VelmoraVersion.h"

#include <QDateTime>

namespace velmora::journal
{

namespace
{

// Wraps the entry that makeEntry builds into a Change of the given type and hands it to the
// current journal. With no current journal the call is dropped, which is how the recording
// functions do nothing in tests that make no journal.
void add(Change::Type type, Kind kind, const QString &target, const QString &text)
{
    if (Journal *j = Journal::current())
        j->add({type, makeEntry(kind, target, text)});
}

// Every plain record is an Add change. Only clearCommand and acknowledgeAlarm queue other change
// types, and both queue them before their own Add entry.
void entry(Kind kind, const QString &target, const QString &text)
{
    add(Change::Type::Add, kind, target, text);
}

// Gives the caption id for the kinds that command() records. Any other kind yields 0, which
// command() passes to LStr unchanged.
qint32 commandTextId(Kind kind)
{
    switch (kind) {
    case Kind::Ext:
        return kTextExt;
    case Kind::Run:
        return kTextRun;
    case Kind::Halt:
        return kTextHalt;
    case Kind::Capture:
        return kTextCapture;
    case Kind::Transfer:
        return kTextTransfer;
    case Kind::Install:
        return kTextInstall;
    default:
        return 0;
    }
}

} // namespace

void programStarted()
{
    entry(Kind::Start, QString(), LFormat(kTextStarted, QStringLiteral(VELMORA_VERSION), LookupLanguage()));
}

void programEnded()
{
    entry(Kind::Exit, QString(), LFormat(kTextEnded, QStringLiteral(VELMORA_VERSION)));
}

void connected(const QString &target, const QString &controllerVersion)
{
    // forget runs on the target before the Connect entry is queued, the same order reconnected()
    // keeps.
    if (Journal *j = Journal::current())
        j->forget(target);
    entry(Kind::Connect, target, LFormat(kTextConnected, controllerVersion));
}

void disconnected(const QString &target)
{
    entry(Kind::Disconnect, target, LStr(kTextDisconnected));
}

void linkLost(const QString &target, const QString &failure)
{
    entry(Kind::LinkLost, target, LFormat(kTextLinkLost, failure));
}

void reconnected(const QString &target)
{
    if (Journal *j = Journal::current())
        j->forget(target);
    entry(Kind::Reconnected, target, LStr(kTextReconnected));
}

void observed(const QString &target, const Observation &seen)
{
    // Nothing is queued here. The observation goes to the journal's observe, and a call without a
    // journal is dropped.
    if (Journal *j = Journal::current())
        j->observe(target, seen);
}

void command(Kind kind, const QString &target, const QString &failure, bool cancelled)
{
    // outcomeText decides the wording: cancelled wins over a failure, and an empty failure reads
    // as done.
    entry(kind, target, outcomeText(LStr(commandTextId(kind)), failure, cancelled));
}

void motorCommand(const QString &target, bool switchOn, const QString &failure)
{
    entry(Kind::Motor, target, outcomeText(LStr(switchOn ? kTextMotorOn : kTextMotorOff), failure));
}

void clearCommand(const QString &target, qint32 code, const QString &failure)
{
    // Pressing Clear is the operator's acknowledgement, whatever the controller answers.
    add(Change::Type::AcknowledgeTarget, Kind::Alarm, target, QString());
    // The code is printed as unsigned uppercase hex, so 26 shows as "1A" and -1 as "FFFFFFFF".
    // apply reads only the acknowledgement's time and target, so its empty text is never stored.
    entry(Kind::Clear, target, outcomeText(LFormat(kTextClear, QString::number(quint32(code), 16).toUpper()), failure));
}

void installStep(const QString &target, InstallStep step, const QString &detail)
{
    // Every step is stored as Kind::Install. Only Uploaded and Failed put detail into their text.
    switch (step) {
    case InstallStep::Uploaded:
        entry(Kind::Install, target, LFormat(kTextUploaded, detail));
        break;
    case InstallStep::Compiled:
        entry(Kind::Install, target, LStr(kTextCompiled));
        break;
    case InstallStep::Saved:
        entry(Kind::Install, target, LStr(kTextSaved));
        break;
    case InstallStep::ExtensionAdded:
        entry(Kind::Install, target, LStr(kTextExtensionAdded));
        break;
    case InstallStep::Failed:
        entry(Kind::Install, target, LFormat(kTextInstallFailed, detail));
        break;
    }
}

void preCheckRow(const QString &target, const QString &row, const QString &result, bool failed)
{
    QString shown = result;
    // CRLF pairs become "; " so a multi-line result stays on one journal row: "a\r\nb" gives "a;
    // b". A lone "\n" is left as it is.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("; "));
    const QString what = LFormat(kTextPreCheckRow, row);
    entry(Kind::PreCheck, target, failed ? LFormat(kTextFailed, what, shown) : LFormat(kTextWithResult, what, shown));
}

void acknowledgeAlarm(const Entry &alarm)
{
    Journal *j = Journal::current();
    // Non-alarms and alarms already acknowledged return early, so acknowledging the same alarm
    // twice writes nothing more.
    if (!j || alarm.category != Category::Alarm || alarm.acknowledgedMs > 0)
        return;
    Entry row = makeEntry(Kind::Acknowledge, alarm.target, QString());
    // The row takes the alarm's id. apply's AcknowledgeRow update selects the alarm by this id and
    // uses this row's timeMs as the acknowledgement time.
    row.id = alarm.id;
    j->add({Change::Type::AcknowledgeRow, row});
    // A separate Acknowledge entry quotes the alarm's text, so the acknowledgement also appears as
    // its own line in the journal.
    entry(Kind::Acknowledge, alarm.target, LFormat(kTextAcknowledged, alarm.text));
}

} // namespace velmora::journal
