// SPDX-License-Identifier: Apache-2.0
// Text lookup over the built-in string table: language choice, LStr, LFormat, ResolveCaption.
#include "controller/CaoError.h"
#include "ui/WindowsLanguageId.h"
#include "ui/modLocale.h"

#include <QPoint>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace
{

// Lists the ids in the three ranges the built-in table fills: 0..7, 1000..1056 and 2000..2094,
// which makes 8 + 57 + 95 = 160 ids.
QList<int> tableIds()
{
    QList<int> ids;
    for (int id = 0; id <= 7; ++id)
        ids << id;
    for (int id = 1000; id <= 1056; ++id)
        ids << id;
    for (int id = 2000; id <= 2094; ++id)
        ids << id;
    return ids;
}

} // namespace

class tst_Locale : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void automationModeFollowsSystemLanguage_data();
    void automationModeFollowsSystemLanguage();
    void loadLanguageCandidates_data();
    void loadLanguageCandidates();

    void everyIdHasText_data();
    void everyIdHasText();
    void reservedIds_data();
    void reservedIds();
    void quotedEnglishTexts_data();
    void quotedEnglishTexts();
    void japaneseTexts_data();
    void japaneseTexts();
    void japaneseTableIsTranslated();

    void lstr_data();
    void lstr();
    void lformat_data();
    void lformat();
    void lformatArgumentThatCannotBeText();
    void resolveCaption_data();
    void resolveCaption();
    void windowsLanguageIds_data();
    void windowsLanguageIds();

private:
    // A temporary folder kept empty, so no language library is ever found in it; it is removed
    // when the test object is destroyed.
    QTemporaryDir m_emptyFolder;
};

void tst_Locale::init()
{
    // No "LangRes.dll" where LoadLanguage looks by default: the built-in table serves.
    QVERIFY(m_emptyFolder.isValid());
    SetLanguageFolderOverride(m_emptyFolder.path());
    // Pins the system language to 1033 so that results do not depend on the machine's locale.
    // UnloadLanguage then clears any earlier selection so each test starts with nothing loaded.
    SetSystemLanguageOverride(1033);
    UnloadLanguage();
}

// Undoes every override after each test; 0 removes the system-language pin and an empty string the
// folder override.
void tst_Locale::cleanup()
{
    UnloadLanguage();
    SetSystemLanguageOverride(0);
    SetLanguageFolderOverride(QString());
}

// A system language with no table, such as 1031, falls back to English.
void tst_Locale::automationModeFollowsSystemLanguage_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<QString>("connect");
    QTest::newRow("Japanese system") << 1041 << QString::fromUtf8("接続(&C)");
    QTest::newRow("English system") << 1033 << QStringLiteral("&Connect");
    QTest::newRow("German system: no table, English") << 1031 << QStringLiteral("&Connect");
}

// Without LoadLanguage, SelectedLanguage stays 0 and LStr still resolves through the system
// language; id 0 gives the "#RES_NULL#" marker whatever the language.
void tst_Locale::automationModeFollowsSystemLanguage()
{
    QFETCH(int, system);
    QFETCH(QString, connect);
    SetSystemLanguageOverride(system);
    // LoadLanguage never ran: the language-neutral lookup.
    QCOMPARE(SelectedLanguage(), qint16(0));
    QCOMPARE(LStr(1016), connect);
    QCOMPARE(LStr(0), QStringLiteral("#RES_NULL#"));
    QVERIFY(!LanguageLibraryLoaded());
}

// Candidates are tried in this order: the requested language (0 or a negative request means none),
// then the system language, then 1033. Only 1033 and 1041 have tables: a request for 1031 on a
// 1041 system selects 1041, and 1036 on a 1031 system ends at 1033. 2057 does not match English by
// its primary language and also ends at 1033.
void tst_Locale::loadLanguageCandidates_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("system");
    QTest::addColumn<int>("selected");
    QTest::newRow("system 1041") << 0 << 1041 << 1041;
    QTest::newRow("system 1031 has no table") << 0 << 1031 << 1033;
    QTest::newRow("system 2057 has no table") << 0 << 2057 << 1033;
    QTest::newRow("requested 1041 wins over the system") << 1041 << 1033 << 1041;
    QTest::newRow("requested 1033 wins over the system") << 1033 << 1041 << 1033;
    QTest::newRow("requested without table, then system") << 1031 << 1041 << 1041;
    QTest::newRow("negative request means system") << -1 << 1041 << 1041;
    QTest::newRow("nothing but English") << 1036 << 1031 << 1033;
}

