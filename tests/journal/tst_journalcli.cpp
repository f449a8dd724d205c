// SPDX-License-Identifier: Apache-2.0
#include "JournalTestSupport.h"
#include "journal/JournalRecord.h"
#include "ui/modLocale.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace velmora;
using namespace velmora::journal;
using velmora::test::TempJournal;

namespace
{

// Outcome of one run. exitCode stays -1 when the process did not end by itself within the wait, so
// a comparison with 0, 1 or 2 then fails instead of passing on an empty run.
struct Run {
    int exitCode = -1;
    // Standard output split at each newline, with empty pieces dropped. CSV lines keep their
    // trailing carriage return because only the newline separates them.
    QStringList out;
    QStringList err;
};

// The program as a script starts it: without a display (an X11 platform and no DISPLAY, which
// would fail at once if it tried to open one) and the state folder of the test.
Run runVelmora(const TempJournal &t, const QStringList &arguments, const QStringList &extraEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program's journal then lies under the test's state folder, at TempJournal::path(), the
    // file that initTestCase seeds.
    env.insert(QStringLiteral("XDG_STATE_HOME"), t.stateFolder());
    // Settings also go under the temporary folder, so the run neither reads nor changes the user's
    // configuration.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), t.dir.filePath(QStringLiteral("config")));
    // Forcing xcb while DISPLAY and WAYLAND_DISPLAY are removed makes any attempt to open a window
    // fail at once, so a --journal run must work without one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Each extra "NAME=value" is split at its first '='. Everything after it is the value, so
    // "A=b=c" sets A to "b=c". These pairs are inserted last and therefore replace the defaults
    // above, such as the platform.
    for (const QString &pair : extraEnv)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    // The test environment supplies VELMORA_BIN_DIR; initTestCase checks that the program exists
    // there.
    p.start(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora"), arguments);
    Run r;
    // Waits at most 30 s. A timeout or a crash returns the default Run, with exit code -1 and no
    // lines.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    // The output is read only after the process has ended, so it holds everything the program
    // printed.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

// One minute in milliseconds. Seeded entries are placed whole minutes before m_now.
constexpr qint64 kMinute = 60'000;

} // namespace

// The tests share m_journal, seeded once in initTestCase; tests that need another file make their
// own TempJournal.
class tst_JournalCli : public QObject
{
    Q_OBJECT

private:
    TempJournal m_journal;
    // Set once when the object is made. The seeded times and the "since" row of
    // printsTheEntries_data therefore measure from the same instant.
    qint64 m_now = QDateTime::currentMSecsSinceEpoch();

private slots:
    void initTestCase()
    {
        // Fixes the language for this test process; cleanupTestCase undoes it with 0.
        SetSystemLanguageOverride(1033);
        QVERIFY(QFile::exists(qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/velmora")));
        // j is destroyed when this slot ends, and destroying a Journal writes what it still holds,
        // so the child processes find all three entries.
        Journal j(m_journal.options());
        // Builds an Add change timed minutesAgo before m_now. For example, 20 gives m_now -
        // 1,200,000 ms.
        const auto at = [this](Kind kind, const QString &text, qint64 minutesAgo) {
            Entry e = makeEntry(kind, QStringLiteral("eth:127.0.0.1"), text);
            e.timeMs = m_now - minutesAgo * kMinute;
            return Change{Change::Type::Add, e};
        };
        // Connect is oldest (30 min), then the alarm (20), then motor (10). Newest-first output is
        // therefore motor, alarm, connect.
        j.add(at(Kind::Connect, QStringLiteral("Connected, controller version 2.330"), 30));
        // The text has Japanese characters, a comma and double quotes, to test both the tab output
        // and CSV quoting.
        j.add(at(Kind::Alarm, QStringLiteral("ERROR 1A: 非常停止, \"E1\""), 20));
        j.add(at(Kind::Motor, QStringLiteral("Motor on: done"), 10));
    }

    void cleanupTestCase() { SetSystemLanguageOverride(0); }

    void printsTheEntries_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("kinds"); // of the lines printed, newest first
        QTest::newRow("all") << QStringList{"--journal"} << QStringList{"motor", "alarm", "connect"};
        // "alarms" (plural) selects a category and "motor" (singular) a single kind; both forms
        // are accepted by --kind.
        QTest::newRow("category") << QStringList{"--journal", "--kind", "alarms"} << QStringList{"alarm"};
        QTest::newRow("one kind") << QStringList{"--journal", "--kind", "motor"} << QStringList{"motor"};
        // The same option written as --kind=value. Motor is the one seeded entry in the commands
        // category.
        QTest::newRow("commands") << QStringList{"--journal", "--kind=commands"} << QStringList{"motor"};
        // A time 25 minutes ago, written with a +01:00 offset, so the offset has to be honoured.
        // It keeps the alarm (20 min) and motor (10 min) and drops connect (30 min).
        QTest::newRow("since") << QStringList{"--journal", "--since",
                                              QDateTime::fromMSecsSinceEpoch(m_now - 25 * kMinute)
                                                  .toOffsetFromUtc(3600)
                                                  .toString(Qt::ISODate)}
                               << QStringList{"motor", "alarm"};
        QTest::newRow("since a date") << QStringList{"--journal", "--since", "2000-01-01"}
                                      << QStringList{"motor", "alarm", "connect"};
        // A time in the future matches nothing, yet the exit code is still 0 and nothing goes to
        // stderr.
        QTest::newRow("since later") << QStringList{"--journal", "--since", "2999-01-01T00:00:00Z"} << QStringList{};
    }

    void printsTheEntries()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, kinds);
        // Every row starts a new process on the shared journal.
        const Run r = runVelmora(m_journal, arguments);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QStringList{});
        QStringList printed;
        for (const QString &line : r.out) {
            // Tab-separated fields: time, target, kind, text, and possibly more.
            const QStringList fields = line.split(QLatin1Char('\t'));
            QVERIFY2(fields.size() >= 4, qPrintable(line));
            QCOMPARE(fields.at(1), QStringLiteral("eth:127.0.0.1"));
            QVERIFY(QDateTime::fromString(fields.at(0), Qt::ISODateWithMs).isValid());
            printed << fields.at(2);
        }
        QCOMPARE(printed, kinds);
    }

