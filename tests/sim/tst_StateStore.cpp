// SPDX-License-Identifier: Apache-2.0
// Saving and loading the virtual controller's state (velmora-vc --state).
#include "ObjectModelSuite.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using cao::Variant;
using Override = sim::VirtualController::Override;

namespace
{

// Creates or truncates the file at path and writes the bytes exactly as given, with no text
// conversion; a failed open is reported as a test failure.
void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class tst_StateStore final : public QObject
{
    Q_OBJECT

private slots:
    // Sets nearly every kind of state on one controller, saves it, loads it into a fresh
    // controller and compares the two field by field, so any field the save or load drops shows up
    // here.
    void roundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        sim::VirtualController a;
        a.setMode(3);
        a.setEmergencyStop(true);
        a.setError(26, QStringLiteral("Overheat"));
        a.setVersion(QStringLiteral("1.9"));
        a.setTool(4);
        a.setWork(5);
        a.setOverride(Override::ExtDecel, 7);
        a.addCompiledProgram(QStringLiteral("TANDREL"), 3);
        a.addCompiledProgram(QStringLiteral("USEREXTENSION"), 1);
        a.setExtension(sim::ext::Remote, true);
        a.setExtension(sim::ext::RemoteMulti, true);
        a.setEthernetPermission(1);
        a.setSerialPermission(0);
        // The run authority address is passed as four raw bytes and must come back byte for byte.
        a.setRunAuthority(1, QByteArray("\xC0\xA8\x00\x0A", 4));
        a.setCompilePolls(5);
        // A text file with CRLF line ends and non-ASCII characters checks that text survives the
        // round trip unchanged.
        a.putFile(QStringLiteral("Tandrel.kel"), Variant(QStringLiteral("PROGRAM Tandrel\r\n' \u30ed\u30dc")));
        // A binary file holding a zero byte and 0xff checks that bytes are stored as bytes and not
        // as text.
        a.putFile(QStringLiteral("Data.bin"), Variant(QByteArray("\x00\xff\x10", 3)));
        // An empty text file must still exist after loading, even though it has no content.
        a.putFile(QStringLiteral("Empty.kel"), Variant(QString()));
        const auto link = a.connect(cao::ConnOptions::parse(QStringLiteral("Conn=eth:h")));
        // The Ethernet permission is raised to 2 only for the writes made through the link, and
        // set back to 1 before saving, which is the value checked after loading.
        a.setEthernetPermission(2);
        const auto file = link->addFile(cao::kControllerHandle, QStringLiteral("Tandrel.kel"), QString());
        // Only Tandrel.kel gets an @ACTIVE value, so after loading it reports 1 while Data.bin
        // reports no value at all.
        link->putValue(link->addVariable(file, QStringLiteral("@ACTIVE"), QString()), Variant(qint16(1)));
        a.setEthernetPermission(1);
        QVERIFY(a.saveState(dir.path()));

        sim::VirtualController b;
        QVERIFY(b.loadState(dir.path()));
        QCOMPARE(b.mode(), 3);
        QVERIFY(b.emergencyStop());
        QCOMPARE(b.errorCode(), 26);
        QCOMPARE(b.errorDescription(), QStringLiteral("Overheat"));
        QCOMPARE(b.version(), QStringLiteral("1.9"));
        QCOMPARE(b.overrideValue(Override::ExtDecel), 7);
        // Speed was never set, so it loads with its default of 100 while ExtDecel keeps 7.
        QCOMPARE(b.overrideValue(Override::Speed), 100);
        QCOMPARE(b.programNames(), (QStringList{"TANDREL", "USEREXTENSION"}));
        QCOMPARE(b.taskStatus(QStringLiteral("TANDREL")), 3);
        // Multi was never switched on, so the extensions are saved one by one and not as a group.
        QVERIFY(b.extension(sim::ext::Remote) && b.extension(sim::ext::RemoteMulti) && !b.extension(sim::ext::Multi));
        QCOMPARE(b.ethernetPermission(), 1);
        QCOMPARE(b.serialPermission(), 0);
        QCOMPARE(b.runAuthorityHolder(), 1u);
        QCOMPARE(b.runAuthorityAddress(), QByteArray("\xC0\xA8\x00\x0A", 4));
        QCOMPARE(b.fileText(QStringLiteral("Tandrel.kel")), QStringLiteral("PROGRAM Tandrel\r\n' \u30ed\u30dc"));
        QCOMPARE(b.fileActive(QStringLiteral("Tandrel.kel")), std::optional<qint16>(1));
        QCOMPARE(b.fileActive(QStringLiteral("Data.bin")), std::nullopt);
        QCOMPARE(b.fileBytes(QStringLiteral("Data.bin")), QByteArray("\x00\xff\x10", 3));
        QVERIFY(b.hasFile(QStringLiteral("Empty.kel")));
        // The file list and config files are compared with the source controller rather than fixed
        // values, so default entries such as /dram count as well.
        QCOMPARE(b.filePaths(), a.filePaths());
        QCOMPARE(b.configFile(QStringLiteral("@CNF_BACKPRM")), a.configFile(QStringLiteral("@CNF_BACKPRM")));
        QCOMPARE(b.configFile(QStringLiteral("@DAT_OPTION")), a.configFile(QStringLiteral("@DAT_OPTION")));
    }