// An empty library path never loads a library, so the built-in table answers.
void tst_Locale::loadLanguageCandidates()
{
    QFETCH(int, requested);
    QFETCH(int, system);
    QFETCH(int, selected);
    SetSystemLanguageOverride(system);
    LoadLanguage(qint16(requested), QString());
    QCOMPARE(SelectedLanguage(), qint16(selected));
    QVERIFY(!LanguageLibraryLoaded());
    QCOMPARE(LStr(1016), selected == 1041 ? QString::fromUtf8("接続(&C)") : QStringLiteral("&Connect"));
}

void tst_Locale::everyIdHasText_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 1033;
    QTest::newRow("Japanese") << 1041;
}

void tst_Locale::everyIdHasText()
{
    QFETCH(int, language);
    LoadLanguage(qint16(language), QString());
    QCOMPARE(SelectedLanguage(), qint16(language));
    QStringList empty;
    for (int id : tableIds()) {
        // Text 6 is a reserved slot and stays empty.
        if (LStr(id).isEmpty() != (id == 6))
            empty << QString::number(id);
    }
    // Collects every id with the wrong emptiness into one message instead of stopping at the
    // first.
    QVERIFY2(empty.isEmpty(), qPrintable(QStringLiteral("wrong emptiness: ") + empty.join(QLatin1Char(' '))));
    // The free slots around the table's ranges hold nothing.
    for (int id : {8, 15, 17, 999, 1057, 1999, 2095, 5000})
        QVERIFY2(LStr(id).isEmpty(), qPrintable(QString::number(id)));
}

// Ids 0..7 are compared as a whole list per language; id 0 is the marker and id 6 is empty in
// both.
void tst_Locale::reservedIds_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("texts"); // ids 0..7
    QTest::newRow("1033") << 1033
                          << QStringList{"#RES_NULL#", "Tahoma", "Tahoma", "MS UI Gothic", "System", "0", "", "Latha"};
    QTest::newRow("1041") << 1041
                          << QStringList{"#RES_NULL#", "MS UI Gothic", "MS UI Gothic", "MS UI Gothic", "System", "128",
                                         "",           "MS UI Gothic"};
}

void tst_Locale::reservedIds()
{
    QFETCH(int, language);
    QFETCH(QStringList, texts);
    LoadLanguage(qint16(language), QString());
    for (int id = 0; id < texts.size(); ++id)
        QCOMPARE(LStr(id), texts[id]);
}

