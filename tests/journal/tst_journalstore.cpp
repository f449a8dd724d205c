// SPDX-License-Identifier: Apache-2.0
#include "JournalTestSupport.h"
#include "TestServices.h"
#include "app/Settings.h"
#include "journal/JournalCsv.h"
#include "journal/JournalRecord.h"
#include "ui/modLocale.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>
#include <ctime>
#include <unistd.h>

using namespace velmora;
using namespace velmora::journal;
using velmora::test::readEntries;
using velmora::test::TempJournal;

namespace
{

// 86,400,000 ms.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// A timeMs of 0 keeps makeEntry's own time, so time 0 itself cannot be asked for.
Change added(Kind kind, const QString &target, const QString &text, qint64 timeMs = 0)
{
    Entry e = makeEntry(kind, target, text);
    if (timeMs)
        e.timeMs = timeMs;
    return {Change::Type::Add, e};
}

// Runs SQL on the file through a connection of the test's own.
QVariant scalar(const QString &path, const QString &sql)
{
    // The database handle lives in the inner block, so it is gone before removeDatabase. Otherwise
    // Qt warns that the connection is still in use.
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-scalar"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // Returns an invalid QVariant when opening or running the query fails or no row comes
            // back.
            if (q.exec(sql) && q.next())
                result = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-scalar"));
    return result;
}

// Runs each statement in order. After the first failure ok is false, and the && skips the later
// statements without running them.
bool execAll(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-exec"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            if (ok && !q.exec(sql)) {
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-exec"));
    return ok;
}

// The mode is always 4, so successive observations differ only in the error.
Observation withError(qint32 code, const QString &description = QString())
{
    Observation o;
    o.mode = 4;
    o.errorCode = code;
    o.errorDescription = description;
    return o;
}

} // namespace

