// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Journal.h"
#include "JournalEntry.h"

#include <QString>

// The one recording API of the journal: each flow calls one of these, once, where it knows the
// outcome. They queue the entry and return at once; without a journal (tests that do not make
// one) they do nothing. A failure is the text the operator was shown ("-2147467259:Unspecified
// error"); an empty failure means the step succeeded.
namespace velmora::journal
{

// The program's own start (version and language) and end.
void programStarted();
void programEnded();

// The connection: opened (with the controller's version text), closed by the operator, lost by a
// failure, restored by the automatic reconnect.
void connected(const QString &target, const QString &controllerVersion);
void disconnected(const QString &target);
void linkLost(const QString &target, const QString &failure);
void reconnected(const QString &target);

// What a poll saw; only changes are written, an error is an alarm.
void observed(const QString &target, const Observation &seen);

// Operator commands and their outcome: Ext, Run, Halt, the viewer's capture, the wizard's
// transfer and a cancelled installation by kind; the motor
// with its direction; Clear with the code it cleared, which also acknowledges the target's alarms.
void command(Kind kind, const QString &target, const QString &failure = QString(), bool cancelled = false);
void motorCommand(const QString &target, bool switchOn, const QString &failure = QString());
void clearCommand(const QString &target, qint32 code, const QString &failure = QString());

// The installation's steps: a file uploaded, compiled, saved, the extension added, or its failure.
enum class InstallStep { Uploaded, Compiled, Saved, ExtensionAdded, Failed };
void installStep(const QString &target, InstallStep step, const QString &detail = QString());

// The wizard's pre-check, one row with its result (its transfer is a command).
void preCheckRow(const QString &target, const QString &row, const QString &result, bool failed);

// The operator acknowledged one alarm in the journal window.
void acknowledgeAlarm(const Entry &alarm);

} // namespace velmora::journal