// Texts are compared character for character, so trailing blanks, line breaks, the typographic
// apostrophe and the missing blank after the stop in 2002 must stay exactly as they are in the
// table.
void tst_Locale::quotedEnglishTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("1000") << 1000 << "Velmora";
    QTest::newRow("1005 trailing blank") << 1005 << "ERROR FFFF ";
    QTest::newRow("1022") << 1022 << "Kavrin Velmora version %1%.%2%.%3%";
    QTest::newRow("1040 line breaks") << 1040
                                      << "Following program files \n\n  Tandrel.kel\n  Tandrel.h\n  "
                                         "UserExtension.kel\n are transmitted to the controller.";
    QTest::newRow("1046") << 1046 << "Please wait...(%1%)\n (Saving program)";
    QTest::newRow("1049") << 1049
                          << "All global variables (I,F,D,V,P,J,T,S) from [0] to [9] have been reserved with the "
                             "system.\nPlease do not access these variables in the user's program.";
    QTest::newRow("1056") << 1056 << "Con&firm";
    QTest::newRow("2002 no blank after the stop")
        << 2002
        << "All global variables (I,F,D,V,P,J,T,S) from [0] to [9] are reserved for the system program.Do not "
           "access these variables in the user program.";
    QTest::newRow("2016 trailing blank") << 2016 << "IP address : ";
    QTest::newRow("2031 typographic apostrophe")
        << 2031
        << QString::fromUtf8("To turn ON/OFF the motor of the robot, or to start programs from an ORiN "
                             "application, it is necessary to set controller’s executable token.");
    QTest::newRow("2056 blank line")
        << 2056 << "The setup sequence is complete. \n \nPress [Finished] button, and close this wizard.";
    QTest::newRow("2072") << 2072 << "Tran&s";
    QTest::newRow("2076") << 2076 << "Close";
    QTest::newRow("2077") << 2077 << "1003 - ORiN(Ethernet multi-connection)";
    QTest::newRow("2078") << 2078 << "1001 - ORiN";
    QTest::newRow("2079") << 2079 << "1002 - Ethernet multi-connection";
    QTest::newRow("2091 odd blank") << 2091
                                    << "In case of [Ethernet], Set the executable token of the controller to the "
                                       "[Ethernet ]by the mini pendant ([Com Setting] -> [Ext Run] -> [Ext Run]), and "
                                       "set a IP address of the client PC ([Com Setting] -> [Ext Run] -> [Client IP]).";
    QTest::newRow("2094") << 2094 << "Compile by the teach pendant.";
}

void tst_Locale::quotedEnglishTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    LoadLanguage(1033, QString());
    QCOMPARE(LStr(id), text);
}

// Translation keeps the %1% placeholders, the "(&C)" accelerators and the line breaks.
void tst_Locale::japaneseTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("connect keeps its accelerator") << 1016 << QString::fromUtf8("接続(&C)");
    QTest::newRow("placeholder kept") << 1042 << QString::fromUtf8("お待ちください... (%1%)");
    QTest::newRow("line break kept") << 1046 << QString::fromUtf8("お待ちください...(%1%)\n (プログラム保存中)");
    QTest::newRow("extension number") << 2078 << QStringLiteral("1001 - ORiN");
    QTest::newRow("close") << 2076 << QString::fromUtf8("閉じる");
}

void tst_Locale::japaneseTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    LoadLanguage(1041, QString());
    QCOMPARE(LStr(id), text);
}

// Ids below 1000 are skipped because several reserved texts are the same in both languages (the
// marker, "MS UI Gothic", "System", the empty 6). The Japanese texts are collected first, then
// compared index by index after English is loaded.
void tst_Locale::japaneseTableIsTranslated()
{
    // Every Japanese text differs from its English counterpart, except the few written alike.
    const QList<int> alike{1000, 1032, 2078};
    const QList<int> ids = tableIds();
    LoadLanguage(1041, QString());
    QStringList japanese;
    for (int id : ids)
        japanese << LStr(id);
    LoadLanguage(1033, QString());
    QStringList same;
    for (int i = 0; i < ids.size(); ++i) {
        if (ids[i] >= 1000 && japanese[i] == LStr(ids[i]) && !alike.contains(ids[i]))
            same << QString::number(ids[i]);
    }
    QVERIFY2(same.isEmpty(), qPrintable(QStringLiteral("untranslated: ") + same.join(QLatin1Char(' '))));
}

// Text arguments come back unchanged, even when they are digits, while numbers are looked up.
// Doubles round half to even, so 1015.6 and 1016.5 both give 1016. A 64-bit id beyond 32 bits, an
// empty QVariant or a non-number all give an empty text.
void tst_Locale::lstr_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("text");
    QTest::newRow("a text comes back unchanged") << QVariant(QStringLiteral("Arial")) << "Arial";
    QTest::newRow("digits as text stay text") << QVariant(QStringLiteral("1016")) << "1016";
    QTest::newRow("empty text") << QVariant(QString()) << "";
    QTest::newRow("0 is the marker") << QVariant(0) << "#RES_NULL#";
    QTest::newRow("999 has no text") << QVariant(999) << "";
    QTest::newRow("free slot 8 of block 1") << QVariant(8) << "";
    QTest::newRow("17: block 2 does not exist") << QVariant(17) << "";
    QTest::newRow("negative id") << QVariant(-1) << "";
    QTest::newRow("16-bit id") << QVariant::fromValue(qint16(1016)) << "&Connect";
    QTest::newRow("64-bit id") << QVariant::fromValue(qint64(1016)) << "&Connect";
    QTest::newRow("64-bit beyond 32 bits") << QVariant::fromValue(qint64(1) << 40) << "";
    QTest::newRow("double rounds") << QVariant(1015.6) << "&Connect";
    QTest::newRow("half rounds to even") << QVariant(1016.5) << "&Connect";
    QTest::newRow("no value") << QVariant() << "";
    QTest::newRow("not a number") << QVariant(QPoint(1, 2)) << "";
}

