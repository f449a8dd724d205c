// SPDX-License-Identifier: Apache-2.0
#include "WizardTestFixture.h"
#include "app/modMain.h"
#include "wizard/ProgressGrid.h"
#include "wizard/WizArt.h"

#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

namespace
{

// Indices into the wizard's cmdBtn array, in the same order as the "button0" to "button5" rows of
// layoutPlaces: 0 Back, 1 Next, 2 Finished, 3 Cancel, 4 Confirm, 5 Transfer. Every test reaches
// buttons through these, so reordering the array means changing them here.
constexpr int kBack = 0, kNext = 1, kFinished = 2, kCancel = 3, kConfirm = 4, kTransfer = 5;

// Moves forward the way a user does, through the Next button's click, so the wizard's own button
// handling runs instead of a direct SelectPage call.
void clickNext(frmSetupWiz &wiz)
{
    wiz.controls().cmdBtn[kNext]->click();
}

// Brings both sides to one fixed pixel format so two pixmaps are compared by content, whatever
// format each pixmap happens to hand back.
QImage imageOf(const QPixmap &p)
{
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Each slot builds its own WizardFixture, so pages, answers and handlers never carry over between
// tests. Only the built-in language is shared, which is why pageListBreaksNoWord restores it.
class TestWizardFrame : public QObject
{
    Q_OBJECT

private slots:
    // Language 1033 is the baseline that every LStr comparison in the other tests is made against.
    void initTestCase() { UseBuiltInLanguage(1033); }

    // Checks the state right after prepareShow(0): the first page, the button set, the header
    // colouring, the default pendant, the check icons, the title and the window size.
    void loadState()
    {
        WizardFixture f;
        f.wiz.prepareShow(0);
        QVERIFY(f.wiz.isLoaded());
        QCOMPARE(f.wiz.m_lCurPage, 0);
        QCOMPARE(f.visiblePage(), 0);
        QVERIFY(!f.buttonShown(kBack));
        QVERIFY(f.buttonShown(kNext));
        QVERIFY(f.c().cmdBtn[kNext]->isEnabled());
        QVERIFY(!f.buttonShown(kFinished));
        QVERIFY(f.buttonShown(kCancel));
        // Finished and Cancel occupy one spot. The tests below only ever show one of the two at a
        // time.
        QCOMPARE(f.c().cmdBtn[kCancel]->pos(), f.c().cmdBtn[kFinished]->pos());
        // The current page's header is marked with a pink back, a blue number and dark blue text.
        // All nine unvisited headers are white with grey (224) number and text.
        QCOMPARE(f.headerBack(0), rgb(255, 128, 128));
        QCOMPARE(f.headerNumber(0), rgb(128, 128, 255));
        QCOMPARE(f.headerText(0), rgb(0, 0, 128));
        for (int i = 1; i < 10; ++i) {
            QCOMPARE(f.headerBack(i), rgb(255, 255, 255));
            QCOMPARE(f.headerNumber(i), rgb(224, 224, 224));
            QCOMPARE(f.headerText(i), rgb(224, 224, 224));
        }
        QVERIFY(f.c().optSelectPendant[0]->isChecked());
        const QImage square = imageOf(WizArt::imgWiz(QStringLiteral("square")));
        QVERIFY(!square.isNull());
        // Every check-result icon starts as the "square" image. hostRowsAndProgress shows
        // SetCheckResult replacing it per row.
        for (QLabel *icon : f.c().imgCheck)
            QCOMPARE(imageOf(icon->pixmap()), square);
        QVERIFY(!f.wiz.m_bShowEx);
        // The isEmpty check keeps this comparison from passing trivially when both the title and
        // string 2073 are empty.
        QCOMPARE(f.wiz.windowTitle(), LStr(2073));
        QVERIFY(!f.wiz.windowTitle().isEmpty());
        QCOMPARE(f.wiz.size(), QSize(640, 477)); // 9720 x 7590 outer, less the frame, at 15 twips per pixel
    }

    // Samples a few labels against their string ids, then scans every QLabel in the wizard. The
    // test treats any text starting with '#' as one that was never resolved.
    void textsAreResolved()
    {
        WizardFixture f;
        f.wiz.prepareShow(0);
        QCOMPARE(f.c().lblPageTitle[8]->text(), LStr(2052));
        QCOMPARE(f.c().lblWizHeaderText[3]->text(), LStr(2060));
        QCOMPARE(f.c().cmdBtn[kCancel]->text(), LStr(2069));
        QCOMPARE(f.c().cmdBtn[kTransfer]->text(), LStr(2072));
        QCOMPARE(f.c().lblResult[5]->text(), LStr(2051));
        QCOMPARE(f.c().lblAttention.value(2)->text(), LStr(2010));
        QVERIFY(!LStr(2010).isEmpty());
        for (QLabel *l : f.wiz.findChildren<QLabel *>())
            QVERIFY2(!l->text().startsWith(QLatin1Char('#')), qPrintable(l->text()));
    }

    // Expected geometry is given in twips as x, y, width, height, and layoutPlaces converts it
    // with TwipsRect. Headers repeat every 660 twips, so header 10 sits at y = 30 + 660 * 9 =
    // 5970. Finished and Cancel share one rect.
    void layoutPlaces_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("header 1") << "header0" << QRect(0, 30, 1515, 625);
        QTest::newRow("header 10") << "header9" << QRect(0, 30 + 660 * 9, 1515, 625);
        QTest::newRow("page 5") << "page4" << QRect(1575, 0, 8025, 7395);
        QTest::newRow("footer") << "footer" << QRect(1575, 6450, 7995, 705);
        QTest::newRow("Back") << "button0" << QRect(2100, 135, 1605, 435);
        QTest::newRow("Next") << "button1" << QRect(3810, 135, 1605, 435);
        QTest::newRow("Finished") << "button2" << QRect(6240, 135, 1605, 435);
        QTest::newRow("Cancel") << "button3" << QRect(6240, 135, 1605, 435);
        QTest::newRow("Confirm") << "button4" << QRect(450, 1650, 1965, 435);
        QTest::newRow("Transfer") << "button5" << QRect(390, 4750, 1965, 435);
        QTest::newRow("progress grid") << "grid" << QRect(390, 5290, 6990, 375);
        QTest::newRow("information line") << "info" << QRect(420, 5770, 6915, 615);
    }
    // The control name picks the array by its prefix and the index from the digits after it. For
    // example, "header9" gives mid(6) = "9", which selects fraWizHeader[9]. Any name matching no
    // branch falls through to lblInfo.
    void layoutPlaces()
    {
        QFETCH(QString, control);
        QFETCH(QRect, twips);
        WizardFixture f;
        f.wiz.prepareShow(0);
        const WizControls &c = f.c();
        QWidget *w = nullptr;
        if (control.startsWith(QLatin1String("header")))
            w = c.fraWizHeader[control.mid(6).toInt()];
        else if (control.startsWith(QLatin1String("page")))
            w = c.fraWizPage[control.mid(4).toInt()];
        else if (control.startsWith(QLatin1String("button")))
            w = c.cmdBtn[control.mid(6).toInt()];
        else if (control == QLatin1String("footer"))
            w = c.picFooter;
        else if (control == QLatin1String("grid"))
            w = c.grdProgress;
        else
            w = c.lblInfo;
        // QWidget::geometry is relative to the parent, so each row is in its parent's coordinates,
        // not the window's.
        QCOMPARE(w->geometry(), TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    }

    void pageListBreaksNoWord_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1033;
        QTest::newRow("Japanese") << 1041;
    }

    // Each entry of the page list stands whole: a Japanese one on one line (it has no blanks to
    // break at), an English one breaking only between words, within the entry's height.
    void pageListBreaksNoWord()
    {
        QFETCH(int, language);
        InstallFontSubstitutions(); // as the program does at start, so the layout's faces resolve
        // The language is switched before the fixture is built so the wizard takes its texts in
        // that language. The inner block destroys the fixture before 1033 is restored at the end.
        UseBuiltInLanguage(qint16(language));
        {
            WizardFixture f;
            f.wiz.prepareShow(0);
            for (const QLabel *label : f.c().lblWizHeaderText) {
                const QFontMetrics m(label->font());
                const QRect room = label->contentsRect();
                // Every blank-separated word must fit the label's width on its own, or word
                // wrapping would have to cut it. For Japanese (1041) the whole text must fit on
                // one line.
                const QStringList words = label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (language == 1041)
                    QVERIFY2(m.horizontalAdvance(label->text()) <= room.width(), qPrintable(label->text()));
                for (const QString &word : words)
                    QVERIFY2(m.horizontalAdvance(word) <= room.width(), qPrintable(word));
                // The bounding rect with the label's own alignment plus word wrap gives the height
                // the wrapped text needs in the label's width. That height must not exceed the
                // label's contents height.
                const QRect needed = m.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
                QVERIFY2(needed.height() <= room.height(), qPrintable(label->text()));
            }
        }
        UseBuiltInLanguage(1033);
    }

    // A page once left keeps its blue number and dark text but gets a grey back. This separates
    // visited headers from unvisited white ones. After Back, header 1 is in the visited state too.
    void nextAndBackColouring()
    {
        WizardFixture f;
        f.wiz.prepareShow(0);
        clickNext(f.wiz);
        QCOMPARE(f.wiz.m_lCurPage, 1);
        QCOMPARE(f.visiblePage(), 1);
        QCOMPARE(f.headerBack(0), rgb(224, 224, 224));
        QCOMPARE(f.headerNumber(0), rgb(128, 128, 255));
        QCOMPARE(f.headerText(0), rgb(0, 0, 128));
        QCOMPARE(f.headerBack(1), rgb(255, 128, 128));
        QCOMPARE(f.headerBack(2), rgb(255, 255, 255));
        QVERIFY(f.buttonShown(kBack));

        f.c().cmdBtn[kBack]->click();
        QCOMPARE(f.wiz.m_lCurPage, 0);
        QCOMPARE(f.visiblePage(), 0);
        QCOMPARE(f.headerBack(1), rgb(224, 224, 224));
        QCOMPARE(f.headerNumber(1), rgb(128, 128, 255));
        QCOMPARE(f.headerBack(0), rgb(255, 128, 128));
        QVERIFY(!f.buttonShown(kBack));
    }

    // Starting on page 9 leaves only Finished shown. The Back click after SelectPage(0) checks the
    // other end: page 0 is not left either.
    void nextAndBackStopAtTheEnds()
    {
        WizardFixture f;
        f.wiz.prepareShow(9);
        QCOMPARE(f.visiblePage(), 9);
        QVERIFY(f.buttonShown(kFinished));
        QVERIFY(!f.buttonShown(kBack) && !f.buttonShown(kNext) && !f.buttonShown(kCancel));
        f.c().cmdBtn[kNext]->click(); // hidden, but a click must still not leave the last page
        QCOMPARE(f.wiz.m_lCurPage, 9);
        f.wiz.SelectPage(0);
        f.c().cmdBtn[kBack]->click();
        QCOMPARE(f.wiz.m_lCurPage, 0);
    }

    // Clicking any of the three parts of a header must navigate to that page.
    void headerClick_data()
    {
        QTest::addColumn<int>("part"); // 0 frame, 1 number, 2 text
        QTest::newRow("frame") << 0;
        QTest::newRow("number") << 1;
        QTest::newRow("text") << 2;
    }
    void headerClick()
    {
        QFETCH(int, part);
        WizardFixture f;
        f.wiz.prepareShow(0);
        auto clickHeader = [&](int i) {
            QWidget *w = part == 0   ? static_cast<QWidget *>(f.c().fraWizHeader[i])
                         : part == 1 ? static_cast<QWidget *>(f.c().lblWizHeaderNo[i])
                                     : static_cast<QWidget *>(f.c().lblWizHeaderText[i]);
            // The frame's own area is the strip left of its labels.
            const QPoint at = part == 0 ? QPoint(0, w->height() / 2) : w->rect().center();
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
        };
        // Jumping straight to page 8 marks page 0 as visited and leaves Next disabled. Pages 7 and
        // 8 keep Next disabled until their Confirm and Transfer results are true, while page 6
        // enables it.
        clickHeader(8);
        QCOMPARE(f.wiz.m_lCurPage, 8);
        QCOMPARE(f.visiblePage(), 8);
        QVERIFY(!f.c().cmdBtn[kNext]->isEnabled());
        QCOMPARE(f.headerBack(0), rgb(224, 224, 224));
        clickHeader(6);
        QCOMPARE(f.wiz.m_lCurPage, 6);
        QVERIFY(f.c().cmdBtn[kNext]->isEnabled());
        clickHeader(8);
        QVERIFY(!f.c().cmdBtn[kNext]->isEnabled());
        clickHeader(7);
        QVERIFY(!f.c().cmdBtn[kNext]->isEnabled());
    }

    // The pendant choice is read when page 0 is left by Next, setting m_lPendantType to 1. Pages 2
    // to 5 then swap the teach text for the mini text at the same position. Pages 3, 4 and 5 swap
    // their pictures for the alternate set at the twips positions checked below.
    void pendantSwitching()
    {
        WizardFixture f;
        f.wiz.SetEtherVisible(true);
        f.wiz.prepareShow(0);
        const WizControls &c = f.c();
        c.optSelectPendant[1]->setChecked(true);
        clickNext(f.wiz);
        QCOMPARE(f.wiz.m_lPendantType, 1);
        for (int page = 2; page <= 5; ++page) {
            f.wiz.SelectPage(page);
            QVERIFY(!f.shown(c.teachText(page)));
            QVERIFY(f.shown(c.miniText(page)));
            QCOMPARE(c.miniText(page)->pos(), c.teachText(page)->pos());
        }
        f.wiz.SelectPage(3);
        QVERIFY(!f.shown(c.imgConAuthority[0]) && f.shown(c.imgConAuthority[1]));
        QCOMPARE(TwipsGeometry(c.imgConAuthority[1]).topLeft(), QPoint(450, 2910));
        QCOMPARE(TwipsGeometry(c.imgConAuthority[1]).size(), QSize(3975, 3450));
        f.wiz.SelectPage(4);
        QVERIFY(!f.shown(c.imgAddOption[0]) && f.shown(c.imgAddOption[1]));
        QCOMPARE(TwipsGeometry(c.imgAddOption[1]).topLeft(), QPoint(570, 2850));
        f.wiz.SelectPage(5);
        QVERIFY(!f.shown(c.imgRunAuthority[0]));
        QVERIFY(f.shown(c.imgRunAuthority[1]) && f.shown(c.imgRunAuthority[2]));
        QCOMPARE(TwipsGeometry(c.imgRunAuthority[1]).topLeft(), QPoint(270, 2880));
        QCOMPARE(TwipsGeometry(c.imgRunAuthority[2]).topLeft(), QPoint(4125, 2880));

        // Back to the teach pendant: page 0 must be left for the choice to count.
        f.wiz.SelectPage(0);
        // The choice made here is only taken over by the SelectPage(3) that leaves page 0, after
        // which type 0 restores the teach pictures and texts.
        c.optSelectPendant[0]->setChecked(true);
        f.wiz.SelectPage(3);
        QCOMPARE(f.wiz.m_lPendantType, 0);
        QVERIFY(f.shown(c.teachText(3)) && !f.shown(c.miniText(3)));
        QVERIFY(f.shown(c.imgConAuthority[0]) && !f.shown(c.imgConAuthority[1]));
        QCOMPARE(TwipsGeometry(c.imgConAuthority[0]), QRect(450, 2910, 7200, 3180));
        f.wiz.SelectPage(5);
        QVERIFY(f.shown(c.imgRunAuthority[0]));
        QVERIFY(!f.shown(c.imgRunAuthority[1]) && !f.shown(c.imgRunAuthority[2]));
        f.wiz.SelectPage(2);
        QVERIFY(f.shown(c.teachText(2)) && !f.shown(c.miniText(2)));
    }

    // The wizard starts on page 3, so page 0 is never left and the checked option is never read.
    // m_lPendantType keeps its default of 0.
    void pendantChoiceCountsOnlyWhenPageZeroIsLeft()
    {
        WizardFixture f;
        f.wiz.prepareShow(3);
        f.c().optSelectPendant[1]->setChecked(true); // on a hidden page: not taken over
        f.wiz.SelectPage(4);
        QCOMPARE(f.wiz.m_lPendantType, 0);
        QVERIFY(f.shown(f.c().teachText(4)));
    }

    // Covers every page from 0 to 9. Only page 9, the finish page, closes without asking.
    void closeQuestion_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("asks");
        for (int p = 0; p <= 9; ++p)
            QTest::addRow("page %d", p) << p << (p != 9);
    }
    void closeQuestion()
    {
        QFETCH(int, page);
        QFETCH(bool, asks);
        WizardFixture f;
        f.wiz.prepareShow(0);
        f.wiz.SelectPage(page);
        // The scripted answer is queued before close(). close() returning false means the No kept
        // the wizard open.
        f.env.messageBox.answer(MessageBox::Result::No);
        const bool closedOnNo = f.wiz.close();
        if (!asks) {
            QVERIFY(closedOnNo);
            QVERIFY(f.env.messageBox.shown().isEmpty());
            QVERIFY(!f.wiz.isLoaded());
            return;
        }
        QVERIFY(!closedOnNo);
        QCOMPARE(f.env.messageBox.shown().size(), 1);
        const ShownBox box = f.env.messageBox.shown().first();
        QCOMPARE(box.text, LStr(1055));
        QCOMPARE(box.title, LStr(2073));
        QCOMPARE(box.icon, MessageBox::Icon::Question);
        QCOMPARE(box.buttons, MessageBox::Buttons::YesNo);
        // No keeps the page and every entry as it was.
        QVERIFY(f.wiz.isLoaded());
        QCOMPARE(f.wiz.m_lCurPage, page);
        QCOMPARE(f.visiblePage(), page);
        // The current page's header still carries the pink marking after the refused close.
        QCOMPARE(f.headerBack(page), rgb(255, 128, 128));

        // A Yes to the same question lets close() succeed and unloads the wizard.
        f.env.messageBox.answer(MessageBox::Result::Yes);
        QVERIFY(f.wiz.close());
        QVERIFY(!f.wiz.isLoaded());
    }

