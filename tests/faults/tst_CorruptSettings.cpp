// SPDX-License-Identifier: Apache-2.0
// Damaged per-user settings and a damaged language library. The program falls back to its
// defaults or reports a clear failure, never crashes, and keeps every setting it did not own up
// to rewriting.

#include "TestServices.h"
#include "app/Settings.h"
#include "app/modMain.h"
#include "controller/CaoError.h"
#include "install/InstallTandrel.h"
#include "install/PanelInstallHost.h"
#include "panel/ClickLabel.h"
#include "panel/frmVelmora.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace velmora;
using Result = MessageBox::Result;

namespace
{

// A panel on a private settings store with an in-process controller. The window goes first.
struct Panel {
    // Members are built before this body runs, so vc exists when it is registered as the
    // in-process provider; the engine is released before that registration, so the engine a later
    // load uses is not one made before this provider was in place.
    Panel()
    {
        InstallFontSubstitutions();
        // Every row runs under the same forced system language, which damagedLanguageLibrary
        // expects SelectedLanguage to report; the destructor sets it back to 0.
        SetSystemLanguageOverride(1033);
        ReleaseCaoEngine();
        sim::registerInProcessProvider(vc);
    }
    // Undoes the setup in reverse: the window goes while the language and folder overrides it was
    // built under still hold, and env is destroyed only after this body, so the private store
    // outlives the window.
    ~Panel()
    {
        form.reset();
        SetLanguageFolderOverride(QString());
        UnloadLanguage();
        SetSystemLanguageOverride(0);
    }
    Q_DISABLE_COPY_MOVE(Panel)

    frmVelmora &load()
    {
        // Each call replaces any earlier window, destroying it first; the window reads the
        // settings here, so tests save or write them before calling load.
        form = std::make_unique<frmVelmora>();
        form->formLoad(false);
        return *form;
    }
    void close()
    {
        // QVERIFY returns from this function on failure, so form then stays set and the destructor
        // resets it; the tests rely on closing to write the settings back.
        QVERIFY(form->close());
        form.reset();
    }

