// SPDX-License-Identifier: Apache-2.0
#include "TestServices.h"
#include "app/Settings.h"
#include "ui/modLocale.h"
#include "ui/uctIPAddressCtrl.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace velmora;

namespace
{

// Holds the four octets read from a control; each starts at 0 before GetIPAddress fills it.
struct Octets {
    quint8 a = 0, b = 0, c = 0, d = 0;
};

// Passes the four members by reference so that GetIPAddress writes the octets straight into the
// returned holder.
Octets read(const uctIPAddressCtrl &ctl)
{
    Octets o;
    ctl.GetIPAddress(o.a, o.b, o.c, o.d);
    return o;
}

// Formats the control's numeric value as decimal dotted text, for example 192.168.0.1. It cannot
// show what the fields literally hold, so "001" and "1" read the same here.
QString dotted(const uctIPAddressCtrl &ctl)
{
    const Octets o = read(ctl);
    return QStringLiteral("%1.%2.%3.%4").arg(o.a).arg(o.b).arg(o.c).arg(o.d);
}

// Joins the raw text of the four line edits with '|', so empty fields show as adjacent bars ("|||"
// when all are blank) and leading zeros such as "001" stay visible.
QString fieldTexts(const uctIPAddressCtrl &ctl)
{
    QStringList t;
    for (int i = 0; i < 4; ++i)
        t << ctl.field(i)->text();
    return t.join(QLatin1Char('|'));
}

// Types text key by key into whichever field has the focus at that moment, as a keyboard does.
void typeKeys(QWidget *window, const QString &keys)
{
    // Asks for the focus widget again before every key, so the control's own moves from field to
    // field decide where each following key lands.
    for (const QChar ch : keys) {
        QWidget *focused = window->focusWidget();
        QVERIFY(focused);
        // toLatin1 turns the character into a key code, which works for the digits, dots, spaces
        // and letters the tests type.
        QTest::keyClick(focused, ch.toLatin1());
    }
}

// A control between two line edits in a shown, active window.
struct Host {
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    uctIPAddressCtrl *ctl = new uctIPAddressCtrl(&window);
    QLineEdit *after = new QLineEdit(&window);

    // Places the widgets so they do not overlap, then activates the window and waits. Keyboard
    // focus and Tab moves work only in an active window. It returns false when activation does not
    // happen in time, which callers check with QVERIFY.
    bool show()
    {
        before->setObjectName(QStringLiteral("before"));
        after->setObjectName(QStringLiteral("after"));
        before->setGeometry(0, 0, 100, 20);
        ctl->move(0, 30);
        after->setGeometry(0, 60, 100, 20);
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
    QWidget *focus() const { return window.focusWidget(); }
};

} // namespace

class TestIPAddress : public QObject
{
    Q_OBJECT

private slots:
    // A freshly built control holds the loopback address both as numbers and as field texts, so it
    // does not count as blank.
    void startsAtLoopback()
    {
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        QCOMPARE(dotted(ctl), QStringLiteral("127.0.0.1"));
        QCOMPARE(fieldTexts(ctl), QStringLiteral("127|0|0|1"));
        QVERIFY(!ctl.IsBlank());
    }

