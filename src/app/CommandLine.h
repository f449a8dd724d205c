// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "modMain.h"

#include <QString>
#include <QStringList>

namespace velmora
{

// What the command line of velmora asks for. Help, version and errors are answered before any
// window or display is needed.
struct CommandLine {
    enum class Action { Start, ShowHelp, ShowVersion, PrintJournal, Fail, CheckLayout };
    Action action = Action::Start;
    StartMode mode = StartMode::StandAlone;
    QString error;              // one line, for Fail
    QString usage;              // the help text, for ShowHelp and Fail
    QString output;             // what ShowHelp or ShowVersion print
    QString platform;           // -platform NAME, for the application object
    QString platformPluginPath; // -platformpluginpath FOLDER, for the application object
    // PrintJournal: the entries since this ISO 8601 time, of this kind, as CSV
    QString journalSince;
    QString journalKind;
    bool journalCsv = false;
    // Start: open only the plant overview, no panel until a cell is opened from it
    bool overview = false;
};

// Parses the arguments (the first is the program). "-automation", "/automation", "--automation"
// and "-embedding" (any case) start the automation server; the display options every Qt program
// takes ("-platform offscreen", "-style NAME", ...) are left to the application object.
CommandLine parseCommandLine(const QStringList &arguments);

} // namespace velmora
