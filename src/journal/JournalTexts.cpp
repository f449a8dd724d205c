// SPDX-License-Identifier: Apache-2.0
#include "JournalTexts.h"

#include "ui/modLocale.h"

namespace velmora::journal
{

QString modeText(qint32 mode)
{
    // the mode lamp's captions
    switch (mode) {
    case 4:
        return LStr(1030);
    case 3:
        return LStr(1031);
    case 2:
        return LStr(1032);
    case 1:
        return LStr(1033);
    default:
        // Any mode outside 1 to 4 shows as its number, so mode 7 gives "7".
        return QString::number(mode);
    }
}

QString alarmText(qint32 code, const QString &description)
{
    // The cast to quint32 keeps a negative code readable in hex: -1 prints as "FFFFFFFF", and 26
    // prints as "1A".
    return LFormat(kTextAlarm, QString::number(quint32(code), 16).toUpper(), description);
}

QString slaveProgramText(qint32 status)
{
    // the lamp's states: running, ready to run, stopped
    const qint32 state = status == 3 || status == 4 ? 3023 : status == 2 ? 3024 : 3025;
    // Statuses 3 and 4 share one caption, and every other value, 0 and negatives included, takes
    // the last one. The raw status is still passed in as a number, which keeps 3 and 4 apart.
    return LFormat(kTextSlaveProgram, LStr(state), status);
}

QString outcomeText(const QString &what, const QString &failure, bool cancelled)
{
    if (cancelled)
        return LFormat(kTextCancelled, what);
    // Cancelled is checked first, so a cancelled step with a failure text still reads as
    // cancelled.
    return failure.isEmpty() ? LFormat(kTextDone, what) : LFormat(kTextFailed, what, failure);
}

} // namespace velmora::journal