    void cancelAndEscAsk()
    {
        WizardFixture f;
        f.wiz.prepareShow(4);
        // Two No answers are queued, one for the Cancel click and one for Esc. Both must ask,
        // giving two boxes, and the wizard stays loaded.
        f.env.messageBox.answer({MessageBox::Result::No, MessageBox::Result::No});
        f.c().cmdBtn[kCancel]->click();
        QTest::keyClick(&f.wiz, Qt::Key_Escape);
        QCOMPARE(f.env.messageBox.shown().size(), 2);
        QVERIFY(f.wiz.isLoaded());
        // On the finish page Cancel is gone; Esc does nothing, Finished closes without asking.
        f.wiz.SelectPage(9);
        QTest::keyClick(&f.wiz, Qt::Key_Escape);
        QVERIFY(f.wiz.isLoaded());
        f.c().cmdBtn[kFinished]->click();
        QVERIFY(!f.wiz.isLoaded());
        // The count stays at 2, so neither the Esc nor the Finished click on page 9 asked
        // anything.
        QCOMPARE(f.env.messageBox.shown().size(), 2);
    }

    // Page 7 holds Next disabled until Confirm yields a true m_bCheckResult. With no handler
    // installed the result is false. With one installed, each Confirm click calls it once.
    void confirmFollowsCheckResult()
    {
        WizardFixture f;
        f.wiz.prepareShow(7);
        QVERIFY(!f.c().cmdBtn[kNext]->isEnabled());
        f.c().cmdBtn[kConfirm]->click(); // no pre-check installed: reports false
        QVERIFY(!f.wiz.m_bCheckResult);
        QVERIFY(!f.c().cmdBtn[kNext]->isEnabled());
        int calls = 0;
        f.wiz.setCheckSettingHandler([&] {
            ++calls;
            return true;
        });
        f.c().cmdBtn[kConfirm]->click();
        QCOMPARE(calls, 1);
        QVERIFY(f.wiz.m_bCheckResult);
        QVERIFY(f.c().cmdBtn[kNext]->isEnabled());
        // Leaving and coming back keeps the result.
        f.wiz.SelectPage(6);
        f.wiz.SelectPage(7);
        QVERIFY(f.c().cmdBtn[kNext]->isEnabled());
    }