    // Declared first, so it is built before and destroyed after vc and form; tests read its
    // message box and debug output records.
    test::TestEnvironment env;
    std::shared_ptr<sim::VirtualController> vc = std::make_shared<sim::VirtualController>();
    std::unique_ptr<frmVelmora> form;
};

// Evaluated at each call, so after SetSettingsFolder in unwritableFolder it gives the path inside
// the new folder.
QString settingsFile()
{
    return SettingsFilePath();
}

// The settings file as a hand or another program leaves it.
bool writeRaw(const QByteArray &bytes)
{
    // Truncate drops any earlier, longer content; the result is false if the file cannot be opened
    // or if fewer bytes were written than given.
    QFile f(settingsFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readRaw()
{
    // An unreadable or absent file reads as an empty array, the same as an empty file.
    QFile f(settingsFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList storedHistory()
{
    // Always exactly ten entries, for ConnHistory1 through ConnHistory10 in order; keys 0 and 11
    // are left out, and callers compare only a prefix with mid.
    QStringList out;
    for (int i = 1; i <= 10; ++i)
        out << GetSetting(QStringLiteral("ConnHistory%1").arg(i));
    return out;
}

// The host InstallTandrel works through: it hands over the controller the test sets, exposes a
// timer the test can check, records the last information text and offers no window.
class Host final : public PanelInstallHost
{
public:
    cao::ControllerPtr panelController() override { return controller; }
    QTimer *refreshTimer() override { return &timer; }
    void setInfo(const QString &text) override { info = text; }
    QWidget *window() override { return nullptr; }

    cao::ControllerPtr controller;
    QTimer timer;
    QString info;
};

QByteArray fixtureLibrary()
{
    // The fixture is found through the VELMORA_SOURCE_DIR environment variable; any open failure
    // yields an empty array, which damagedLanguageLibrary_data rejects.
    QFile f(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/ui/fixtures/LangRes.dll"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The fixture with the length of the English window title's entry raised far past its block.
QByteArray libraryWithDamagedEntry()
{
    QByteArray dll = fixtureLibrary();
    const QString title = QStringLiteral("Velmora (library)");
    // Two bytes per UTF-16 code unit in the host's byte order, so the search matches text stored
    // in that order.
    const QByteArray utf16(reinterpret_cast<const char *>(title.utf16()), title.size() * 2);
    // Only the first occurrence is changed; a result below 2 covers both not found (-1) and a
    // match with no room for the two length bytes before it.
    const qsizetype at = dll.indexOf(utf16);
    if (at < 2)
        return {};
    // The two bytes just before the text become 0xFF then 0x7F; read as a little-endian 16-bit
    // length that is 0x7FFF, 32767 characters, where the title has 17.
    dll[at - 2] = char(0xFF);
    dll[at - 1] = char(0x7F);
    return dll;
}

} // namespace

class tst_CorruptSettings : public QObject
{
    Q_OBJECT

private slots:
    void nonNumericPosition_data();
    void nonNumericPosition();
    void oddHistoryEntries();
    void manualOnlyGarbage_data();
    void manualOnlyGarbage();
    void damagedLanguageLibrary_data();
    void damagedLanguageLibrary();
    void handEditedHistory_data();
    void handEditedHistory();
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();
    void unwritableFolder_data();
    void unwritableFolder();
    void anotherPanelsHistoryStays_data();
    void anotherPanelsHistoryStays();
};

// Each row stores one bad value for FormLeft and one for FormTop; the load must ignore both rather
// than use a part that parses.
void tst_CorruptSettings::nonNumericPosition_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::newRow("words") << "left"
                           << "top";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("control characters") << QStringLiteral("\x01\x02") << QStringLiteral("\t\r\n");
    // 1E+999 is beyond the range of a double.
    QTest::newRow("not finite") << "NaN"
                                << "1E+999";
    QTest::newRow("half a number") << "12abc"
                                   << "--3";
}

void tst_CorruptSettings::nonNumericPosition()
{
    QFETCH(QString, left);
    QFETCH(QString, top);
    // The reference panel lives in an inner scope with its own environment, so its window and
    // store are gone before p is built, and its position is what an empty store gives.
    QPoint placed;
    {
        // where the desktop puts the window when nothing is stored
        Panel reference;
        placed = reference.load().pos();
    }
    Panel p;
    // Saved before load, which reads them; ConnHistory1 and ManualOnly show that the bad position
    // neither stops other settings loading nor gets them dropped at close.
    SaveSetting(QStringLiteral("FormLeft"), left);
    SaveSetting(QStringLiteral("FormTop"), top);
    SaveSetting(QStringLiteral("ConnHistory1"), QStringLiteral("eth:10.0.0.5"));
    SaveSetting(QStringLiteral("ManualOnly"), QStringLiteral("False"));

    frmVelmora &f = p.load();
    QCOMPARE(f.pos(), placed);
    QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:10.0.0.5"));

    // closing writes a valid position and keeps what the panel does not own
    p.close();
    // Only the parse result matters here; the number itself is discarded.
    bool ok = false;
    GetSetting(QStringLiteral("FormLeft")).toDouble(&ok);
    QVERIFY(ok);
    GetSetting(QStringLiteral("FormTop")).toDouble(&ok);
    QVERIFY(ok);
    QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), QStringLiteral("eth:10.0.0.5"));
    QCOMPARE(GetSetting(QStringLiteral("ManualOnly")), QStringLiteral("False"));
}

void tst_CorruptSettings::oddHistoryEntries()
{
    Panel p;
    // 4 + 65536 = 65540 characters.
    const QString longEntry = QStringLiteral("eth:") + QString(64 * 1024, QLatin1Char('9'));
    // A bell, an escape sequence, a tab and a line break inside a target, which must be kept as
    // written.
    const QString control = QStringLiteral("eth:\x07\x1b[2J\t10.0.0.1\r\n");
    const QStringList stored{QStringLiteral("eth:10.0.0.1"),
                             longEntry,
                             control,
                             QStringLiteral("ETH:10.0.0.1"),
                             QString(QChar(0xD800)) /* a lone surrogate */,
                             QStringLiteral("com:COM3")};
    for (int i = 0; i < stored.size(); ++i)
        SaveSetting(QStringLiteral("ConnHistory%1").arg(i + 1), stored.at(i));
    SaveSetting(QStringLiteral("ConnHistory0"), QStringLiteral("eth:never.read"));
    SaveSetting(QStringLiteral("ConnHistory11"), QStringLiteral("eth:never.read"));
    SaveSetting(QStringLiteral("FormLeft"), QStringLiteral("1140"));

    frmVelmora &f = p.load();
    // every stored target comes back once, in order, as typed (the case variant of the first
    // is the same target); the keys outside 1..10 are not read
    const QStringList loaded = f.colHistory;
    // Six stored minus the case twin gives five, so the long and control entries keep indices 1
    // and 2 and com:COM3 is last.
    QCOMPARE(loaded.size(), stored.size() - 1);
    QCOMPARE(loaded.at(1), longEntry);
    QCOMPARE(loaded.at(2), control);
    QVERIFY(!loaded.contains(QStringLiteral("ETH:10.0.0.1")));
    QCOMPARE(loaded.last(), QStringLiteral("com:COM3"));
    QCOMPARE(f.cboConn->count(), loaded.size());
    QVERIFY(!loaded.contains(QStringLiteral("eth:never.read")));

    // the operator can still connect, and the new target goes to the front, dropping its twin
    f.cboConn->setEditText(QStringLiteral("eth:10.0.0.1"));
    f.cmdConnect_Click();
    QVERIFY(f.caoCtrl);
    QCOMPARE(f.colHistory.first(), QStringLiteral("eth:10.0.0.1"));
    QCOMPARE(f.colHistory.count(QStringLiteral("eth:10.0.0.1")), 1);

    p.close();
    // Read back after close has saved: the long and control entries survive the save unchanged,
    // and the keys outside 1..10 were neither read nor removed.
    const QStringList after = storedHistory();
    QCOMPARE(after.at(1), longEntry);
    QCOMPARE(after.at(2), control);
    QCOMPARE(GetSetting(QStringLiteral("ConnHistory0")), QStringLiteral("eth:never.read"));
    QCOMPARE(GetSetting(QStringLiteral("ConnHistory11")), QStringLiteral("eth:never.read"));
}

void tst_CorruptSettings::manualOnlyGarbage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("a word") << "maybe";
    QTest::newRow("empty") << "";
    QTest::newRow("control characters") << QStringLiteral("\x01\x7f");
    QTest::newRow("not finite") << "NaN";
    QTest::newRow("number and text") << "1 yes";
}

// No window here: the test builds what InstallTandrel needs by hand, registering the provider
// before releasing and initialising the engine, so the new engine is made after the registration.
void tst_CorruptSettings::manualOnlyGarbage()
{
    QFETCH(QString, stored);
    test::TestEnvironment env;
    SetSystemLanguageOverride(1033);
    LoadLanguage(1033, QString());
    auto vc = std::make_shared<sim::VirtualController>();
    sim::registerInProcessProvider(vc);
    ReleaseCaoEngine();
    InitCaoEngine();
    SaveSetting(QStringLiteral("ManualOnly"), stored);
    SaveSetting(QStringLiteral("ConnHistory1"), QStringLiteral("eth:10.0.0.5"));

    Host host;
    host.controller = caoControllers->add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                          QStringLiteral("Conn=eth:192.168.0.1, Invisible=True, Timeout=800"));
    // Started so the check below shows the installation left it running.
    host.timer.start(200);
    // Clears earlier calls so commands() afterwards lists only what InstallTandrel sent.
    vc->clearCalls();
    // Three OK answers are queued so a box, if shown, would not wait; the checks below require
    // that none is shown.
    env.messageBox.answer({Result::Ok, Result::Ok, Result::Ok});

    InstallTandrel(host);

    // a clear failure in the information line, nothing sent, the timer running again
    QCOMPARE(host.info, cao::CaoError(cao::err::TypeMismatch).text());
    QVERIFY(env.messageBox.shown().isEmpty());
    QVERIFY(vc->commands().isEmpty());
    QVERIFY(host.timer.isActive());
    QCOMPARE(GetSetting(QStringLiteral("ManualOnly")), stored);
    QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), QStringLiteral("eth:10.0.0.5"));

    // Torn down by hand: the controller reference goes before the engine is released, then the
    // language override is set back.
    host.controller.reset();
    ReleaseCaoEngine();
    SetSystemLanguageOverride(0);
}

