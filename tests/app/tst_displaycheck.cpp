// SPDX-License-Identifier: Apache-2.0
#include "app/DisplayCheck.h"

#include <QProcess>
#include <QtTest>

using namespace velmora;

namespace
{

// The expected line when no display is available; several rows and the program run share it.
const QString kNoDisplay =
    QStringLiteral("velmora needs a display: DISPLAY is not set; use -platform offscreen for automation without one");

// Builds an environment from "NAME=value" strings. The name is the text before the first '=', and
// the value keeps any later '=' characters.
QProcessEnvironment environment(const QStringList &assignments)
{
    QProcessEnvironment env;
    for (const QString &a : assignments)
        env.insert(a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1));
    return env;
}

} // namespace

class TestDisplayCheck : public QObject
{
    Q_OBJECT

private slots:
    void problem_data()
    {
        // An empty value means no -platform argument was given.
        QTest::addColumn<QString>("platform"); // -platform
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("problem"); // the line, or its start, or empty
        const QString noPlugin = QStringLiteral("velmora cannot show windows: there is no platform plugin \"nosuch\" "
                                                "(installed: minimal, offscreen, xcb)");
        QTest::newRow("nothing set") << "" << QStringList{} << kNoDisplay;
        QTest::newRow("an X display that answers") << "" << QStringList{"DISPLAY=:0"} << "";
        // The display-answer stub accepts only ":0", so ":99" counts as a display that cannot be
        // opened.
        QTest::newRow("an X display that does not answer")
            << "" << QStringList{"DISPLAY=:99"}
            << "velmora needs a display: the display :99 cannot be opened; use -platform offscreen for automation "
               "without one";
        QTest::newRow("-platform offscreen") << "offscreen" << QStringList{} << "";
        QTest::newRow("QT_QPA_PLATFORM=offscreen") << "" << QStringList{"QT_QPA_PLATFORM=offscreen"} << "";
        QTest::newRow("-platform with options") << "offscreen:fontconfig" << QStringList{} << "";
        QTest::newRow("-platform xcb without DISPLAY") << "xcb" << QStringList{} << kNoDisplay;
        // -platform takes precedence over QT_QPA_PLATFORM: xcb is chosen, and without DISPLAY it
        // reports the missing display.
        QTest::newRow("-platform over QT_QPA_PLATFORM")
            << "xcb" << QStringList{"QT_QPA_PLATFORM=offscreen"} << kNoDisplay;
        QTest::newRow("-platform nosuch") << "nosuch" << QStringList{"DISPLAY=:0"} << noPlugin;
        QTest::newRow("QT_QPA_PLATFORM nosuch") << "" << QStringList{"QT_QPA_PLATFORM=nosuch"} << noPlugin;
        // In a semicolon list the first installed entry is used: "nosuch" is skipped and offscreen
        // needs no display.
        QTest::newRow("a list falls back") << "" << QStringList{"QT_QPA_PLATFORM=nosuch;offscreen"} << "";
        // Here the usable entry is xcb, so the missing DISPLAY is reported rather than the unknown
        // plugin.
        QTest::newRow("a list without a usable entry") << "" << QStringList{"QT_QPA_PLATFORM=xcb;nosuch"} << kNoDisplay;
        QTest::newRow("a Wayland session is left to Qt") << "" << QStringList{"XDG_SESSION_TYPE=wayland"} << "";
    }
    void problem()
    {
        QFETCH(QString, platform);
        QFETCH(QStringList, env);
        QFETCH(QString, problem);
        DisplayContext context;
        context.platformArgument = platform;
        context.environment = environment(env);
        // Fixed stubs for the installed plugins and for display answers keep the outcome
        // independent of the machine running the test.
        context.installedPlatforms = [](const QStringList &) {
            return QStringList{QStringLiteral("minimal"), QStringLiteral("offscreen"), QStringLiteral("xcb")};
        };
        context.displayAnswers = [](const QString &display) { return display == QLatin1String(":0"); };
        const QString line = displayProblem(context);
        // Only the part before the first ';' is compared exactly, because the line may end with
        // either of the two tails checked below.
        QCOMPARE(line.section(QLatin1Char(';'), 0, 0), problem.section(QLatin1Char(';'), 0, 0));
        if (!problem.isEmpty())
            QVERIFY2(line.endsWith(QLatin1String("; use -platform offscreen for automation without one")) ||
                         line.endsWith(QLatin1String("; use -platform offscreen for automation without a display")),
                     qPrintable(line));
        QVERIFY(!line.contains(QLatin1Char('\n')));
    }

    void installedPluginsAreFound()
    {
        // a name without a plugin file of its own makes every plugin's metadata be read
        const QStringList keys = installedPlatforms({QStringLiteral("nosuch")}, QString(), QProcessEnvironment());
        QVERIFY2(keys.contains(QStringLiteral("offscreen")), qPrintable(keys.join(QLatin1Char(','))));
        QVERIFY(keys.contains(QStringLiteral("xcb")));
        QVERIFY(!keys.contains(QStringLiteral("nosuch")));
        // Asking for a name that has its own plugin file returns just that one key.
        QCOMPARE(installedPlatforms({QStringLiteral("offscreen")}, QString(), QProcessEnvironment()),
                 QStringList{QStringLiteral("offscreen")});
    }

    // The program itself says it in one line and ends with 1, in both modes, before the
    // application object would abort.
    void programSaysSo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("panel") << QStringList{} << kNoDisplay;
        QTest::newRow("automation") << QStringList{QStringLiteral("--automation")} << kNoDisplay;
        QTest::newRow("-platform nosuch") << QStringList{QStringLiteral("-platform"), QStringLiteral("nosuch")}
                                          << "velmora cannot show windows: there is no platform plugin \"nosuch\"";
        QTest::newRow("-platform nosuch, automation")
            << QStringList{QStringLiteral("-automation"), QStringLiteral("-platform"), QStringLiteral("nosuch")}
            << "velmora cannot show windows: there is no platform plugin \"nosuch\"";
    }
    void programSaysSo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removes every variable that could supply a display or a platform, so that the program
        // starts with none.
        for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(env);
        // VELMORA_BIN_DIR locates the built program. The run is allowed 30 seconds.
        program.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora"), arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        // Exactly one newline on standard error means a single line; standard output must stay
        // empty.
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.startsWith(line), qPrintable(err));
        QVERIFY(program.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"
