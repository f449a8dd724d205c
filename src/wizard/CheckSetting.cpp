// SPDX-License-Identifier: Apache-2.0
#include "CheckSetting.h"

#include "ConfigFiles.h"
#include "app/PlatformServices.h"
#include "controller/CaoError.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QStringList>

namespace velmora
{

namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// The wait pointer for the length of a check, whichever way it ends.
class WaitCursor final
{
public:
    // Sets the wait pointer on construction and restores it on destruction, so an early return or
    // an exception out of a check still puts the normal pointer back.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    Q_DISABLE_COPY_MOVE(WaitCursor)
};

// A missing value counts as not in automatic mode.
bool readsTrue(const cao::VariablePtr &variable)
{
    // An empty value reads as false, so a controller that reports no mode is treated as being in
    // manual mode.
    const cao::Variant v = variable->value();
    return !v.isEmpty() && v.toBool();
}

QString optionText(const WizardConfig &c)
{
    QStringList lines;
    // Adds one localized line for each nonzero option flag. The order is remote multi, remote,
    // then multi, and the lines are joined with CR LF. With all three flags zero the result is
    // empty.
    if (c.RemoteMultiOption != 0)
        lines << LStr(2077);
    if (c.RemoteOption != 0)
        lines << LStr(2078);
    if (c.MultiOption != 0)
        lines << LStr(2079);
    return lines.join(kCrLf);
}

bool runCheck(WizardHost &host, WizardLink &link)
{
    // Clears every row first, so rows that a failed check never reaches show no stale result from
    // an earlier run.
    for (int k = 0; k < kCheckRows; ++k)
        host.SetCheckResult(k, QString(), CheckNone);

    OpenWizardController(link, host.connectType(), host.connectParameter());
    if (!link.caoCtrl) {
        host.SetCheckResult(RowDestination, LStr(2084), CheckFailed);
        return false;
    }

    // Both variables are added before Receive, so their values come from the same connection as
    // the configuration files.
    link.caoAutoMode = link.caoCtrl->addVariable(QStringLiteral("@AUTO_MODE"), QStringLiteral("@IfNotMember=True"));
    link.caoVersion = link.caoCtrl->addVariable(QStringLiteral("@VERSION"), QStringLiteral("@IfNotMember=True"));

    if (!Receive(link)) {
        host.SetCheckResult(RowDestination, LStr(2084), CheckFailed);
        // Only the destination row is marked failed here; the permission row stays blank, since no
        // permissions were read.
        host.SetCheckResult(RowPermission, QString(), CheckNone);
        return false;
    }

    const WizardConfig &c = link.config;
    host.SetCheckResult(RowDestination, host.connectParameter(), CheckPassed);
    // Builds two lines, for example "EtherNet - " plus the Ethernet permission text, then CR LF,
    // then "RS232C - " plus the serial permission text.
    host.SetCheckResult(RowPermission,
                        QStringLiteral("EtherNet - ") + PermissionText(c.EthernetPermission) + kCrLf +
                            QStringLiteral("RS232C - ") + PermissionText(c.SerialPermission),
                        CheckPassed);

    const QString options = optionText(c);
    if (!options.isEmpty())
        host.SetCheckResult(RowOption, options, CheckPassed);
    else
        host.SetCheckResult(RowOption, LStr(2080), CheckNone);

    // The multi-connection extension alone gives no remote run, so it has no run authority to show.
    if (c.RemoteMultiOption != 0 || c.RemoteOption != 0) {
        // Only an Ethernet holder gets the client address. For example, holder 1 becomes "Ethernet
        // - IP:a.b.c.d" from the four address bytes. Every other holder text is shown alone,
        // including an empty one.
        const QString holder = HolderText(c);
        if (holder.compare(QLatin1String("Ethernet"), Qt::CaseInsensitive) == 0)
            host.SetCheckResult(RowRunAuthority, holder + QStringLiteral(" - IP:") + AddressText(c), CheckPassed);
        else
            host.SetCheckResult(RowRunAuthority, holder, CheckPassed);
    } else {
        host.SetCheckResult(RowRunAuthority, LStr(2081), CheckNone);
    }

    host.SetCheckResult(RowVersion, QStringLiteral("Ver.") + link.caoVersion->value().toText(), CheckPassed);

    // A passed manual row is the only path that returns true. Automatic mode marks the row failed
    // and returns false.
    if (!readsTrue(link.caoAutoMode)) {
        host.SetCheckResult(RowManual, LStr(2082), CheckPassed);
        return true;
    }
    host.SetCheckResult(RowManual, LStr(2083), CheckFailed);
    return false;
}

} // namespace

QString CheckIconKey(int state)
{
    // CheckNone and any value outside the enum fall to the plain square icon.
    switch (state) {
    case CheckPassed:
        return QStringLiteral("check");
    case CheckFailed:
        return QStringLiteral("exclamation");
    default:
        return QStringLiteral("square");
    }
}

QColor CheckTextColour(int state)
{
    // Red only for a failed row; passed, blank and unknown states all draw in black.
    return state == CheckFailed ? QColor(255, 0, 0) : QColor(0, 0, 0);
}

bool CheckSetting(WizardHost &host, WizardLink &link)
{
    // A transfer pumping events must keep the connection it works on.
    WizardBusyGuard busy(link);
    // Returns false at once, touching no row, when the guard cannot be taken.
    if (!busy.acquired())
        return false;

    WaitCursor wait;
    // A CaoError thrown anywhere in the check is written to the debug output and yields false.
    // Rows already set by then keep their results.
    try {
        return runCheck(host, link);
    } catch (const cao::CaoError &e) {
        debugLine(QStringLiteral("Error frmSetupWiz::CheckSetting(),") + e.description());
        return false;
    }
}

QString PermissionText(qint32 value)
{
    switch (value) {
    case 0:
        return LStr(2085);
    case 1:
        return LStr(2086);
    case 2:
        return LStr(2087);
    case 3:
        return LStr(2088);
    default:
        return QString();
    }
}

QString HolderText(const WizardConfig &config)
{
    const qint32 holder = config.RunAuthorityHolder;
    switch (holder) {
    case 0:
        return QStringLiteral("I/O");
    case 1:
        return QStringLiteral("Ethernet");
    case 2:
        return QStringLiteral("COM2");
    case 3:
        return QStringLiteral("COM3");
    case 4:
        return QStringLiteral("COM4");
    default:
        // The holder comes from two bytes, so its range is 0 to 65535. Only 65535 (both bytes
        // 0xFF) reads as "Open"; 5 to 65534 give empty text.
        return holder >= 65535 ? QStringLiteral("Open") : QString();
    }
}

QString AddressText(const WizardConfig &config)
{
    const auto &a = config.RunAuthorityAddress;
    // Each byte is cast to int so that it prints as a decimal number in the dotted text.
    return QStringLiteral("%1.%2.%3.%4").arg(int(a[0])).arg(int(a[1])).arg(int(a[2])).arg(int(a[3]));
}

} // namespace velmora
