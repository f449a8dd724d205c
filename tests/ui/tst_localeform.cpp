// SPDX-License-Identifier: Apache-2.0
// Window localization: fonts by language, the substitute order, design-time "#id" texts in every
// kind of control, and Japanese glyphs that really render.
#include "ui/FontSubstitutions.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace velmora;

namespace
{

// Checks that localization replaces "#id" captions with texts of the selected language and sets
// fonts and a "charset" property on every kind of control, using forms built by makeForm and one
// rendered window. init points the language folder at an empty directory and sets system language
// 1033, so LoadLanguage with an empty path uses the built-in table unless a test names a fixture
// DLL. Each test then loads a language, builds a fresh form, calls LocalizeForm once and compares
// texts, face names and QFontInfo results. The substitutions installed in initTestCase decide
// which real family draws each face, and japaneseGlyphsRender grabs the window and counts dark
// pixels under each label.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/ui/fixtures/") + name;
}

// A small window with one control of each kind the localization looks into.
struct Form {
    // Owns every other member through Qt parent links: child widgets, menus and actions are
    // deleted with it, so the raw pointers are valid only while window lives, and the unique_ptr
    // makes Form move-only.
    std::unique_ptr<QWidget> window;
    QGroupBox *frame = nullptr;
    QPushButton *connect = nullptr;
    QRadioButton *pendant = nullptr;
    QLabel *error = nullptr;
    QLabel *info = nullptr;
    QLineEdit *edit = nullptr;
    QComboBox *combo = nullptr;
    QTabWidget *tabs = nullptr;
    QTreeWidget *tree = nullptr;
    QMenu *fileMenu = nullptr;
    QAction *newItem = nullptr;
    QMenu *subMenu = nullptr;
    QAction *subItem = nullptr;
    QAction *windowAction = nullptr;
};

// The texts ending in "#id" are the ones that should be localized; "Info.", "100%" and "x" carry
// no id and show what LocalizeForm must leave alone. "Tip#1019" and "Exit#1019" share id 1019, and
// the Japanese test expects both to become 終了(&X), so only the number after '#' picks the text.
Form makeForm()
{
    Form f;
    f.window = std::make_unique<QWidget>();
    f.window->setWindowTitle(QStringLiteral("Velmora#1000"));
    f.frame = new QGroupBox(QStringLiteral("Frame#2059"), f.window.get());
    f.connect = new QPushButton(QStringLiteral("&Connect#1016"), f.frame);
    f.connect->setToolTip(QStringLiteral("Wizard#1052"));
    f.pendant = new QRadioButton(QStringLiteral("Teach#2006"), f.frame);
    f.error = new QLabel(QStringLiteral("ERROR FFFF #1005"), f.frame);
    // An explicit face, point size 11.25 and bold let the tests check that localization changes
    // only the family and keeps size and weight.
    QFont errorFont(QStringLiteral("Arial"));
    errorFont.setPointSizeF(11.25);
    errorFont.setBold(true);
    f.error->setFont(errorFont);
    f.info = new QLabel(QStringLiteral("Info."), f.window.get());
    // The caption has no id but the "tag" property has one; the tests expect the property
    // translated and the text kept.
    f.info->setProperty("tag", QStringLiteral("Result...#2041"));
    f.edit = new QLineEdit(QStringLiteral("Address#2016"), f.window.get());
    f.combo = new QComboBox(f.window.get());
    f.combo->setEditable(true);
    f.combo->setEditText(QStringLiteral("Port#2017"));
    f.tabs = new QTabWidget(f.window.get());
    f.tabs->addTab(new QWidget, QStringLiteral("Tab#2057"));
    f.tabs->addTab(new QWidget, QStringLiteral("100%"));
    f.tabs->setTabToolTip(0, QStringLiteral("Tip#2058"));
    f.tree = new QTreeWidget(f.window.get());
    f.tree->setHeaderLabels({QStringLiteral("Row#2040"), QStringLiteral("x")});
    auto *menuBar = new QMenuBar(f.window.get());
    f.fileMenu = menuBar->addMenu(QStringLiteral("&File#1017"));
    f.newItem = f.fileMenu->addAction(QStringLiteral("&New#1018"));
    f.newItem->setToolTip(QStringLiteral("Tip#1019"));
    f.fileMenu->addSeparator();
    f.subMenu = f.fileMenu->addMenu(QStringLiteral("Sub#1020"));
    f.subItem = f.subMenu->addAction(QStringLiteral("Version#1021"));
    f.windowAction = new QAction(QStringLiteral("Exit#1019"), f.window.get());
    // Added through QWidget::addAction rather than through a menu, so it is reachable only through
    // the window's action list.
    f.window->addAction(f.windowAction);
    return f;
}