    void packing_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("d");
        QTest::addColumn<qint32>("value");
        QTest::newRow("192.168.0.1 is negative") << 192 << 168 << 0 << 1 << qint32(0xC0A80001u);
        QTest::newRow("all bits") << 255 << 255 << 255 << 255 << qint32(-1);
        QTest::newRow("top bit only") << 128 << 0 << 0 << 0 << qint32(0x80000000u);
        QTest::newRow("fourth 200") << 10 << 0 << 0 << 200 << qint32(0x0A0000C8);
        QTest::newRow("127.255.255.255") << 127 << 255 << 255 << 255 << qint32(0x7FFFFFFF);
        QTest::newRow("zero") << 0 << 0 << 0 << 0 << qint32(0);
    }
    // Checks the same four octets three ways: the static composer, SetIPAddress followed by
    // AddressValue, and the round trip back through GetIPAddress and the field texts.
    void packing()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, d);
        QFETCH(qint32, value);
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        QCOMPARE(uctIPAddressCtrl::ComposeAddress(quint8(a), quint8(b), quint8(c), quint8(d)), value);
        ctl.SetIPAddress(quint8(a), quint8(b), quint8(c), quint8(d));
        QCOMPARE(ctl.AddressValue(), value);
        const Octets o = read(ctl);
        QCOMPARE(int(o.a), a);
        QCOMPARE(int(o.b), b);
        QCOMPARE(int(o.c), c);
        QCOMPARE(int(o.d), d);
        QCOMPARE(fieldTexts(ctl), QStringLiteral("%1|%2|%3|%4").arg(a).arg(b).arg(c).arg(d));
    }

    // Casting the negative value to unsigned and shifting right by 24 brings back the first octet,
    // 192.
    void negativeValueOfPrivateAddress()
    {
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.SetIPAddress(192, 168, 0, 1);
        QVERIFY(ctl.AddressValue() < 0);
        QCOMPARE(quint32(ctl.AddressValue()) >> 24, 192u);
    }

    // Clear empties the fields rather than writing zeros. Empty fields still read as 0 through
    // GetIPAddress.
    void clearMakesBlank()
    {
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.SetIPAddress(10, 1, 2, 3);
        ctl.Clear();
        QVERIFY(ctl.IsBlank());
        QCOMPARE(dotted(ctl), QStringLiteral("0.0.0.0"));
        QCOMPARE(fieldTexts(ctl), QStringLiteral("|||"));
        // One filled field is enough to be not blank; the others read as 0.
        ctl.field(2)->setText(QStringLiteral("7"));
        QVERIFY(!ctl.IsBlank());
        QCOMPARE(dotted(ctl), QStringLiteral("0.0.7.0"));
    }

    // Each range word packs the maximum in the high byte and the minimum in the low byte. The
    // default 255*256 = 65280 means 0..255, and SetFieldRange(index, 223, 1) gives 223*256+1 =
    // 57089. Indices outside 0..3 change nothing.
    void fieldRange_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("words");
        const int dflt = 255 * 256;
        QTest::newRow("field 0") << 0 << QList<int>{223 * 256 + 1, dflt, dflt, dflt};
        QTest::newRow("field 3") << 3 << QList<int>{dflt, dflt, dflt, 223 * 256 + 1};
        QTest::newRow("index 4 ignored") << 4 << QList<int>{dflt, dflt, dflt, dflt};
        QTest::newRow("index -1 ignored") << -1 << QList<int>{dflt, dflt, dflt, dflt};
    }
    void fieldRange()
    {
        QFETCH(int, index);
        QFETCH(QList<int>, words);
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.SetFieldRange(index, 223, 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(int(ctl.FieldRangeWord(i)), words.at(i));
    }

    // With field 0 limited to 1..223, typing "250" ends as 223. A value under the minimum, 0, is
    // raised to 1 only when the field loses focus.
    void rangeLimitsTyping()
    {
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.SetFieldRange(0, 223, 1);
        ctl.Clear();
        QLineEdit *f0 = ctl.field(0);
        f0->setFocus();
        QTest::keyClicks(f0, QStringLiteral("250"));
        QCOMPARE(f0->text(), QStringLiteral("223"));
        ctl.field(1)->setText(QStringLiteral("5"));
        f0->setText(QStringLiteral("0"));
        // Sends the focus-out event straight to the field, so the minimum check runs without a
        // shown window or another widget to take the focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(f0, &out);
        QCOMPARE(f0->text(), QStringLiteral("1"));
    }

    // A larger, a smaller and a same-width-but-taller request must all end as 160x21.
    void sizeStaysFixed_data()
    {
        QTest::addColumn<QSize>("request");
        QTest::newRow("larger") << QSize(400, 60);
        QTest::newRow("smaller") << QSize(20, 5);
        QTest::newRow("same width, taller") << QSize(160, 40);
    }
    void sizeStaysFixed()
    {
        QFETCH(QSize, request);
        test::TestEnvironment env; // 15 twips per pixel
        QWidget host;
        // The host owns the control and deletes it.
        auto *ctl = new uctIPAddressCtrl(&host);
        ctl->resize(request);
        QCOMPARE(ctl->size(), QSize(160, 21));
        // setGeometry keeps the requested position (5, 6) but the size snaps back to 160x21.
        ctl->setGeometry(5, 6, request.width(), request.height());
        QCOMPARE(ctl->geometry(), QRect(5, 6, 160, 21));
        // The inner window fills the whole control from its origin.
        QCOMPARE(ctl->innerWindow()->geometry(), QRect(0, 0, 160, 21));
    }

    // The point size is first rounded to a whole point, half to even, then scaled by dpi/72 and
    // rounded. At 96 dpi: 8.5 becomes 8, which gives 10.67 and so 11; 9.5 and 9.75 become 10,
    // which gives 13.33 and so 13; 12 gives exactly 16.
    void fontHeight_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("pixels");
        QTest::newRow("9 pt") << 9.0 << 12;
        QTest::newRow("9.75 pt rounds to 10") << 9.75 << 13;
        QTest::newRow("10 pt") << 10.0 << 13;
        QTest::newRow("8.5 pt rounds half to even") << 8.5 << 11;
        QTest::newRow("9.5 pt rounds half to even") << 9.5 << 13;
        QTest::newRow("12 pt") << 12.0 << 16;
    }
    // The static formula is checked on every screen. The widget part is skipped when the logical
    // dpi is not 96, because the expected pixels assume 96.
    void fontHeight()
    {
        QFETCH(double, points);
        QFETCH(int, pixels);
        QCOMPARE(uctIPAddressCtrl::FontPixelHeight(points, 96), pixels);

        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        if (ctl.logicalDpiY() != 96)
            QSKIP("the screen does not have 96 logical pixels per inch");
        ctl.SetFontSize(float(points));
        QCOMPARE(ctl.CharacterHeight(), pixels);
        QCOMPARE(ctl.field(0)->font().pixelSize(), pixels);
    }

    // SetFont and SetFontBold each emit PropertyChanged once, the first naming "Font", and the
    // font is written to the IPAddrFont setting. The inner block destroys the first control before
    // the second is built, and both share this environment's settings folder.
    void fontIsPersisted()
    {
        test::TestEnvironment env;
        {
            uctIPAddressCtrl ctl;
            QSignalSpy changed(&ctl, &uctIPAddressCtrl::PropertyChanged);
            StdFont f;
            f.name = QStringLiteral("Liberation Sans");
            f.size = 9;
            // Charset 128 must survive storage and read back as a qint16.
            f.charset = 128;
            ctl.SetFont(f);
            ctl.SetFontBold(true);
            QCOMPARE(changed.count(), 2);
            QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Font"));
            QVERIFY(GetSetting(QStringLiteral("IPAddrFont")).contains(QLatin1String("Bold=True")));
            QVERIFY(ctl.field(1)->font().bold());
        }
        // A new control reads the stored font back.
        uctIPAddressCtrl again;
        QCOMPARE(again.FontName(), QStringLiteral("Liberation Sans"));
        QCOMPARE(again.FontSize(), 9.0f);
        QVERIFY(again.FontBold());
        QCOMPARE(again.Font().charset, qint16(128));
        QCOMPARE(again.field(0)->font().family(), QStringLiteral("Liberation Sans"));
    }

    // Stored sizes are clamped to 6..72 points when read: 5000 and 1e308 become 72, and 0.5
    // becomes 6.
    void storedSizeIsClamped_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("points");
        QTest::newRow("5000") << "5000" << 72.0;
        QTest::newRow("1e308") << "1e308" << 72.0;
        QTest::newRow("72") << "72" << 72.0;
        QTest::newRow("9") << "9" << 9.0;
        QTest::newRow("6") << "6" << 6.0;
        QTest::newRow("0.5") << "0.5" << 6.0;
    }
    void storedSizeIsClamped()
    {
        QFETCH(QString, stored);
        QFETCH(double, points);
        test::TestEnvironment env;
        // as a hand-edited file holds it
        QFile file(env.settingsFolder() + QStringLiteral("/Velmora.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Settings]\nIPAddrFont=\"Name=Liberation Sans;Size=%1;Bold=False;Italic=False;"
                                  "Underline=False;Strikethrough=False;Charset=0\"\n")
                       .arg(stored)
                       .toUtf8());
        file.close();
        uctIPAddressCtrl ctl;
        QCOMPARE(ctl.FontName(), QStringLiteral("Liberation Sans"));
        QCOMPARE(double(ctl.FontSize()), points);
        // The field's pixel size follows the clamped size, not the stored one.
        QCOMPARE(ctl.field(0)->font().pixelSize(), uctIPAddressCtrl::FontPixelHeight(points, ctl.logicalDpiY()));
        // The control keeps working after loading a clamped font.
        ctl.SetIPAddress(10, 0, 0, 7);
        QCOMPARE(ctl.field(0)->text(), QStringLiteral("10"));
    }

    // With no stored font, the control takes the parent's family and its 11.25-point size, and
    // reading them leaves the IPAddrFont setting absent.
    void fontDefaultsToContainer()
    {
        test::TestEnvironment env;
        QWidget host;
        QFont hostFont(QStringLiteral("Liberation Serif"));
        hostFont.setPointSizeF(11.25);
        host.setFont(hostFont);
        uctIPAddressCtrl ctl(&host);
        QCOMPARE(ctl.FontName(), QStringLiteral("Liberation Serif"));
        QCOMPARE(ctl.FontSize(), 11.25f);
        QVERIFY(!HasSetting(QStringLiteral("IPAddrFont"))); // reading does not store
    }

    // The font passed to the constructor is used only while nothing is stored. A later change,
    // here to 12 points, is stored and then wins over the layout font for the next control, while
    // the name stays the layout's.
    void layoutFontUnlessStored()
    {
        test::TestEnvironment env;
        StdFont layout;
        layout.name = QStringLiteral("Liberation Sans");
        layout.size = 9;
        layout.charset = 128;
        {
            uctIPAddressCtrl ctl(nullptr, layout);
            QCOMPARE(ctl.Font(), layout);
            QCOMPARE(ctl.field(0)->font().pixelSize(), uctIPAddressCtrl::FontPixelHeight(9, ctl.logicalDpiY()));
            QVERIFY(!HasSetting(QStringLiteral("IPAddrFont")));
            ctl.SetFontSize(12);
        }
        uctIPAddressCtrl again(nullptr, layout);
        QCOMPARE(again.FontSize(), 12.0f);
        QCOMPARE(again.FontName(), QStringLiteral("Liberation Sans"));
    }

    // Changing the family through QWidget::setFont updates FontName and all fields while keeping
    // the 9-point size.
    void widgetFontChangeReachesFields()
    {
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.SetFontSize(9);
        QFont f = ctl.font();
        f.setFamily(QStringLiteral("Liberation Mono"));
        ctl.setFont(f);
        QCOMPARE(ctl.FontName(), QStringLiteral("Liberation Mono"));
        QCOMPARE(ctl.FontSize(), 9.0f);
        QCOMPARE(ctl.field(3)->font().family(), QStringLiteral("Liberation Mono"));
    }

    // SetVisible hides only the inner window; the address, the disabled state, the font height and
    // the geometry all survive hiding and showing again.
    void visibleKeepsOtherState()
    {
        test::TestEnvironment env;
        QWidget host;
        auto *ctl = new uctIPAddressCtrl(&host);
        host.show();
        ctl->SetIPAddress(10, 0, 0, 5);
        ctl->SetEnabled(false);
        ctl->SetFontSize(9);
        QVERIFY(ctl->Visible());
        ctl->SetVisible(false);
        QVERIFY(!ctl->Visible());
        QVERIFY(!ctl->innerWindow()->isVisible());
        QVERIFY(ctl->isVisible()); // the control itself stays
        ctl->SetVisible(true);
        QVERIFY(ctl->Visible());
        QVERIFY(!ctl->Enabled());
        QCOMPARE(dotted(*ctl), QStringLiteral("10.0.0.5"));
        QCOMPARE(ctl->CharacterHeight(), uctIPAddressCtrl::FontPixelHeight(9, ctl->logicalDpiY()));
        QCOMPARE(ctl->innerWindow()->geometry(), QRect(0, 0, 160, 21));
    }

    // A dot or a space moves to the next field. A third digit fills a field and moves on, keeping
    // leading zeros such as "001". Letters are dropped, "300" is capped to 255, and a dot in an
    // empty field stays, so ".7" puts 7 in field 0.
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("fields");
        QTest::newRow("dots move on") << "10.0.0.5"
                                      << "10|0|0|5";
        QTest::newRow("full fields move on") << "192168001001"
                                             << "192|168|001|001";
        // Here 1 and 2 go to field 0, "a" is dropped, the dot moves on, "x" is dropped, and 3
        // lands in field 1.
        QTest::newRow("letters refused") << "1a2.x3"
                                         << "12|3||";
        QTest::newRow("over 255 clamps") << "300"
                                         << "255|||";
        QTest::newRow("dot on empty field stays") << ".7"
                                                  << "7|||";
        QTest::newRow("space moves like a dot") << "1 2"
                                                << "1|2||";
    }
    // The control is shown on its own, cleared and focused on field 0; the focus widget is read
    // before each key so automatic moves are followed.
    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(QString, fields);
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.show();
        ctl.Clear();
        ctl.SetFieldFocus(0);
        for (const QChar ch : keys) {
            QWidget *focused = ctl.focusWidget();
            QVERIFY(focused);
            QTest::keyClick(focused, ch.toLatin1());
        }
        QCOMPARE(fieldTexts(ctl), fields);
    }

    void typedOverAnotherAddress_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("fields");
        QTest::newRow("127.0.0.1") << "127.0.0.1"
                                   << "127|0|0|1";
        QTest::newRow("192.168.1.2") << "192.168.1.2"
                                     << "192|168|1|2";
        QTest::newRow("10.0.0.5") << "10.0.0.5"
                                  << "10|0|0|5";
        QTest::newRow("172.16.254.3") << "172.16.254.3"
                                      << "172|16|254|3";
        QTest::newRow("no dots after full fields") << "192168001002"
                                                   << "192|168|001|002";
    }

    // Entered with Tab over the address the wizard starts from; each field entered has its text
    // selected, so typing replaces it, and a "." right after a full field's move is swallowed.
    void typedOverAnotherAddress()
    {
        QFETCH(QString, keys);
        QFETCH(QString, fields);
        test::TestEnvironment env;
        Host h;
        h.ctl->SetIPAddress(192, 168, 168, 0);
        QVERIFY(h.show());
        h.before->setFocus();
        QTest::keyClick(h.before, Qt::Key_Tab);
        QCOMPARE(h.focus(), h.ctl->field(0));
        // Entering by Tab selects field 0's whole text.
        QCOMPARE(h.ctl->field(0)->selectedText(), QStringLiteral("192"));
        typeKeys(&h.window, keys);
        QCOMPARE(fieldTexts(*h.ctl), fields);
    }

    // The notice names the field's current range. The default range gives "0 to 255", and a range
    // set by SetFieldRange(0, 223, 1) gives "1 to 223".
    void numberOverTheRangeIsCappedWithANotice_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("capped");
        QTest::addColumn<QString>("notice");
        QTest::newRow("300 in field 0") << 0 << 255 << "300"
                                        << "255"
                                        << "Enter a number from 0 to 255.";
        QTest::newRow("256 in field 3") << 3 << 255 << "256"
                                        << "255"
                                        << "Enter a number from 0 to 255.";
        QTest::newRow("224 over a range of 223") << 0 << 223 << "224"
                                                 << "223"
                                                 << "Enter a number from 1 to 223.";
    }

    void numberOverTheRangeIsCappedWithANotice()
    {
        QFETCH(int, field);
        QFETCH(int, maximum);
        QFETCH(QString, keys);
        QFETCH(QString, capped);
        QFETCH(QString, notice);
        test::TestEnvironment env;
        // English is loaded so the notice text matches; nothing exists at the path, so the
        // built-in table serves.
        LoadLanguage(1033, QStringLiteral("/nonexistent/LangRes.dll"));
        Host h;
        // The default 0..255 rows leave the range untouched.
        if (maximum != 255)
            h.ctl->SetFieldRange(field, quint8(maximum), 1);
        QVERIFY(h.show());
        h.before->setFocus();
        QTest::keyClick(h.before, Qt::Key_Tab);
        // Each Period press moves one field on from the current focus. The default fields are not
        // empty, so the move happens, and after the given number of presses the focus is on the
        // wanted field.
        for (int i = 0; i < field; ++i)
            QTest::keyClick(h.focus(), Qt::Key_Period);
        QCOMPARE(h.focus(), h.ctl->field(field));
        typeKeys(&h.window, keys);
        QCOMPARE(h.ctl->field(field)->text(), capped);
        QVERIFY(h.ctl->rangeNotice()->isVisible());
        QCOMPARE(h.ctl->rangeNotice()->text(), notice);
        // The notice stands beside the field, and the field keeps the focus to be typed again.
        const QRect fieldOnScreen(h.ctl->field(field)->mapToGlobal(QPoint(0, 0)), h.ctl->field(field)->size());
        // Compares in screen coordinates: the notice's top must lie within 10 pixels of the
        // field's bottom as mapped to the screen.
        QVERIFY(qAbs(h.ctl->rangeNotice()->geometry().top() - fieldOnScreen.bottom()) < 10);
        QCOMPARE(h.focus(), h.ctl->field(field));
        // The capped text is selected, so the next key, 9, replaces "255" with "9" and also hides
        // the notice.
        QCOMPARE(h.ctl->field(field)->selectedText(), capped);
        QTest::keyClick(h.focus(), Qt::Key_9);
        QVERIFY(!h.ctl->rangeNotice()->isVisible());
        QCOMPARE(h.ctl->field(field)->text(), QStringLiteral("9"));
    }

    void oneTabStopBothWays_data()
    {
        QTest::addColumn<int>("field");
        for (int i = 0; i < 4; ++i)
            QTest::addRow("from field %d", i) << i;
    }

    // Tab and Shift+Tab from any field leave the control; entering it lands on field 0.
    void oneTabStopBothWays()
    {
        QFETCH(int, field);
        test::TestEnvironment env;
        Host h;
        QVERIFY(h.show());
        QTest::mouseClick(h.ctl->field(field), Qt::LeftButton);
        QCOMPARE(h.focus(), h.ctl->field(field));
        QTest::keyClick(h.focus(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(h.focus(), h.before);
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        QCOMPARE(h.focus(), h.ctl->field(0));

        QTest::mouseClick(h.ctl->field(field), Qt::LeftButton);
        QTest::keyClick(h.focus(), Qt::Key_Tab);
        QCOMPARE(h.focus(), h.after);
        QTest::keyClick(h.focus(), Qt::Key_Backtab);
        QCOMPARE(h.focus(), h.ctl->field(0));
        QTest::keyClick(h.focus(), Qt::Key_Backtab);
        QCOMPARE(h.focus(), h.before);
    }

    void backspaceInEmptyFieldGoesBack()
    {
        test::TestEnvironment env;
        Host h;
        QVERIFY(h.show());
        h.before->setFocus();
        QTest::keyClick(h.before, Qt::Key_Tab);
        typeKeys(&h.window, QStringLiteral("10.20."));
        QCOMPARE(h.focus(), h.ctl->field(2));
        QTest::keyClick(h.focus(), Qt::Key_Backspace); // the selected old text goes first
        QCOMPARE(h.ctl->field(2)->text(), QString());
        QCOMPARE(h.focus(), h.ctl->field(2));
        QTest::keyClick(h.focus(), Qt::Key_Backspace);
        QCOMPARE(h.focus(), h.ctl->field(1));
        QTest::keyClick(h.focus(), Qt::Key_Backspace);
        QTest::keyClick(h.focus(), Qt::Key_5);
        QCOMPARE(fieldTexts(*h.ctl), QStringLiteral("10|25||1"));
    }

    // With the cursor at the start of field 1 and nothing selected, Backspace deletes nothing
    // there. It moves to field 0 with the cursor after "10" (position 2), and the next Backspace
    // removes the "0".
    void backspaceAtStartGoesBack()
    {
        test::TestEnvironment env;
        uctIPAddressCtrl ctl;
        ctl.show();
        ctl.SetIPAddress(10, 20, 30, 40);
        QLineEdit *f1 = ctl.field(1);
        f1->setFocus();
        // Focusing a field selects its text, and a selection would be deleted by Backspace instead
        // of moving back, so it is cleared first.
        f1->deselect();
        f1->setCursorPosition(0);
        QTest::keyClick(f1, Qt::Key_Backspace);
        QCOMPARE(ctl.focusWidget(), ctl.field(0));
        QCOMPARE(ctl.field(0)->cursorPosition(), 2);
        QTest::keyClick(ctl.field(0), Qt::Key_Backspace);
        QCOMPARE(fieldTexts(ctl), QStringLiteral("1|20|30|40"));
    }

    // Focusing the control itself forwards the focus to field 0. SetFieldFocus(2) moves there and
    // selects the "0" of the default 127.0.0.1.
    void focusGoesToFirstField()
    {
        test::TestEnvironment env;
        QWidget host;
        auto *before = new QLineEdit(&host);
        auto *ctl = new uctIPAddressCtrl(&host);
        ctl->move(0, 30);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        before->setFocus();
        ctl->setFocus(Qt::TabFocusReason);
        QCOMPARE(host.focusWidget(), ctl->field(0));
        ctl->SetFieldFocus(2);
        QCOMPARE(host.focusWidget(), ctl->field(2));
        QCOMPARE(ctl->field(2)->selectedText(), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestIPAddress)
#include "tst_ipaddress.moc"
