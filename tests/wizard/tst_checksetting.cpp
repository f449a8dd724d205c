// SPDX-License-Identifier: Apache-2.0
#include "WizardConnectionRig.h"
#include "controller/CaoError.h"
#include "ui/modLocale.h"
#include "wizard/CheckSetting.h"
#include "wizard/ConfigFiles.h"

#include <QtTest>

using namespace velmora;
using velmora::test::WizardConnectionRig;

namespace
{

const QByteArray kAddress("\xC0\xA8\x00\x0A", 4); // 192.168.0.10
const QString kCrLf = QStringLiteral("\r\n");

// A controller in manual mode, read/write over Ethernet, with the remote-access extension.
void prepare(sim::VirtualController &vc)
{
    // Mode 1 is what makes row 5 read "In manual mode"; automaticModeFailsOnlyRowFive switches to
    // 4 to fail it.
    vc.setMode(1);
    // Ethernet at 2 and serial at 0 become row 1's "EtherNet - Read / write" and "RS232C -
    // Disable".
    vc.setEthernetPermission(2);
    vc.setSerialPermission(0);
    // Holder 1 with kAddress appears in row 3 as "Ethernet - IP:" followed by the address.
    vc.setRunAuthority(1, kAddress);
    // With only the remote extension on, row 2 shows LStr(2078) alone, and row 3 is read.
    vc.setExtension(sim::ext::Remote, true);
    vc.setExtension(sim::ext::Multi, false);
    vc.setExtension(sim::ext::RemoteMulti, false);
}

} // namespace

class TestCheckSetting : public QObject
{
    Q_OBJECT

private slots:
    // The library path does not exist, so the built-in table of language 1033 is used and the
    // English literals below hold.
    void initTestCase() { LoadLanguage(1033, QStringLiteral("/nonexistent/LangRes.dll")); }