// Compared without case, so "ipapgothic" matches "IPAPGothic".
bool isIn(const QString &family, const QStringList &families)
{
    return families.contains(family, Qt::CaseInsensitive);
}

// Either resolved family counts as a real Japanese face; which one QFontInfo reports depends on
// the fonts installed.
const QStringList kJapaneseFaces{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};

// Pixels clearly darker than the background, inside a rectangle of the image.
int inkPixels(const QImage &image, const QRect &rect)
{
    // QRect::right and bottom are inclusive, so the <= loops visit exactly width × height pixels;
    // on the white background set by japaneseGlyphsRender, anything with gray below 128 counts as
    // ink.
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++ink;
        }
    }
    return ink;
}

} // namespace

class tst_LocaleForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void faceNames_data();
    void faceNames();
    void japaneseSystemLocalizesEverything();
    void germanSystemFallsBackToEnglish();
    void fontChoice_data();
    void fontChoice();
    void tableWithoutLanguageEmptiesCaptions();
    void japaneseGlyphsRender_data();
    void japaneseGlyphsRender();

private:
    QTemporaryDir m_emptyFolder;
};

void tst_LocaleForm::initTestCase()
{
    // Installed before any test resolves a QFont, because faceNames reads QFontInfo results that
    // depend on the substitutions.
    InstallFontSubstitutions();
    InstallFontSubstitutions(); // a second call changes nothing
}

void tst_LocaleForm::init()
{
    // With an empty language folder, a load with an empty path finds no library and the built-in
    // table answers; system language 1033 and UnloadLanguage reset whatever the previous function
    // left.
    QVERIFY(m_emptyFolder.isValid());
    SetLanguageFolderOverride(m_emptyFolder.path());
    SetSystemLanguageOverride(1033);
    UnloadLanguage();
}

void tst_LocaleForm::cleanup()
{
    // Undoes init so the overrides do not outlive this test function.
    UnloadLanguage();
    SetSystemLanguageOverride(0);
    SetLanguageFolderOverride(QString());
}

void tst_LocaleForm::faceNames_data()
{
    // accepted is what IsFontFamilyAccepted must return; renderedAs lists the families QFontInfo
    // may resolve the face to, and an empty list skips that check, as for the two refused names.
    QTest::addColumn<QString>("face");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("renderedAs");
    QTest::newRow("MS UI Gothic") << "MS UI Gothic" << true << kJapaneseFaces;
    QTest::newRow("MS P Gothic, full width") << QString::fromUtf8("ＭＳ Ｐゴシック") << true << kJapaneseFaces;
    QTest::newRow("HGP Gothic E") << QString::fromUtf8("HGPｺﾞｼｯｸE") << true << kJapaneseFaces;
    QTest::newRow("System") << "System" << true << kJapaneseFaces;
    // Expects a real Tahoma installed, so the face maps to itself.
    QTest::newRow("Tahoma from Wine") << "Tahoma" << true << QStringList{"Tahoma"};
    QTest::newRow("Arial") << "Arial" << true << QStringList{"Liberation Sans"};
    // Accepted, yet drawn as Tahoma through the substitutions.
    QTest::newRow("Latha") << "Latha" << true << QStringList{"Tahoma"};
    QTest::newRow("unknown face") << "No Such Face Z" << false << QStringList();
    QTest::newRow("empty name") << "" << false << QStringList();
}

void tst_LocaleForm::faceNames()
{
    QFETCH(QString, face);
    QFETCH(bool, accepted);
    QFETCH(QStringList, renderedAs);
    QCOMPARE(IsFontFamilyAccepted(face), accepted);
    if (!renderedAs.isEmpty()) {
        // QFontInfo reports the family actually matched after substitution, not the requested
        // name; the failure message shows it.
        const QString actual = QFontInfo(QFont(face)).family();
        QVERIFY2(isIn(actual, renderedAs), qPrintable(actual));
    }
}

