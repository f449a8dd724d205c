// SPDX-License-Identifier: Apache-2.0
#include "TestServices.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "controller/CaoError.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

// Unit tests of the helpers in app/modMain.h and app/Settings.h; the cases that touch settings,
// the engine or pauses build a test::TestEnvironment first, whose settings folder and sleeper the
// checks read.
class TestModMain : public QObject
{
    Q_OBJECT

private slots:
    void versionOrder_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("expected");
        // The rows pin a text order, not a numeric one: "2.330", "2.0" and "3" pass, "1.998" and
        // "1.9" do not, "10.0" fails because '1' sorts before '2', and a bare "2" fails while
        // "2.0" passes.
        QTest::newRow("2.330") << "2.330" << 1;
        QTest::newRow("2.0") << "2.0" << 1;
        QTest::newRow("1.998") << "1.998" << 0;
        QTest::newRow("1.9") << "1.9" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("10.0 is text order") << "10.0" << 0;
        QTest::newRow("3") << "3" << 1;
        QTest::newRow("2") << "2" << 0;
    }
    void versionOrder()
    {
        QFETCH(QString, version);
        QFETCH(int, expected);
        QCOMPARE(IsVersion2OrLater(version), expected);
    }

    void addBackslash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Only a trailing backslash counts as already ending the path; a trailing forward slash
        // still gets a backslash appended, and an empty path stays empty.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "C:\\Program"
                               << "C:\\Program\\";
        QTest::newRow("ends in backslash") << "C:\\Program\\"
                                           << "C:\\Program\\";
        QTest::newRow("ends in slash gets one") << "/opt/velmora/"
                                                << "/opt/velmora/\\";
    }
    void addBackslash()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(AddBackslash(path), expected);
    }

    void twips_data()
    {
        QTest::addColumn<double>("perPixel");
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        // Pixels are twips divided by twips per pixel, rounded half to even: 7/15 ≈ 0.47 gives 0,
        // 8/15 ≈ 0.53 gives 1, 6/12 = 0.5 gives 0, 18/12 = 1.5 gives 2, 30/12 = 2.5 gives 2,
        // 1755/15 = 117 and -30/15 = -2.
        QTest::newRow("15: 30") << 15.0 << 30 << 2;
        QTest::newRow("15: 7") << 15.0 << 7 << 0;
        QTest::newRow("15: 8") << 15.0 << 8 << 1;
        QTest::newRow("12: 6 half to even") << 12.0 << 6 << 0;
        QTest::newRow("12: 18 half to even") << 12.0 << 18 << 2;
        QTest::newRow("12: 30 half to even") << 12.0 << 30 << 2;
        QTest::newRow("15: 1755") << 15.0 << 1755 << 117;
        QTest::newRow("15: negative") << 15.0 << -30 << -2;
    }
    void twips()
    {
        QFETCH(double, perPixel);
        QFETCH(int, twips);
        QFETCH(int, pixels);
        // The explicit rate is checked first, then the same row through TwipsToPixels with the
        // override set for both arguments, so both values of its flag must give the same pixels.
        QCOMPARE(TwipsToPixelsAt(twips, perPixel), pixels);
        SetTwipsPerPixelOverride(perPixel, perPixel);
        QCOMPARE(TwipsToPixels(twips, false), pixels);
        QCOMPARE(TwipsToPixels(twips, true), pixels);
        // The override goes back to zero at the end of each row so the next row starts from the
        // same state.
        SetTwipsPerPixelOverride(0, 0);
    }

    void makeRect()
    {
        WinRect r;
        // As the checks show, the last two numbers are width and height: right is 10 + 30 = 40,
        // bottom is 20 + 40 = 60, and the call returns the very rectangle it filled.
        WinRect &same = MakeRect(r, 10, 20, 30, 40);
        QCOMPARE(&same, &r);
        QCOMPARE(r.left, 10);
        QCOMPARE(r.top, 20);
        QCOMPARE(r.right, 40);
        QCOMPARE(r.bottom, 60);
    }

    void readFiles()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty.bin");
        const QString text = dir.filePath("t.txt");
        // The temporary QFile is closed when the statement ends, leaving a zero-length file on
        // disk.
        QFile(empty).open(QIODevice::WriteOnly);
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Thirteen ASCII bytes with both line-end styles, then a three-byte UTF-8 sequence: 5
            // + 2 + 5 + 1 + 3 = 16 bytes, the size ReadBinaryFile must return.
            f.write("line1\r\nline2\n\xe6\x97\xa5");
        }
        QString content;
        ReadTextFile(text, content);
        // Text is decoded as UTF-8 and line ends are kept as written, "\r\n" included.
        QCOMPARE(content, QString::fromUtf8("line1\r\nline2\n\xe6\x97\xa5"));

        QByteArray bytes;
        ReadBinaryFile(text, bytes);
        QCOMPARE(bytes.size(), 16);

        // A zero-length file cannot fill an array of at least one element.
        try {
            ReadBinaryFile(empty, bytes);
            QFAIL("an empty file must fail");
        } catch (const cao::CaoError &e) {
            QCOMPARE(e.number(), cao::err::SubscriptOutOfRange);
        }
        // An empty text file reads as empty text.
        ReadTextFile(empty, content);
        QVERIFY(content.isEmpty());

        try {
            // A missing file raises FileNotFound, and the description must name the file.
            ReadTextFile(dir.filePath("missing.kel"), content);
            QFAIL("a missing file must fail");
        } catch (const cao::CaoError &e) {
            QCOMPARE(e.number(), cao::err::FileNotFound);
            QVERIFY(e.description().contains("missing.kel"));
        }
        // Backslash-separated paths from the Windows-style joins open on Linux too.
        ReadTextFile(AddBackslash(dir.path()) + "t.txt", content);
        QVERIFY(content.startsWith("line1"));
    }

    void initEngineOnce()
    {
        test::TestEnvironment env;
        // The engine must not exist yet; the first InitCaoEngine creates both the engine and the
        // controller collection and returns true.
        QVERIFY(!caoEngine);
        QVERIFY(InitCaoEngine());
        const auto engine = caoEngine;
        const auto controllers = caoControllers;
        QVERIFY(controllers);
        // A second call still returns true and keeps both objects: the pointers compare equal.
        QVERIFY(InitCaoEngine());
        QCOMPARE(caoEngine, engine);
        QCOMPARE(caoControllers, controllers);
        // Even with the collection gone, a second call does not re-create anything.
        caoControllers.reset();
        QVERIFY(InitCaoEngine());
        QVERIFY(!caoControllers);
        // ReleaseCaoEngine clears caoEngine again.
        ReleaseCaoEngine();
        QVERIFY(!caoEngine);
    }

    void startMode_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("automation");
        // The flag matches without regard to case and with one or two dashes; the first entry is
        // the program name and is never read as a flag.
        QTest::newRow("plain") << QStringList{"velmora"} << false;
        QTest::newRow("-automation") << QStringList{"velmora", "-Automation"} << true;
        QTest::newRow("--automation") << QStringList{"velmora", "--automation"} << true;
        QTest::newRow("other") << QStringList{"velmora", "-x"} << false;
        QTest::newRow("program name alone is not a flag") << QStringList{"-automation"} << false;
    }
    void startMode()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, automation);
        QCOMPARE(startModeFromArguments(args) == StartMode::Automation, automation);
    }

    void settingsRoundTrip()
    {
        test::TestEnvironment env;
        // The environment's settings folder starts without the key, so the default comes back
        // until something is saved.
        QVERIFY(!HasSetting("FormLeft"));
        QCOMPARE(GetSetting("FormLeft", "dflt"), QString("dflt"));
        SaveSetting("FormLeft", "1140");
        // A value with a colon, a comma and a space must come back unchanged.
        SaveSetting("ConnHistory1", "eth:192.168.0.1, odd");
        QCOMPARE(GetSetting("FormLeft"), QString("1140"));
        QCOMPARE(GetSetting("ConnHistory1"), QString("eth:192.168.0.1, odd"));
        // The settings file lives under the environment's own folder, not the user's
        // configuration.
        QVERIFY(SettingsFilePath().startsWith(env.settingsFolder()));
    }

    void settingsFolderFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value"); // of VELMORA_SETTINGS_DIR
        QTest::addColumn<QString>("path");
        // With the variable set but empty, the path falls back to the generic configuration
        // location plus Velmora/Velmora.ini.
        const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QStringLiteral("/Velmora/Velmora.ini");
        QTest::newRow("a folder") << QByteArray("/tmp/velmora-elsewhere") << "/tmp/velmora-elsewhere/Velmora.ini";
        QTest::newRow("set but empty") << QByteArray("") << standard;
    }
    void settingsFolderFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, path);
        const QByteArray before = qgetenv("VELMORA_SETTINGS_DIR");
        const bool wasSet = qEnvironmentVariableIsSet("VELMORA_SETTINGS_DIR");
        // The guard puts the variable back as it was, or unsets it, even when the QCOMPARE below
        // returns early.
        const auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("VELMORA_SETTINGS_DIR", before);
            else
                qunsetenv("VELMORA_SETTINGS_DIR");
        });
        // Clearing the explicit folder leaves VELMORA_SETTINGS_DIR to decide the path, as both
        // rows expect.
        SetSettingsFolder(QString());
        qputenv("VELMORA_SETTINGS_DIR", value);
        QCOMPARE(SettingsFilePath(), path);
    }

    void settingFlags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1 = type mismatch
        // Words match without regard to case; any non-zero number is true and zero is false; other
        // text, empty included, throws CaoError.
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("false any case") << "fALSE" << 0;
        QTest::newRow("number") << "-1" << 1;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("garbage") << "maybe" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void settingFlags()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(cao::CaoError, SettingToBool(text));
        } else {
            QCOMPARE(SettingToBool(text), expected == 1);
        }
    }

    void pauseAndPump()
    {
        test::TestEnvironment env;
        // The test sleeper records one pause of 100 ms and one event pump for a single call.
        PauseAndPump();
        QCOMPARE(env.sleeper.sleeps(), QList<int>{100});
        QCOMPARE(env.sleeper.pumps(), 1);
    }
};

QTEST_MAIN(TestModMain)
#include "tst_modmain.moc"
