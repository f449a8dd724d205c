// SPDX-License-Identifier: Apache-2.0
// The language library "LangRes.dll": a real resource DLL built with MinGW (tests/ui/fixtures),
// read as data, and truncated or damaged copies of it made here.
#include "ui/PeResources.h"
#include "ui/StringTable.h"
#include "ui/modLocale.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace
{

// Tests the PE resource reader (PeResources, StringTable) and language loading against the fixture
// DLL and against copies patched byte by byte with the helpers here. findRsrc and dataEntryOf walk
// the PE headers by hand to locate the bytes to damage; a damaged image goes either straight to
// PeResources::fromImage or into a file in m_dir passed to LoadLanguage. init and cleanup pin the
// folder and system language and unload any library, so each test starts from the built-in table.
// The checks require that a bad file is refused whole or yields empty texts, and that nothing read
// lies outside the image.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/ui/fixtures/") + name;
}

QByteArray readFixture(const QString &name)
{
    QFile f(fixture(name));
    // qFatal ends the process, so a missing fixture stops every test at once.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture %s missing", qPrintable(name));
    return f.readAll();
}

quint32 le32(const QByteArray &d, qsizetype pos)
{
    // Little-endian read; the top byte is widened to quint32 before the shift by 24 so bit 31 is
    // not set on a signed int. No bounds check: pos + 3 must lie inside d.
    return quint8(d[pos]) | (quint8(d[pos + 1]) << 8) | (quint8(d[pos + 2]) << 16) |
           (quint32(quint8(d[pos + 3])) << 24);
}

void put16(QByteArray &d, qsizetype pos, quint16 v)
{
    // Low byte first, as PE stores numbers; put32 builds on it the same way.
    d[pos] = char(v & 0xff);
    d[pos + 1] = char(v >> 8);
}

void put32(QByteArray &d, qsizetype pos, quint32 v)
{
    put16(d, pos, quint16(v & 0xffff));
    put16(d, pos + 2, quint16(v >> 16));
}

// Where the ".rsrc" section lies: file offset, virtual address and stored size.
struct Rsrc {
    // -1 means no .rsrc section was found, which truncatedCopies rejects through offset > 0.
    qsizetype offset = -1;
    quint32 rva = 0;
    quint32 size = 0;
};

Rsrc findRsrc(const QByteArray &d)
{
    // 0x3c holds the PE header offset; in that header +6 is the section count and +20 the
    // optional-header size, and the section table follows the 4-byte signature, 20-byte file
    // header and optional header, at pe + 24 + optionalSize.
    const qsizetype pe = le32(d, 0x3c);
    const int sections = quint8(d[pe + 6]) | (quint8(d[pe + 7]) << 8);
    const int optionalSize = quint8(d[pe + 20]) | (quint8(d[pe + 21]) << 8);
    const qsizetype table = pe + 24 + optionalSize;
    for (int i = 0; i < sections; ++i) {
        const qsizetype s = table + 40 * i;
        // Each 40-byte section header starts with its 8-byte name, and the 6 bytes compared
        // include the NUL after ".rsrc"; +12, +16 and +20 are virtual address, raw size and raw
        // file offset.
        if (d.mid(s, 6) == QByteArray(".rsrc\0", 6))
            return {qsizetype(le32(d, s + 20)), le32(d, s + 12), le32(d, s + 16)};
    }
    return {};
}

// The 16-byte data entry describing the resource stored at file offset `dataOffset`.
qsizetype dataEntryOf(const QByteArray &d, const Rsrc &r, qsizetype dataOffset)
{
    // Converts the file offset to an RVA, e.g. data 0x30 bytes into a section at RVA 0x4000 gives
    // 0x4030; a data entry stores that RVA first, so the first matching dword is taken as the
    // entry, with its size at +4.
    const quint32 rva = r.rva + quint32(dataOffset - r.offset);
    // The bound keeps p at least 8 bytes before the stored section end, so the dword read and the
    // size field after it stay inside.
    for (qsizetype p = r.offset; p + 8 <= r.offset + r.size; p += 4) {
        if (le32(d, p) == rva)
            return p;
    }
    return -1;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // Files go to the shared m_dir; a reused name such as broken.dll is overwritten by each row.
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The English block 1 begins with text 0, "#RES_NULL#", and text 1, "Tahoma" (the German block
// has the same marker but no text 1).
const QByteArray kEnglishBlockStart = QByteArray("\x0a\x00#\0R\0E\0S\0_\0N\0U\0L\0L\0#\0"
                                                 "\x06\x00T\0a\0h\0o\0m\0a\0",
                                                 36);

} // namespace

class tst_LocaleLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readerFindsResourcesByTypeNameAndLanguage();
    void libraryIsTheOnlySource();
    void candidatesAgainstTheLibrary_data();
    void candidatesAgainstTheLibrary();
    void libraryWithoutAnyMarker();
    void emptyPathMeansProgramFolder();
    void loadingAgainFreesTheLibrary();
    void unreadableFilesAreIgnored_data();
    void unreadableFilesAreIgnored();
    void truncatedCopies();
    void blockLengthsBeyondTheBlock();
    void dataEntryBeyondTheSection();
    void directoryCountsBeyondTheSection();
    void randomDamageNeverReadsOutside();

private:
    QTemporaryDir m_dir;
};