void tst_Locale::lstr()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, text);
    LoadLanguage(1033, QString());
    QCOMPARE(LStr(argument), text);
}

// Placeholders are written %n%, with both percent signs. Arguments are substituted in order, each
// over the result so far. For 1045 ("ERROR:%1%:%2%"), the first argument "<%2%>" gives
// "ERROR:<%2%>:%2%", and the second argument then fills both %2%. An argument holding %1% is not
// rescanned for its own number. A double prints as 2.5 and an empty QVariant as nothing.
void tst_Locale::lformat_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("text");
    QTest::newRow("1042 with 3") << 1042 << QVariantList{3} << "Please wait... (3)";
    QTest::newRow("1045 between and after the colons")
        << 1045 << QVariantList{QStringLiteral("1A"), QStringLiteral("Overflow")} << "ERROR:1A:Overflow";
    QTest::newRow("1022 version") << 1022 << QVariantList{1, 1, 1} << "Kavrin Velmora version 1.1.1";
    QTest::newRow("no arguments leave placeholders") << 1045 << QVariantList{} << "ERROR:%1%:%2%";
    QTest::newRow("missing second argument") << 1045 << QVariantList{7} << "ERROR:7:%2%";
    QTest::newRow("extra arguments are ignored") << 1042 << QVariantList{1, 2, 3} << "Please wait... (1)";
    QTest::newRow("first argument carries %2%")
        << 1045 << QVariantList{QStringLiteral("<%2%>"), QStringLiteral("x")} << "ERROR:<x>:x";
    QTest::newRow("argument holding its own placeholder")
        << 1045 << QVariantList{QStringLiteral("%1%%1%"), QStringLiteral("d")} << "ERROR:%1%%1%:d";
    QTest::newRow("placeholders are case- and form-exact")
        << 1042 << QVariantList{QStringLiteral("%1")} << "Please wait... (%1)";
    QTest::newRow("double and empty value") << 1045 << QVariantList{2.5, QVariant()} << "ERROR:2.5:";
    QTest::newRow("text without placeholders") << 1041 << QVariantList{1} << "Please wait...";
    QTest::newRow("unknown id") << 999 << QVariantList{1} << "";
}

void tst_Locale::lformat()
{
    QFETCH(int, id);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, text);
    LoadLanguage(1033, QString());
    QCOMPARE(LFormat(id, arguments), text);
}

// A QPoint argument cannot become text, so LFormat throws cao::CaoError with TypeMismatch. The
// variadic form then accepts int, const char*, QString, QVariant and char arguments alike.
void tst_Locale::lformatArgumentThatCannotBeText()
{
    LoadLanguage(1033, QString());
    // The failure goes to the caller, as a conversion failure.
    try {
        LFormat(1045, QVariantList{QVariant(QPoint(1, 2))});
        QFAIL("no failure raised");
    } catch (const cao::CaoError &e) {
        QCOMPARE(e.number(), cao::err::TypeMismatch);
    }
    QCOMPARE(LFormat(1035, 12), QStringLiteral("TOOL 12"));
    QCOMPARE(LFormat(1045, "1A", QStringLiteral("Overflow")), QStringLiteral("ERROR:1A:Overflow"));
    QCOMPARE(LFormat(1045, QVariant(26), 'x'), QStringLiteral("ERROR:26:x"));
}