void tst_CorruptSettings::damagedLanguageLibrary_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<bool>("builtIn"); // whether the program's own table serves
    const QByteArray good = fixtureLibrary();
    QVERIFY(!good.isEmpty());
    // Deterministic noise: byte i is (i*7919+13) mod 251, so i=0 gives 13 and i=1 gives 7932 mod
    // 251 = 151.
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    QByteArray badOffsets = good;
    // Four bytes are replaced in place, so the file keeps its length and only the value at offset
    // 0x3c changes.
    badOffsets.replace(0x3c, 4, QByteArray("\xff\xff\xff\x7f", 4)); // the PE header lies past the end
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("noise") << noise << true;
    QTest::newRow("cut in half") << good.left(good.size() / 2) << true;
    QTest::newRow("header offset past the end") << badOffsets << true;
    // The only row where the library itself must still load.
    QTest::newRow("a text longer than its block") << libraryWithDamagedEntry() << false;
}

void tst_CorruptSettings::damagedLanguageLibrary()
{
    QFETCH(QByteArray, library);
    QFETCH(bool, builtIn);
    // Declared before p, so p, which unloads the language and clears the folder override, is
    // destroyed before this folder and its file are removed.
    QTemporaryDir folder;
    QFile dll(folder.filePath(QStringLiteral("LangRes.dll")));
    QVERIFY(dll.open(QIODevice::WriteOnly));
    dll.write(library);
    dll.close();

    Panel p;
    // Set after the Panel constructor and before load, so only this load looks in the temporary
    // folder.
    SetLanguageFolderOverride(folder.path());
    SaveSetting(QStringLiteral("ConnHistory1"), QStringLiteral("eth:10.0.0.5"));
    frmVelmora &f = p.load();

    QCOMPARE(LanguageLibraryLoaded(), !builtIn);
    QCOMPARE(SelectedLanguage(), qint16(1033));
    if (builtIn) {
        QCOMPARE(f.windowTitle(), QStringLiteral("Velmora"));
        QCOMPARE(f.cmdOK->text(), QStringLiteral("C&lear"));
    } else {
        // the damaged entry and those after it in its block read as no text; other blocks of
        // the library still serve
        QCOMPARE(f.windowTitle(), QString());
        QCOMPARE(f.cmdOK->text(), QString());
        // An id outside the damaged block still reads from the library, its placeholders returned
        // as stored.
        QCOMPARE(LStr(1022), QStringLiteral("Library build %1%.%2%.%3%"));
    }
    QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:10.0.0.5"));
    p.close();
    QCOMPARE(GetSetting(QStringLiteral("ConnHistory1")), QStringLiteral("eth:10.0.0.5"));
}