    // The handler samples Next while the transfer runs. It must be disabled then and enabled only
    // after a true result. A later false result disables it again.
    void transferFollowsSetupResult()
    {
        WizardFixture f;
        f.wiz.prepareShow(8);
        bool nextDuringTransfer = true;
        f.wiz.setSetupTandrelHandler([&] {
            nextDuringTransfer = f.c().cmdBtn[kNext]->isEnabled();
            return true;
        });
        f.c().cmdBtn[kTransfer]->click();
        QVERIFY(!nextDuringTransfer);
        QVERIFY(f.wiz.m_bSetupResult);
        QVERIFY(f.c().cmdBtn[kNext]->isEnabled());
        QVERIFY(f.buttonShown(kCancel) && !f.buttonShown(kFinished));
        f.wiz.setSetupTandrelHandler([] { return false; });
        f.c().cmdBtn[kTransfer]->click();
        QVERIFY(!f.c().cmdBtn[kNext]->isEnabled());
    }

    // Seven switch values are passed. With these values the page number is hidden, the title and
    // main line are shown, Back and Next disappear, Cancel takes string 2076, the footer and page
    // move to x 0, and the window narrows to 8040 twips.
    void extendedShowSwitches()
    {
        WizardFixture f;
        f.wiz.prepareShowEx(8, QVariantList{0, 1, 1, 0, 0, 1, 0});
        const WizControls &c = f.c();
        QVERIFY(f.wiz.m_bShowEx);
        QCOMPARE(f.wiz.m_lCurPage, 8);
        QVERIFY(!f.shown(c.lblPageNo[8]));
        QVERIFY(f.shown(c.lblPageTitle[8]));
        QVERIFY(f.shown(c.linePageMain[8]));
        QVERIFY(!f.buttonShown(kBack) && !f.buttonShown(kNext));
        QVERIFY(f.buttonShown(kCancel) && !f.buttonShown(kFinished));
        QCOMPARE(c.cmdBtn[kCancel]->text(), LStr(2076));
        QCOMPARE(c.picFooter->x(), 0);
        QCOMPARE(c.fraWizPage[8]->pos(), QPoint(0, 0));
        QCOMPARE(f.wiz.windowWidthTwips(), 8040);
        // The pixel width is the twips width less the frame constant, converted by TwipsToPixels.
        QCOMPARE(f.wiz.width(), TwipsToPixels(8040 - frmSetupWiz::kFrameWidthTwips, false));

        // A transfer swaps the Close button for Finished, whatever its result; Next stays disabled.
        f.c().cmdBtn[kTransfer]->click();
        QVERIFY(!f.buttonShown(kCancel) && f.buttonShown(kFinished));
        QVERIFY(!c.cmdBtn[kNext]->isEnabled());
        // No question in an extended show.
        QVERIFY(f.wiz.close());
        QVERIFY(f.env.messageBox.shown().isEmpty());
    }

