// SPDX-License-Identifier: Apache-2.0
#include "WizardConnectionRig.h"
#include "controller/CaoError.h"
#include "wizard/ConfigFiles.h"

#include <QtTest>

using namespace velmora;
using velmora::test::WizardConnectionRig;

namespace
{

// Every byte starts at zero, so any field a test does not set reads as zero.
QByteArray filled(int size)
{
    return QByteArray(size, char(0));
}

// Writes the value least significant byte first, the order BytetoLong reads, so 0x12345678 at
// offset 44 becomes 0x78, 0x56, 0x34, 0x12 in bytes 44 to 47. The caller must keep offset + 3
// inside the array.
void put32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Serial permission sits in bytes 44 to 47 and Ethernet permission in bytes 116 to 119. A field is
// written only when the whole field fits, so with size 119 the serial value is present but bytes
// 116 to 118 stay zero and byte 119 is missing.
QByteArray rawCom(quint32 serial, quint32 ethernet, int size = 120)
{
    QByteArray b = filled(size);
    if (size >= 48)
        put32(b, 44, serial);
    if (size >= 120)
        put32(b, 116, ethernet);
    return b;
}

// The holder is two bytes, low then high, at 23972 and 23973, and the address fills 23976 to
// 23979. Below 23980 bytes nothing is written and the file is all zero. The address argument needs
// at least four bytes.
QByteArray backPrm(quint8 lo, quint8 hi, const QByteArray &address, int size = 23980)
{
    QByteArray b = filled(size);
    if (size >= 23980) {
        b[23972] = char(lo);
        b[23973] = char(hi);
        for (int i = 0; i < 4; ++i)
            b[23976 + i] = address.at(i);
    }
    return b;
}

// The three option bytes sit at offsets 10, 56 and 58. Each is written only if the file reaches
// that offset. The default of 59 is the smallest size that holds byte 58.
QByteArray datOption(quint8 remoteMulti, quint8 remote, quint8 multi, int size = 59)
{
    QByteArray b = filled(size);
    if (size > 10)
        b[10] = char(remoteMulti);
    if (size > 56)
        b[56] = char(remote);
    if (size > 58)
        b[58] = char(multi);
    return b;
}

// The explicit length of 4 keeps the embedded zero byte, which a plain C string would end at.
const QByteArray kAddress("\xC0\xA8\x00\x0A", 4); // 192.168.0.10

// A controller whose three files hold exactly the given bytes.
void setFiles(sim::VirtualController &vc, const QByteArray &com, const QByteArray &back, const QByteArray &option)
{
    vc.overrideConfigFile(QString::fromLatin1(kCnfRawCom), com);
    vc.overrideConfigFile(QString::fromLatin1(kCnfBackPrm), back);
    vc.overrideConfigFile(QString::fromLatin1(kDatOption), option);
}

// The call log is cleared after opening, so later checks of rig.vc->calls() see only what the code
// under test did.
void openLink(WizardConnectionRig &rig)
{
    OpenWizardController(rig.link, 0, QStringLiteral("192.168.0.1"));
    QVERIFY(rig.link.caoCtrl);
    rig.vc->clearCalls();
}

} // namespace