void tst_LocaleLibrary::init()
{
    // m_dir becomes the language folder, so a load with an empty path looks there; 1033 is the
    // system language for tests that set none.
    QVERIFY(m_dir.isValid());
    SetLanguageFolderOverride(m_dir.path());
    SetSystemLanguageOverride(1033);
    UnloadLanguage();
}

void tst_LocaleLibrary::cleanup()
{
    // Undoes init so no library or override leaks into the next test function.
    UnloadLanguage();
    SetSystemLanguageOverride(0);
    SetLanguageFolderOverride(QString());
}

void tst_LocaleLibrary::readerFindsResourcesByTypeNameAndLanguage()
{
    const auto pe = PeResources::fromFile(fixture(QStringLiteral("LangRes.dll")));
    QVERIFY(pe.has_value());
    // find takes type, name (the block number) and language and returns an empty view when any is
    // absent; readEntry picks entry k of a 16-entry block.
    const QByteArrayView english = pe->find(PeResources::RtString, 1, 1033);
    QCOMPARE(StringTable::readEntry(english, 0), QStringLiteral("#RES_NULL#"));
    // This face is not installed, which the library rows of the font tests rely on.
    QCOMPARE(StringTable::readEntry(english, 3), QStringLiteral("No Such Face A"));
    // Entry 6 reads as an empty string.
    QCOMPARE(StringTable::readEntry(english, 6), QString());
    QCOMPARE(StringTable::readEntry(pe->find(PeResources::RtString, 1, 1041), 5), QStringLiteral("128"));
    // Id 1040 is entry 0 of block 66.
    QCOMPARE(StringTable::readEntry(pe->find(PeResources::RtString, 66, 1041), 0), QString::fromUtf8("一行目\n二行目"));
    // Type 10 with name 100 returns its raw bytes, string table or not.
    QCOMPARE(pe->find(10, 100, 1033).toByteArray(), QByteArray("not a string table"));
    QVERIFY(pe->find(PeResources::RtString, 1, 1040).isEmpty());   // no such language
    QVERIFY(pe->find(PeResources::RtString, 2, 1033).isEmpty());   // no such block
    // Name 100 exists only under type 10, so it is not found under the string type.
    QVERIFY(pe->find(PeResources::RtString, 100, 1033).isEmpty()); // a name of another type
    QVERIFY(pe->find(3, 1, 1033).isEmpty());                       // no such type
}

