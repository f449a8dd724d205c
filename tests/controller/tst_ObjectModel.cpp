// SPDX-License-Identifier: Apache-2.0
// The object-model suite against the in-process virtual controller, plus what only the
// in-process provider does.
#include "ObjectModelSuite.h"

using cao::Variant;
namespace err = cao::err;

// Runs the shared object-model suite against the in-process virtual controller: registerTarget
// installs the in-process provider for the controller the suite passes in, and unregisterTarget
// removes it again under the same prog id. option() gives the panel-style option text used here.
// The class adds three cases only this provider covers: an empty Conn= is refused before any
// connection opens, a "com:" target is subject to serial permission and run authority, and
// removing or clearing files releases them on the controller.
class tst_ObjectModel final : public velmora::test::ObjectModelSuite
{
    Q_OBJECT

protected:
    void registerTarget(const std::shared_ptr<sim::VirtualController> &controller) override
    {
        sim::registerInProcessProvider(controller);
    }
    void unregisterTarget() override
    {
        cao::ProviderRegistry::global().unregisterProvider(QString::fromLatin1(cao::kProviderProgId));
    }
    QString option() const override { return QStringLiteral("Conn=eth:192.168.0.1, Invisible=True, Timeout=800"); }

private slots:
    void emptyConnIsRefused_data()
    {
        QTest::addColumn<QString>("option");
        // Three forms of an empty target: the panel's text with an empty Conn, the wizard's bare
        // Conn=, and no option text at all.
        QTest::newRow("panel with an empty box") << "Conn=, Invisible=True, Timeout=800";
        QTest::newRow("wizard serial") << "Conn=";
        QTest::newRow("no option at all") << "";
    }

    void emptyConnIsRefused()
    {
        QFETCH(QString, option);
        // Each form must fail with ConnectFailed, and the macro is given "Conn=" as the text
        // fragment to look for.
        VERIFY_CAO_ERROR_TEXT(
            err::ConnectFailed, QStringLiteral("Conn="),
            controllers().add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(), option));
        // Nothing was added and the virtual controller never opened a connection, so the refusal
        // happens before any link is attempted.
        QCOMPARE(controllers().count(), 0);
        QCOMPARE(vc().connectionsEverOpened(), 0);
    }

    // A "com:" target is a serial client: the serial permission and COM holders apply to it.
    void serialTarget()
    {
        // With serial permission 0, adding a COM target fails with PermissionDenied, and the macro
        // is given "Serial" as the text to look for.
        vc().setSerialPermission(0);
        VERIFY_CAO_ERROR_TEXT(err::PermissionDenied, QStringLiteral("Serial"),
                              controllers().add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                                QStringLiteral("Conn=com:COM3:38400:N:8:1")));
        // With permission, run authority and mode set this way, both COM targets connect.
        vc().setSerialPermission(2);
        vc().setRunAuthority(3, QByteArray());
        vc().setMode(3);
        auto com3 = controllers().add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                      QStringLiteral("Conn=com:COM3"));
        auto com2 = controllers().add(QString(), QString::fromLatin1(cao::kProviderProgId), QString(),
                                      QStringLiteral("Conn=com:COM2"));
        // COM3 switches the motor on, and servo() then reads true, so COM3 held run authority.
        com3->addRobot(QStringLiteral("0"))->execute(QStringLiteral("MOTOR"), Variant::int16Array({1}));
        QVERIFY(vc().servo());
        // COM2 and the suite's own connection are both refused the motor-off command, so the servo
        // is still on afterwards.
        VERIFY_CAO_ERROR(
            err::NoRunAuthority,
            com2->addRobot(QStringLiteral("0"))->execute(QStringLiteral("MOTOR"), Variant::int16Array({0})));
        VERIFY_CAO_ERROR(
            err::NoRunAuthority,
            connect()->addRobot(QStringLiteral("0"))->execute(QStringLiteral("MOTOR"), Variant::int16Array({0})));
        QVERIFY(vc().servo());
    }

    // Files.Remove and Files.Clear tell the controller; the handle and its variables go.
    void removedFilesAreReleased()
    {
        vc().putFile(QStringLiteral("A.kel"), Variant(QStringLiteral("a")));
        const cao::ControllerPtr c = connect();
        const cao::FilePtr a = c->addFile(QStringLiteral("A.kel"));
        const cao::VariablePtr active = a->addVariable(QStringLiteral("@ACTIVE"));
        // Empties the call log so that it holds only what remove sends.
        vc().clearCalls();
        c->files().remove(a->index());
        const auto calls = vc().calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).operation, QStringLiteral("release"));
        QCOMPARE(calls.at(0).target, QStringLiteral("file A.kel"));
        // The variable taken from the removed file now fails with InvalidArg.
        VERIFY_CAO_ERROR(err::InvalidArg, active->value());

        // Only /dram is left after A was removed, so clear sends exactly one call.
        const cao::FilePtr dram = c->addFile(QStringLiteral("/dram"));
        vc().clearCalls();
        c->files().clear();
        QCOMPARE(vc().calls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_ObjectModel)
#include "tst_ObjectModel.moc"