// Each slot builds its own rig, so the simulated controller's files and the link's config start
// fresh in every test.
class TestConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    // Bytes are given least significant first, as in the second row. A top byte with bit 7 set
    // (0x80 or 0xFF) gives 0 and one overflow line. 0xFF, 0xFF, 0, 0 gives 0xFF + 0xFF * 256 =
    // 65535, the largest value a two-byte holder can take.
    void bytetoLong_data()
    {
        QTest::addColumn<int>("b0");
        QTest::addColumn<int>("b1");
        QTest::addColumn<int>("b2");
        QTest::addColumn<int>("b3");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("overflow");
        QTest::newRow("one") << 1 << 0 << 0 << 0 << 1 << false;
        QTest::newRow("least significant byte first") << 0x78 << 0x56 << 0x34 << 0x12 << 0x12345678 << false;
        QTest::newRow("16-bit holder") << 0xFF << 0xFF << 0 << 0 << 65535 << false;
        QTest::newRow("largest") << 0xFF << 0xFF << 0xFF << 0x7F << 2147483647 << false;
        QTest::newRow("MSB 0x80") << 0 << 0 << 0 << 0x80 << 0 << true;
        QTest::newRow("all ones") << 0xFF << 0xFF << 0xFF << 0xFF << 0 << true;
    }
    void bytetoLong()
    {
        QFETCH(int, b0);
        QFETCH(int, b1);
        QFETCH(int, b2);
        QFETCH(int, b3);
        QFETCH(int, expected);
        QFETCH(bool, overflow);
        // The environment exists before the call, so its debug output holds only the lines this
        // conversion writes.
        test::TestEnvironment env;
        QCOMPARE(BytetoLong(quint8(b0), quint8(b1), quint8(b2), quint8(b3)), expected);
        const QStringList lines =
            overflow ? QStringList{QStringLiteral("Error frmSetupWiz::BytetoLong() 6:Overflow")} : QStringList{};
        QCOMPARE(env.debugOutput.lines(), lines);
    }

    // Only the raw COM file is fetched. rawCom(1, 2) puts 1 in the serial field and 2 in the
    // Ethernet field, and a clean decode writes no debug line.
    void permissionsFromRawCom()
    {
        WizardConnectionRig rig;
        setFiles(*rig.vc, rawCom(1, 2), backPrm(0, 0, kAddress), datOption(0, 0, 0));
        openLink(rig);
        QVERIFY(GetFile(rig.link, QString::fromLatin1(kCnfRawCom)));
        QCOMPARE(rig.link.config.SerialPermission, 1);
        QCOMPARE(rig.link.config.EthernetPermission, 2);
        QVERIFY(rig.env.debugOutput.lines().isEmpty());
    }

    void holderAndAddressFromBackPrm()
    {
        WizardConnectionRig rig;
        // With low and high both 0xFF the holder decodes to 65535, and the four address bytes are
        // copied in file order.
        setFiles(*rig.vc, rawCom(2, 2), backPrm(0xFF, 0xFF, kAddress), datOption(0, 0, 0));
        openLink(rig);
        QVERIFY(GetFile(rig.link, QString::fromLatin1(kCnfBackPrm)));
        QCOMPARE(rig.link.config.RunAuthorityHolder, 65535);
        const std::array<quint8, 4> expected{192, 168, 0, 10};
        QCOMPARE(rig.link.config.RunAuthorityAddress, expected);
    }

    // The controller's own file, built from its settings, decodes to the same settings.
    void controllerBuiltFiles()
    {
        WizardConnectionRig rig;
        // No setFiles call is made here, so the controller builds its files from these settings.
        rig.vc->setSerialPermission(3);
        rig.vc->setEthernetPermission(2);
        rig.vc->setRunAuthority(1, kAddress);
        rig.vc->setExtension(sim::ext::Remote, true);
        openLink(rig);
        QVERIFY(Receive(rig.link));
        const WizardConfig &c = rig.link.config;
        QCOMPARE(c.SerialPermission, 3);
        QCOMPARE(c.EthernetPermission, 2);
        QCOMPARE(c.RunAuthorityHolder, 1);
        QCOMPARE(c.RunAuthorityAddress, (std::array<quint8, 4>{192, 168, 0, 10}));
        QCOMPARE(c.RemoteMultiOption, 0);
        // Only a nonzero RemoteOption is required for the enabled Remote extension; the exact byte
        // is not pinned.
        QVERIFY(c.RemoteOption != 0);
        QCOMPARE(c.MultiOption, 0);
    }

    // 23,979 bytes reach no run authority field: the fetch succeeds and the earlier values stay.
    void shortBackPrmKeepsEarlierValues_data()
    {
        QTest::addColumn<int>("holder");
        QTest::newRow("before any decode") << 0;
        QTest::newRow("after an earlier decode") << 3;
    }
    // At 23979 bytes the backPrm helper writes nothing, so the file is all zero and no field lies
    // inside it. The row with holder 3 makes any reset to zero visible in both the holder and the
    // address 3, 0, 0, 3.
    void shortBackPrmKeepsEarlierValues()
    {
        QFETCH(int, holder);
        WizardConnectionRig rig;
        setFiles(*rig.vc, rawCom(1, 1), backPrm(0xFF, 0xFF, kAddress, 23979), datOption(0, 1, 0));
        rig.link.config.RunAuthorityHolder = holder;
        const std::array<quint8, 4> before{quint8(holder), 0, 0, quint8(holder)};
        rig.link.config.RunAuthorityAddress = before;
        openLink(rig);
        QVERIFY(Receive(rig.link));
        QCOMPARE(rig.link.config.RunAuthorityHolder, holder);
        QCOMPARE(rig.link.config.RunAuthorityAddress, before);
        // A successful Receive records these two do-signal entries. The failing fetches below end
        // with "0,2" instead.
        QCOMPARE(rig.doSignals(), (QStringList{"0,0", "0,1"}));
    }

    // Each row sets a different option byte, so a mixed-up offset fails the compare. The row with
    // 255 checks that the byte is read as 0 to 255.
    void optionBytes_data()
    {
        QTest::addColumn<int>("remoteMulti");
        QTest::addColumn<int>("remote");
        QTest::addColumn<int>("multi");
        QTest::newRow("0/1/0") << 0 << 1 << 0;
        QTest::newRow("1/0/0") << 1 << 0 << 0;
        QTest::newRow("0/0/255") << 0 << 0 << 255;
    }
    void optionBytes()
    {
        QFETCH(int, remoteMulti);
        QFETCH(int, remote);
        QFETCH(int, multi);
        WizardConnectionRig rig;
        setFiles(*rig.vc, rawCom(1, 1), backPrm(0, 0, kAddress),
                 datOption(quint8(remoteMulti), quint8(remote), quint8(multi)));
        openLink(rig);
        QVERIFY(GetFile(rig.link, QString::fromLatin1(kDatOption)));
        QCOMPARE(rig.link.config.RemoteMultiOption, remoteMulti);
        QCOMPARE(rig.link.config.RemoteOption, remote);
        QCOMPARE(rig.link.config.MultiOption, multi);
    }

    // 0x80000002 has top byte 0x80, so BytetoLong logs an overflow and returns 0. That 0 replaces
    // the preset 3. The other fields and files still decode, and Receive still succeeds.
    void overflowingPermissionReadsZeroAndFetchGoesOn()
    {
        WizardConnectionRig rig;
        setFiles(*rig.vc, rawCom(0x80000002u, 2), backPrm(1, 0, kAddress), datOption(0, 1, 0));
        rig.link.config.SerialPermission = 3;
        openLink(rig);
        QVERIFY(Receive(rig.link));
        QCOMPARE(rig.link.config.SerialPermission, 0);
        QCOMPARE(rig.link.config.EthernetPermission, 2);
        QCOMPARE(rig.link.config.RunAuthorityHolder, 1);
        QCOMPARE(rig.link.config.RemoteOption, 1);
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{"Error frmSetupWiz::BytetoLong() 6:Overflow"});
        QCOMPARE(rig.doSignals(), (QStringList{"0,0", "0,1"}));
    }

    // A file too short for its fields fails the fetch; what was decoded before the end stays.
    void shortRawComFailsTheFetch()
    {
        WizardConnectionRig rig;
        // At 119 bytes the serial field decodes to 3, but the Ethernet field needs byte 119. The
        // fetch stops there, so Ethernet and every later file stay at 0.
        setFiles(*rig.vc, rawCom(3, 2, 119), backPrm(1, 0, kAddress), datOption(0, 1, 0));
        openLink(rig);
        QVERIFY(!Receive(rig.link));
        QCOMPARE(rig.env.debugOutput.lines(),
                 QStringList{"Error frmSetupWiz::GetFile(@CNF_RAW_COM,True) 9:Subscript out of range"});
        QCOMPARE(rig.doSignals(), (QStringList{"0,0", "0,2"}));
        QCOMPARE(rig.link.config.SerialPermission, 3);
        QCOMPARE(rig.link.config.EthernetPermission, 0);
        QCOMPARE(rig.link.config.RunAuthorityHolder, 0);
        QCOMPARE(rig.link.config.RemoteOption, 0);
        // The file object is removed even though the fetch failed.
        QCOMPARE(rig.link.caoCtrl->files().count(), 0);
    }

    void shortDatOptionKeepsEarlierOptions()
    {
        WizardConnectionRig rig;
        // The first Receive sets all three options to 1. The second Receive then shows which of
        // them a 58-byte option file overwrites.
        setFiles(*rig.vc, rawCom(1, 1), backPrm(1, 0, kAddress), datOption(1, 1, 1));
        openLink(rig);
        QVERIFY(Receive(rig.link));
        rig.vc->overrideConfigFile(QString::fromLatin1(kDatOption), datOption(0, 0, 0, 58));
        // Raw COM is replaced as well, so the permissions 2 and 3 show it was decoded before the
        // option file failed.
        rig.vc->overrideConfigFile(QString::fromLatin1(kCnfRawCom), rawCom(2, 3));
        // Clearing the log leaves only the second Receive's error to compare.
        rig.env.debugOutput.clear();
        QVERIFY(!Receive(rig.link));
        QCOMPARE(rig.link.config.SerialPermission, 2);
        QCOMPARE(rig.link.config.EthernetPermission, 3);
        // byte 10 and 56 were read before the file ended at 58
        QCOMPARE(rig.link.config.RemoteMultiOption, 0);
        QCOMPARE(rig.link.config.RemoteOption, 0);
        QCOMPARE(rig.link.config.MultiOption, 1);
        QCOMPARE(rig.env.debugOutput.lines(),
                 QStringList{"Error frmSetupWiz::GetFile(@DAT_OPTION,True) 9:Subscript out of range"});
    }

    void engineFailureInGetFile()
    {
        WizardConnectionRig rig;
        openLink(rig);
        // Only the next addFile fails. The first file fetched is raw COM, so the error names
        // @CNF_RAW_COM and carries the injected code and text.
        rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("no file"), QStringLiteral("addFile"));
        QVERIFY(!Receive(rig.link));
        const QString expected =
            QStringLiteral("Error frmSetupWiz::GetFile(@CNF_RAW_COM,True) %1:no file").arg(cao::err::InjectedFault);
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{expected});
        QCOMPARE(rig.doSignals(), (QStringList{"0,0", "0,2"}));
    }

    void failingDoSignalEndsReceive()
    {
        WizardConnectionRig rig;
        openLink(rig);
        rig.vc->failNext(1, cao::err::InjectedFault, QStringLiteral("signal refused"),
                         QStringLiteral("execute:doSignal"));
        QVERIFY(!Receive(rig.link));
        const QString expected =
            QStringLiteral("Error frmSetupWiz::Receive(True) %1:signal refused").arg(cao::err::InjectedFault);
        QCOMPARE(rig.env.debugOutput.lines(), QStringList{expected});
        // openLink cleared the log, so every call checked here was made by this Receive.
        for (const sim::VirtualController::Call &c : rig.vc->calls())
            QVERIFY2(c.operation != QLatin1String("addFile"), qPrintable(c.name));
    }

    // Every read leaves the controller's file collection as it found it.
    void fileObjectsAreRemoved()
    {
        WizardConnectionRig rig;
        openLink(rig);
        QVERIFY(Receive(rig.link));
        QCOMPARE(rig.link.caoCtrl->files().count(), 0);
        // A 5-byte option file makes the second Receive fail, and the count of 0 afterwards shows
        // the failure path also removes the file object.
        rig.vc->overrideConfigFile(QString::fromLatin1(kDatOption), QByteArray(5, char(1)));
        QVERIFY(!Receive(rig.link));
        QCOMPARE(rig.link.caoCtrl->files().count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConfigFiles)
#include "tst_configfiles.moc"