// When the text after the last '#' is a decimal number that fits 32 bits, the whole caption
// becomes LStr of that id: the text before the hash is dropped, and the result is empty when the
// id has no text, as 999 shows. Otherwise the caption is kept unchanged. So "one#1017#1016" gives
// text 1016.
void tst_Locale::resolveCaption_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("text");
    QTest::newRow("text 1005 keeps its blank") << 1033 << "ERROR FFFF #1005"
                                               << "ERROR FFFF ";
    QTest::newRow("placeholder is replaced") << 1033 << "Con&firm#1056"
                                             << "Con&firm";
    QTest::newRow("Japanese") << 1041 << "Con&firm#1056" << QString::fromUtf8("確認(&F)");
    QTest::newRow("result placeholder") << 1041 << "Result...#2041" << QString::fromUtf8("結果...");
    QTest::newRow("no hash: Info.") << 1033 << "Info."
                                    << "Info.";
    QTest::newRow("no hash: 100%") << 1033 << "100%"
                                   << "100%";
    QTest::newRow("no hash: x") << 1033 << "x"
                                << "x";
    QTest::newRow("nothing after the hash") << 1033 << "Info#"
                                            << "Info#";
    QTest::newRow("not a number after the hash") << 1033 << "a#b"
                                                 << "a#b";
    QTest::newRow("number then letters") << 1033 << "a#12x"
                                         << "a#12x";
    QTest::newRow("out of 32-bit range") << 1033 << "a#99999999999"
                                         << "a#99999999999";
    QTest::newRow("last hash counts") << 1033 << "one#1017#1016"
                                      << "&Connect";
    QTest::newRow("id without text") << 1033 << "Gone#999"
                                     << "";
    QTest::newRow("empty") << 1033 << ""
                           << "";
}

void tst_Locale::resolveCaption()
{
    QFETCH(int, language);
    QFETCH(QString, design);
    QFETCH(QString, text);
    LoadLanguage(qint16(language), QString());
    QCOMPARE(ResolveCaption(design), text);
}

// The mapping follows both language and territory (en_GB is 2057, es_MX is 2058), and the Hant
// script alone gives 1028 like zh_TW. "C" and unknown languages give 1033.
void tst_Locale::windowsLanguageIds_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::newRow("ja_JP") << "ja_JP" << 1041;
    QTest::newRow("ja") << "ja" << 1041;
    QTest::newRow("en_US") << "en_US" << 1033;
    QTest::newRow("en_GB") << "en_GB" << 2057;
    QTest::newRow("de_DE") << "de_DE" << 1031;
    QTest::newRow("de_AT") << "de_AT" << 3079;
    QTest::newRow("fr_FR") << "fr_FR" << 1036;
    QTest::newRow("fr_CA") << "fr_CA" << 3084;
    QTest::newRow("zh_CN") << "zh_CN" << 2052;
    QTest::newRow("zh_TW") << "zh_TW" << 1028;
    QTest::newRow("zh_Hant") << "zh_Hant" << 1028;
    QTest::newRow("ko_KR") << "ko_KR" << 1042;
    QTest::newRow("it_IT") << "it_IT" << 1040;
    QTest::newRow("es_ES") << "es_ES" << 3082;
    QTest::newRow("es_MX") << "es_MX" << 2058;
    QTest::newRow("pt_BR") << "pt_BR" << 1046;
    QTest::newRow("pt_PT") << "pt_PT" << 2070;
    QTest::newRow("C locale") << "C" << 1033;
    QTest::newRow("unknown language") << "sw_KE" << 1033;
}

// With the pin removed, SystemDefaultLanguageId must equal the mapping of QLocale::system().
void tst_Locale::windowsLanguageIds()
{
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(WindowsLanguageId(QLocale(locale)), id);
    // Without a pin the system default is the system locale's id.
    SetSystemLanguageOverride(0);
    QCOMPARE(SystemDefaultLanguageId(), WindowsLanguageId(QLocale::system()));
}

// Runs without a GUI application, since these tests only look up text.
QTEST_GUILESS_MAIN(tst_Locale)
#include "tst_locale.moc"