void tst_LocaleLibrary::libraryIsTheOnlySource()
{
    SetSystemLanguageOverride(1041);
    // Language 0 again means the system language, here 1041, which the library has.
    LoadLanguage(0, fixture(QStringLiteral("LangRes.dll")));
    QVERIFY(LanguageLibraryLoaded());
    QCOMPARE(SelectedLanguage(), qint16(1041));
    QCOMPARE(LStr(1000), QString::fromUtf8("Velmora（ライブラリ）"));
    QCOMPARE(LStr(1040), QString::fromUtf8("一行目\n二行目"));
    // The numbers 2, 0 and 7 are filled into the library's Japanese text for 1022.
    QCOMPARE(LFormat(1022, 2, 0, 7), QString::fromUtf8("ライブラリ版 2.0.7"));
    // The built-in table has these; the library does not, and there is no fallback.
    QCOMPARE(LStr(1005), QString());
    QCOMPARE(LStr(1016), QString());
    QCOMPARE(ResolveCaption(QStringLiteral("Con&firm#1056")), QString());
    // A plain string with no "#id" comes back unchanged.
    QCOMPARE(LStr(QStringLiteral("Arial")), QStringLiteral("Arial"));

    // Loading the same library again with 1033 switches the selected language.
    LoadLanguage(1033, fixture(QStringLiteral("LangRes.dll")));
    QCOMPARE(SelectedLanguage(), qint16(1033));
    QCOMPARE(LStr(1003), QStringLiteral("C&lear (library)"));
    QCOMPARE(LStr(2073), QStringLiteral("Setup Wizard (library)"));
    // A text that repeats its placeholder gets every occurrence filled.
    QCOMPARE(LFormat(1023, QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("A and A again, then B"));
}

void tst_LocaleLibrary::candidatesAgainstTheLibrary_data()
{
    // requested is LoadLanguage's first argument, where 0 means the system language; the rows
    // trace the order requested, then system, then 1033, a language counting only if the library
    // has its text 0.
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("system");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("title");
    QTest::newRow("German only in the library") << 1031 << 1041 << 1031 << "Velmora (Bibliothek)";
    QTest::newRow("system German") << 0 << 1031 << 1031 << "Velmora (Bibliothek)";
    // 1036 has no text 0 in the library, so the system language 1041 is taken.
    QTest::newRow("French lacks text 0: system") << 1036 << 1041 << 1041 << QString::fromUtf8("Velmora（ライブラリ）");
    // Requested and system are both 1036, so English remains.
    QTest::newRow("French lacks text 0: English") << 1036 << 1036 << 1033 << "Velmora (library)";
    // Nothing for 1042 in the library, so English again.
    QTest::newRow("Korean system: English") << 0 << 1042 << 1033 << "Velmora (library)";
}

void tst_LocaleLibrary::candidatesAgainstTheLibrary()
{
    QFETCH(int, requested);
    QFETCH(int, system);
    QFETCH(int, selected);
    QFETCH(QString, title);
    SetSystemLanguageOverride(system);
    LoadLanguage(qint16(requested), fixture(QStringLiteral("LangRes.dll")));
    QCOMPARE(SelectedLanguage(), qint16(selected));
    QCOMPARE(LStr(1000), title);
}

void tst_LocaleLibrary::libraryWithoutAnyMarker()
{
    // No language in NoStrings.dll has text 0, yet the library stays loaded with 1033 selected, so
    // every id reads empty and only captions without '#' survive.
    SetSystemLanguageOverride(1036);
    LoadLanguage(1036, fixture(QStringLiteral("NoStrings.dll")));
    QVERIFY(LanguageLibraryLoaded());
    QCOMPARE(SelectedLanguage(), qint16(1033));
    QCOMPARE(LStr(0), QString());
    QCOMPARE(LStr(1000), QString());
    QCOMPARE(ResolveCaption(QStringLiteral("Con&firm#1056")), QString());
    QCOMPARE(ResolveCaption(QStringLiteral("Info.")), QStringLiteral("Info."));
}

void tst_LocaleLibrary::emptyPathMeansProgramFolder()
{
    // The empty m_dir has nothing to load, so the built-in "Velmora" answers.
    LoadLanguage(0, QString());
    QVERIFY(!LanguageLibraryLoaded());
    QCOMPARE(LStr(1000), QStringLiteral("Velmora"));

    // Copied into m_dir as LangRes.dll, the fixture is found by the same empty-path call; it stays
    // there for the later test functions, which all pass explicit paths.
    writeFile(m_dir, QStringLiteral("LangRes.dll"), readFixture(QStringLiteral("LangRes.dll")));
    LoadLanguage(0, QString());
    QVERIFY(LanguageLibraryLoaded());
    QCOMPARE(LStr(1000), QStringLiteral("Velmora (library)"));
}

void tst_LocaleLibrary::loadingAgainFreesTheLibrary()
{
    LoadLanguage(0, fixture(QStringLiteral("LangRes.dll")));
    QVERIFY(LanguageLibraryLoaded());
    // A path to a missing file unloads the previous library instead of keeping it, and built-in
    // texts return, including 1005, which the library lacks.
    LoadLanguage(0, m_dir.filePath(QStringLiteral("missing.dll")));
    QVERIFY(!LanguageLibraryLoaded());
    QCOMPARE(LStr(1000), QStringLiteral("Velmora"));
    QCOMPARE(LStr(1005), QStringLiteral("ERROR FFFF "));
}

void tst_LocaleLibrary::unreadableFilesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray dll = readFixture(QStringLiteral("LangRes.dll"));
    // pe is the PE header offset read from 0x3c; most rows patch one field relative to it.
    const qsizetype pe = le32(dll, 0x3c);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text file") << QByteArray("This is not a library.\n");
    QByteArray noMz = dll;
    noMz[0] = 'X';
    QTest::newRow("no MZ") << noMz;
    QByteArray farHeader = dll;
    // The 4-byte signature would start 2 bytes before the end of the file.
    put32(farHeader, 0x3c, quint32(dll.size() - 2));
    QTest::newRow("PE header offset at the end") << farHeader;
    QByteArray hugeHeader = dll;
    // 0xfffffff0 plus the header sizes passes 2^32: 0xfffffff0 + 24 = 0x100000008.
    put32(hugeHeader, 0x3c, 0xfffffff0u);
    QTest::newRow("PE header offset beyond 4 GiB") << hugeHeader;
    QByteArray noPe = dll;
    noPe[pe] = 'X';
    QTest::newRow("no PE signature") << noPe;
    QByteArray badMagic = dll;
    // pe + 24 is the first field of the optional header, its magic number.
    put16(badMagic, pe + 24, 0x1234);
    QTest::newRow("unknown optional header") << badMagic;
    QByteArray manySections = dll;
    // 65535 headers of 40 bytes need 2,621,400 bytes, far past the file.
    put16(manySections, pe + 6, 0xffff);
    QTest::newRow("section count beyond the file") << manySections;
    QByteArray noResources = dll;
    put32(noResources, pe + 24 + 112 + 16, 0);
    QTest::newRow("no resource directory") << noResources;
    QByteArray resourcesNowhere = dll;
    // An address that no section's virtual range covers.
    put32(resourcesNowhere, pe + 24 + 112 + 16, 0x7fff0000);
    QTest::newRow("resource directory outside every section") << resourcesNowhere;
    QByteArray rawBeyond = dll;
    const Rsrc r = findRsrc(dll);
    const qsizetype table = pe + 24 + (quint8(dll[pe + 20]) | (quint8(dll[pe + 21]) << 8));
    const int sections = quint8(dll[pe + 6]) | (quint8(dll[pe + 7]) << 8);
    // Finds the section whose raw file offset equals that of .rsrc and inflates its raw size (+16)
    // so its data runs past the end.
    for (int i = 0; i < sections; ++i) {
        if (le32(dll, table + 40 * i + 20) == quint32(r.offset))
            put32(rawBeyond, table + 40 * i + 16, 0x7ffffff0u);
    }
    QTest::newRow("section data beyond the file") << rawBeyond;
}