// Targets only as text in the file: the fixture's panel reaches the in-process controller alone.
void tst_CorruptSettings::handEditedHistory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("loaded");
    // QSettings' INI format reads an unquoted comma as a list separator; the panel must still see
    // one target as written, comma and the text after it included.
    QTest::newRow("unquoted comma") << QByteArray("[Settings]\nConnHistory1=eth:10.0.0.5, Timeout=5000\n"
                                                  "ConnHistory2=eth:10.0.0.6\n")
                                    << QStringList{"eth:10.0.0.5, Timeout=5000", "eth:10.0.0.6"};
    // ConnHistory2 is absent, so the loaded list closes the gap; the spacing inside the value is
    // kept and only its ends are trimmed.
    QTest::newRow("list after a gap") << QByteArray("[Settings]\nConnHistory1=eth:10.0.0.1\n"
                                                    "ConnHistory3 = eth:10.0.0.3 ,  x \n")
                                      << QStringList{"eth:10.0.0.1", "eth:10.0.0.3 ,  x"};
    QTest::newRow("quoted comma") << QByteArray("[Settings]\nConnHistory1=\"eth:10.0.0.5, x\"\n")
                                  << QStringList{"eth:10.0.0.5, x"};
    // Only the [Settings] section is read; the same key under [Other] is ignored.
    QTest::newRow("same key in another section")
        << QByteArray("[Other]\nConnHistory1=a, b\n[Settings]\nConnHistory1=c, d\n") << QStringList{"c, d"};
}

