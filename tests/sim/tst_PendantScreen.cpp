// SPDX-License-Identifier: Apache-2.0
// The pendant screen the capture produces: raw layout, font and what the picture shows.
#include "ObjectModelSuite.h"

#include "sim/VirtualControllerPrivate.h"

using velmora::test::decodeRawScreen;

namespace
{

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPlane = 480 * 82;

// Palette indexes the screen uses.
constexpr int Maroon = 4, LightGrey = 7, Grey = 8, Navy = 9, Lime = 10, Pink = 12, Yellow = 14, White = 15;

} // namespace

class tst_PendantScreen final : public QObject
{
    Q_OBJECT

    std::shared_ptr<sim::VirtualController> m_vc;

    int pixel(int x, int y) const
    {
        const QByteArray pixels = decodeRawScreen(m_vc->renderPendantScreen());
        return pixels.isEmpty() ? -1 : int(pixels.at(y * kWidth + x));
    }

private slots:
    void init()
    {
        m_vc = std::make_shared<sim::VirtualController>();
        m_vc->setScreenTime(QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56)));
    }

    void rawLayout()
    {
        const QByteArray raw = m_vc->renderPendantScreen();
        QCOMPARE(raw.size(), 12 + 4 * 39360);
        QCOMPARE(raw.left(12), QByteArray("SRAW\x80\x02\xE0\x01\x52\x00\x04\x00", 12));
        // the two bytes after the 80 that hold a row's 640 pixels stay 0 in every row of every plane
        for (int p = 0; p < 4; ++p) {
            for (int row = 0; row < kHeight; ++row) {
                const int at = 12 + p * kPlane + row * 82;
                QVERIFY2(raw.at(at + 80) == 0 && raw.at(at + 81) == 0,
                         qPrintable(QStringLiteral("%1/%2").arg(p).arg(row)));
            }
        }
        // the top-left pixel is navy (9 = planes 0 and 3)
        QCOMPARE(quint8(raw.at(12)) & 0x80, 0x80);
        QCOMPARE(quint8(raw.at(12 + kPlane)) & 0x80, 0);
        QCOMPARE(quint8(raw.at(12 + 2 * kPlane)) & 0x80, 0);
        QCOMPARE(quint8(raw.at(12 + 3 * kPlane)) & 0x80, 0x80);
    }

    void deterministicForAFixedClock()
    {
        const QByteArray first = m_vc->renderPendantScreen();
        QCOMPARE(m_vc->renderPendantScreen(), first);
        m_vc->setScreenTime(QDateTime(QDate(2024, 5, 1), QTime(12, 34, 57)));
        QVERIFY(m_vc->renderPendantScreen() != first); // the clock is on the screen
    }

    // "TP" in white at (8, 9), glyphs twice their size: the top bar of the T fills x 8..17.
    void glyphPixels()
    {
        const QByteArray pixels = decodeRawScreen(m_vc->renderPendantScreen());
        auto at = [&](int x, int y) { return int(pixels.at(y * kWidth + x)); };
        for (int x = 8; x < 18; ++x) {
            QCOMPARE(at(x, 9), White);
            QCOMPARE(at(x, 10), White);
        }
        QCOMPARE(at(18, 9), Navy); // the blank column after the glyph
        QCOMPARE(at(8, 11), Navy); // the T's second row is only its stem, columns 4 and 5 of 10
        QCOMPARE(at(12, 11), White);
        QCOMPARE(at(13, 12), White);
        QCOMPARE(at(14, 12), Navy);
        QCOMPARE(at(0, kHeight - 1), Grey); // status bar
        QCOMPARE(at(kWidth - 1, 40), LightGrey);
    }

    void modeLamp_data()
    {
        QTest::addColumn<qint32>("mode");
        QTest::addColumn<int>("colour");
        QTest::newRow("manual") << 1 << Pink;
        QTest::newRow("teach check") << 2 << Pink;
        QTest::newRow("internal auto") << 3 << Yellow;
        QTest::newRow("external auto") << 4 << Lime;
    }

    void modeLamp()
    {
        QFETCH(qint32, mode);
        QFETCH(int, colour);
        m_vc->setMode(mode);
        QCOMPARE(pixel(77, 44), colour);
    }

    void stateShown()
    {
        QCOMPARE(pixel(2, 100), LightGrey); // no error band
        QCOMPARE(pixel(17, 72), LightGrey); // no emergency stop box
        m_vc->setError(0x1A, QStringLiteral("A description far too long to fit on one line of the pendant screen"));
        m_vc->setEmergencyStop(true);
        QCOMPARE(pixel(2, 100), Pink);
        QCOMPARE(pixel(17, 72), Maroon);

        m_vc->addCompiledProgram(QStringLiteral("TANDREL"), 3);
        QCOMPARE(pixel(301, 276), Lime);
        m_vc->setTaskStatus(QStringLiteral("TANDREL"), 2);
        QCOMPARE(pixel(301, 276), Yellow);
        m_vc->setTaskStatus(QStringLiteral("TANDREL"), 1);
        QCOMPARE(pixel(301, 276), Pink);
    }

    void manyProgramsStayAboveTheStatusBar()
    {
        for (int i = 0; i < 40; ++i)
            m_vc->addCompiledProgram(QStringLiteral("PROGRAM%1").arg(i, 2, 10, QLatin1Char('0')));
        const QByteArray pixels = decodeRawScreen(m_vc->renderPendantScreen());
        for (int y = kHeight - 32; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int c = pixels.at(y * kWidth + x);
                QVERIFY2(c == Grey || c == 0, qPrintable(QStringLiteral("%1,%2 = %3").arg(x).arg(y).arg(c)));
            }
        }
    }

    void font()
    {
        QCOMPARE(sim::glyph(QLatin1Char('a')), sim::glyph(QLatin1Char('A')));
        QCOMPARE(sim::glyph(QLatin1Char('~')), sim::glyph(QLatin1Char('?')));
        QCOMPARE(sim::glyph(QChar(0x30ed)), sim::glyph(QLatin1Char('?')));
        const QString drawn = QStringLiteral(" !#%'()*+,-./0123456789:<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_");
        QSet<QByteArray> seen;
        for (const QChar c : drawn) {
            const auto &rows = sim::glyph(c);
            QByteArray key;
            for (quint8 r : rows) {
                QVERIFY2(r < 0x20, qPrintable(QString(c))); // five columns
                key.append(char(r));
            }
            QVERIFY2(!seen.contains(key), qPrintable(QString(c))); // no two characters look alike
            seen.insert(key);
        }
    }
};

QTEST_GUILESS_MAIN(tst_PendantScreen)
#include "tst_PendantScreen.moc"
