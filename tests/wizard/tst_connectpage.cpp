// SPDX-License-Identifier: Apache-2.0
#include "WizardTestFixture.h"
#include "controller/CaoError.h"
#include "ui/uctIPAddressCtrl.h"
#include "wizard/ConnectPage.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

namespace
{

// Index into cmdBtn: 1 moves forward and 0 moves back, as serialParameter shows by landing on page
// 1 from page 2.
constexpr int kNext = 1;

// The octets start at zero, so any octet the control does not set reads as 0.
QString address(const uctIPAddressCtrl *ip)
{
    quint8 a = 0, b = 0, c = 0, d = 0;
    ip->GetIPAddress(a, b, c, d);
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}

QStringList items(const QComboBox *list)
{
    QStringList t;
    for (int i = 0; i < list->count(); ++i)
        t << list->itemText(i);
    return t;
}

// Throws from the port listing, so any page preparation that lists serial ports fails at that
// step.
class FailingPorts final : public SerialPorts
{
public:
    QStringList openablePorts() override
    {
        throw cao::CaoError(cao::err::PathFileAccess, QStringLiteral("Path/File access error"));
    }
};

} // namespace

class TestConnectPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseBuiltInLanguage(1033); }

    void bothChoicesOffered()
    {
        WizardFixture f;
        f.env.serialPorts.setPorts({QStringLiteral("COM1"), QStringLiteral("COM3")});
        f.wiz.SetEtherVisible(true);
        f.wiz.SetRS232CVisible(true);
        // In these tests page 2 is the connect page, so the wizard opens on it.
        f.wiz.prepareShow(2);
        const WizControls &c = f.c();
        QVERIFY(f.shown(c.optDevice[0]) && f.shown(c.fraConType[0]));
        QVERIFY(f.shown(c.optDevice[1]) && f.shown(c.fraConType[1]));
        QVERIFY(c.optDevice[0]->isChecked());
        QVERIFY(c.fraConType[0]->isEnabled());
        QVERIFY(!c.fraConType[1]->isEnabled());
        QCOMPARE(address(c.uctIPAddress1), QStringLiteral("192.168.0.1"));
        QCOMPARE(items(c.cmbPort1), QStringList({QStringLiteral("COM1"), QStringLiteral("COM3")}));
        QCOMPARE(c.cmbPort1->currentText(), QStringLiteral("COM1"));
        // The lists' own states; the whole frame is disabled while Ethernet is checked.
        QVERIFY(c.cmbPort1->isEnabledTo(c.fraConType[1]));
        const QList<QPair<QComboBox *, QString>> fixed{{c.cmbBaudRate1, QStringLiteral("38400")},
                                                       {c.cmbParity1, QStringLiteral("None")},
                                                       {c.cmbDataLength1, QStringLiteral("8")},
                                                       {c.cmbStopbit1, QStringLiteral("1")}};
        for (const auto &[list, value] : fixed) {
            QCOMPARE(list->currentText(), value);
            // Apart from the port list, every serial list stays disabled even inside an enabled
            // frame, so its default is always the value read back.
            QVERIFY(!list->isEnabledTo(c.fraConType[1]));
        }
        QCOMPARE(items(c.cmbBaudRate1).join(QLatin1Char(',')), QStringLiteral("9600,19200,38400,57600,115200"));
        QCOMPARE(items(c.cmbParity1).join(QLatin1Char(',')), QStringLiteral("Even,None,Odd"));
        QCOMPARE(items(c.cmbDataLength1).join(QLatin1Char(',')), QStringLiteral("5,6,7,8"));
        QCOMPARE(items(c.cmbStopbit1).join(QLatin1Char(',')), QStringLiteral("1,1.5,2"));

        c.cmdBtn[kNext]->click();
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("192.168.0.1"));
        QCOMPARE(f.wiz.ConnectType(), 0);
        QVERIFY(f.wiz.m_bConnectInit);
    }

    // The serial parameter is port:baud:parity:data length:stop bit. A choice of -1 keeps the
    // preselected first port. With no ports the port part is empty, which gives ":38400:None:8:1".
    void serialParameter_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("choose");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("COM3") << QStringList{"COM1", "COM3", "COM12"} << 1 << "COM3:38400:None:8:1";
        QTest::newRow("first port preselected") << QStringList{"COM2"} << -1 << "COM2:38400:None:8:1";
        QTest::newRow("no ports") << QStringList{} << -1 << ":38400:None:8:1";
    }
    void serialParameter()
    {
        QFETCH(QStringList, ports);
        QFETCH(int, choose);
        QFETCH(QString, parameter);
        WizardFixture f;
        f.env.serialPorts.setPorts(ports);
        f.wiz.SetEtherVisible(true);
        f.wiz.SetRS232CVisible(true);
        f.wiz.prepareShow(2);
        const WizControls &c = f.c();
        if (choose >= 0)
            c.cmbPort1->setCurrentIndex(choose);
        // Choosing RS232C swaps which frame is enabled.
        c.optDevice[1]->click();
        QVERIFY(c.optDevice[1]->isChecked());
        QVERIFY(c.fraConType[1]->isEnabled());
        QVERIFY(!c.fraConType[0]->isEnabled());
        // Leaving backwards reads the page back as well.
        c.cmdBtn[0]->click();
        QCOMPARE(f.wiz.m_lCurPage, 1);
        QCOMPARE(f.wiz.ConnectParameter(), parameter);
        QCOMPARE(f.wiz.ConnectType(), 1);
    }

    void visibility_data()
    {
        QTest::addColumn<bool>("ether");
        QTest::addColumn<bool>("serial");
        QTest::newRow("neither") << false << false;
        QTest::newRow("only serial") << false << true;
        QTest::newRow("only Ethernet") << true << false;
    }
    // Hiding a choice does not change the defaults: Ethernet stays checked even when hidden.
    // Leaving the page overwrites the caller's parameter and type with the hidden address
    // control's value and type 0.
    void visibility()
    {
        QFETCH(bool, ether);
        QFETCH(bool, serial);
        WizardFixture f;
        f.wiz.SetEtherVisible(ether);
        f.wiz.SetRS232CVisible(serial);
        f.wiz.SetConnectParameter(QStringLiteral("caller's"));
        f.wiz.SetConnectType(1);
        f.wiz.prepareShow(2);
        const WizControls &c = f.c();
        QCOMPARE(f.shown(c.optDevice[0]), ether);
        QCOMPARE(f.shown(c.fraConType[0]), ether);
        QCOMPARE(f.shown(c.optDevice[1]), serial);
        QCOMPARE(f.shown(c.fraConType[1]), serial);
        QVERIFY(c.optDevice[0]->isChecked());
        QVERIFY(!c.fraConType[1]->isEnabled()); // disabled until the operator checks RS232C
        // Leaving without a choice gives the (possibly hidden) address control's value.
        c.cmdBtn[kNext]->click();
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("192.168.0.1"));
        QCOMPARE(f.wiz.ConnectType(), 0);
    }

    // Leaving for page 1 reads back the typed address. Coming back does not prepare the page
    // again: the ports are listed once, the COM3 choice stays, and the baud list keeps its 5
    // items.
    void revisitKeepsOperatorsValues()
    {
        WizardFixture f;
        f.env.serialPorts.setPorts({QStringLiteral("COM1"), QStringLiteral("COM3")});
        f.wiz.SetEtherVisible(true);
        f.wiz.SetRS232CVisible(true);
        f.wiz.prepareShow(2);
        const WizControls &c = f.c();
        c.uctIPAddress1->SetIPAddress(10, 0, 0, 5);
        c.cmbPort1->setCurrentIndex(1);
        f.wiz.SelectPage(1);
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("10.0.0.5"));
        f.wiz.SelectPage(2);
        QCOMPARE(address(c.uctIPAddress1), QStringLiteral("10.0.0.5"));
        QCOMPARE(items(c.cmbPort1), QStringList({QStringLiteral("COM1"), QStringLiteral("COM3")}));
        QCOMPARE(c.cmbPort1->currentText(), QStringLiteral("COM3"));
        QCOMPARE(c.cmbBaudRate1->count(), 5);
        QCOMPARE(f.env.serialPorts.calls(), 1);
        QVERIFY(c.optDevice[0]->isChecked());
    }

    // Clearing m_bConnectInit forces a second preparation. The ports are asked for twice, but each
    // list is refilled rather than added to, so the counts stay 1 and 5 and the baud rate returns
    // to 38400.
    void preparedAgainListsNothingTwice()
    {
        WizardFixture f;
        f.env.serialPorts.setPorts({QStringLiteral("COM1")});
        f.wiz.prepareShow(2);
        f.wiz.SelectPage(3);
        // As after a failed read-back: the next entry prepares the page again.
        f.wiz.m_bConnectInit = false;
        f.wiz.SelectPage(2);
        QCOMPARE(f.env.serialPorts.calls(), 2);
        QCOMPARE(items(f.c().cmbPort1), QStringList{QStringLiteral("COM1")});
        QCOMPARE(f.c().cmbBaudRate1->count(), 5);
        QCOMPARE(f.c().cmbBaudRate1->currentText(), QStringLiteral("38400"));
    }

    // The fields are set directly. The blank third field reads 0 and "016" reads 16.
    void typedAddressIsRead()
    {
        WizardFixture f;
        f.wiz.SetEtherVisible(true);
        f.wiz.prepareShow(2);
        uctIPAddressCtrl *ip = f.c().uctIPAddress1;
        ip->Clear();
        ip->field(0)->setText(QStringLiteral("172"));
        ip->field(1)->setText(QStringLiteral("016"));
        ip->field(3)->setText(QStringLiteral("9"));
        f.wiz.SelectPage(3);
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("172.16.0.9")); // blank reads 0, no leading zeros
    }

    // Each address should read back exactly as typed. An octet above 255, such as 300, is capped
    // at 255.
    void addressTypedOnThePage_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("parameter");
        for (const char *a : {"127.0.0.1", "192.168.1.2", "10.0.0.5", "172.16.254.3"})
            QTest::newRow(a) << QString::fromLatin1(a) << QString::fromLatin1(a);
        QTest::newRow("300 capped") << "300.1.2.3"
                                    << "255.1.2.3";
    }

    // The operator leaves the address backwards with Shift+Tab, comes back with Tab and types
    // over the page's starting address 192.168.0.1; Next reads exactly what was typed.
    void addressTypedOnThePage()
    {
        QFETCH(QString, keys);
        QFETCH(QString, parameter);
        WizardFixture f;
        f.wiz.SetEtherVisible(true);
        f.wiz.prepareShow(2);
        // The window must be shown and active for the mouse clicks and key presses to reach the
        // focused widget.
        f.wiz.show();
        QApplication::setActiveWindow(&f.wiz);
        QVERIFY(QTest::qWaitForWindowActive(&f.wiz));
        uctIPAddressCtrl *ip = f.c().uctIPAddress1;

        QTest::mouseClick(ip->field(2), Qt::LeftButton);
        QCOMPARE(f.wiz.focusWidget(), ip->field(2));
        // Shift+Tab from the third field has to leave the control entirely rather than step back
        // one field. Tab then re-enters at the first field.
        QTest::keyClick(f.wiz.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(f.wiz.focusWidget());
        QVERIFY2(!ip->isAncestorOf(f.wiz.focusWidget()), qPrintable(f.wiz.focusWidget()->objectName()));
        QTest::keyClick(f.wiz.focusWidget(), Qt::Key_Tab);
        QCOMPARE(f.wiz.focusWidget(), ip->field(0));

        // Each character goes to whatever widget has focus at that moment, so the control's own
        // key handling decides where the digits land.
        for (const QChar ch : keys)
            QTest::keyClick(f.wiz.focusWidget(), ch.toLatin1());
        QTest::mouseClick(f.c().cmdBtn[kNext], Qt::LeftButton);
        QCOMPARE(f.wiz.m_lCurPage, 3);
        QCOMPARE(f.wiz.ConnectParameter(), parameter);
    }

    // The wizard starts on page 5 and jumps to page 7 without entering page 2. The caller's values
    // therefore stand, and the port service is never asked.
    void callerValuesStayWhenPageNotLeft()
    {
        WizardFixture f;
        f.wiz.SetConnectParameter(QStringLiteral("10.0.0.7"));
        f.wiz.SetConnectType(1);
        f.wiz.prepareShow(5);
        f.wiz.SelectPage(7);
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("10.0.0.7"));
        QCOMPARE(f.wiz.ConnectType(), 1);
        QCOMPARE(f.env.serialPorts.calls(), 0);
    }

    void preparationFailure()
    {
        WizardFixture f;
        FailingPorts failing;
        // Only the sixth service, the serial port listing, is set. The previous set is restored
        // right after preparation, so the fixture's services are back for the rest of the test.
        const Services previous = installServices(Services{nullptr, nullptr, nullptr, nullptr, nullptr, &failing});
        f.wiz.SetEtherVisible(true);
        f.wiz.prepareShow(2);
        installServices(previous);
        QCOMPARE(f.env.debugOutput.lines(),
                 QStringList{QStringLiteral("Error frmSetupWiz::InitConnectSetting() Path/File access error")});
        // What was prepared before the failure stays; what comes after it was not done.
        QCOMPARE(address(f.c().uctIPAddress1), QStringLiteral("192.168.0.1"));
        QCOMPARE(f.c().cmbBaudRate1->count(), 0);
        QVERIFY(!f.c().optDevice[0]->isChecked());
        // With no option checked the read-back changes nothing, and succeeds.
        f.wiz.SetConnectParameter(QStringLiteral("kept"));
        f.wiz.SelectPage(3);
        QCOMPARE(f.wiz.ConnectParameter(), QStringLiteral("kept"));
        QVERIFY(f.wiz.m_bConnectInit);
    }

    // SetComboItems adds to the list without clearing it. The index counts over the whole list, so
    // 2 selects "b", and false leaves the list disabled.
    void setComboItemsAppends()
    {
        QComboBox list;
        list.addItem(QStringLiteral("x"));
        ConnectPage::SetComboItems(&list, {QStringLiteral("a"), QStringLiteral("b")}, 2, false);
        QCOMPARE(items(&list), QStringList({QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(list.currentText(), QStringLiteral("b"));
        QVERIFY(!list.isEnabled());
    }

    // The pendant choice on page 0 decides which text page 2 shows. Both texts share one position,
    // so one takes the other's place. Re-entering an already prepared page still updates the text.
    void pendantTextOnEveryEntry()
    {
        WizardFixture f;
        f.wiz.prepareShow(0);
        f.c().optSelectPendant[1]->setChecked(true);
        f.wiz.SelectPage(2);
        QVERIFY(f.shown(f.c().miniText(2)) && !f.shown(f.c().teachText(2)));
        QCOMPARE(f.c().miniText(2)->pos(), f.c().teachText(2)->pos());
        f.wiz.SelectPage(0);
        f.c().optSelectPendant[0]->setChecked(true);
        f.wiz.SelectPage(2); // prepared already: only the pendant text changes
        QVERIFY(f.shown(f.c().teachText(2)) && !f.shown(f.c().miniText(2)));
    }
};

QTEST_MAIN(TestConnectPage)
#include "tst_connectpage.moc"
