// SPDX-License-Identifier: Apache-2.0
#include "WizardTestFixture.h"
#include "app/modMain.h"
#include "wizard/ProgressGrid.h"

#include <QPainter>
#include <QtTest>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace
{

int lightness(QRgb c)
{
    return qGray(c);
}

// What the rendered cell shows, split at the end of the filled part.
struct CellPixels {
    int filledTopRow = 0;    // highlight pixels on the row above the text
    int textInFill = 0;      // pixels of the text inside the filled part
    int lightTextInFill = 0; // ... of them lighter than the highlight (the grid's text colour)
    int textInEmpty = 0;     // pixels of the text in the empty part
    int darkTextInEmpty = 0; // ... of them darker than the background (black text)
    int leftmostText = -1;
    int rightmostText = -1;
};

CellPixels inspect(const QImage &img, int fillWidth, QRgb back, QRgb highlight)
{
    CellPixels r;
    for (int x = 0; x < img.width(); ++x) {
        if ((img.pixel(x, 1) & 0xFFFFFF) == (highlight & 0xFFFFFF))
            ++r.filledTopRow;
    }
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y) & 0xFFFFFF;
            const bool inFill = x < fillWidth;
            const QRgb ground = (inFill ? highlight : back) & 0xFFFFFF;
            if (p == ground)
                continue;
            if (r.leftmostText < 0 || x < r.leftmostText)
                r.leftmostText = x;
            r.rightmostText = qMax(r.rightmostText, x);
            if (inFill) {
                ++r.textInFill;
                // Faint edge pixels may round to the same grey level.
                if (lightness(p) >= lightness(highlight))
                    ++r.lightTextInFill;
            } else {
                ++r.textInEmpty;
                if (lightness(p) <= lightness(back))
                    ++r.darkTextInEmpty;
            }
        }
    }
    return r;
}

} // namespace

class TestProgressCell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InstallFontSubstitutions();
        UseBuiltInLanguage(1033);
    }

    void gridSetUp()
    {
        WizardFixture f;
        f.wiz.prepareShow(8);
        QCOMPARE(f.wiz.m_lGridWidth, TwipsToPixels(6990, false));
        QCOMPARE(f.c().grdProgress->width(), f.wiz.m_lGridWidth);
        QCOMPARE(f.c().grdProgress->headerRows(), 0);
        QCOMPARE(f.c().grdProgress->backColor(), f.wiz.palette().color(QPalette::Button));
        QVERIFY(f.c().grdProgress->font().bold());
        QCOMPARE(f.c().grdProgress->font().pointSizeF(), 10.0);
    }

    void rendered_data()
    {
        QTest::addColumn<int>("percent");
        QTest::newRow("0%") << 0;
        QTest::newRow("33%") << 33;
        QTest::newRow("50%") << 50;
        QTest::newRow("100%") << 100;
    }
    void rendered()
    {
        QFETCH(int, percent);
        WizardFixture f;
        f.wiz.prepareShow(8);
        f.wiz.storeProgress(percent);
        ProgressGrid *grid = f.c().grdProgress;
        const QImage img = grid->grab().toImage();
        const QRgb back = grid->backColor().rgb();
        const QRgb highlight = grid->palette().color(QPalette::Highlight).rgb();
        QVERIFY(lightness(grid->textColor().rgb()) > lightness(highlight)); // the grid's own text colour
        const int fill = int(std::nearbyint(percent * f.wiz.m_lGridWidth / 100.0));
        const CellPixels px = inspect(img, fill, back, highlight);

        QCOMPARE(px.filledTopRow, fill);
        QVERIFY(px.leftmostText >= 0);
        // The text is centred on the grid's width.
        const int centre = f.wiz.m_lGridWidth / 2;
        QVERIFY(qAbs((px.leftmostText + px.rightmostText) / 2 - centre) <= 3);
        // Over the empty part it is black; over the filled part it is in the grid's text colour.
        QCOMPARE(px.darkTextInEmpty, px.textInEmpty);
        QCOMPARE(px.lightTextInFill, px.textInFill);
        if (percent == 0) {
            QVERIFY(px.textInEmpty > 0);
            QCOMPARE(px.textInFill, 0);
        } else if (percent == 100) {
            QCOMPARE(px.textInEmpty, 0);
            QVERIFY(px.textInFill > 0);
        } else if (percent == 50) {
            QVERIFY(px.textInFill > 0);
            QVERIFY(px.textInEmpty > 0);
            QVERIFY(px.leftmostText < fill && px.rightmostText >= fill);
        }
    }

    void drawRoutineSetsDrawnFlag()
    {
        WizardFixture f;
        f.wiz.prepareShow(8);
        f.wiz.storeProgress(45);
        QImage img(f.c().grdProgress->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(Qt::white);
        bool drawn = false;
        const double tpp = TwipsPerPixel(false);
        f.wiz.grdProgress_DrawCell(p, 0, 0, 0, 0, qint32(img.width() * tpp), qint32(img.height() * tpp), drawn);
        p.end();
        QVERIFY(drawn);
        // The painter's own colour comes back after the black pass.
        QCOMPARE(img.pixel(0, 1) & 0xFFFFFF, f.c().grdProgress->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF);
        QCOMPARE(img.pixel(img.width() - 1, 1) & 0xFFFFFF, 0xFFFFFFu);
    }

    void setProgressRepaintsTheCell()
    {
        WizardFixture f;
        f.wiz.prepareShow(8);
        f.wiz.setProgress(100);
        const QImage img = f.c().grdProgress->grab().toImage();
        const QRgb highlight = f.c().grdProgress->palette().color(QPalette::Highlight).rgb();
        QCOMPARE(img.pixel(img.width() - 1, 1) & 0xFFFFFF, highlight & 0xFFFFFF);
    }
};

QTEST_MAIN(TestProgressCell)
#include "tst_progresscell.moc"
