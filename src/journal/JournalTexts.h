// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalEntry.h"

#include <QString>

namespace velmora::journal
{

// The journal's texts in the string table: ids 6000-6099.
enum : qint32 {
    kTextMenu = 6000,
    kTextStarted = 6001,
    kTextEnded = 6002,
    kTextConnected = 6003,
    kTextDisconnected = 6004,
    kTextLinkLost = 6005,
    kTextReconnected = 6006,
    kTextMode = 6007,
    kTextMotorPowerOn = 6008,
    kTextMotorPowerOff = 6009,
    kTextEmergencyStopOn = 6010,
    kTextEmergencyStopOff = 6011,
    kTextAlarm = 6012,
    kTextSlaveProgram = 6013,
    kTextTool = 6014,
    kTextWork = 6015,
    kTextMotorOn = 6020,
    kTextMotorOff = 6021,
    kTextExt = 6022,
    kTextClear = 6023,
    kTextRun = 6024,
    kTextHalt = 6025,
    kTextUploaded = 6026,
    kTextCompiled = 6027,
    kTextSaved = 6028,
    kTextExtensionAdded = 6029,
    kTextInstallFailed = 6030,
    kTextPreCheckRow = 6031,
    kTextTransfer = 6032,
    kTextCapture = 6033,
    kTextAcknowledged = 6034,
    kTextDone = 6035,
    kTextFailed = 6036,
    kTextCancelled = 6037,
    kTextInstall = 6038,
    kTextWithResult = 6039,
    kTextWindowTitle = 6040,
    kTextKindLabel = 6041,
    kTextAllKinds = 6042, // then alarms, commands, connection, state, program
    kTextSearchLabel = 6048,
    kTextPeriodLabel = 6049,
    kTextLastHour = 6050, // then today, 7 days, all
    kTextExport = 6054,
    kTextAcknowledge = 6055,
    kTextClose = 6056,
    kTextColumnTime = 6057, // then target, kind, text, operator
    kTextStateActive = 6062,
    kTextStateAcknowledged = 6063,
    kTextStateCleared = 6064,
    kTextStateClearedAcknowledged = 6065,
    kTextKindWithState = 6066,
    kTextAcknowledgedAt = 6067,
    kTextClearedAt = 6068,
    kTextCsvFiles = 6069,
    kTextExportFailed = 6070,
    kTextExported = 6071,
    kTextCannotWrite = 6072,
    kTextMovedAside = 6073,
    kTextExportTitle = 6074,
    kTextCategoryFirst = 6075, // the categories' singular names, in the order of Category
    kTextExporting = 6080,
};

// The mode as the panel's lamp shows it ("EXT-AUTO", ...), or its number.
QString modeText(qint32 mode);
// "ERROR 1A: description"
QString alarmText(qint32 code, const QString &description);
// "Slave program: running (3)"
QString slaveProgramText(qint32 status);
// "what: done", "what: failed, -1:text", "what: cancelled"
QString outcomeText(const QString &what, const QString &failure, bool cancelled = false);

} // namespace velmora::journal