    void alarmLineCarriesItsState()
    {
        const Run r =
            runVelmora(m_journal, {QStringLiteral("--journal"), QStringLiteral("--kind"), QStringLiteral("alarm")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.size(), 1);
        const QStringList fields = r.out.first().split(QLatin1Char('\t'));
        // mid(2) leaves kind, text and state. The text is printed as stored, quotes unescaped, and
        // the alarm was never acknowledged, so its state is "active".
        QCOMPARE(fields.mid(2), (QStringList{"alarm", "ERROR 1A: 非常停止, \"E1\"", "active"}));
    }

    void printsCsv()
    {
        const Run r = runVelmora(m_journal, {QStringLiteral("--journal"), QStringLiteral("--csv"),
                                             QStringLiteral("--kind"), QStringLiteral("alarms")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.size(), 2);
        // Header line. CSV lines end in CRLF, and only the \n was removed by the split.
        QCOMPARE(r.out.at(0), QStringLiteral("time,target,kind,text,state,acknowledged,cleared,user,host\r"));
        // contains() because the line begins with a varying time. The text is quoted for its
        // comma, with inner quotes doubled. The four empty fields are acknowledged, cleared, user
        // and host.
        QVERIFY2(r.out.at(1).contains(
                     QStringLiteral(",eth:127.0.0.1,alarm,\"ERROR 1A: 非常停止, \"\"E1\"\"\",active,,,,\r")),
                 qPrintable(r.out.at(1)));
    }

    void refusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Rejected --kind values are echoed back in the message.
        QTest::newRow("unknown kind") << QStringList{"--journal", "--kind", "everything"}
                                      << "velmora: --kind 'everything' is not a kind of entry.";
        QTest::newRow("bad time") << QStringList{"--journal", "--since", "yesterday"}
                                  << "velmora: --since 'yesterday' is not an ISO 8601 date or time.";
        // --since without --journal is refused.
        QTest::newRow("since without journal")
            << QStringList{"--since", "2026-01-01"} << "velmora: --since, --kind and --csv go with --journal.";
        QTest::newRow("missing value") << QStringList{"--journal", "--kind"}
                                       << "velmora: Missing value after '--kind'.";
    }

    void refusesBadOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run r = runVelmora(m_journal, arguments);
        // Usage errors exit with 2, which keeps them apart from exit 1 for a journal that cannot
        // be read.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QStringList{});
        // value(0) gives an empty string when nothing was printed, so the comparison fails without
        // an out-of-range access.
        QCOMPARE(r.err.value(0), message);
    }

    void unreadableJournal_data()
    {
        // An empty row means no file is written at all.
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("no journal yet") << QByteArray();
        // About 2.7 KB of plain text, which is not a SQLite database.
        QTest::newRow("damaged") << QByteArray("not a database, not at all\n").repeated(100);
    }

    void unreadableJournal()
    {
        QFETCH(QByteArray, content);
        // A fresh journal, so the shared m_journal is neither damaged nor removed.
        TempJournal t;
        if (!content.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(t.path()).absolutePath()));
            QFile f(t.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // f closes when this block ends, before the program is started.
            f.write(content);
        }
        const Run r = runVelmora(t, {QStringLiteral("--journal")});
        // A journal that cannot be read exits with 1 and prints one line to stderr.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringList{});
        QCOMPARE(r.err.size(), 1);
        QVERIFY2(r.err.first().startsWith(QStringLiteral("velmora: cannot read the journal: ")),
                 qPrintable(r.err.first()));
        // reading never changes or moves the file
        QCOMPARE(QFile::exists(t.path()), !content.isEmpty());
    }

    // The program's own start and exit, with its version and language.
    void programStartAndExit()
    {
        TempJournal t;
        // No arguments starts the panel itself. The offscreen platform replaces xcb, so it can be
        // shown without a display; the other variables are inserted the same way.
        const Run shown =
            runVelmora(t, {},
                       {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("VELMORA_IN_PROCESS_CONTROLLER=1"),
                        QStringLiteral("VELMORA_BENCH_EXIT_AFTER_SHOW=1"), QStringLiteral("LANG=C")});
        QCOMPARE(shown.exitCode, 0);
        // The second run reads the journal that the first run wrote into this fresh folder.
        const Run r = runVelmora(t, {QStringLiteral("--journal")});
        QCOMPARE(r.exitCode, 0);
        // Exactly two entries. Newest first, so the exit entry comes before the start entry.
        QCOMPARE(r.out.size(), 2);
        // The two tabs before the kind mean an empty target field. endsWith because the time
        // varies.
        QVERIFY2(r.out.at(0).endsWith(QStringLiteral("\t\texit\tVelmora 1.1.1 ended")), qPrintable(r.out.at(0)));
        QVERIFY2(r.out.at(1).endsWith(QStringLiteral("\t\tstart\tVelmora 1.1.1 started, language 1033")),
                 qPrintable(r.out.at(1)));
    }
};

// The test process itself runs without a GUI application; only the program it starts may need a
// platform.
QTEST_GUILESS_MAIN(tst_JournalCli)
#include "tst_journalcli.moc"