void tst_CorruptSettings::handEditedHistory()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, loaded);
    Panel p;
    QVERIFY(writeRaw(file));
    frmVelmora &f = p.load();
    // The history must match in order and text, and these files count as usable, so no information
    // text appears.
    QCOMPARE(f.colHistory, loaded);
    QCOMPARE(f.cboConn->currentText(), loaded.first());
    QCOMPARE(f.lblInfo->text(), QString());
    p.close();
    // saved back as the same texts, and read so again
    QCOMPARE(storedHistory().mid(0, loaded.size()), loaded);
    QVERIFY(p.env.debugOutput.lines().isEmpty());
}

void tst_CorruptSettings::unusableFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("textId");
    QTest::addColumn<QString>("first"); // the connection box after loading
    const QString text = QStringLiteral("[Settings]\r\nConnHistory1=eth:10.0.0.5\r\nFormLeft=1140\r\n");
    // FF FE is the UTF-16 little-endian byte order mark, followed by the text in host byte order.
    const QByteArray utf16 =
        QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16") << utf16 << 6101 << "eth:192.168.0.1";
    // 0xE4 followed by u is not valid UTF-8.
    QTest::newRow("Latin-1") << QByteArray("[Settings]\nConnHistory1=eth:r\xe4ume\n") << 6101 << "eth:192.168.0.1";
    // Here the readable entry is still used even though the file is reported and left alone.
    QTest::newRow("a line QSettings cannot read")
        << QByteArray("[Settings]\nConnHistory1=eth:10.0.0.5\nthis is no key\n") << 6101 << "eth:10.0.0.5";
    // An empty array marks this row: a folder is made where the file should be, and a different
    // text id is expected.
    QTest::newRow("a folder") << QByteArray() << 6100 << "eth:192.168.0.1";
}

void tst_CorruptSettings::unusableFileIsLeftAlone()
{
    QFETCH(QByteArray, file);
    QFETCH(int, textId);
    QFETCH(QString, first);
    Panel p;
    if (file.isEmpty())
        QVERIFY(QDir().mkpath(settingsFile()));
    else
        QVERIFY(writeRaw(file));
    frmVelmora &f = p.load();
    QCOMPARE(f.cboConn->currentText(), first);
    // The path in the text uses the platform's native separators.
    QCOMPARE(f.lblInfo->text(), LFormat(textId, QDir::toNativeSeparators(settingsFile())));

    // the operator connects somewhere new and closes: nothing is written, nothing said twice
    f.cboConn->setEditText(QStringLiteral("eth:10.0.0.9"));
    f.cmdConnect_Click();
    QVERIFY(f.caoCtrl);
    p.close();
    // The folder must still be a folder, and any other row's file must hold exactly the bytes
    // written.
    if (file.isEmpty())
        QVERIFY(QFileInfo(settingsFile()).isDir());
    else
        QCOMPARE(readRaw(), file);
    // The problem was already shown in the information line, so closing adds nothing to the debug
    // channel.
    QVERIFY(p.env.debugOutput.lines().isEmpty());
}

