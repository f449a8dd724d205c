// SPDX-License-Identifier: Apache-2.0
#include "panel/FormPosition.h"
#include "panel/PanelDisplay.h"

#include <QtTest>

using namespace velmora::panel;

// Table-driven checks of the panel's pure helper functions: each `_data` slot fills a table, and
// the slot of the same name runs one helper per row. The helpers parse leading numbers and stored
// positions, round and format numbers, turn twips into coordinates, and map colours between BGR
// integers and QColor. Two further helpers pull a window's top-left point back onto a list of
// screen rectangles. No panel or settings store is built and every input is a literal, so each
// expected value can be traced by hand.
class TestPanelHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Only the numeric prefix is read. Leading blanks are skipped, and a trailing '%' or 'x' ends
    // the number. An 'e' with no digits after it is dropped, so "7e" gives 7. Text that does not
    // start with an ASCII digit or sign, full-width digits included, gives 0.
    void leadingNumberReadsLikeVal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("percent") << "35%" << 35.0;
        QTest::newRow("negative") << "-1" << -1.0;
        QTest::newRow("blanks first") << "  12 " << 12.0;
        QTest::newRow("decimal") << "2.5x" << 2.5;
        QTest::newRow("exponent") << "1E3" << 1000.0;
        QTest::newRow("exponent without digits") << "7e" << 7.0;
        QTest::newRow("n/a") << "n/a" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << 0.0;
    }

    void leadingNumberReadsLikeVal()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(leadingNumber(text), value);
    }

    // Halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. Values past the qint32
    // range saturate at its limits instead of wrapping.
    void roundsHalvesToEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint32>("rounded");
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("huge") << 1e12 << std::numeric_limits<qint32>::max();
        QTest::newRow("tiny") << -1e12 << std::numeric_limits<qint32>::min();
    }

    void roundsHalvesToEven()
    {
        QFETCH(double, value);
        QFETCH(qint32, rounded);
        QCOMPARE(roundToInt32(value), rounded);
    }

    // The text is the 32-bit two's complement in upper-case hex with no leading zeros, so 26 gives
    // "1A" and -1 gives eight F's.
    void hexCode_data()
    {
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("26") << 26 << "1A";
        QTest::newRow("-1") << -1 << "FFFFFFFF";
        QTest::newRow("-2147467259") << -2147467259 << "80004005";
        QTest::newRow("0x7FFFFFFF") << 0x7FFFFFFF << "7FFFFFFF";
    }

    void hexCode()
    {
        QFETCH(qint32, code);
        QFETCH(QString, text);
        QCOMPARE(velmora::panel::hexCode(code), text);
    }

    // Red sits in the low byte and blue in the high one. Red is 255, Green is 255 shifted left by
    // 8 (65280), and Yellow, red plus green, is 65535.
    void coloursUseTheBgrEncoding()
    {
        QCOMPARE(fromBgr(colour::Red), QColor(255, 0, 0));
        QCOMPARE(fromBgr(colour::DarkGreen), QColor(0, 64, 0));
        QCOMPARE(toBgr(QColor(255, 255, 0)), colour::Yellow);
        QCOMPARE(colour::Green, 65280u);
        QCOMPARE(colour::Yellow, 65535u);
        QCOMPARE(colour::Red, 255u);
    }

    // Unlike leadingNumber, the whole text must be one finite number, apart from blanks around it.
    // So "12abc", "inf" and "nan" are rejected, while "1.5E+07" is accepted.
    void storedTwips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "1140" << true << 1140.0;
        QTest::newRow("fraction") << "1140.5" << true << 1140.5;
        QTest::newRow("negative, blanks") << " -300 " << true << -300.0;
        QTest::newRow("exponent") << "1.5E+07" << true << 1.5e7;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "left" << false << 0.0;
        QTest::newRow("number then text") << "12abc" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
    }

    void storedTwips()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const std::optional<double> parsed = parseStoredTwips(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    // Text keeps single precision, so 1/3 shows seven significant digits, and whole values get no
    // decimal point.
    void singleText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 1140.0 << "1140";
        QTest::newRow("half") << 1140.5 << "1140.5";
        QTest::newRow("negative") << -15.0 << "-15";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("single precision") << 1.0 / 3.0 << "0.3333333";
    }

    void singleText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(velmora::panel::singleText(value), text);
    }

    // The twips are divided by the second argument and rounded half to even. For example, 1140 /
    // 15 is 76, 22.5 / 15 = 1.5 gives 2, and 7.5 / 15 = 0.5 gives 0. Results are clamped to plus
    // or minus 1000000.
    void twipsToCoordinate()
    {
        QCOMPARE(velmora::panel::twipsToCoordinate(1140, 15), 76);
        QCOMPARE(velmora::panel::twipsToCoordinate(22.5, 15), 2); // 1.5 -> 2
        QCOMPARE(velmora::panel::twipsToCoordinate(7.5, 15), 0);  // 0.5 -> 0
        QCOMPARE(velmora::panel::twipsToCoordinate(1e30, 15), 1000000);
        QCOMPARE(velmora::panel::twipsToCoordinate(-1e30, 15), -1000000);
    }

    void keepOnScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("expected");
        // Two screens side by side: 0..1279 and 1280..2559 wide, the second one shorter.
        QTest::newRow("on the first") << QRect(100, 100, 120, 500) << QPoint(100, 100);
        QTest::newRow("partly off, still overlapping") << QRect(-100, -50, 120, 500) << QPoint(-100, -50);
        QTest::newRow("on the second") << QRect(1400, 10, 120, 500) << QPoint(1400, 10);
        // A frame that overlaps no screen is clamped into one. At x -5000 it moves to 0. At 9000
        // it becomes 2560 - 120 = 2440. Below the 768-high second screen, y becomes 768 - 500 =
        // 268. A frame taller than its screen lands at y 0.
        QTest::newRow("far left") << QRect(-5000, 300, 120, 500) << QPoint(0, 300);
        QTest::newRow("far right") << QRect(9000, 100, 120, 500) << QPoint(2440, 100);
        QTest::newRow("below the second") << QRect(2400, 1500, 120, 500) << QPoint(2400, 268);
        QTest::newRow("above both") << QRect(600, -4000, 120, 500) << QPoint(600, 0);
        QTest::newRow("taller than the screen") << QRect(-900, 100, 120, 2000) << QPoint(0, 0);
    }

    void keepOnScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, expected);
        const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 768)};
        QCOMPARE(velmora::panel::keepOnScreen(frame, screens), expected);
    }

    // The frame as the desktop gives it after the first showing, title bar included.
    void keepFrameInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QPoint>("expected");
        // The whole frame must fit one screen. Here 524 + 520 = 1044 overruns the 1024 height by
        // 20, so y becomes 504. A frame at x 1200..1319 has 80 pixels on the first screen and
        // moves to 1280 - 120 = 1160. One at x 1300 stays on the second screen, where y drops to
        // 768 - 520 = 248.
        QTest::newRow("title bar pushes the bottom off") << QRect(100, 524, 120, 520) << QPoint(100, 504);
        QTest::newRow("inside") << QRect(100, 100, 120, 520) << QPoint(100, 100);
        QTest::newRow("mostly on the first") << QRect(1200, 100, 120, 520) << QPoint(1160, 100);
        QTest::newRow("mostly on the second, below it") << QRect(1300, 700, 120, 520) << QPoint(1300, 248);
        QTest::newRow("off every screen") << QRect(9000, 100, 120, 520) << QPoint(2440, 100);
    }

    void keepFrameInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QPoint, expected);
        const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 768)};
        QCOMPARE(velmora::panel::keepFrameInside(frame, screens), expected);
    }
};

QTEST_MAIN(TestPanelHelpers)
#include "tst_PanelHelpers.moc"