    // A null QVariant means no switches. The normal buttons and kWidthTwips are kept, but close
    // still asks nothing because m_bShowEx is set.
    void extendedShowWithoutSwitches()
    {
        WizardFixture f;
        f.wiz.prepareShowEx(8, QVariant());
        QVERIFY(f.wiz.m_bShowEx);
        QVERIFY(f.buttonShown(kBack) && f.buttonShown(kNext) && f.buttonShown(kCancel));
        QCOMPARE(f.wiz.windowWidthTwips(), frmSetupWiz::kWidthTwips);
        f.wiz.SelectPage(2);
        f.wiz.SelectPage(8); // entering the transfer page again keeps Cancel, not Finished
        QVERIFY(f.buttonShown(kCancel) && !f.buttonShown(kFinished));
        QVERIFY(f.wiz.close());
        QVERIFY(f.env.messageBox.shown().isEmpty());
    }

    // On the finish page the switches relabel Finished with string 2076, while Cancel keeps string
    // 2069. These switch values give a 9600-twip window.
    void extendedShowOnFinishPage()
    {
        WizardFixture f;
        f.wiz.prepareShowEx(9, QVariantList{true, true, true, false, false, true, true});
        QCOMPARE(f.c().cmdBtn[kFinished]->text(), LStr(2076));
        QVERIFY(f.buttonShown(kFinished));
        QCOMPARE(f.c().cmdBtn[kCancel]->text(), LStr(2069));
        QCOMPARE(f.wiz.windowWidthTwips(), 9600);
    }