void tst_LocaleForm::japaneseSystemLocalizesEverything()
{
    SetSystemLanguageOverride(1041);
    // Language 0 takes the system language, here 1041; with no library in the empty folder the
    // built-in Japanese table is used.
    LoadLanguage(0, QString());
    QCOMPARE(SelectedLanguage(), qint16(1041));
    Form f = makeForm();
    LocalizeForm(f.window.get(), QString());

    QCOMPARE(f.window->windowTitle(), QStringLiteral("Velmora"));
    // The face name set on the widget is the one from the table, even though a substitute draws
    // it, as the QFontInfo check on connect shows.
    QCOMPARE(f.window->font().family(), QStringLiteral("MS UI Gothic"));
    // The window's own character set is touched only on the last substitute.
    QVERIFY(!f.window->property("charset").isValid());
    for (QWidget *w : std::initializer_list<QWidget *>{f.frame, f.connect, f.error, f.info, f.edit, f.tabs}) {
        QCOMPARE(w->font().family(), QStringLiteral("MS UI Gothic"));
        // 128 goes with Japanese in these tests; fontChoice expects 0 for every other language.
        QCOMPARE(w->property("charset").toInt(), 128);
    }
    QVERIFY(isIn(QFontInfo(f.connect->font()).family(), kJapaneseFaces));
    // Size and weight stay as the layout gave them.
    QCOMPARE(f.error->font().pointSizeF(), 11.25);
    QVERIFY(f.error->font().bold());

    // Each expected text is the Japanese entry for the id after '#'; the part before '#' is
    // dropped, as "ERROR FFFF #1005" becoming エラー FFFF shows.
    QCOMPARE(f.frame->title(), QString::fromUtf8("接続設定"));
    QCOMPARE(f.connect->text(), QString::fromUtf8("接続(&C)"));
    QCOMPARE(f.connect->toolTip(), QString::fromUtf8("Tandrel セットアップウィザード(&W)..."));
    QCOMPARE(f.pendant->text(), QString::fromUtf8("ティーチングペンダント(&T)"));
    QCOMPARE(f.error->text(), QString::fromUtf8("エラー FFFF "));
    // No '#', so the text stays, while the tag property beside it is translated.
    QCOMPARE(f.info->text(), QStringLiteral("Info."));
    QCOMPARE(f.info->property("tag").toString(), QString::fromUtf8("結果..."));
    QCOMPARE(f.edit->text(), QString::fromUtf8("IPアドレス : "));
    QCOMPARE(f.combo->currentText(), QString::fromUtf8("ポート番号 : "));
    QCOMPARE(f.tabs->tabText(0), QString::fromUtf8("準備"));
    QCOMPARE(f.tabs->tabText(1), QStringLiteral("100%"));
    QCOMPARE(f.tabs->tabToolTip(0), QString::fromUtf8("非常停止"));
    QCOMPARE(f.tree->headerItem()->text(0), QString::fromUtf8("接続先"));
    QCOMPARE(f.tree->headerItem()->text(1), QStringLiteral("x"));
    QCOMPARE(f.fileMenu->title(), QString::fromUtf8("ファイル(&F)"));
    QCOMPARE(f.newItem->text(), QString::fromUtf8("新規(&N)"));
    // Same id 1019 as windowAction, so the word "Tip" in the design-time text plays no part.
    QCOMPARE(f.newItem->toolTip(), QString::fromUtf8("終了(&X)"));
    QCOMPARE(f.subMenu->title(), QString::fromUtf8("ヘルプ(&H)"));
    QCOMPARE(f.subItem->text(), QString::fromUtf8("バージョン情報(&V)..."));
    QCOMPARE(f.windowAction->text(), QString::fromUtf8("終了(&X)"));
    // Fonts reach menus as well as ordinary controls.
    QCOMPARE(f.subMenu->font().family(), QStringLiteral("MS UI Gothic"));
}