void tst_LocaleLibrary::unreadableFilesAreIgnored()
{
    QFETCH(QByteArray, content);
    // fromImage refuses the bytes outright; LoadLanguage on the same bytes in a file keeps 1033
    // and the built-in table.
    QVERIFY(!PeResources::fromImage(content).has_value());
    LoadLanguage(1033, writeFile(m_dir, QStringLiteral("broken.dll"), content));
    QVERIFY(!LanguageLibraryLoaded());
    QCOMPARE(SelectedLanguage(), qint16(1033));
    QCOMPARE(LStr(1000), QStringLiteral("Velmora"));
}

void tst_LocaleLibrary::truncatedCopies()
{
    const QByteArray dll = readFixture(QStringLiteral("LangRes.dll"));
    const Rsrc r = findRsrc(dll);
    QVERIFY(r.offset > 0);
    // Cut anywhere before the end of the resource data: never a library, always the built-in table.
    for (qsizetype size = 0; size < r.offset + qsizetype(r.size); size += (size < 0x400 ? 7 : 61)) {
        QVERIFY2(!PeResources::fromImage(dll.left(size)).has_value(), qPrintable(QString::number(size)));
    }
    // Half the resource data is cut away: the library is refused and the requested 1041 comes from
    // the built-in Japanese table.
    LoadLanguage(1041, writeFile(m_dir, QStringLiteral("cut.dll"), dll.left(r.offset + r.size / 2)));
    QVERIFY(!LanguageLibraryLoaded());
    QCOMPARE(LStr(1016), QString::fromUtf8("接続(&C)"));
}

void tst_LocaleLibrary::blockLengthsBeyondTheBlock()
{
    QByteArray dll = readFixture(QStringLiteral("LangRes.dll"));
    // indexOf finds the English block by its first two entries.
    const qsizetype block = dll.indexOf(kEnglishBlockStart);
    QVERIFY(block > 0);
    // Entry 3 of the block announces more code units than the block holds.
    const qsizetype entry3 = block + 22 + 14 + 14;
    // 14 units, the length of "No Such Face A".
    QCOMPARE(quint8(dll[entry3]), quint8(14));
    put16(dll, entry3, 0xffff);
    const auto pe = PeResources::fromImage(dll);
    QVERIFY(pe.has_value());
    const QByteArrayView english = pe->find(PeResources::RtString, 1, 1033);
    QCOMPARE(StringTable::readEntry(english, 0), QStringLiteral("#RES_NULL#"));
    QCOMPARE(StringTable::readEntry(english, 2), QStringLiteral("Tahoma"));
    // Entry 3 overruns the block and reads empty; so does 15, since later entries lie past entry
    // 3.
    QCOMPARE(StringTable::readEntry(english, 3), QString());
    QCOMPARE(StringTable::readEntry(english, 15), QString());

    LoadLanguage(1033, writeFile(m_dir, QStringLiteral("lengths.dll"), dll));
    QVERIFY(LanguageLibraryLoaded());
    QCOMPARE(LStr(0), QStringLiteral("#RES_NULL#"));
    QCOMPARE(LStr(3), QString());
    QCOMPARE(LStr(7), QString());
    // 1000 = 62×16 + 8, entry 8 of block 63, which is untouched, so the library still serves it.
    QCOMPARE(LStr(1000), QStringLiteral("Velmora (library)"));
}