    // Each row must fail. The page is outside 0 to 9, or a switch (here "abc") has no Boolean
    // meaning. The failing call returns false, the wizard stays hidden, and exactly one debug line
    // is written, starting with the method, the page and, for ShowWizardEx, the code shown in the
    // prefix.
    void showFailures_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("page");
        QTest::addColumn<QVariant>("switches");
        QTest::addColumn<QString>("linePrefix");
        QTest::newRow("page 10") << false << 10 << QVariant() << "Error frmSetupWiz::ShowWizard(10) ";
        QTest::newRow("page -1") << false << -1 << QVariant() << "Error frmSetupWiz::ShowWizard(-1) ";
        QTest::newRow("extended page 10") << true << 10 << QVariant() << "Error frmSetupWiz::ShowWizardEx(10) 9:";
        QTest::newRow("switch not Boolean") << true << 3 << QVariant(QVariantList{true, QStringLiteral("abc")})
                                            << "Error frmSetupWiz::ShowWizardEx(3) 13:";
    }
    void showFailures()
    {
        QFETCH(bool, extended);
        QFETCH(int, page);
        QFETCH(QVariant, switches);
        QFETCH(QString, linePrefix);
        WizardFixture f;
        qint32 index = page;
        const bool ok = extended ? f.wiz.ShowWizardEx(index, switches) : f.wiz.ShowWizard(index);
        QVERIFY(!ok);
        QVERIFY(!f.wiz.isVisible());
        QCOMPARE(f.env.debugOutput.lines().size(), 1);
        QVERIFY2(f.env.debugOutput.lines().first().startsWith(linePrefix),
                 qPrintable(f.env.debugOutput.lines().first()));
    }

    void switchesConvertLikeBooleans()
    {
        WizardFixture f;
        // The switches are converted as Booleans: "False" gives false, 2 gives true and 0.0 gives
        // false. They land on page number, title and main line in the same order as in
        // extendedShowSwitches.
        f.wiz.prepareShowEx(7, QVariantList{QStringLiteral("False"), 2, 0.0});
        QVERIFY(!f.shown(f.c().lblPageNo[7]));
        QVERIFY(f.shown(f.c().lblPageTitle[7]));
        QVERIFY(!f.shown(f.c().linePageMain[7]));
    }

    // ShowWizard blocks until the wizard closes. The zero-delay timer fires inside that wait, sees
    // the wizard visible on page 9 and clicks Finished. Only then does ShowWizard return true,
    // with no question asked.
    void showWizardRunsModally()
    {
        WizardFixture f;
        qint32 page = 9;
        bool sawPage = false;
        QTimer::singleShot(0, &f.wiz, [&] {
            sawPage = f.wiz.isVisible() && f.wiz.m_lCurPage == 9;
            f.c().cmdBtn[kFinished]->click();
        });
        QVERIFY(f.wiz.ShowWizard(page));
        QVERIFY(sawPage);
        QVERIFY(!f.wiz.isVisible());
        QVERIFY(f.env.messageBox.shown().isEmpty());
    }

    // Every state value touched during the first showing must be back at its default after the
    // next prepareShow. This covers the pendant type and option, m_bConnectInit, the check result,
    // the progress and the header colours.
    void everyShowingStartsAfresh()
    {
        WizardFixture f;
        f.wiz.SetConnectParameter(QStringLiteral("10.0.0.7"));
        f.wiz.prepareShow(0);
        f.c().optSelectPendant[1]->setChecked(true);
        f.wiz.SelectPage(2);
        f.wiz.SelectPage(3);
        f.wiz.storeProgress(40);
        f.wiz.m_bCheckResult = true;
        f.env.messageBox.answer(MessageBox::Result::Yes);
        QVERIFY(f.wiz.close());

        f.wiz.prepareShow(0);
        QCOMPARE(f.wiz.m_lPendantType, 0);
        QVERIFY(!f.wiz.m_bConnectInit);
        QVERIFY(!f.wiz.m_bCheckResult);
        QCOMPARE(f.wiz.m_lProgress, 0);
        QVERIFY(f.c().optSelectPendant[0]->isChecked());
        QCOMPARE(f.headerBack(2), rgb(255, 255, 255));
        // The connection data are inputs and survive; the first showing's page read them back.
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("192.168.0.1"));
    }

    // SetCheckResult puts the text into lblResult for the given row unchanged, newline included.
    // State 2 shows the "exclamation" image and state 1 the "check" image.
    void hostRowsAndProgress()
    {
        WizardFixture f;
        f.wiz.prepareShow(7);
        f.wiz.SetCheckResult(1, QStringLiteral("EtherNet - x\nRS232C - y"), 2);
        QCOMPARE(f.c().lblResult[1]->text(), QStringLiteral("EtherNet - x\nRS232C - y"));
        QCOMPARE(imageOf(f.c().imgCheck[1]->pixmap()), imageOf(WizArt::imgWiz(QStringLiteral("exclamation"))));
        f.wiz.SetCheckResult(0, QStringLiteral("192.168.0.1"), 1);
        QCOMPARE(imageOf(f.c().imgCheck[0]->pixmap()), imageOf(WizArt::imgWiz(QStringLiteral("check"))));
        f.wiz.SelectPage(8);
        // setProgress stores the value and writes it with a percent sign into the progress grid's
        // cell.
        f.wiz.setProgress(45);
        QCOMPARE(f.wiz.m_lProgress, 45);
        QCOMPARE(f.c().grdProgress->cellText(), QStringLiteral("45%"));
        f.wiz.setInfo(QStringLiteral("Compiling"));
        QCOMPARE(f.c().lblInfo->text(), QStringLiteral("Compiling"));
        f.wiz.SelectPage(7);
        f.wiz.SelectPage(8); // entering the page again clears the line and the progress
        QCOMPARE(f.c().lblInfo->text(), QString());
        QCOMPARE(f.wiz.m_lProgress, 0);
    }
};

// QTEST_MAIN creates the application and runs every private slot in order. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestWizardFrame)
#include "tst_wizardframe.moc"