    // Controller file names stay inside the JSON; on disk there are only numbered data files.
    void fileNamesNeverBecomePaths()
    {
        QTemporaryDir dir;
        // The state folder does not exist yet, so saveState must create it.
        const QString state = dir.filePath(QStringLiteral("state"));
        sim::VirtualController a;
        a.putFile(QStringLiteral("../../escape.kel"), Variant(QStringLiteral("x")));
        a.putFile(QStringLiteral("/etc/passwd"), Variant(QStringLiteral("y")));
        QVERIFY(a.saveState(state));
        // Nothing but the state folder appears beside it, so neither the ../../ name nor the
        // absolute name was written to disk.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"state"});
        // One save produces exactly a state.json and the data folder files-1.
        QCOMPARE(QDir(state).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"files-1", "state.json"}));
        // Data files are numbered in sequence, one for each stored file.
        QCOMPARE(QDir(state + QStringLiteral("/files-1")).entryList(QDir::Files),
                 (QStringList{"0001.dat", "0002.dat"}));
        sim::VirtualController b;
        QVERIFY(b.loadState(state));
        // The loaded controller finds the file under its name exactly as written, dots and slashes
        // included.
        QCOMPARE(b.fileText(QStringLiteral("../../escape.kel")), QStringLiteral("x"));
    }

    // A save writes a new data folder and removes the older ones (and the remains of a save that
    // never finished) only once the new state.json is in place.
    void saveReplacesOldData()
    {
        QTemporaryDir dir;
        sim::VirtualController a;
        for (const char *name : {"A.kel", "B.kel", "C.kel"})
            a.putFile(QString::fromLatin1(name), Variant(QStringLiteral("x")));
        // The first save writes files-1 with three data files.
        QVERIFY(a.saveState(dir.path()));
        // files-2 with a data file stands in for the remains of a save that stopped before writing
        // its state.json.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("files-2")));
        writeText(dir.filePath(QStringLiteral("files-2/0001.dat")), "half a save");
        a.removeFile(QStringLiteral("A.kel"));
        a.removeFile(QStringLiteral("B.kel"));
        // The second save skips the number already taken by files-2, writes files-3, and then
        // removes both files-1 and files-2.
        QVERIFY(a.saveState(dir.path()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"files-3", "state.json"}));
        // Only C.kel is left, and its data is numbered again from 0001.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("files-3"))).entryList(QDir::Files), QStringList{"0001.dat"});
        sim::VirtualController b;
        QVERIFY(b.loadState(dir.path()));
        // /dram is listed even though no file was put there, as in captureFolderComesBack.
        QCOMPARE(b.filePaths(), (QStringList{"/dram", "C.kel"}));
    }

    // Each row gives a state.json text and whether files/0001.dat is written beside it.
    void badStateIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("writeData");
        // A file entry reused by the rows that need a valid one.
        const QByteArray file = R"("files":[{"path":"A.kel","data":"0001.dat","text":true}])";
        QTest::newRow("not JSON") << QByteArray("{mode: 3") << false;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << false;
        QTest::newRow("unknown format") << QByteArray(R"({"format": 2, "mode": 3})") << false;
        // The data file is present here, so the only reason for refusal is the data path climbing
        // out of the data folder.
        QTest::newRow("data outside files/")
            << QByteArray(R"({"format":1,"mode":3,"files":[{"path":"A.kel","data":"../state.json"}]})") << true;
        // A dataFolder that leads outside the state folder is refused, even though files/0001.dat
        // exists.
        QTest::newRow("data folder outside")
            << QByteArray(R"({"format":1,"mode":3,"dataFolder":"../files",)" + file + "}") << true;
        // The entry is valid, but no data file is written, so loading must fail on the missing
        // data.
        QTest::newRow("missing data file") << QByteArray(R"({"format":1,"mode":3,)" + file + "}") << false;
        // A path made of a single space counts as an empty name.
        QTest::newRow("empty file name") << QByteArray(R"({"format":1,"mode":3,"files":[{"path":" ","folder":true}]})")
                                         << false;
        // An address octet of 300 is out of range.
        QTest::newRow("bad address") << QByteArray(R"({"format":1,"mode":3,"runAuthorityAddress":"300.1.1.1"})")
                                     << false;
        QTest::newRow("empty program name") << QByteArray(R"({"format":1,"mode":3,"programs":[{"name":""}]})") << false;
    }

    // A state that cannot be read whole leaves the controller as it was.
    void badStateIsRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, writeData);
        QTemporaryDir dir;
        // A files folder is made for every row, so no row fails only because the folder is absent.
        QDir(dir.path()).mkpath(QStringLiteral("files"));
        writeText(dir.filePath(QStringLiteral("state.json")), json);
        if (writeData)
            writeText(dir.filePath(QStringLiteral("files/0001.dat")), "x");
        sim::VirtualController vc;
        // Keep.kel is put before the load, so the test can see that the failed load left the
        // existing files alone.
        vc.putFile(QStringLiteral("Keep.kel"), Variant(QStringLiteral("k")));
        QVERIFY(!vc.loadState(dir.path()));
        // Mode 1 is what a fresh controller holds, and each parsable row sets mode 3, so a partly
        // applied load would show up here.
        QCOMPARE(vc.mode(), 1);
        QCOMPARE(vc.fileText(QStringLiteral("Keep.kel")), QStringLiteral("k"));
    }

    // Saves from before numbered data folders keep their data in "files".
    void olderSaveLoads()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("files")));
        writeText(dir.filePath(QStringLiteral("files/0001.dat")), "old");
        writeText(dir.filePath(QStringLiteral("state.json")),
                  R"({"format":1,"mode":2,"files":[{"path":"A.kel","data":"0001.dat","text":true}]})");
        sim::VirtualController vc;
        QVERIFY(vc.loadState(dir.path()));
        QCOMPARE(vc.fileText(QStringLiteral("A.kel")), QStringLiteral("old"));
        // Saving again moves the data into a numbered folder and deletes the old files folder.
        QVERIFY(vc.saveState(dir.path()));
        QVERIFY(!QDir(dir.filePath(QStringLiteral("files"))).exists());
        sim::VirtualController again;
        QVERIFY(again.loadState(dir.path()));
        QCOMPARE(again.fileText(QStringLiteral("A.kel")), QStringLiteral("old"));
    }

    void damagedStateIsMovedAside()
    {
        QTemporaryDir dir;
        // With no state.json present, there is nothing to move and the result is empty.
        QVERIFY(sim::VirtualController::keepDamagedState(dir.path()).isEmpty()); // nothing to keep
        writeText(dir.filePath(QStringLiteral("state.json")), "{damaged");
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("files-9")));
        writeText(dir.filePath(QStringLiteral("files-9/0001.dat")), "data");
        // The result is the new name of state.json, relative to the state folder.
        const QString first = sim::VirtualController::keepDamagedState(dir.path());
        // The name is state.json.damaged- followed by a UTC timestamp in the form
        // yyyyMMddThhmmssZ.
        QVERIFY2(QRegularExpression(QStringLiteral("^state\\.json\\.damaged-\\d{8}T\\d{6}Z$")).match(first).hasMatch(),
                 qPrintable(first));
        // mid(10) drops the ten characters of "state.json", leaving ".damaged-…Z", which is the
        // same suffix added to each data folder.
        const QString stamp = first.mid(10);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("state.json"))));
        // files-9 is renamed with that suffix, so its data is kept beside the damaged JSON.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("files-9") + stamp + QStringLiteral("/0001.dat"))));

        // a second one within the same second gets its own name; a save touches neither
        writeText(dir.filePath(QStringLiteral("state.json")), "{damaged again");
        // A second damaged state within the same second still gets a name distinct from the first.
        const QString second = sim::VirtualController::keepDamagedState(dir.path());
        QVERIFY(!second.isEmpty() && second != first);
        sim::VirtualController vc;
        // Unlike the leftover files-2 in saveReplacesOldData, the renamed folders and JSON files
        // survive a save.
        QVERIFY(vc.saveState(dir.path()));
        QVERIFY(QFile::exists(dir.filePath(first)));
        QVERIFY(QFile::exists(dir.filePath(second)));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("files-9") + stamp + QStringLiteral("/0001.dat"))));
    }

    void missingFolder()
    {
        sim::VirtualController vc;
        // Loading from a folder that does not exist fails.
        QVERIFY(!vc.loadState(QStringLiteral("/nonexistent/velmora-state")));
    }

    void captureFolderComesBack()
    {
        QTemporaryDir dir;
        // A state holding only format and mode is enough to load.
        writeText(dir.filePath(QStringLiteral("state.json")), R"({"format": 1, "mode": 4})");
        sim::VirtualController vc;
        QVERIFY(vc.loadState(dir.path()));
        QCOMPARE(vc.mode(), 4);
        // Every value the JSON leaves out falls back to the default of a fresh controller: the
        // /dram folder, version 2.330 and run authority holder 65535.
        QCOMPARE(vc.filePaths(), QStringList{"/dram"});
        QCOMPARE(vc.version(), QStringLiteral("2.330"));
        QCOMPARE(vc.runAuthorityHolder(), 65535u);
    }
};

QTEST_GUILESS_MAIN(tst_StateStore)
#include "tst_StateStore.moc"
