// SPDX-License-Identifier: Apache-2.0
#include "CommandLine.h"

#include "VelmoraVersion.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace velmora
{

namespace
{

// The display options QGuiApplication and QApplication take out of the arguments themselves.
const char *const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "qwindowicon",
                                       "qwindowtitle",
                                       "display",
                                       "geometry",
                                       "style",
                                       "stylesheet",
                                       "session",
                                       "name",
                                       "title",
                                       "qmljsdebugger"};
// These display options take no value. They are declared, hidden from help, only so that parsing
// does not reject them as unknown. Apart from platform and platformpluginpath, nothing here reads
// any display option.
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Takes the option by value, marks the copy HiddenFromHelp and returns it, so the declarations
// below can be wrapped inline. Hidden options are still parsed but left out of helpText().
QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

// Builds a fresh parser on each call and never prints or exits itself: every outcome, help and
// errors included, comes back through action, output, error and usage for the caller to act on.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-automation" is one word, as the automation runtime passes it, not seven short options
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Control panel for one robot controller: connect, watch its state, switch the motors\n"
                       "and external mode, clear errors, start and halt the slave program, install it, and\n"
                       "run the setup wizard. Reaches controllers over the network as \"eth:HOST[:PORT]\"\n"
                       "(port 5007 by default) or on a serial line as \"com:DEVICE\"."));
    // Help is an ordinary option here, so parse() only records it and the ranking below decides
    // what it does; "?" adds "-?" as a third spelling.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    // Only the long form is declared. Any later argument that isAutomationArgument accepts is
    // rewritten to --automation by the loop below before parsing.
    const QCommandLineOption automation(
        QStringLiteral("automation"),
        QStringLiteral("Show no window: serve the setup wizard on the session bus as org.velmora.Velmora and end "
                       "5 seconds after the last client is done (also -automation, /automation, -embedding)."));
    const QCommandLineOption journal(
        QStringLiteral("journal"),
        QStringLiteral("Show no window: print the operator's journal, newest first, and exit (0, 1 when it cannot "
                       "be read, 2 for a bad option)."));
    // The third argument is the value name, which makes since and kind take a value; the text is
    // passed on as given, not checked here as a time.
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("With --journal: only entries at or after this ISO 8601 time."),
                                   QStringLiteral("time"));
    const QCommandLineOption kind(QStringLiteral("kind"),
                                  QStringLiteral("With --journal: only this kind (alarms, commands, connection, state, "
                                                 "program, or one kind such as motor)."),
                                  QStringLiteral("kind"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("With --journal: print CSV (RFC 4180)."));
    const QCommandLineOption checkLayout(
        QStringLiteral("check-layout"),
        QStringLiteral("Lay out the panel, every wizard page and the screen viewer without a display, in the language\n"
                       "and at the scale in use (LANG, QT_SCALE_FACTOR), and print one line for every text that\n"
                       "does not fit its box and every face drawn with another font than the one mapped for it.\n"
                       "Exits 0 when everything fits, 1 otherwise."));
    const QCommandLineOption overview(
        QStringLiteral("overview"),
        QStringLiteral("Open only the plant overview: every cell the bridges publish on the broker of Broker= in\n"
                       "[Settings]; opening a cell from it opens a panel."));
    // The help text lists options in the order they are added here.
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(overview);
    parser.addOption(automation);
    parser.addOption(checkLayout);
    for (const QCommandLineOption &o : {journal, since, kind, csv})
        parser.addOption(o);
    // With ParseAsLongOptions a single dash is enough, so "-embedding" matches this hidden option.
    parser.addOption(hidden(QCommandLineOption(QStringLiteral("embedding"))));
    // Each display option that takes a value gets a value name, so "-platform offscreen" consumes
    // "offscreen" instead of leaving it as a positional argument that the check below would
    // reject.
    for (const char *name : kQtValueOptions)
        parser.addOption(hidden(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"))));
    for (const char *name : kQtFlagOptions)
        parser.addOption(hidden(QCommandLineOption(QString::fromLatin1(name))));

    // Index 0 is the program itself and is copied unchanged even if it would match; only the later
    // arguments are rewritten.
    QStringList normalized;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        normalized << (i > 0 && isAutomationArgument(arguments.at(i)) ? QStringLiteral("--automation")
                                                                      : arguments.at(i));

    // The name used in the usage line and in errors is the file name of argument 0 without its
    // folder, e.g. "/usr/bin/velmora" gives "velmora"; it is "velmora" when the list is empty.
    const QString program = arguments.isEmpty() ? QStringLiteral("velmora") : QFileInfo(arguments.first()).fileName();
    CommandLine result;
    // Qt's first line names the application object's program, or a placeholder before there is one
    const QString text = parser.helpText();
    // mid from the first newline keeps that newline and everything after it, so only Qt's first
    // line is replaced. The usage is built before parsing, so the Fail results below carry it too.
    result.usage = QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(text.indexOf(QLatin1Char('\n')));
    // A parse failure (unknown option, missing value) ends here with Qt's message prefixed by the
    // program name, before help is looked at, so "--help --bogus" fails.
    if (!parser.parse(normalized)) {
        result.action = CommandLine::Action::Fail;
        result.error = QStringLiteral("%1: %2").arg(program, parser.errorText());
        return result;
    }
    // No positional argument is ever used; only the first is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Fail;
        result.error =
            QStringLiteral("%1: unexpected argument '%2'.").arg(program, parser.positionalArguments().constFirst());
        return result;
    }
    // Journal filters without --journal are an error rather than ignored. This is checked before
    // help, so "--csv --help" also fails.
    if (!parser.isSet(journal) && (parser.isSet(since) || parser.isSet(kind) || parser.isSet(csv))) {
        result.action = CommandLine::Action::Fail;
        result.error = QStringLiteral("%1: --since, --kind and --csv go with --journal.").arg(program);
        return result;
    }
    // The actions are exclusive and ranked help, version, journal, check-layout; with none of them
    // action stays Start. E.g. "--version --journal" gives ShowVersion.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        result.output = result.usage;
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.output = QStringLiteral("velmora %1\n").arg(QLatin1String(VELMORA_VERSION));
    } else if (parser.isSet(journal)) {
        result.action = CommandLine::Action::PrintJournal;
        // value() gives an empty string when the option was not given.
        result.journalSince = parser.value(since);
        result.journalKind = parser.value(kind);
        result.journalCsv = parser.isSet(csv);
    } else if (parser.isSet(checkLayout)) {
        result.action = CommandLine::Action::CheckLayout;
    }
    // These are filled for every result that got past the checks, whatever its action. When an
    // option is given twice, value() returns the last one.
    result.platform = parser.value(QStringLiteral("platform"));
    result.platformPluginPath = parser.value(QStringLiteral("platformpluginpath"));
    result.overview = parser.isSet(overview);
    // mode and overview do not depend on action: e.g. "--journal --automation" gives PrintJournal
    // with mode Automation.
    result.mode = parser.isSet(automation) || parser.isSet(QStringLiteral("embedding")) ? StartMode::Automation
                                                                                        : StartMode::StandAlone;
    return result;
}

} // namespace velmora
