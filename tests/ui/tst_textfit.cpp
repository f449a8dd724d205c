// SPDX-License-Identifier: Apache-2.0
#include "ui/FontSubstitutions.h"
#include "ui/TextFit.h"
#include "ui/modLocale.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace velmora;

// The measures behind velmora --check-layout: a text that fits is not reported, one that runs
// out of its box is reported with the control, the text and both sizes, and a face drawn with a
// family other than the one mapped for it is named.
class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    // Every test below measures text and faces through these family mappings, so they must be
    // installed before the first widget is built.
    void initTestCase() { InstallFontSubstitutions(); }

    // Each row pairs a caption as written with the text the control draws: a single & marks the
    // access key and is dropped, and && draws one ampersand. In the Japanese row the key letter in
    // parentheses stays and only its marker goes.
    void mnemonics_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("drawn");
        QTest::newRow("access key") << "&Connect"
                                    << "Connect";
        QTest::newRow("literal ampersand") << "R&&D"
                                           << "R&D";
        QTest::newRow("both") << "&Tool && work"
                              << "Tool & work";
        QTest::newRow("Japanese") << QString::fromUtf8("モータ(&M)") << QString::fromUtf8("モータ(M)");
    }
    void mnemonics()
    {
        QFETCH(QString, caption);
        QFETCH(QString, drawn);
        // The layout check measures this stripped text, which is why clippedTexts can require that
        // no '&' appears in a report line.
        QCOMPARE(TextWithoutMnemonic(caption), drawn);
    }

    // Each row gives the kind of control, the box it is placed in and, for labels, whether word
    // wrap is on. expected is a fragment the single report line must contain, naming the dimension
    // that ran short.
    void clippedTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QString>("expected"); // empty: fits
        QTest::newRow("label fits") << "label" << QSize(200, 40) << false << "";
        // "EMERGENCY STOP" at 10 points cannot fit 30 pixels across, so the report names the width
        // even though the height is ample.
        QTest::newRow("label too narrow") << "label" << QSize(30, 40) << false << "width needs";
        QTest::newRow("label too low") << "label" << QSize(200, 6) << false << "height needs";
        QTest::newRow("wrapped label fits on two lines") << "label" << QSize(100, 60) << true << "";
        // A 12-pixel box is narrower than either word, so wrapping cannot help, and the width is
        // reported despite 200 pixels of height.
        QTest::newRow("wrapped label, a word wider than the box") << "label" << QSize(12, 200) << true << "width needs";
        // At 60 pixels the two words need two lines, and two 10-point lines exceed 12 pixels, so
        // it is the height that is reported.
        QTest::newRow("wrapped label, lines beyond its height") << "label" << QSize(60, 12) << true << "height needs";
        QTest::newRow("button fits") << "button" << QSize(200, 30) << false << "";
        QTest::newRow("button too narrow") << "button" << QSize(30, 30) << false << "width needs";
        QTest::newRow("check box too narrow") << "check" << QSize(40, 30) << false << "width needs";
    }
    void clippedTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(bool, wrap);
        QFETCH(QString, expected);
        // The window is far larger than any row's box, so only the box given by the row limits the
        // control.
        QWidget window;
        window.resize(400, 300);
        // A fixed family and size keep the pixel thresholds in the data rows meaningful; Arial is
        // drawn through the installed substitutions.
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(10);
        QWidget *control = nullptr;
        if (kind == QLatin1String("label")) {
            auto *label = new QLabel(QStringLiteral("EMERGENCY STOP"), &window);
            label->setWordWrap(wrap);
            control = label;
        } else if (kind == QLatin1String("button")) {
            control = new QPushButton(QStringLiteral("&Connect now"), &window);
        } else {
            control = new QCheckBox(QStringLiteral("Remember the target"), &window);
        }
        control->setObjectName(QStringLiteral("ctl"));
        control->setFont(font);
        // Placed at (5,5) with the row's size, this geometry is the box the text is checked
        // against.
        control->setGeometry(QRect(QPoint(5, 5), size));
        // Showing makes the controls visible; hiddenControlsAreNotMeasured shows that hidden
        // controls are skipped, so nothing would be reported without this.
        window.show();

        // The second argument is the form name that prefixes the object name in each report line,
        // as in "frmTest/ctl".
        const QStringList lines = ClippedTexts(window, QStringLiteral("frmTest"));
        if (expected.isEmpty()) {
            // The joined lines serve as the failure message, so any unexpected report is printed
            // in full.
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
            return;
        }
        // Exactly one line: the control is the only widget in the window with a text.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("clipped: frmTest/ctl \"")), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(expected), qPrintable(lines.first()));
        // the access key's marker is not part of what is drawn
        QVERIFY(!lines.first().contains(QLatin1Char('&')));
    }

    // The label is plainly too small for its text, so an empty result can only come from its being
    // hidden before the window was shown.
    void hiddenControlsAreNotMeasured()
    {
        QWidget window;
        auto *label = new QLabel(QStringLiteral("a text far too long for its box"), &window);
        label->setGeometry(0, 0, 10, 10);
        label->hide();
        window.show();
        QVERIFY(ClippedTexts(window, QStringLiteral("w")).isEmpty());
    }

    void fallenBackFaces()
    {
        QWidget window;
        auto *mapped = new QLabel(QStringLiteral("TOOL 0"), &window);
        mapped->setObjectName(QStringLiteral("lblTool"));
        mapped->setFont(QFont(QStringLiteral("Arial")));
        auto *unmapped = new QLabel(QStringLiteral("x"), &window);
        // A family with no mapping is not judged, even though it must be drawn with some other
        // face.
        unmapped->setFont(QFont(QStringLiteral("No Such Face Anywhere")));
        window.show();
        // Arial is drawn with the installed Liberation Sans; a face nobody mapped is not judged
        QVERIFY2(FallenBackFaces(window, QStringLiteral("frmTest")).isEmpty(),
                 qPrintable(FallenBackFaces(window, QStringLiteral("frmTest")).join(QLatin1Char('\n'))));

        // a mapped face whose families are all missing falls back to another one
        QFont::removeSubstitutions(QStringLiteral("MS Gothic"));
        // Removing and then inserting leaves DejaVu Sans as MS Gothic's only substitution, so what
        // is drawn differs from the families the check expects, which the report names after
        // "not".
        QFont::insertSubstitution(QStringLiteral("MS Gothic"), QStringLiteral("DejaVu Sans"));
        auto *fallen = new QLabel(QStringLiteral("x"), &window);
        fallen->setObjectName(QStringLiteral("lblFixed"));
        fallen->setFont(QFont(QStringLiteral("MS Gothic")));
        // This label is created after the window was shown, so it has to be shown itself to count
        // as visible.
        fallen->show();
        const QStringList lines = FallenBackFaces(window, QStringLiteral("frmTest"));
        // Only lblFixed is reported; lblTool and the unmapped label stay silent, as before.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines.first().startsWith(QStringLiteral("font: frmTest/lblFixed asks for \"MS Gothic\": drawn with \"")),
            qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(QStringLiteral("not IPAGothic or Noto Sans Mono CJK JP")),
                 qPrintable(lines.first()));
        // The family lookup ignores case: the lower-case name gives the same families as the one
        // written as mapped.
        QCOMPARE(FamiliesDrawnWith(QStringLiteral("ms gothic")), FamiliesDrawnWith(QStringLiteral("MS Gothic")));
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