    // Type 0 gives "eth:", type 1 gives "com:", and any other type gives an empty "Conn=" that
    // drops the parameter.
    void connectOption_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("option");
        QTest::newRow("ethernet") << 0 << "192.168.0.1"
                                  << "Conn=eth:192.168.0.1";
        QTest::newRow("serial") << 1 << "COM3:38400:None:8:1"
                                << "Conn=com:COM3:38400:None:8:1";
        QTest::newRow("unknown type") << 2 << "192.168.0.1"
                                      << "Conn=";
    }
    void connectOption()
    {
        QFETCH(int, type);
        QFETCH(QString, parameter);
        QFETCH(QString, option);
        QCOMPARE(WizardConnectOption(type, parameter), option);
    }

    void rowLooks()
    {
        // State 0 shows a square, 1 a check and 2 an exclamation mark; only state 2 draws its text
        // in red.
        QCOMPARE(CheckIconKey(0), QStringLiteral("square"));
        QCOMPARE(CheckIconKey(1), QStringLiteral("check"));
        QCOMPARE(CheckIconKey(2), QStringLiteral("exclamation"));
        QCOMPARE(CheckTextColour(0), QColor(0, 0, 0));
        QCOMPARE(CheckTextColour(1), QColor(0, 0, 0));
        QCOMPARE(CheckTextColour(2), QColor(255, 0, 0));
    }

    // Values outside 0 to 3 give an empty text instead of failing.
    void permissionText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Disable";
        QTest::newRow("1") << 1 << "Read only";
        QTest::newRow("2") << 2 << "Read / write";
        QTest::newRow("3") << 3 << "Individual IP";
        QTest::newRow("4") << 4 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void permissionText()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(PermissionText(value), text);
    }

    // Holders 0 to 4 name their ports. 5 through 65534 give no text, and every holder from 65535
    // up reads "Open", as 70000 shows.
    void holderText_data()
    {
        QTest::addColumn<int>("holder");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "I/O";
        QTest::newRow("1") << 1 << "Ethernet";
        QTest::newRow("2") << 2 << "COM2";
        QTest::newRow("3") << 3 << "COM3";
        QTest::newRow("4") << 4 << "COM4";
        QTest::newRow("5") << 5 << "";
        QTest::newRow("65534") << 65534 << "";
        QTest::newRow("65535") << 65535 << "Open";
        QTest::newRow("70000") << 70000 << "Open";
    }
    void holderText()
    {
        QFETCH(int, holder);
        QFETCH(QString, text);
        WizardConfig c;
        c.RunAuthorityHolder = holder;
        QCOMPARE(HolderText(c), text);
    }

    // Each of the four address parts is printed in decimal, in order, joined by dots, so 255 stays
    // "255".
    void addressText()
    {
        WizardConfig c;
        QCOMPARE(AddressText(c), QStringLiteral("0.0.0.0"));
        c.RunAuthorityAddress = {192, 168, 0, 10};
        QCOMPARE(AddressText(c), QStringLiteral("192.168.0.10"));
        c.RunAuthorityAddress = {255, 1, 20, 0};
        QCOMPARE(AddressText(c), QStringLiteral("255.1.20.0"));
    }

    // With everything prepared, all six rows pass in order: target, permissions, options, run
    // authority, version and mode.
    void everythingInOrder()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        rig.vc->setVersion(QStringLiteral("2.330"));
        QVERIFY(CheckSetting(rig.host, rig.link));
        const auto &r = rig.host.rows;
        QCOMPARE(r[0].text, QStringLiteral("192.168.0.1"));
        QCOMPARE(r[0].state, 1);
        QCOMPARE(r[1].text, QStringLiteral("EtherNet - Read / write\r\nRS232C - Disable"));
        QCOMPARE(r[1].state, 1);
        QCOMPARE(r[2].text, LStr(2078));
        QCOMPARE(r[2].state, 1);
        QCOMPARE(r[3].text, QStringLiteral("Ethernet - IP:192.168.0.10"));
        QCOMPARE(r[3].state, 1);
        QCOMPARE(r[4].text, QStringLiteral("Ver.2.330"));
        QCOMPARE(r[4].state, 1);
        QCOMPARE(r[5].text, QStringLiteral("In manual mode"));
        QCOMPARE(r[5].state, 1);
        // Every row was written under the wait cursor, and the cursor is gone again by the time
        // CheckSetting returns.
        QVERIFY(rig.host.waitCursorAtEveryRow);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.env.debugOutput.lines().isEmpty());
        // The check opens exactly one connection, with the Ethernet target as its conn string and
        // no other options.
        QCOMPARE(rig.options.size(), 1);
        QCOMPARE(rig.options.at(0).conn, QStringLiteral("eth:192.168.0.1"));
        QVERIFY(rig.options.at(0).others.isEmpty());
        // After success the link keeps caoAutoMode and caoVersion set.
        QVERIFY(rig.link.caoAutoMode && rig.link.caoVersion);
    }

    // Mode 4 fails row 5 with state 2 and makes the result false, while rows 0 to 4 still pass.
    void automaticModeFailsOnlyRowFive()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        rig.vc->setMode(4);
        QVERIFY(!CheckSetting(rig.host, rig.link));
        const auto &r = rig.host.rows;
        for (int k = 0; k < 5; ++k)
            QCOMPARE(r[k].state, 1);
        QCOMPARE(r[5].text, QStringLiteral("Not in manual mode"));
        QCOMPARE(r[5].state, 2);
        QVERIFY(!QApplication::overrideCursor());
    }

    // Which extensions are installed decides rows 2 and 3; the result follows row 5 alone.
    void extensionsAndRunAuthority_data()
    {
        QTest::addColumn<bool>("remoteMulti");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<int>("holder");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("optionState");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<int>("authorityState");
        const QString none = QStringLiteral("No options");
        const QString noOrin = QStringLiteral("No ORiN option");
        // Without any extension, both rows end in state 0, neither passed nor failed, and the
        // check still succeeds.
        QTest::newRow("no extension") << false << false << false << 1 << none << 0 << noOrin << 0;
        // Multi-connection alone fills the options row but gives no ORiN option, so row 3 reports
        // "No ORiN option" instead of a holder.
        QTest::newRow("only multi-connection") << false << false << true << 1 << LStr(2079) << 1 << noOrin << 0;
        QTest::newRow("holder 1") << false << true << false << 1 << LStr(2078) << 1 << "Ethernet - IP:192.168.0.10"
                                  << 1;
        QTest::newRow("holder 3") << false << true << false << 3 << LStr(2078) << 1 << "COM3" << 1;
        // Holder 7 has no name, so row 3 is empty yet still passes.
        QTest::newRow("holder 7") << false << true << false << 7 << LStr(2078) << 1 << "" << 1;
        QTest::newRow("holder 65535") << true << false << false << 65535 << LStr(2077) << 1 << "Open" << 1;
        // With all three extensions, the options row lists 2077, 2078 and 2079 in that order,
        // joined by CRLF.
        QTest::newRow("all three") << true << true << true << 0 << LStr(2077) + kCrLf + LStr(2078) + kCrLf + LStr(2079)
                                   << 1 << "I/O" << 1;
    }
    void extensionsAndRunAuthority()
    {
        QFETCH(bool, remoteMulti);
        QFETCH(bool, remote);
        QFETCH(bool, multi);
        QFETCH(int, holder);
        QFETCH(QString, options);
        QFETCH(int, optionState);
        QFETCH(QString, authority);
        QFETCH(int, authorityState);
        WizardConnectionRig rig;
        prepare(*rig.vc);
        rig.vc->setExtension(sim::ext::RemoteMulti, remoteMulti);
        rig.vc->setExtension(sim::ext::Remote, remote);
        rig.vc->setExtension(sim::ext::Multi, multi);
        // Holders go in as unsigned 32-bit values, so 65535 arrives unchanged.
        rig.vc->setRunAuthority(quint32(holder), kAddress);
        // The mode stays manual from prepare, so every row of this table succeeds overall.
        QVERIFY(CheckSetting(rig.host, rig.link));
        QCOMPARE(rig.host.rows[2].text, options);
        QCOMPARE(rig.host.rows[2].state, optionState);
        QCOMPARE(rig.host.rows[3].text, authority);
        QCOMPARE(rig.host.rows[3].state, authorityState);
    }

    // Pins the ending of each option text, tying the numbers used in the data rows to the
    // extension each one names.
    void extensionTextsNameTheirNumbers()
    {
        QVERIFY(LStr(2077).endsWith(QStringLiteral(" - ORiN(Ethernet multi-connection)")));
        QVERIFY(LStr(2078).endsWith(QStringLiteral(" - ORiN")));
        QVERIFY(LStr(2079).endsWith(QStringLiteral(" - Ethernet multi-connection")));
    }

    void permissionsTwoAndZero()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        rig.vc->setEthernetPermission(2);
        rig.vc->setSerialPermission(0);
        QVERIFY(CheckSetting(rig.host, rig.link));
        // These are the same settings as everythingInOrder, so LStr(2087) and LStr(2085) are the
        // "Read / write" and "Disable" texts seen there.
        QCOMPARE(rig.host.rows[1].text, QStringLiteral("EtherNet - ") + LStr(2087) + kCrLf + "RS232C - " + LStr(2085));
        QCOMPARE(rig.host.rows[1].state, 1);
    }

    void unreadableFile()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        // Twenty zero bytes replace the option file. The target cannot be read, so row 0 fails
        // with "Invalid IP Address".
        rig.vc->overrideConfigFile(QString::fromLatin1(kDatOption), QByteArray(20, char(0)));
        QVERIFY(!CheckSetting(rig.host, rig.link));
        const auto &r = rig.host.rows;
        QCOMPARE(r[0].text, QStringLiteral("Invalid IP Address"));
        QCOMPARE(r[0].state, 2);
        // Every row after the failed one is left cleared, with empty text and state 0.
        QCOMPARE(r[1].text, QString());
        QCOMPARE(r[1].state, 0);
        for (int k = 2; k < 6; ++k) {
            QCOMPARE(r[k].text, QString());
            QCOMPARE(r[k].state, 0);
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // A raised failure ends the check with one line and leaves the rows set so far.
    void raisedFailure()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        // The next addVariable call fails with the injected fault, and its text reaches the single
        // debug line.
        rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("variable refused"), QStringLiteral("addVariable"));
        QVERIFY(!CheckSetting(rig.host, rig.link));
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{"Error frmSetupWiz::CheckSetting(),variable refused"});
        // Only six row writes happen, half of the twelve that a complete run makes in
        // confirmTwice.
        QCOMPARE(rig.host.rowWrites.size(), 6);
        QVERIFY(!QApplication::overrideCursor());
    }

    void noEngine()
    {
        WizardConnectionRig rig;
        // Releasing the engine the rig built leaves none, so the check reports "Object required"
        // and leaves caoCtrl empty.
        ReleaseCaoEngine();
        QVERIFY(!CheckSetting(rig.host, rig.link));
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{"Error frmSetupWiz::CheckSetting(),Object required"});
        QVERIFY(!rig.link.caoCtrl);
        QVERIFY(!QApplication::overrideCursor());
    }

    void serialTarget()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        rig.vc->setSerialPermission(2);
        // Type 1 with a serial parameter gives a "com:" conn string, and row 0 shows the parameter
        // as it was entered.
        rig.host.type = 1;
        rig.host.parameter = QStringLiteral("COM3:38400:None:8:1");
        QVERIFY(CheckSetting(rig.host, rig.link));
        QCOMPARE(rig.options.size(), 1);
        QCOMPARE(rig.options.at(0).conn, QStringLiteral("com:COM3:38400:None:8:1"));
        QCOMPARE(rig.host.rows[0].text, QStringLiteral("COM3:38400:None:8:1"));
    }

    // A second check first clears all six rows and then replaces the controller. The old one is
    // closed, so two connections were opened over time but only one is open now.
    void confirmTwice()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        QVERIFY(CheckSetting(rig.host, rig.link));
        const cao::ControllerPtr first = rig.link.caoCtrl;
        // Clearing makes the second run's writes start at index 0 for the loop below.
        rig.host.rowWrites.clear();
        rig.vc->setMode(4);
        QVERIFY(!CheckSetting(rig.host, rig.link));
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(rig.host.rowWrites.at(k).row, k);
            QCOMPARE(rig.host.rowWrites.at(k).text, QString());
            QCOMPARE(rig.host.rowWrites.at(k).state, 0);
        }
        QCOMPARE(rig.host.rowWrites.size(), 12);
        QVERIFY(rig.link.caoCtrl != first);
        QVERIFY(!first->isOpen());
        QCOMPARE(rig.vc->connectionsEverOpened(), 2);
        QCOMPARE(rig.vc->connectionCount(), 1);
    }

    // The wizard keeps one connection however often the operator confirms.
    void tenConfirmsLeaveOneConnection()
    {
        // Ten checks open ten connections, but each one closes its predecessor, so the controller
        // and the engine's list each hold one.
        WizardConnectionRig rig;
        prepare(*rig.vc);
        for (int i = 0; i < 10; ++i)
            QVERIFY(CheckSetting(rig.host, rig.link));
        QCOMPARE(rig.vc->connectionsEverOpened(), 10);
        QCOMPARE(rig.vc->connectionCount(), 1);
        QCOMPARE(caoControllers->count(), 1);
        // it stays open after the window lets go of it
        rig.link = WizardLink{};
        QCOMPARE(rig.vc->connectionCount(), 1);
    }

    void refusedWhileATransferRuns()
    {
        WizardConnectionRig rig;
        prepare(*rig.vc);
        // busy marks a running transfer. The check then returns false before writing any row,
        // opening a connection or setting the wait cursor.
        rig.link.busy = true;
        QVERIFY(!CheckSetting(rig.host, rig.link));
        QVERIFY(rig.host.rowWrites.isEmpty());
        QCOMPARE(rig.vc->connectionsEverOpened(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TestCheckSetting)
#include "tst_checksetting.moc"
