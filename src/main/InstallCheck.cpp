// SPDX-License-Identifier: Apache-2.0
#include "InstallCheck.h"

#include "app/DataFiles.h"
#include "app/PlatformServices.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "install/SlaveProgram.h"
#include "panel/ClickLabel.h"
#include "panel/frmVelmora.h"
#include "sim/VirtualController.h"

#include <QComboBox>
#include <QPushButton>
#include <cstdio>

namespace velmora
{

namespace
{

// Answers every box without waiting: Yes for a Yes/No or Yes/No/Cancel question and Ok for
// anything else, so the panel always takes the path that goes on with the installation.
class AnsweringMessageBox final : public MessageBox
{
public:
    Result show(QWidget *, const QString &text, const QString &, Icon, Buttons buttons) override
    {
        // Line breaks are folded into blanks so each box takes one line of standard error.
        std::fprintf(stderr, "box: %s\n",
                     qUtf8Printable(QString(text).replace(QLatin1String("\r\n"), QLatin1String(" "))));
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Result::Yes : Result::Ok;
    }
};

void say(const QString &line)
{
    // Flushing after each line keeps the report in order with the box echoes on standard error,
    // even when standard output is piped and buffered.
    std::fprintf(stdout, "%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

} // namespace

int runInstallCheck(frmVelmora &panel, sim::VirtualController &controller)
{
    AnsweringMessageBox answers;
    Services boxes;
    boxes.messageBox = &answers;
    const Services previous = installServices(boxes);
    // Puts the previous services back on every way out of this function, including the early
    // return after a failed connect.
    struct Restore {
        Services services;
        ~Restore() { installServices(services); }
    } restore{previous};

    panel.cboConn->setEditText(QStringLiteral("eth:192.168.0.1"));
    panel.cmdConnect->click();
    // A missing controller object after the click means the connect failed; the information label
    // says why.
    if (!panel.caoCtrl) {
        say(QStringLiteral("check failed: the panel did not connect (%1)").arg(panel.lblInfo->text()));
        return 1;
    }
    // This click is what must upload the slave program files and compile TANDREL; everything below
    // checks the controller afterwards.
    panel.cmdRob->click();

    int failures = 0;
    // A failing file is counted and the loop goes on, so one run reports every file that is wrong,
    // not just the first.
    for (const SlaveProgramFile &f : kSlaveProgramFiles) {
        const QString name = QString::fromLatin1(f.name);
        const QString path = DataFilePath(name);
        QString expected;
        try {
            ReadTextFile(path, expected);
        } catch (const cao::CaoError &e) {
            say(QStringLiteral("check failed: %1: %2").arg(path, e.description()));
            ++failures;
            continue;
        }
        // The text on the controller must equal the installed file exactly; a file absent from the
        // controller fails the same way.
        if (!controller.hasFile(name) || controller.fileText(name) != expected) {
            say(QStringLiteral("check failed: %1 did not reach the controller unchanged").arg(path));
            ++failures;
            continue;
        }
        say(QStringLiteral("uploaded %1 from %2 (%3 characters)").arg(name, path).arg(expected.size()));
    }
    // Checked even when a file failed, so the report also says whether compiling went through.
    if (!controller.programNames().contains(QStringLiteral("TANDREL"))) {
        say(QStringLiteral("check failed: the controller has no program TANDREL (%1)").arg(panel.lblInfo->text()));
        ++failures;
    }
    if (failures == 0)
        say(QStringLiteral("installation check passed: TANDREL compiled"));
    panel.DisconnectController();
    return failures == 0 ? 0 : 1;
}

} // namespace velmora