void tst_CorruptSettings::unwritableFolder_data()
{
    QTest::addColumn<QString>("folder"); // below the temporary folder, or absolute
    QTest::addColumn<bool>("takenAway"); // made a file after loading: told at close instead
    // The test makes a regular file named file in the temporary folder, so no folder can be
    // created beneath it.
    QTest::newRow("below a file") << "file/Velmora" << false;
    QTest::newRow("in /proc") << "/proc/self/velmora-settings" << false;
    // A path that does not exist at load; the test puts a file there before closing.
    QTest::newRow("taken away after loading") << "gone" << true;
}

void tst_CorruptSettings::unwritableFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, takenAway);
    Panel p;
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Relative rows are resolved under the temporary folder, absolute ones used as given.
    SetSettingsFolder(QDir::isAbsolutePath(folder) ? folder : dir.filePath(folder));
    // Built after the folder is set, so the path in the text is the one in the new folder.
    const QString expected = LFormat(6102, QDir::toNativeSeparators(settingsFile()));
    frmVelmora &f = p.load();
    QCOMPARE(f.cboConn->currentText(), QStringLiteral("eth:192.168.0.1"));
    QCOMPARE(f.lblInfo->text(), takenAway ? QString() : expected);
    if (takenAway) {
        QFile file(dir.filePath(folder));
        // A regular file now sits where the settings folder should be, so the save at close fails.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    p.close();
    QVERIFY(!QFileInfo::exists(settingsFile()));
    // the window is gone by then: a problem not told yet goes to the debug channel, once
    QCOMPARE(p.env.debugOutput.lines(), takenAway ? QStringList{expected} : QStringList());
}

void tst_CorruptSettings::anotherPanelsHistoryStays_data()
{
    QTest::addColumn<QStringList>("atLoad");
    QTest::addColumn<QStringList>("otherSaved"); // what another panel saved meanwhile
    QTest::addColumn<QStringList>("expected");
    // At load the file has eth:a, another panel then saves eth:b and eth:a, and this panel
    // connects to eth:c, so the saved list is eth:c, eth:a, eth:b.
    QTest::newRow("one new entry") << QStringList{"eth:a"} << QStringList{"eth:b", "eth:a"}
                                   << QStringList{"eth:c", "eth:a", "eth:b"};
    QTest::newRow("same target in other case")
        << QStringList{"eth:a"} << QStringList{"ETH:C", "eth:a"} << QStringList{"eth:c", "eth:a"};
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("eth:o%1").arg(i);
    QStringList expected{"eth:c", "eth:a"};
    expected << ten.mid(0, 8);
    // The new target, eth:a and the first eight of the other panel's ten fill the ten slots, 2 + 8
    // = 10, so eth:o9 and eth:o10 drop off.
    QTest::newRow("at most ten") << QStringList{"eth:a"} << ten << expected;
}

void tst_CorruptSettings::anotherPanelsHistoryStays()
{
    QFETCH(QStringList, atLoad);
    QFETCH(QStringList, otherSaved);
    QFETCH(QStringList, expected);
    const auto fileText = [](const QStringList &entries) {
        QByteArray text("[Settings]\n");
        for (int i = 0; i < entries.size(); ++i)
            text += QStringLiteral("ConnHistory%1=%2\n").arg(i + 1).arg(entries.at(i)).toUtf8();
        return text;
    };
    Panel p;
    QVERIFY(writeRaw(fileText(atLoad)));
    frmVelmora &f = p.load();
    QCOMPARE(f.colHistory, atLoad);
    // Rewritten between load and close, as another panel saving meanwhile would leave it; the
    // close must merge this rather than overwrite it with the list read at load.
    QVERIFY(writeRaw(fileText(otherSaved)));
    f.cboConn->setEditText(QStringLiteral("eth:c"));
    f.cmdConnect_Click();
    QVERIFY(f.caoCtrl);
    p.close();
    QCOMPARE(storedHistory().mid(0, expected.size()), expected);
}

QTEST_MAIN(tst_CorruptSettings)
#include "tst_CorruptSettings.moc"
