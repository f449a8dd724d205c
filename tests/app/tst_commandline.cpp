// SPDX-License-Identifier: Apache-2.0
#include "VelmoraVersion.h"
#include "app/CommandLine.h"

#include <QtTest>

using namespace velmora;
using Action = CommandLine::Action;

// Checks parseCommandLine by feeding it argument lists whose first entry is the program path, the
// way argv arrives. Each list must map to an action, to a start mode for the rows that do not
// fail, and to an error text that is empty exactly when the action is not Fail. Failures must give
// a single line starting with "velmora: " that names the bad argument, plus a usage text. Help
// output must equal that usage text, and version output must come from VELMORA_VERSION. Both enums
// are declared as metatypes so that addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(CommandLine::Action)
Q_DECLARE_METATYPE(velmora::StartMode)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<StartMode>("mode");
        // Prepends a program path so that every row lists only the words after argv[0]; a({})
        // gives a list holding just that path.
        const auto a = [](std::initializer_list<const char *> words) {
            QStringList list{QStringLiteral("/usr/bin/velmora")};
            for (const char *w : words)
                list << QString::fromUtf8(w);
            return list;
        };
        QTest::newRow("nothing") << a({}) << Action::Start << StartMode::StandAlone;
        QTest::newRow("--automation") << a({"--automation"}) << Action::Start << StartMode::Automation;
        // Automation is accepted in several spellings: double dash, single dash, slash,
        // -Embedding, and, as the next row shows, regardless of letter case.
        QTest::newRow("-automation") << a({"-automation"}) << Action::Start << StartMode::Automation;
        QTest::newRow("/automation") << a({"/automation"}) << Action::Start << StartMode::Automation;
        QTest::newRow("-Embedding") << a({"-Embedding"}) << Action::Start << StartMode::Automation;
        QTest::newRow("-AUTOMATION") << a({"-AUTOMATION"}) << Action::Start << StartMode::Automation;
        QTest::newRow("--help") << a({"--help"}) << Action::ShowHelp << StartMode::StandAlone;
        QTest::newRow("-h") << a({"-h"}) << Action::ShowHelp << StartMode::StandAlone;
        QTest::newRow("--version") << a({"--version"}) << Action::ShowVersion << StartMode::StandAlone;
        QTest::newRow("-v") << a({"-v"}) << Action::ShowVersion << StartMode::StandAlone;
        // Qt's display options take their values along, so "offscreen" and "Fusion" are not
        // counted as stray positional arguments.
        QTest::newRow("Qt's display options pass")
            << a({"-platform", "offscreen", "-style", "Fusion", "-reverse"}) << Action::Start << StartMode::StandAlone;
        QTest::newRow("--platform=NAME") << a({"--platform=offscreen", "-automation"}) << Action::Start
                                         << StartMode::Automation;
        QTest::newRow("--check-layout") << a({"--check-layout"}) << Action::CheckLayout << StartMode::StandAlone;
        QTest::newRow("--check-layout with a display option")
            << a({"-platform", "offscreen", "--check-layout"}) << Action::CheckLayout << StartMode::StandAlone;
        QTest::newRow("unknown option") << a({"--no-such-option"}) << Action::Fail << StartMode::StandAlone;
        QTest::newRow("unknown word option") << a({"-automate"}) << Action::Fail << StartMode::StandAlone;
        // Short options are not bundled, so "-hv" is a single unknown word rather than -h followed
        // by -v.
        QTest::newRow("not bundled short options") << a({"-hv"}) << Action::Fail << StartMode::StandAlone;
        QTest::newRow("a value to a flag") << a({"--version=2"}) << Action::Fail << StartMode::StandAlone;
        QTest::newRow("a display option without its value")
            << a({"-platform"}) << Action::Fail << StartMode::StandAlone;
        QTest::newRow("positional argument") << a({"file.txt"}) << Action::Fail << StartMode::StandAlone;
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(StartMode, mode);
        const CommandLine c = parseCommandLine(arguments);
        QCOMPARE(c.action, action);
        // The mode is only compared for successful parses; after a failure the row's mode column
        // is not checked.
        if (action != Action::Fail)
            QCOMPARE(c.mode, mode);
        QCOMPARE(c.error.isEmpty(), action != Action::Fail);
    }

    void failureIsOneLineNamingTheArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("option") << "--bogus";
        QTest::newRow("positional") << "bogus.txt";
    }
    void failureIsOneLineNamingTheArgument()
    {
        QFETCH(QString, argument);
        const CommandLine c = parseCommandLine({QStringLiteral("/opt/x/bin/velmora"), argument});
        QCOMPARE(c.action, Action::Fail);
        QVERIFY(c.error.startsWith(QLatin1String("velmora: ")));
        // Dashes are stripped before searching because the message may name the option without its
        // leading dashes, for example "--bogus" is searched for as "bogus". The argument is copied
        // first because remove changes the string in place.
        QVERIFY2(c.error.contains(QString(argument).remove(QLatin1Char('-'))), qPrintable(c.error));
        QVERIFY(!c.error.contains(QLatin1Char('\n')));
        QVERIFY(c.usage.startsWith(QLatin1String("Usage: velmora [options]")));
    }

    void helpListsTheOptionsButNotQtsOrTheHiddenOnes()
    {
        const CommandLine c = parseCommandLine({QStringLiteral("velmora"), QStringLiteral("--help")});
        // Help prints exactly the usage text, with nothing added before or after it.
        QCOMPARE(c.output, c.usage);
        for (const char *shown : {"--help", "--version", "--automation", "--check-layout"})
            QVERIFY2(c.output.contains(QLatin1String(shown)), shown);
        // Hidden aliases and Qt's own options must not appear in the help, even though the parser
        // accepts them.
        for (const char *hidden : {"--embedding", "--platform", "--style", "--help-all"})
            QVERIFY2(!c.output.contains(QLatin1String(hidden)), hidden);
    }

    void versionComesFromTheProject()
    {
        const CommandLine c = parseCommandLine({QStringLiteral("velmora"), QStringLiteral("--version")});
        // The version line is the program name, the build's version string and a trailing newline.
        QCOMPARE(c.output, QStringLiteral("velmora " VELMORA_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