void tst_LocaleLibrary::dataEntryBeyondTheSection()
{
    QByteArray dll = readFixture(QStringLiteral("LangRes.dll"));
    const Rsrc r = findRsrc(dll);
    // entry is the data entry of English block 1; its size at +4 is made far larger than the
    // section.
    const qsizetype entry = dataEntryOf(dll, r, dll.indexOf(kEnglishBlockStart));
    QVERIFY(entry > 0);
    put32(dll, entry + 4, 0x7fffffff);
    const auto pe = PeResources::fromImage(dll);
    QVERIFY(pe.has_value());
    // The damaged entry hides only that block; the image still parses.
    QVERIFY(pe->find(PeResources::RtString, 1, 1033).isEmpty());

    // English has lost its marker, so the Japanese system language is next.
    SetSystemLanguageOverride(1041);
    LoadLanguage(1033, writeFile(m_dir, QStringLiteral("entry.dll"), dll));
    QCOMPARE(SelectedLanguage(), qint16(1041));
}

void tst_LocaleLibrary::directoryCountsBeyondTheSection()
{
    QByteArray dll = readFixture(QStringLiteral("LangRes.dll"));
    const Rsrc r = findRsrc(dll);
    // The root lists 65535 numbered entries; only the first two lie inside the section.
    put16(dll, r.offset + 14, 0xffff);
    auto pe = PeResources::fromImage(dll);
    QVERIFY(pe.has_value());
    QVERIFY(!pe->find(PeResources::RtString, 1, 1033).isEmpty());
    // RtString + 1 is not in the real root, so the phantom entries beyond it must not produce it.
    QVERIFY(pe->find(PeResources::RtString + 1, 1, 1033).isEmpty());
    // A subdirectory offset that points far outside.
    put32(dll, r.offset + 16 + 4, 0x80000000u | 0x7ffffff0u);
    pe = PeResources::fromImage(dll);
    QVERIFY(pe.has_value());
    QVERIFY(pe->find(PeResources::RtString, 1, 1033).isEmpty());
}

void tst_LocaleLibrary::randomDamageNeverReadsOutside()
{
    const QByteArray dll = readFixture(QStringLiteral("LangRes.dll"));
    const Rsrc r = findRsrc(dll);
    // Fixed seed, so every run damages the same bytes and a failure repeats.
    QRandomGenerator random(20240611);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray copy = dll;
        const int flips = 1 + random.bounded(8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the resource section, sometimes the headers.
            const qsizetype pos =
                random.bounded(4) == 0 ? random.bounded(0x200) : r.offset + random.bounded(int(r.size));
            copy[pos] = char(random.bounded(256));
        }
        const auto pe = PeResources::fromImage(copy);
        // A refused copy is acceptable; only parsed copies are probed.
        if (!pe)
            continue;
        ++parsed;
        for (quint16 language : {1033, 1041, 1031, 1036}) {
            // Block n holds ids 16(n−1) to 16(n−1)+15: block 63 covers 1000, 66 covers 1040, 130
            // covers 2073, all texts the library provides.
            for (quint16 number : {1, 63, 66, 130}) {
                const QByteArrayView block = pe->find(PeResources::RtString, number, language);
                // The check passes only if find returns views into copy's own buffer.
                QVERIFY(block.isEmpty() || (block.data() >= copy.constData() &&
                                            block.data() + block.size() <= copy.constData() + copy.size()));
                for (int k = 0; k < StringTable::EntriesPerBlock; ++k)
                    QVERIFY(StringTable::readEntry(block, k).size() <= block.size() / 2);
            }
        }
    }
    // Most damaged copies must still parse, or the probing above would hardly run.
    QVERIFY(parsed > 1000);
}

// Runs without a GUI application: these tests read bytes and texts and build no widgets.
QTEST_GUILESS_MAIN(tst_LocaleLibrary)
#include "tst_localelibrary.moc"
