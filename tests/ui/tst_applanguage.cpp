// SPDX-License-Identifier: Apache-2.0
// What the localization gives the whole application: Qt's own dialog texts in the windows'
// language, and for Japanese the windows' face as the application font.
#include "ui/AppLanguage.h"
#include "ui/FontSubstitutions.h"
#include "ui/modLocale.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace velmora;

namespace
{

void useLanguage(qint16 language)
{
    LoadLanguage(language, QStringLiteral("/nonexistent/velmora-test/LangRes.dll"));
}

QStringList buttonTexts()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QStringList texts;
    for (const auto which : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
        texts << box.button(which)->text().remove(QLatin1Char('&'));
    return texts;
}

} // namespace

class TestAppLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InstallFontSubstitutions();
        QVERIFY2(QDir(QtTranslationsFolder()).exists(QStringLiteral("qtbase_ja.qm")),
                 "Qt's own translations are missing (qt6-translations-l10n)");
    }

    void cleanup()
    {
        UnloadLanguage();
        SetSystemLanguageOverride(0);
    }

    void dialogButtonsAndFaceFollowTheLanguage()
    {
        const QString desktopFamily = QApplication::font().family();
        QCOMPARE(buttonTexts(), (QStringList{"OK", "Cancel", "Yes", "No"}));

        useLanguage(1041);
        QWidget panel;
        LocalizeForm(&panel, QVariant(QString()));
        const QStringList japanese = buttonTexts();
        // Qt's Japanese catalogue writes the access key after the word: "はい(&Y)".
        QVERIFY2(japanese.at(1).startsWith(QString::fromUtf8("キャンセル")), qPrintable(japanese.at(1)));
        QCOMPARE(japanese.at(2), QString::fromUtf8("はい(Y)"));
        QCOMPARE(japanese.at(3), QString::fromUtf8("いいえ(N)"));
        // Message boxes and texts in the application font use the panel's face.
        QCOMPARE(QApplication::font().family(), panel.font().family());
        QMessageBox box;
        QCOMPARE(box.font().family(), panel.font().family());

        useLanguage(1033);
        LocalizeForm(&panel, QVariant(QString()));
        QCOMPARE(buttonTexts(), (QStringList{"OK", "Cancel", "Yes", "No"}));
        QCOMPARE(QApplication::font().family(), desktopFamily);
    }

    // Started for automation nothing chooses a language: the system's language serves, for Qt's
    // texts as for the windows' own.
    void automationFollowsTheSystemLanguage()
    {
        UnloadLanguage();
        SetSystemLanguageOverride(1041);
        QWidget wizard;
        LocalizeForm(&wizard, 7);
        QCOMPARE(buttonTexts().at(2), QString::fromUtf8("はい(Y)"));
        QCOMPARE(QApplication::font().family(), wizard.font().family());
    }
};

QTEST_MAIN(TestAppLanguage)
#include "tst_applanguage.moc"
