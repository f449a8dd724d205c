// SPDX-License-Identifier: Apache-2.0
#include "PanelFixture.h"
#include "panel/PanelButton.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>

using namespace velmora;
using velmora::test::PanelFixture;
namespace colour = velmora::panel::colour;

namespace
{

// Looks the name up among all descendants of the form, not only its direct children, and yields
// null when no widget carries it; controlPlaces turns that null into a failed QVERIFY.
QWidget *child(const frmVelmora &f, const QString &name)
{
    return f.findChild<QWidget *>(name);
}

// Qt paints a parent's children in the order of its children() list, so a later index means drawn
// on top. Widgets under different parents never count as stacked above each other. upper must have
// a parent, since its parentWidget() is used before the parents are compared.
bool stacksAbove(const QWidget *upper, const QWidget *lower)
{
    const QObjectList &siblings = upper->parentWidget()->children();
    return upper->parentWidget() == lower->parentWidget() &&
           siblings.indexOf(const_cast<QWidget *>(upper)) > siblings.indexOf(const_cast<QWidget *>(lower));
}

} // namespace

// Each slot builds its own PanelFixture and loads a fresh form, so no slot depends on state left
// by another.
class TestFrmVelmoraLayout : public QObject
{
    Q_OBJECT

private slots:
    // The window must be fixed in size and offer only a close button. The menu bar must lie wholly
    // above the client widget, which serves as the central widget.
    void fixedWindowWithMenuAboveTheClientArea()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const Qt::WindowFlags flags = f.windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QCOMPARE(f.client->size(), QSize(117, 486)); // 1755 x 7290 twips at 15 twips per pixel
        QCOMPARE(f.centralWidget(), f.client);
        // Checks vertical order only: the bar's last pixel row must lie above the client's first
        // one.
        QVERIFY(f.menuBar()->geometry().bottom() < f.client->geometry().top());
        QCOMPARE(f.windowTitle(), QStringLiteral("Velmora"));
    }

    // Each row gives a control's object name, the object name of its direct parent and its
    // rectangle in twips relative to that parent. Rows that overlap, such as lblLive over shpRob,
    // are checked for stacking in controlsOverLabelsStayOnTop.
    void controlPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("twips");
        auto row = [](const char *name, const char *container, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(container) << QRect(l, t, w, h);
        };
        // Example: fraConn's left edge of 30 twips becomes 2 pixels inside client at 15 twips per
        // pixel, and its width of 1695 twips becomes 113 pixels.
        row("fraConn", "client", 30, 0, 1695, 1125);
        row("cboConn", "fraConn", 90, 180, 1575, 300);
        row("shpConn", "fraConn", 60, 530, 345, 255);
        row("cmdConnect", "fraConn", 420, 530, 1215, 255);
        row("shpRob", "fraConn", 60, 810, 345, 255);
        row("lblLive", "fraConn", 140, 700, 315, 435);
        row("cmdRob", "fraConn", 420, 810, 1215, 255);
        row("fraInfo", "client", 30, 1140, 1695, 5325);
        row("lblAuto", "fraInfo", 60, 150, 1005, 495);
        row("cmdExtMode", "fraInfo", 90, 360, 945, 255);
        row("shpEMG", "fraInfo", 1080, 240, 645, 555);
        row("lblMotor", "fraInfo", 60, 660, 345, 255);
        row("cmdMotor", "fraInfo", 420, 660, 645, 255);
        row("lblWork", "fraInfo", 30, 930, 1635, 255);
        row("lblTool", "fraInfo", 30, 1170, 1635, 255);
        row("lblSpeed0", "fraInfo", 30, 1500, 1635, 435);
        row("lblAccel0", "fraInfo", 30, 1920, 1635, 435);
        row("lblDecel0", "fraInfo", 30, 2340, 1635, 435);
        row("lblSpeed1", "fraInfo", 30, 2850, 1635, 435);
        row("lblAccel1", "fraInfo", 30, 3270, 1635, 435);
        row("lblDecel1", "fraInfo", 30, 3690, 1635, 435);
        row("pbrSpeed0", "fraInfo", 90, 1710, 1545, 165);
        row("pbrAccel0", "fraInfo", 90, 2130, 1545, 165);
        row("pbrDecel0", "fraInfo", 90, 2550, 1545, 165);
        row("pbrSpeed1", "fraInfo", 90, 3060, 1545, 165);
        row("pbrAccel1", "fraInfo", 90, 3480, 1545, 165);
        row("pbrDecel1", "fraInfo", 90, 3900, 1545, 165);
        row("lblErrBk", "fraInfo", 30, 4170, 1635, 555);
        // picErr and lblErrBk share the same origin. lblErr starts at 570 twips, 15 past picErr's
        // right edge at 555, so the icon and the text sit side by side on the background label.
        row("picErr", "fraInfo", 30, 4170, 525, 555);
        row("lblErr", "fraInfo", 570, 4170, 1065, 555);
        row("cmdConfirm", "fraInfo", 30, 4770, 825, 270);
        row("cmdOK", "fraInfo", 840, 4770, 825, 270);
        row("cmdSetup", "fraInfo", 30, 5040, 825, 270);
        row("lblInfo", "client", 30, 6510, 1695, 735);
    }

    // Checks both the parent, by its object name, and the geometry, which Qt keeps relative to
    // that parent.
    void controlPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QRect, twips);
        PanelFixture p;
        frmVelmora &f = p.load();
        const QWidget *w = child(f, name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), container);
        // TwipsRect turns the twip rectangle into pixels before the compare, and QRect compares
        // exactly, so a rounding difference of a single pixel fails the row.
        QCOMPARE(w->geometry(), TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    }

    // The six static captions sit 90 twips from the left, each 30 twips below the top of its value
    // label: lblSpeed0 starts at 1500 twips and the first caption at 1530.
    void captionTopsAndEmergencyCaption()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        const QList<int> tops{1530, 1950, 2370, 2880, 3300, 3720};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.lblStatic[i]->pos(), QPoint(TwipsToPixels(90, false), TwipsToPixels(tops.at(i), true)));
        // The emergency caption is centred on the lamp's circle and stays inside the frame.
        QVERIFY(qAbs(f.lblEMG->geometry().center().x() - f.shpEMG->geometry().center().x()) <= 1);
        // rect() starts at 0,0, so this check treats lblEMG's geometry as being in fraInfo's own
        // coordinates.
        QVERIFY(f.fraInfo->rect().contains(f.lblEMG->geometry()));
        // 390 twips is 26 pixels at 15 twips per pixel.
        QCOMPARE(f.lblEMG->y(), TwipsToPixels(390, true));
    }

    // Expected captions under the default language, mnemonic markers included. lblAuto, lblMotor
    // and lblInfo start with no text at all.
    void englishTexts()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        const QList<std::pair<QWidget *, QString>> expected{{f.cmdConnect, "&Connect"},
                                                            {f.cmdRob, "&Run"},
                                                            {f.cmdExtMode, "&Ext"},
                                                            {f.cmdMotor, "&Motor"},
                                                            {f.cmdConfirm, "Con&firm"},
                                                            {f.cmdOK, "C&lear"},
                                                            {f.cmdSetup, "&Setup"},
                                                            {f.lblEMG, "EMG STOP"},
                                                            {f.lblStatic[0], "SPEED"},
                                                            {f.lblStatic[1], "ACCEL"},
                                                            {f.lblStatic[2], "DECEL"},
                                                            {f.lblStatic[3], "EXT-SPEED"},
                                                            {f.lblStatic[4], "EXT-ACCEL"},
                                                            {f.lblStatic[5], "EXT-DECEL"},
                                                            {f.lblLive, "x"},
                                                            {f.lblAuto, ""},
                                                            {f.lblMotor, ""},
                                                            {f.lblInfo, ""}};
        for (const auto &[w, text] : expected) {
            // Every entry must be either a QPushButton or a QLabel, because the QLabel cast is
            // used without a check.
            const QString actual = qobject_cast<QPushButton *>(w) ? qobject_cast<QPushButton *>(w)->text()
                                                                  : qobject_cast<QLabel *>(w)->text();
            QCOMPARE(actual, text);
        }
        QCOMPARE(f.mnuFile->title(), QStringLiteral("&File"));
        QCOMPARE(f.mnuHelp->title(), QStringLiteral("&Help"));
        QCOMPARE(f.mnuFileItem[0]->text(), QStringLiteral("&New"));
        QVERIFY(f.mnuFileItem[1]->isSeparator());
        QCOMPARE(f.mnuFileItem[2]->text(), QStringLiteral("Tandrel Setup &Wizard..."));
        QVERIFY(f.mnuFileItem[3]->isSeparator());
        QCOMPARE(f.mnuFileItem[4]->text(), QStringLiteral("E&xit"));
        QCOMPARE(f.mnuHelpItem[0]->text(), QStringLiteral("&Version..."));
        // "Reconnect automatically" follows the wizard's item, then the journal and the plant overview
        QCOMPARE(f.mnuJournal->text(), QStringLiteral("&Journal..."));
        QCOMPARE(f.mnuOverview->text(), QStringLiteral("&Plant overview..."));
        // Comparing the whole action list also fixes the order, so an item added anywhere in the
        // File menu fails here until this list is updated.
        QCOMPARE(f.mnuFile->actions(),
                 (QList<QAction *>{f.mnuFileItem[0], f.mnuFileItem[1], f.mnuFileItem[2], f.mnuAutoReconnect,
                                   f.mnuJournal, f.mnuOverview, f.mnuFileItem[3], f.mnuFileItem[4]}));
    }

    // Fonts, alignments and lamp shapes are checked as set at load. pointSizeF is compared
    // exactly, so 9.75 and 11.25 must come out of the form unrounded.
    void fontsAndColours()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        // The language's face everywhere; sizes and weights from the design.
        QCOMPARE(f.cmdConnect->font().family(), QStringLiteral("Tahoma"));
        for (QPushButton *b : {f.cmdExtMode, f.cmdMotor, f.cmdConfirm, f.cmdOK, f.cmdSetup})
            QCOMPARE(b->font().pointSizeF(), 9.0);
        QCOMPARE(f.lblWork->font().pointSizeF(), 9.75);
        QVERIFY(f.lblWork->font().bold());
        QCOMPARE(f.lblTool->font().pointSizeF(), 9.75);
        QCOMPARE(f.lblErr->font().pointSizeF(), 11.25);
        QVERIFY(f.lblErr->font().bold());
        QCOMPARE(f.lblLive->font().pointSizeF(), 18.0);
        QVERIFY(f.lblLive->font().bold());
        // The palette colour goes through panel::toBgr so that it can be compared with the
        // colour:: constants.
        QCOMPARE(panel::toBgr(f.lblLive->palette().color(QPalette::WindowText)), colour::DarkGreen);
        // lblInfo takes the application's default font family rather than a fixed face.
        QCOMPARE(f.lblInfo->font().family(), QApplication::font().family());
        QCOMPARE(f.lblErr->alignment(), Qt::AlignRight | Qt::AlignTop);
        QCOMPARE(f.lblSpeed[0]->alignment(), Qt::AlignRight | Qt::AlignTop);
        QCOMPARE(f.lblAuto->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        QVERIFY(f.lblAuto->frameStyle() != QFrame::NoFrame);
        QCOMPARE(f.shpEMG->shape(), panel::ShapeWidget::Shape::Circle);
        QCOMPARE(f.shpEMG->borderWidth(), 2);
        QCOMPARE(f.shpConn->shape(), panel::ShapeWidget::Shape::Rectangle);
    }

    // Both timers have their intervals after load but are not running yet. All six bars run from 0
    // to 100 with no percentage drawn on them; the labels beside them carry the numbers.
    void timersAndBars()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QCOMPARE(f.tmRefresh->interval(), 200);
        QCOMPARE(f.tmLive->interval(), 500);
        QVERIFY(!f.tmRefresh->isActive());
        QVERIFY(!f.tmLive->isActive());
        for (int i = 0; i < 2; ++i) {
            for (QProgressBar *b : {f.pbrSpeed[i], f.pbrAccel[i], f.pbrDecel[i]}) {
                QCOMPARE(b->minimum(), 0);
                QCOMPARE(b->maximum(), 100);
                QVERIFY(!b->isTextVisible());
            }
        }
        // The error icon and the blinking live mark both start hidden, the icon already holding
        // its pixmap, and the connection box accepts typed text.
        QVERIFY(f.picErr->isHidden());
        QVERIFY(!f.picErr->pixmap().isNull());
        QVERIFY(f.lblLive->isHidden());
        QVERIFY(f.cboConn->isEditable());
    }

    // Each pair must share a parent, with the first widget later in that parent's children list,
    // so that bars, captions and overlays are drawn over the larger labels they overlap.
    void controlsOverLabelsStayOnTop()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(stacksAbove(f.pbrSpeed[i], f.lblSpeed[i]));
            QVERIFY(stacksAbove(f.pbrDecel[i], f.lblDecel[i]));
        }
        for (int i = 0; i < 6; ++i)
            QVERIFY(stacksAbove(f.lblStatic[i], f.lblSpeed[0]) && stacksAbove(f.lblStatic[i], f.lblDecel[1]));
        QVERIFY(stacksAbove(f.cmdExtMode, f.lblAuto));
        QVERIFY(stacksAbove(f.lblLive, f.shpRob));
        QVERIFY(stacksAbove(f.lblEMG, f.shpEMG));
        QVERIFY(stacksAbove(f.lblErr, f.lblErrBk));
        QVERIFY(stacksAbove(f.picErr, f.lblErrBk));
    }

    // After load, the program lamp and error caches hold "0" and the tool and work caches hold
    // "-1". These are the values the first poll compares its readings against.
    void tagsAfterLoad()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        QCOMPARE(panel::tag(f.shpRob), QStringLiteral("0"));
        QCOMPARE(panel::tag(f.lblErr), QStringLiteral("0"));
        QCOMPARE(panel::tag(f.lblTool), QStringLiteral("-1"));
        QCOMPARE(panel::tag(f.lblWork), QStringLiteral("-1"));
    }

    // Language 1041 gives Japanese strings. The connect caption must come from string 1016, must
    // differ from the English one and must use the Japanese UI face.
    void japaneseTextsFit()
    {
        PanelFixture p(1041);
        frmVelmora &f = p.load();
        QCOMPARE(SelectedLanguage(), qint16(1041));
        QCOMPARE(f.cmdConnect->text(), LStr(1016));
        QVERIFY(f.cmdConnect->text() != QLatin1String("&Connect"));
        QCOMPARE(f.cmdConnect->font().family(), QStringLiteral("MS UI Gothic"));
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        // Both menu titles are on the bar, none behind an overflow button.
        QMenuBar *bar = f.menuBar();
        for (QAction *a : bar->actions()) {
            const QRect r = bar->actionGeometry(a);
            QVERIFY2(!r.isEmpty() && r.right() < bar->width(), qPrintable(a->text()));
        }
        // qt_menubar_ext_button is the object name Qt gives the menu bar's overflow button. The
        // check passes if that button does not exist or is hidden.
        const auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
        QVERIFY(!more || more->isHidden());

        // Every button caption fits its button, drawn smaller where it must be.
        for (QPushButton *b : f.findChildren<QPushButton *>()) {
            auto *pb = qobject_cast<panel::PanelButton *>(b);
            QVERIFY(pb);
            QFont caption = pb->font();
            caption.setPointSizeF(pb->captionPointSize());
            QString text = pb->text();
            text.remove(QLatin1Char('&'));
            QVERIFY2(QFontMetrics(caption).horizontalAdvance(text) <= pb->width() - 4, qPrintable(pb->objectName()));
        }
    }

    void statusCaptionsStayWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1033;
        QTest::newRow("Japanese") << 1041;
    }

    // The mode caption stands whole above the Ext button, and an error caption inside its box,
    // a little off the right edge, every word on a line of its own at worst.
    void statusCaptionsStayWhole()
    {
        // The same checks run once for each language row.
        QFETCH(int, language);
        PanelFixture p(language);
        frmVelmora &f = p.load();
        QCOMPARE(int(SelectedLanguage()), language);
        const QFontMetrics mode(f.lblAuto->font());
        // The baseline lies below the label's top by the frame, the margin and the font ascent.
        // tightBoundingRect's bottom is measured from that baseline, so the sum is the lowest
        // painted row. In English, lblAuto starts at 150 twips (10 pixels) and cmdExtMode at 360
        // twips (24 pixels), so glyphs must end before row 23.
        const int baseline = f.lblAuto->y() + f.lblAuto->frameWidth() + f.lblAuto->margin() + mode.ascent();
        // Each of the four mode captions must fit both the height above the button and the label's
        // content width.
        for (const int id : {1030, 1031, 1032, 1033}) {
            const QRect glyphs = mode.tightBoundingRect(LStr(id));
            // Clear of the button's raised edge, and as wide as the lamp at most.
            QVERIFY2(baseline + glyphs.bottom() < f.cmdExtMode->y() - 1, qPrintable(LStr(id)));
            QVERIFY2(mode.horizontalAdvance(LStr(id)) <= f.lblAuto->contentsRect().width(), qPrintable(LStr(id)));
        }
        QVERIFY(f.lblAuto->font().pointSizeF() >= 6);

        QVERIFY(f.lblErr->contentsMargins().right() >= 2);
        const QFontMetrics error(f.lblErr->font());
        // The error caption is built for code 26, which is written as 1A, as in the status tests.
        const QString text = LFormat(1034, QStringLiteral("1A"));
        const int room = f.lblErr->contentsRect().width();
        // Splitting on spaces gives the worst case, in which each word takes a line of its own.
        // Each word alone must therefore still fit the width.
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool oneLine = error.horizontalAdvance(text) <= room;
        for (const QString &word : words)
            QVERIFY2(error.horizontalAdvance(word) <= room, qPrintable(word));
        // The height needed is one line spacing when the whole text fits on one line, otherwise
        // one line per word. For example, three words at a 15 pixel line spacing need 45 pixels.
        QVERIFY((oneLine ? 1 : words.size()) * error.lineSpacing() <= f.lblErr->contentsRect().height());
    }

    // In English no caption has to shrink, so each button draws its caption at its own font size.
    void englishButtonsKeepTheirSize()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        for (QPushButton *b : f.findChildren<QPushButton *>()) {
            auto *pb = qobject_cast<panel::PanelButton *>(b);
            QCOMPARE(pb->captionPointSize(), pb->font().pointSizeF());
        }
    }

    // A text that fits on lblInfo does not count as overflowing, while the second text, 126
    // characters long, does.
    void longInformationTextOverflowsIntoATooltip()
    {
        PanelFixture p;
        frmVelmora &f = p.load();
        f.lblInfo->setText(QStringLiteral("-2147467259:Unspecified error"));
        QVERIFY(!f.lblInfo->textOverflows());
        f.lblInfo->setText(QStringLiteral("-2147220990:") + QString(40, QLatin1Char('x')) +
                           QStringLiteral(" and more ") + QString(40, QLatin1Char('y')) +
                           QStringLiteral(" still more text to show"));
        QVERIFY(f.lblInfo->textOverflows());
    }
};

// QTEST_MAIN supplies main with an application object and runs every private slot, each _data slot
// feeding its test once per row.
QTEST_MAIN(TestFrmVelmoraLayout)
#include "tst_frmVelmoraLayout.moc"