class tst_JournalStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetSystemLanguageOverride(1033); }
    void cleanupTestCase() { SetSystemLanguageOverride(0); }

    void newFileIsWalWithSchemaVersion()
    {
        // j is destroyed at the end of this block, which writes and releases the file before the
        // test's own connection reads it.
        TempJournal t;
        {
            Journal j(t.options());
            j.add(added(Kind::Connect, QStringLiteral("eth:127.0.0.1"), QStringLiteral("Connected")));
            j.flush();
        }
        QVERIFY(QFile::exists(t.path()));
        // A new file is created in WAL mode, with the current schema version in user_version.
        QCOMPARE(scalar(t.path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(scalar(t.path(), QStringLiteral("PRAGMA user_version")).toInt(), JournalStore::kSchemaVersion);
        const auto entries = readEntries(t.path());
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries.front().kind, QStringLiteral("connect"));
        QCOMPARE(entries.front().category, Category::Connection);
        QCOMPARE(entries.front().target, QStringLiteral("eth:127.0.0.1"));
    }

    void migratesTheFirstSchema()
    {
        TempJournal t;
        // The first schema has no category, acknowledgement or clearing columns.
        QVERIFY(QDir().mkpath(QFileInfo(t.path()).absolutePath()));
        // a file as the first schema wrote it
        QVERIFY(execAll(
            t.path(),
            {QStringLiteral("CREATE TABLE entries(id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, "
                            "target TEXT NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL)"),
             QStringLiteral("CREATE INDEX entries_time ON entries(time_ms)"),
             QStringLiteral("INSERT INTO entries(time_ms, target, kind, text) VALUES "
                            "(%1, 'eth:a', 'alarm', 'ERROR 1A: x'), (%1 + 1, 'eth:a', 'motor', 'Motor on: done'), "
                            "(%1 + 2, 'eth:a', 'connect', 'Connected')")
                 .arg(QDateTime::currentMSecsSinceEpoch() - 60'000),
             QStringLiteral("PRAGMA user_version=1")}));
        {
            Journal j(t.options());
            j.add(added(Kind::Mode, QStringLiteral("eth:a"), QStringLiteral("Mode: EXT-AUTO")));
            j.flush();
        }
        // Opening with Journal migrates the file to version 2.
        QCOMPARE(scalar(t.path(), QStringLiteral("PRAGMA user_version")).toInt(), 2);
        const auto entries = readEntries(t.path());
        QCOMPARE(entries.size(), size_t(4));
        // Newest first: index 3 is the old alarm with empty acknowledgement and clearing times.
        // Motor becomes a command and connect a connection.
        QCOMPARE(entries.at(3).category, Category::Alarm);
        QCOMPARE(entries.at(3).acknowledgedMs, 0);
        QCOMPARE(entries.at(3).clearedMs, 0);
        QCOMPARE(entries.at(2).category, Category::Command);
        QCOMPARE(entries.at(1).category, Category::Connection);
        QCOMPARE(entries.at(0).kind, QStringLiteral("mode"));
        // the old alarm takes part in the alarm handling like a new one
        Filter alarms;
        alarms.category = Category::Alarm;
        QCOMPARE(readEntries(t.path(), alarms).size(), size_t(1));
    }

    void newerSchemaIsLeftAlone()
    {
        TempJournal t;
        QVERIFY(QDir().mkpath(QFileInfo(t.path()).absolutePath()));
        // A schema version newer than this code knows.
        QVERIFY(execAll(t.path(), {QStringLiteral("CREATE TABLE later(x)"), QStringLiteral("PRAGMA user_version=9")}));
        Journal j(t.options());
        QSignalSpy notices(&j, &Journal::notice);
        j.add(added(Kind::Start, QString(), QStringLiteral("started")));
        j.flush();
        QTRY_COMPARE(notices.size(), 1);
        // One notice; the entry stays in memory.
        QVERIFY(notices.at(0).at(0).toString().contains(QStringLiteral("cannot be written")));
        QCOMPARE(j.unwritten(), 1);
        // not mistaken for a damaged file
        QCOMPARE(QDir(QFileInfo(t.path()).absolutePath()).entryList({QStringLiteral("*.damaged-*")}).size(), 0);
        QCOMPARE(scalar(t.path(), QStringLiteral("PRAGMA user_version")).toInt(), 9);
    }

    void damagedFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("not a database") << QByteArray("this is not a journal at all, just text\n").repeated(200);
        QTest::newRow("damaged pages") << QByteArray("pages");
    }

    void damagedFileIsMovedAside()
    {
        QFETCH(QByteArray, damage);
        TempJournal t;
        // The "pages" row builds a real journal first; destroying j writes all 2000 entries.
        if (damage == "pages") {
            // a real journal whose inner pages were overwritten
            {
                Journal j(t.options());
                for (int i = 0; i < 2000; ++i)
                    j.add(added(Kind::Tool, QStringLiteral("eth:a"),
                                QStringLiteral("Tool %1 with some text to fill pages").arg(i)));
            }
            QFile f(t.path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            // At least nine 4096-byte blocks, so at least three are overwritten.
            QVERIFY(f.size() > 8 * 4096);
            // Starting after the first block, every third 4096-byte block is overwritten; with a
            // 32 KB file that means offsets 4096, 16384 and 28672. The first block is left as it
            // was.
            for (qint64 at = 4096; at < f.size(); at += 4096 * 3) {
                f.seek(at);
                f.write(QByteArray(4096, '\x5a'));
            }
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(t.path()).absolutePath()));
            QFile f(t.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(damage);
        }
        // A copy of the damaged bytes, to prove the file was moved aside unchanged.
        const QByteArray damagedBytes = [&] {
            QFile f(t.path());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        Journal j(t.options());
        QSignalSpy notices(&j, &Journal::notice);
        j.add(added(Kind::Start, QString(), QStringLiteral("after the damage")));
        j.flush();
        // One notice, naming the moved-aside file.
        QTRY_COMPARE(notices.size(), 1);
        const QStringList aside = QDir(QFileInfo(t.path()).absolutePath())
                                      .entryList({QStringLiteral("journal.sqlite.damaged-*")}, QDir::Files);
        QVERIFY2(!aside.isEmpty(), qPrintable(notices.at(0).at(0).toString()));
        // The suffix is a UTC time: eight digits, T, six digits, Z.
        QVERIFY(QRegularExpression(QStringLiteral("^journal\\.sqlite\\.damaged-\\d{8}T\\d{6}Z$"))
                    .match(aside.first())
                    .hasMatch());
        QVERIFY(notices.at(0).at(0).toString().contains(aside.first()));
        QFile kept(QFileInfo(t.path()).absolutePath() + QLatin1Char('/') + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damagedBytes);
        // A new file is started, holding only the entry written after the damage.
        const auto entries = readEntries(t.path());
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries.front().text, QStringLiteral("after the damage"));
        QCOMPARE(j.unwritten(), 0);
    }

    void fileThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder blocked by a file") << QStringLiteral("blocked");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
    }

    // The entries wait in memory, one notice is shown, and they reach the file when it takes them.
    void fileThatCannotBeWritten()
    {
        QFETCH(QString, obstacle);
        TempJournal t;
        const QString folder = QFileInfo(t.path()).absolutePath();
        if (obstacle == QLatin1String("blocked")) {
            QVERIFY(QDir().mkpath(t.stateFolder()));
            // A file at the path of the journal's folder, so the folder cannot be made.
            QFile block(folder);
            QVERIFY(block.open(QIODevice::WriteOnly));
        } else {
            // Root ignores folder permissions, so this row would not block anything.
            if (geteuid() == 0)
                QSKIP("the superuser writes into read-only folders");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        Journal j(t.options());
        QSignalSpy notices(&j, &Journal::notice);
        // Three entries with a flush each still produce only one notice.
        for (int i = 0; i < 3; ++i) {
            j.add(added(Kind::Tool, QStringLiteral("eth:a"), QStringLiteral("Tool %1").arg(i)));
            j.flush();
        }
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(j.unwritten(), 3);
        QVERIFY(!j.currentNotice().isEmpty());

        // Removes the obstacle. The journal retries on its own every retryMs (20 ms here) and
        // writes the three entries in their order.
        if (obstacle == QLatin1String("blocked"))
            QVERIFY(QFile::remove(folder));
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QTRY_COMPARE(j.unwritten(), 0);
        QTRY_VERIFY(j.currentNotice().isEmpty());
        // No further notice when writing resumes; the current notice is cleared.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())),
                 (QStringList{QStringLiteral("tool: Tool 0"), QStringLiteral("tool: Tool 1"),
                              QStringLiteral("tool: Tool 2")}));
    }

    void fullDiskKeepsABoundedQueue()
    {
        TempJournal t;
        Options o = t.options();
        // A page limit makes SQLite report a full disk once a few pages are used.
        o.maxPages = 8; // a file that cannot grow beyond a few pages: SQLite reports a full disk
        // At most 50 entries wait in memory; older ones are dropped.
        o.memoryLimit = 50;
        Journal j(o);
        QSignalSpy notices(&j, &Journal::notice);
        // 300 characters per entry fill the eight pages quickly.
        const QString filler(300, QLatin1Char('x'));
        for (int i = 0; i < 400; ++i)
            j.add(added(Kind::Tool, QStringLiteral("eth:a"), QStringLiteral("%1 %2").arg(i).arg(filler)));
        j.flush();
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY(j.unwritten() <= 50);
        QVERIFY(j.dropped() > 0);
        // Every one of the 400 entries is accounted for: in the file, waiting, or dropped.
        QCOMPARE(j.unwritten() + j.dropped() + qint64(readEntries(t.path()).size()), 400);
        // the newest are the ones kept
        j.add(added(Kind::Tool, QStringLiteral("eth:a"), QStringLiteral("newest")));
        j.flush();
        // A further entry while the disk is still full brings no second notice.
        QCOMPARE(notices.size(), 1);
    }

    // The program opens its file a moment after its start; what it records meanwhile waits.
    void openedAfterADelay()
    {
        TempJournal t;
        Options o = t.options();
        // The file is opened 200 ms after the journal is made.
        o.startDelayMs = 200;
        Journal j(o);
        j.add(added(Kind::Start, QString(), QStringLiteral("started")));
        j.flush();
        // The flush before the delay is over neither creates the file nor writes the entry.
        QVERIFY(!QFile::exists(t.path()));
        QCOMPARE(j.unwritten(), 1);
        // QTRY_ waits past the delay until the entry is written.
        QTRY_COMPARE(j.unwritten(), 0);
        QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())), QStringList{QStringLiteral("start: started")});
    }

    // Ending before the delay is over still writes everything.
    void endingBeforeTheDelayWrites()
    {
        TempJournal t;
        {
            Options o = t.options();
            o.startDelayMs = 60'000;
            // A delay of one minute, far longer than the test.
            Journal j(o);
            j.add(added(Kind::Start, QString(), QStringLiteral("started")));
        }
        // Destroying the journal opens the file and writes anyway.
        QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())), QStringList{QStringLiteral("start: started")});
    }

    void journalDaysSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("days");
        // A missing setting, 0, a negative value or text all give 90 days; blanks around a number
        // are ignored.
        QTest::newRow("missing") << QString() << 90;
        QTest::newRow("seven") << QStringLiteral("7") << 7;
        QTest::newRow("blanks") << QStringLiteral(" 30 ") << 30;
        QTest::newRow("zero") << QStringLiteral("0") << 90;
        QTest::newRow("negative") << QStringLiteral("-5") << 90;
        QTest::newRow("text") << QStringLiteral("ninety") << 90;
    }

    void journalDaysSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, days);
        // Settings of their own for this row.
        test::TestEnvironment env;
        // A null string means no value is stored; an empty string would be stored.
        if (!stored.isNull())
            SaveSetting(QStringLiteral("JournalDays"), stored);
        QCOMPARE(journal::journalDaysSetting(), days);
        // Options::fromSettings reads the same value.
        QCOMPARE(Options::fromSettings().days, days);
    }

    void retentionAtTheBoundary()
    {
        TempJournal t;
        // A fixed instant; the entries are placed 1 ms before it, at it, and 1 ms after it, and
        // named -1, 0 and 1.
        const qint64 cutoff = 1'700'000'000'000;
        {
            Journal j(t.options());
            for (const qint64 at : {cutoff - 1, cutoff, cutoff + 1})
                j.add(added(Kind::Tool, QStringLiteral("eth:a"), QString::number(at - cutoff), at));
        }
        JournalStore store(t.path(), JournalStore::Mode::ReadWrite);
        QVERIFY(store.open());
        // Only entries strictly older than the cutoff are removed: 1 row. The entry at the cutoff
        // stays.
        QCOMPARE(store.removeOlderThan(cutoff), 1);
        store.close();
        QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())),
                 (QStringList{QStringLiteral("tool: 0"), QStringLiteral("tool: 1")}));
    }

    void retentionByDays()
    {
        TempJournal t;
        Options o = t.options();
        o.days = 2;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            Journal j(o);
            // The first entry is beyond two days and is removed by retainNow; the second is within
            // two days and stays.
            j.add(added(Kind::Tool, QStringLiteral("eth:a"), QStringLiteral("three days"), now - 3 * kDayMs));
            j.add(added(Kind::Tool, QStringLiteral("eth:a"), QStringLiteral("one day"), now - kDayMs));
            j.flush();
            j.retainNow();
            QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())), QStringList{QStringLiteral("tool: one day")});
        }
        // also at the start
        {
            // This journal has no two-day limit, so the 100-day-old entry is written.
            Journal j(t.options());
            j.add(added(Kind::Tool, QStringLiteral("eth:a"), QStringLiteral("old"), now - 100 * kDayMs));
        }
        Options again = t.options();
        again.days = 2;
        // Opening with days = 2 applies retention at the start and removes "old".
        Journal j(again);
        j.flush();
        QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())), QStringList{QStringLiteral("tool: one day")});
    }

    void capRemovesTheOldest()
    {
        TempJournal t;
        Options o = t.options();
        // At most 5 entries.
        o.cap = 5;
        Journal j(o);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 8; ++i)
            j.add(added(Kind::Tool, QStringLiteral("eth:a"), QString::number(i), now - 1000 + i));
        j.flush();
        j.retainNow();
        QCOMPARE(velmora::test::kindsAndTexts(readEntries(t.path())),
                 (QStringList{QStringLiteral("tool: 3"), QStringLiteral("tool: 4"), QStringLiteral("tool: 5"),
                              QStringLiteral("tool: 6"), QStringLiteral("tool: 7")}));
    }

    // Two panels on one machine: two journals, each on its own connection and thread, same file.
    void twoWritersAtOnce()
    {
        TempJournal t;
        constexpr int kEach = 1500;
        {
            Journal first(t.options());
            Journal second(t.options());
            QSignalSpy firstNotices(&first, &Journal::notice);
            QSignalSpy secondNotices(&second, &Journal::notice);
            for (int i = 0; i < kEach; ++i) {
                first.add(added(Kind::Tool, QStringLiteral("eth:first"), QString::number(i)));
                second.add(added(Kind::Work, QStringLiteral("eth:second"), QString::number(i)));
                // Every 100 pairs, pending events run while both journals write.
                if (i % 100 == 0)
                    QCoreApplication::processEvents();
            }
            first.flush();
            second.flush();
            // After both flushes nothing is left unwritten, and no notice was sent.
            QCOMPARE(first.unwritten() + second.unwritten(), 0);
            QCoreApplication::processEvents();
            QCOMPARE(firstNotices.size() + secondNotices.size(), 0);
        }
        const auto entries = readEntries(t.path());
        // 3000 entries, exactly half from each target.
        QCOMPARE(entries.size(), size_t(2 * kEach));
        int firsts = 0;
        for (const Entry &e : entries)
            firsts += e.target == QLatin1String("eth:first") ? 1 : 0;
        QCOMPARE(firsts, kEach);
    }

    void onlyChangesAreWritten()
    {
        TempJournal t;
        Journal j(t.options());
        Observation o = withError(0);
        o.motorPower = true;
        o.tool = 2;
        o.work = 0;
        // A slave status of -1 writes no entry; the five are listed below.
        o.slaveStatus = -1;
        j.observe(QStringLiteral("eth:a"), o); // the whole state after connecting
        j.flush();
        const size_t first = readEntries(t.path()).size();
        // The first observation writes the whole state.
        QCOMPARE(first, size_t(5)); // mode, motor power, emergency stop, tool, work
        j.observe(QStringLiteral("eth:a"), o);
        j.observe(QStringLiteral("eth:a"), o);
        j.flush();
        // Observing the same state twice adds nothing.
        QCOMPARE(readEntries(t.path()).size(), first);
        o.tool = 3;
        j.observe(QStringLiteral("eth:a"), o);
        j.flush();
        const auto entries = readEntries(t.path());
        QCOMPARE(entries.size(), first + 1);
        // Only the changed tool is written.
        QCOMPARE(entries.front().kind, QStringLiteral("tool"));
        QCOMPARE(entries.front().text, QStringLiteral("Tool 3"));
    }

    // The automatic reconnect names its own kind, and the next poll writes the whole state again.
    void reconnectWritesTheWholeStateAgain()
    {
        TempJournal t;
        Journal j(t.options());
        const QString target = QStringLiteral("eth:a");
        Observation o = withError(0);
        j.observe(target, o);
        j.flush();
        const auto before = readEntries(t.path()).size();
        // reconnected() reaches this journal without being handed it. It writes its own entry and
        // resets the observed state.
        reconnected(target);
        j.observe(target, o);
        j.flush();
        const auto entries = readEntries(t.path());
        // Newest first: the repeated whole state, then the reconnect entry, then the first state.
        // With 5 state entries there are 11 entries, and the reconnect entry is at index 5.
        QCOMPARE(entries.size(), 2 * before + 1);
        QCOMPARE(entries.at(before).kind, QStringLiteral("reconnected"));
        QCOMPARE(entries.at(before).category, Category::Connection);
        QCOMPARE(entries.at(before).text, QStringLiteral("Reconnected automatically"));
    }

    // Raised by the poll, acknowledged by Clear or in the window, cleared when the code returns to
    // 0: in any order, on the alarm's one row.
    void alarmStates_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Codes appear in hex in the text: 26 shows as 1A.
        QTest::addColumn<QStringList>("expected"); // per alarm row, oldest first: "code state"
        QTest::newRow("raise, Clear, cleared")
            << QStringList{"raise 26", "Clear", "code 0"} << QStringList{"1A cleared-acknowledged"};
        QTest::newRow("raise, cleared, acknowledged")
            << QStringList{"raise 26", "code 0", "acknowledge"} << QStringList{"1A cleared-acknowledged"};
        QTest::newRow("raise, cleared") << QStringList{"raise 26", "code 0"} << QStringList{"1A cleared"};
        QTest::newRow("raise, acknowledged")
            << QStringList{"raise 26", "acknowledge"} << QStringList{"1A acknowledged"};
        QTest::newRow("raise only") << QStringList{"raise 26"} << QStringList{"1A active"};
        // A second Clear on an already acknowledged alarm changes nothing.
        QTest::newRow("Clear twice") << QStringList{"raise 26", "Clear", "Clear"} << QStringList{"1A acknowledged"};
        // A new code without 0 between closes the old row as cleared and opens a new one.
        QTest::newRow("replaced without 0")
            << QStringList{"raise 5", "raise 7"} << QStringList{"5 cleared", "7 active"};
        // The same code after 0 starts a second row; Clear then acknowledges only the open one.
        QTest::newRow("raised again") << QStringList{"raise 5", "code 0", "raise 5", "Clear"}
                                      << QStringList{"5 cleared", "5 acknowledged"};
        // -1 shows as FFFFFFFF.
        QTest::newRow("negative code") << QStringList{"raise -1"} << QStringList{"FFFFFFFF active"};
        // Clear with no alarm changes nothing; the later alarm stays active.
        QTest::newRow("Clear without alarm") << QStringList{"Clear", "raise 3"} << QStringList{"3 active"};
    }

    void alarmStates()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        TempJournal t;
        Journal j(t.options());
        const QString target = QStringLiteral("eth:a");
        // A first observation with no error, so the first raise is a change.
        j.observe(target, withError(0));
        for (const QString &step : steps) {
            const QStringList parts = step.split(QLatin1Char(' '));
            if (parts.first() == QLatin1String("raise") || parts.first() == QLatin1String("code")) {
                j.observe(target, withError(parts.at(1).toInt(), QStringLiteral("description")));
            } else if (parts.first() == QLatin1String("Clear")) {
                // The Clear command, as the panel sends it.
                clearCommand(target, 0);
            } else {
                // Flushes so the alarm rows are in the file, then acknowledges each one of them.
                j.flush();
                Filter alarms;
                alarms.category = Category::Alarm;
                for (const Entry &e : readEntries(t.path(), alarms))
                    acknowledgeAlarm(e);
            }
        }
        j.flush();
        Filter alarms;
        alarms.category = Category::Alarm;
        const auto rows = readEntries(t.path(), alarms);
        QStringList states;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            // "ERROR 1A: description": the second word without its colon gives "1A".
            states << it->text.section(QLatin1Char(' '), 1, 1).chopped(1) + QLatin1Char(' ') + alarmStateKey(*it);
            QVERIFY(it->acknowledgedMs == 0 || it->acknowledgedMs >= it->timeMs);
            QVERIFY(it->clearedMs == 0 || it->clearedMs >= it->timeMs);
        }
        QCOMPARE(states, expected);
    }

    // The pages the window reads follow each other without a gap or a repeat, also among entries
    // of the same millisecond.
    void pagesFollowEachOther()
    {
        TempJournal t;
        {
            Journal j(t.options());
            for (int i = 0; i < 700; ++i)
                j.add(added(i % 7 == 0 ? Kind::Alarm : Kind::Tool, QStringLiteral("eth:a"),
                            QStringLiteral("entry %1%").arg(i), 5000 + i / 10));
        }
        JournalStore store(t.path(), JournalStore::Mode::ReadOnly);
        QVERIFY(store.open());
        std::vector<Entry> all;
        std::optional<Cursor> after;
        for (;;) {
            // Pages of 64 continue after the cursor (time, id) of the last row: ten full pages,
            // then 60 rows, and the short page ends the loop.
            const auto page = fetchEntries(store.database(), {}, after, 64);
            all.insert(all.end(), page.begin(), page.end());
            if (page.size() < 64)
                break;
            after = Cursor{page.back().timeMs, page.back().id};
        }
        QCOMPARE(all.size(), size_t(700));
        for (size_t i = 1; i < all.size(); ++i)
            QVERIFY(all[i - 1].timeMs > all[i].timeMs ||
                    (all[i - 1].timeMs == all[i].timeMs && all[i - 1].id > all[i].id));

        Filter f;
        f.category = Category::Alarm;
        QCOMPARE(fetchEntries(store.database(), f, std::nullopt, 1000).size(), size_t(100));
        f = {};
        f.search = QStringLiteral("1%"); // the % is a character to find, not a wildcard
        const auto found = fetchEntries(store.database(), f, std::nullopt, 1000);
        QVERIFY(!found.empty());
        for (const Entry &e : found)
            QVERIFY(e.text.endsWith(QLatin1String("1%")));
        f = {};
        f.sinceMs = 5060;
        // Times 5060 to 5069 hold entries 600 to 699: 100 entries.
        QCOMPARE(fetchEntries(store.database(), f, std::nullopt, 1000).size(), size_t(100));
    }

    void searchFindsPieces_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found"); // texts, newest first
        QTest::newRow("Japanese, indexed") << QStringLiteral("非常停止") << QStringList{"ERROR 1A: 非常停止中です"};
        QTest::newRow("Japanese, two characters") << QStringLiteral("停止") << QStringList{"ERROR 1A: 非常停止中です"};
        QTest::newRow("other case") << QStringLiteral("MOTOR ON") << QStringList{"Motor on: done"};
        QTest::newRow("quotes") << QStringLiteral("\"M2\"") << QStringList{"say \"M2\" now"};
        QTest::newRow("percent, indexed") << QStringLiteral("100%") << QStringList{"100% speed"};
        // Short search pieces are also matched as plain substrings.
        QTest::newRow("percent, short") << QStringLiteral("0%") << QStringList{"100% speed"};
        // "_" is matched literally, so only tool_2 is found.
        QTest::newRow("underscore, short") << QStringLiteral("_") << QStringList{"tool_2"};
        // The target is searched too. Both entries on eth:b are found, newest first.
        QTest::newRow("the target") << QStringLiteral("eth:b") << QStringList{"tool_2", "say \"M2\" now"};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
    }

    void searchFindsPieces()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        TempJournal t;
        {
            Journal j(t.options());
            int n = 0;
            for (const auto &[target, text] :
                 std::initializer_list<std::pair<const char *, const char *>>{{"eth:a", "ERROR 1A: 非常停止中です"},
                                                                              {"eth:a", "Motor on: done"},
                                                                              {"eth:b", "say \"M2\" now"},
                                                                              {"eth:a", "100% speed"},
                                                                              {"eth:b", "tool_2"}})
                j.add(added(Kind::Tool, QString::fromUtf8(target), QString::fromUtf8(text),
                            QDateTime::currentMSecsSinceEpoch() - 1000 + n++));
        }
        Filter f;
        f.search = search;
        QStringList texts;
        for (const Entry &e : readEntries(t.path(), f))
            texts << e.text;
        QCOMPARE(texts, found);
    }

    // The export as a spreadsheet program or a script reads it: Python's csv module is the
    // independent parser.
    void csvOfJapaneseTextReadsBack()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        TempJournal t;
        // Japanese text, quotes, a comma and a newline inside one field.
        const QString description = QStringLiteral("非常停止中です。\"リセット\"してください,\n再試行");
        {
            Journal j(t.options());
            // The first observation with an error writes the alarm; destroying j writes it to the
            // file.
            j.observe(QStringLiteral("eth:工場1"), withError(0x1A, description));
        }
        JournalStore store(t.path(), JournalStore::Mode::ReadOnly);
        QVERIFY(store.open());
        Filter alarms;
        alarms.category = Category::Alarm;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString error;
        // true asks for the byte order mark. It returns the number of rows written: one alarm.
        QCOMPARE(writeCsv(store.database(), alarms, buffer, true, &error), 1);
        const QByteArray csv = buffer.data();
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        QVERIFY(csv.contains("\r\n"));

        QProcess p;
        p.start(python,
                {QStringLiteral("-c"),
                 QStringLiteral("import csv, io, json, sys\n"
                                "text = sys.stdin.buffer.read().decode('utf-8-sig')\n"
                                "rows = list(csv.reader(io.StringIO(text, newline='')))\n"
                                "sys.stdout.buffer.write(json.dumps(rows, ensure_ascii=False).encode('utf-8'))\n")});
        QVERIFY(p.waitForStarted());
        p.write(csv);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 2);
        const QJsonArray header = rows.at(0).toArray();
        QCOMPARE(header.at(0).toString(), QStringLiteral("time"));
        const QJsonArray row = rows.at(1).toArray();
        // The embedded newline did not split the row: it has as many fields as the header.
        QCOMPARE(row.size(), header.size());
        QCOMPARE(row.at(1).toString(), QStringLiteral("eth:工場1"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("alarm"));
        QCOMPARE(row.at(3).toString(), QStringLiteral("ERROR 1A: ") + description);
        QCOMPARE(row.at(4).toString(), QStringLiteral("active"));
        // Local time with milliseconds and a numeric offset.
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                .match(row.at(0).toString())
                .hasMatch());
        QVERIFY(QDateTime::fromString(row.at(0).toString(), Qt::ISODateWithMs).isValid());
    }

    void isoTimeCarriesTheOffset()
    {
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Asia/Tokyo");
        // tzset makes the C library reread TZ before isoTime converts.
        tzset();
        const QString tokyo = isoTime(0);
        qputenv("TZ", "America/New_York");
        tzset();
        const QString newYork = isoTime(0);
        // Restores TZ, or unsets it if it was not set before.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        // Epoch 0 is 09:00 in Tokyo (+09:00). In New York it is the previous evening at 19:00
        // (-05:00).
        QCOMPARE(tokyo, QStringLiteral("1970-01-01T09:00:00.000+09:00"));
        QCOMPARE(newYork, QStringLiteral("1969-12-31T19:00:00.000-05:00"));
    }
};

// No GUI is needed for the store tests.
QTEST_GUILESS_MAIN(tst_JournalStore)
#include "tst_journalstore.moc"