void tst_LocaleForm::germanSystemFallsBackToEnglish()
{
    // 1031 is not in the built-in table, so selection falls back to 1033, with English texts,
    // Tahoma and charset 0.
    SetSystemLanguageOverride(1031);
    LoadLanguage(0, QString());
    QCOMPARE(SelectedLanguage(), qint16(1033));
    Form f = makeForm();
    LocalizeForm(f.window.get(), QString());
    QCOMPARE(f.connect->text(), QStringLiteral("&Connect"));
    QCOMPARE(f.error->text(), QStringLiteral("ERROR FFFF "));
    QCOMPARE(f.connect->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(f.connect->property("charset").toInt(), 0);
    QCOMPARE(f.error->font().pointSizeF(), 11.25);
}

void tst_LocaleForm::fontChoice_data()
{
    // font is the second argument of LocalizeForm: an empty string or invalid QVariant means the
    // language's default face, an integer is a text id and a string is a face name; family is
    // expected on window, button and submenu alike.
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("library");
    QTest::addColumn<QVariant>("font");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("windowCharset");
    QTest::newRow("English default") << 1033 << false << QVariant(QString()) << "Tahoma" << false;
    QTest::newRow("no value means default") << 1041 << false << QVariant() << "MS UI Gothic" << false;
    QTest::newRow("English wizard font 7") << 1033 << false << QVariant(7) << "Latha" << false;
    QTest::newRow("Japanese wizard font 7") << 1041 << false << QVariant(7) << "MS UI Gothic" << false;
    QTest::newRow("face name") << 1033 << false << QVariant(QStringLiteral("Arial")) << "Arial" << false;
    // A refused name falls back to text 3 of the active table, which for built-in English is MS UI
    // Gothic.
    QTest::newRow("refused: text 3") << 1033 << false << QVariant(QStringLiteral("No Such Face Z")) << "MS UI Gothic"
                                     << false;
    // 999 has no text, so the same text-3 fallback applies.
    QTest::newRow("id without text: text 3") << 1033 << false << QVariant(999) << "MS UI Gothic" << false;
    // The library's English text 3 is no installed face either: text 4 with the character set.
    QTest::newRow("refused twice: text 4")
        << 1033 << true << QVariant(QStringLiteral("No Such Face Z")) << "System" << true;
    // With the library and an empty font value, the English default is again Tahoma.
    QTest::newRow("library default") << 1033 << true << QVariant(QString()) << "Tahoma" << false;
}

void tst_LocaleForm::fontChoice()
{
    QFETCH(int, language);
    QFETCH(bool, library);
    QFETCH(QVariant, font);
    QFETCH(QString, family);
    QFETCH(bool, windowCharset);
    // library switches between the fixture DLL and no library at all.
    LoadLanguage(qint16(language), library ? fixture(QStringLiteral("LangRes.dll")) : QString());
    QCOMPARE(LanguageLibraryLoaded(), library);
    Form f = makeForm();
    LocalizeForm(f.window.get(), font);
    QCOMPARE(f.window->font().family(), family);
    QCOMPARE(f.connect->font().family(), family);
    QCOMPARE(f.subMenu->font().family(), family);
    QCOMPARE(f.window->property("charset").isValid(), windowCharset);
    // Children get the language's charset whatever face was chosen: 128 for 1041, 0 otherwise.
    const int charset = language == 1041 ? 128 : 0;
    QCOMPARE(f.connect->property("charset").toInt(), charset);
    // For the text-4 row the window's own charset must equal the children's, 0 for English.
    if (windowCharset)
        QCOMPARE(f.window->property("charset").toInt(), charset);
}

void tst_LocaleForm::tableWithoutLanguageEmptiesCaptions()
{
    // NoStrings.dll has no texts for any language, so every "#id" caption becomes empty while
    // captions without '#' survive.
    LoadLanguage(0, fixture(QStringLiteral("NoStrings.dll")));
    QVERIFY(LanguageLibraryLoaded());
    Form f = makeForm();
    // Read before LocalizeForm because the check is that it does not change.
    const QString originalFamily = f.connect->font().family();
    LocalizeForm(f.window.get(), QString());
    QCOMPARE(f.window->windowTitle(), QString());
    QCOMPARE(f.connect->text(), QString());
    QCOMPARE(f.fileMenu->title(), QString());
    QCOMPARE(f.info->text(), QStringLiteral("Info."));
    QCOMPARE(f.tabs->tabText(1), QStringLiteral("100%"));
    // No face name anywhere: the fonts stay as they were.
    QCOMPARE(f.connect->font().family(), originalFamily);
    // No face also means no charset.
    QCOMPARE(f.connect->property("charset").toInt(), 0);
}

void tst_LocaleForm::japaneseGlyphsRender_data()
{
    QTest::addColumn<int>("language");
    // English runs the same glyph and ink checks as a baseline for the Japanese row.
    QTest::newRow("English") << 1033;
    QTest::newRow("Japanese") << 1041;
}

void tst_LocaleForm::japaneseGlyphsRender()
{
    QFETCH(int, language);
    LoadLanguage(qint16(language), QString());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Velmora#1000"));
    window.resize(420, 260);
    // The white fill gives inkPixels a known background; autoFillBackground makes the palette
    // color actually paint.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto *frame = new QGroupBox(QStringLiteral("Frame#2059"), &window);
    // Fixed geometries with no layout, so each label's rectangle in the grab is known.
    frame->setGeometry(8, 8, 404, 92);
    auto *target = new QComboBox(frame);
    target->setEditable(true);
    target->setEditText(QStringLiteral("eth:192.168.0.1"));
    target->setGeometry(10, 24, 180, 24);
    auto *connect = new QPushButton(QStringLiteral("&Connect#1016"), frame);
    connect->setGeometry(200, 24, 90, 24);
    auto *run = new QPushButton(QStringLiteral("&Run#1015"), frame);
    run->setGeometry(300, 24, 90, 24);
    auto *emergency = new QLabel(QStringLiteral("EMG STOP#1014"), frame);
    emergency->setGeometry(10, 58, 180, 24);
    auto *mode = new QLabel(QStringLiteral("x#1033"), frame);
    mode->setGeometry(200, 58, 190, 24);
    auto *lead = new QLabel(QStringLiteral("Attention#2009"), &window);
    // This half-width Japanese face name is accepted and substituted; on 1041 the test expects a
    // Japanese face to draw it.
    QFont leadFont(QString::fromUtf8("HGPｺﾞｼｯｸE"));
    leadFont.setPointSizeF(11.25);
    lead->setFont(leadFont);
    lead->setWordWrap(true);
    lead->setGeometry(8, 108, 404, 84);
    auto *notice = new QLabel(QStringLiteral("Notice#1026"), &window);
    notice->setGeometry(8, 200, 404, 48);
    notice->setWordWrap(true);
    LocalizeForm(&window, QString());

    const QImage image = window.grab().toImage();
    // Optional: when set, the image is kept as locale-1033.png or locale-1041.png for inspection.
    const QString folder = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(image.save(QStringLiteral("%1/locale-%2.png").arg(folder).arg(language)));

    // Every character of the localized texts has a glyph in the font the label draws with,
    // and the text leaves ink on the screen.
    for (QLabel *label : {emergency, mode, lead, notice}) {
        const QString text = label->text();
        // An empty text would make the glyph loop check nothing.
        QVERIFY(!text.isEmpty());
        const QFontMetrics metrics(label->font());
        for (const QChar c : text) {
            // Whitespace is skipped; only visible characters must be in the font.
            if (!c.isSpace())
                QVERIFY2(metrics.inFont(c), qPrintable(QStringLiteral("%1 lacks U+%2 in %3")
                                                           .arg(text)
                                                           .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                                           .arg(QFontInfo(label->font()).family())));
        }
        // geometry() is in the parent's coordinates and mapTo moves it into window coordinates, as
        // the grab uses: emergency at (10,58) inside frame at (8,8) is measured from (18,66). More
        // than 20 dark pixels counts as drawn text.
        QVERIFY2(inkPixels(image, label->geometry().translated(label->parentWidget()->mapTo(&window, QPoint()))) > 20,
                 qPrintable(text));
    }
    // Only Japanese has a fixed expected text here, and the HGP face must resolve to one of the
    // Japanese faces.
    if (language == 1041) {
        QCOMPARE(emergency->text(), QString::fromUtf8("非常停止"));
        QVERIFY(isIn(QFontInfo(lead->font()).family(), kJapaneseFaces));
    }
}

// QTEST_MAIN creates the QApplication that the widgets and font resolution need.
QTEST_MAIN(tst_LocaleForm)
#include "tst_localeform.moc"
