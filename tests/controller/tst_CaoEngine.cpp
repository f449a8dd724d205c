// SPDX-License-Identifier: Apache-2.0
// The engine, its provider registry and controller collection, and the failure texts.
#include "ObjectModelSuite.h"

using cao::Variant;
namespace err = cao::err;

// Engine-level tests built on a bare QObject rather than ObjectModelSuite. init registers the
// in-process provider under the provider ProgID before each test, and cleanup removes it. Each
// test's engine is therefore made after registration, except where registryIsCopiedAtCreation
// deliberately reorders the two.
class tst_CaoEngine final : public QObject
{
    Q_OBJECT

    const QString m_progId = QString::fromLatin1(cao::kProviderProgId);
    // The virtual controller behind the registered provider. Tests read its connection counters to
    // see whether Controllers.Add reached it, and resetting it in cleanup gives each test fresh
    // counters.
    std::shared_ptr<sim::VirtualController> m_vc;

private slots:
    void init()
    {
        m_vc = std::make_shared<sim::VirtualController>();
        // Registered before any engine in the test is constructed, because an engine copies the
        // registry when it is made.
        sim::registerInProcessProvider(m_vc);
    }

    void cleanup()
    {
        // Removing the provider keeps the global registry from holding a provider bound to the
        // previous test's controller.
        cao::ProviderRegistry::global().unregisterProvider(m_progId);
        m_vc.reset();
    }

    void unknownProgId()
    {
        cao::CaoEngine engine;
        // Workspace 0 is the single workspace an engine starts with, as workspaces() checks.
        cao::CaoControllers &controllers = *engine.workspaces().item(Variant(qint32(0)))->controllers();
        // An unregistered ProgID fails with ProviderNotFound, and the description names it. The
        // zero counts that follow show that nothing was added and no connection was opened.
        VERIFY_CAO_ERROR_TEXT(
            err::ProviderNotFound, QStringLiteral("Foo.Bar"),
            controllers.add(QString(), QStringLiteral("Foo.Bar"), QString(), QStringLiteral("Conn=eth:127.0.0.1")));
        QCOMPARE(controllers.count(), 0);
        QCOMPARE(m_vc->connectionsEverOpened(), 0);
    }

    void progIdIgnoresCase()
    {
        cao::CaoEngine engine;
        // The ProgID is passed in lower case, yet the lookup still finds the provider registered
        // under its original case.
        auto c = engine.workspaces()
                     .item(Variant(qint32(0)))
                     ->controllers()
                     ->add(QString(), m_progId.toLower(), QString(), QStringLiteral("Conn=eth:192.168.0.1"));
        QVERIFY(c->isOpen());
        QCOMPARE(m_vc->connectionCount(), 1);
    }

    void malformedOptionThroughAdd_data()
    {
        QTest::addColumn<QString>("option");
        // Each row carries one defect: a non-numeric port, a non-numeric timeout, a connection
        // kind other than eth, or text with no key=value pair.
        QTest::newRow("bad port") << "Conn=eth:192.168.0.1:x, Timeout=800";
        QTest::newRow("bad timeout") << "Conn=eth:192.168.0.1, Timeout=fast";
        QTest::newRow("unknown kind") << "Conn=usb:1";
        QTest::newRow("not key=value") << "eth:192.168.0.1";
    }

    void malformedOptionThroughAdd()
    {
        QFETCH(QString, option);
        cao::CaoEngine engine;
        cao::CaoControllers &controllers = *engine.workspaces().item(Variant(qint32(0)))->controllers();
        // Option errors surface through Add as BadOption before the provider connects, so
        // connectionsEverOpened stays 0.
        VERIFY_CAO_ERROR_TEXT(err::BadOption, QStringLiteral("Malformed connection option"),
                              controllers.add(QString(), m_progId, QString(), option));
        QCOMPARE(controllers.count(), 0);
        QCOMPARE(m_vc->connectionsEverOpened(), 0);
    }

    // Each engine copies the registry when it is made: register providers before creating it.
    void registryIsCopiedAtCreation()
    {
        // The provider is removed before `before` exists and re-added before `after` exists. Only
        // `after` can use it, even though both engines are alive when the calls are made.
        cao::ProviderRegistry::global().unregisterProvider(m_progId);
        cao::CaoEngine before;
        sim::registerInProcessProvider(m_vc);
        cao::CaoEngine after;
        VERIFY_CAO_ERROR(err::ProviderNotFound,
                         before.workspaces()
                             .item(Variant(qint32(0)))
                             ->controllers()
                             ->add(QString(), m_progId, QString(), QStringLiteral("Conn=eth:h")));
        after.workspaces()
            .item(Variant(qint32(0)))
            ->controllers()
            ->add(QString(), m_progId, QString(), QStringLiteral("Conn=eth:h"));
        QCOMPARE(m_vc->connectionCount(), 1);
    }

    void controllerIndexes()
    {
        cao::CaoEngine engine;
        cao::CaoControllers &controllers = *engine.workspaces().item(Variant(qint32(0)))->controllers();
        // Two Adds with the same option open two separate connections and get distinct indexes.
        const auto a = controllers.add(QString(), m_progId, QString(), QStringLiteral("Conn=eth:h"));
        const auto b = controllers.add(QString(), m_progId, QString(), QStringLiteral("Conn=eth:h"));
        QVERIFY(a->index() != b->index());
        QCOMPARE(m_vc->connectionCount(), 2);
        // Removing by index closes that controller's connection, taking the count from 2 to 1, and
        // leaves b as the only item.
        controllers.remove(a->index());
        QCOMPARE(controllers.count(), 1);
        QCOMPARE(controllers.items().first(), b);
        QCOMPARE(m_vc->connectionCount(), 1);
        // a new controller never reuses an index
        const auto c = controllers.add(QString(), m_progId, QString(), QStringLiteral("Conn=eth:h"));
        QVERIFY(c->index() != a->index() && c->index() != b->index());
    }

    void engineEndClosesConnections()
    {
        // Declared outside the engine's scope so the controller object outlives the engine.
        cao::ControllerPtr kept;
        {
            cao::CaoEngine engine;
            kept = engine.workspaces()
                       .item(Variant(qint32(0)))
                       ->controllers()
                       ->add(QString(), m_progId, QString(), QStringLiteral("Conn=eth:h"));
            QCOMPARE(m_vc->connectionCount(), 1);
        }
        // Destroying the engine closed the connection even though `kept` still refers to the
        // controller, so a later call on it fails with NotConnected.
        QCOMPARE(m_vc->connectionCount(), 0);
        VERIFY_CAO_ERROR(err::NotConnected, kept->taskNames());
    }

    void workspaces()
    {
        cao::CaoEngine engine;
        QCOMPARE(engine.workspaces().count(), 1);
        // Item lookup also accepts the index as text, so "0" resolves like the integer 0, while
        // index 1 is past the only workspace.
        QVERIFY(engine.workspaces().item(Variant(QStringLiteral("0"))));
        VERIFY_CAO_ERROR(err::SubscriptOutOfRange, engine.workspaces().item(Variant(qint32(1))));
    }

    void optionFlag_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("expected");
        // Rows cover True/False and 1/0 values, a lower-case key and value, a flag among other
        // pairs, and absence. An absent key or an empty option yields false.
        QTest::newRow("True") << "@IfNotMember=True"
                              << "@IfNotMember" << true;
        QTest::newRow("any case") << "@ifnotmember=true"
                                  << "@IfNotMember" << true;
        QTest::newRow("False") << "@IfNotMember=False"
                               << "@IfNotMember" << false;
        QTest::newRow("1") << "@Create=1"
                           << "@Create" << true;
        QTest::newRow("0") << "@Create=0"
                           << "@Create" << false;
        QTest::newRow("among others") << "X=1, @Create=1"
                                      << "@Create" << true;
        QTest::newRow("absent") << "X=1"
                                << "@Create" << false;
        QTest::newRow("empty") << ""
                               << "@Create" << false;
    }

    void optionFlag()
    {
        QFETCH(QString, option);
        QFETCH(QString, key);
        QTEST(cao::optionFlag(option, key), "expected");
    }

    void standardDescription_data()
    {
        QTest::addColumn<qint32>("number");
        QTest::addColumn<QString>("text");
        // Each row pairs a number with its standard text. The last two rows show the fallbacks: an
        // unlisted positive number gives the application-defined text, and a negative one gives
        // "Automation error".
        QTest::newRow("invalid call") << err::InvalidCall << "Invalid procedure call or argument";
        QTest::newRow("overflow") << err::Overflow << "Overflow";
        QTest::newRow("subscript") << err::SubscriptOutOfRange << "Subscript out of range";
        QTest::newRow("type mismatch") << err::TypeMismatch << "Type mismatch";
        QTest::newRow("file not found") << err::FileNotFound << "File not found";
        QTest::newRow("unspecified") << err::Unspecified << "Unspecified error";
        QTest::newRow("invalid class string") << err::ProviderNotFound << "Invalid class string";
        QTest::newRow("not connected") << err::NotConnected << "The controller connection is not usable.";
        QTest::newRow("no run authority") << err::NoRunAuthority << "This client does not hold the run authority.";
        QTest::newRow("injected") << err::InjectedFault << "Injected fault.";
        QTest::newRow("unknown positive") << 1234 << "Application-defined or object-defined error";
        QTest::newRow("unknown negative") << -1 << "Automation error";
    }

    void standardDescription()
    {
        QFETCH(qint32, number);
        QFETCH(QString, text);
        QCOMPARE(cao::standardDescription(number), text);
        // A CaoError built from a number alone takes the standard description. Its text() is
        // "number:description", e.g. "1234:Application-defined or object-defined error", and
        // what() returns that same text as UTF-8.
        const cao::CaoError e(number);
        QCOMPARE(e.description(), text);
        QCOMPARE(e.text(), QString::number(number) + QLatin1Char(':') + text);
        QCOMPARE(QString::fromUtf8(e.what()), e.text());
    }

    // Every standard number of the table has its own text.
    void descriptionsAreDistinct()
    {
        // Each of these numbers must map to a text other than the generic fallback, and no two may
        // share a text.
        const qint32 numbers[] = {
            err::NotConnected,      err::ConnectFailed,  err::Timeout,        err::ProtocolError,
            err::BadOption,         err::NoSuchObject,   err::NotMember,      err::CommandRefused,
            err::PermissionDenied,  err::NoRunAuthority, err::UnknownCommand, err::ConnectionClosed,
            err::ConnectionRefused, err::InjectedFault,  err::AccessDenied,   err::InvalidArg};
        QSet<QString> seen;
        for (qint32 n : numbers) {
            const QString d = cao::standardDescription(n);
            // "Automation error" is the fallback for unknown negative numbers, so getting it here
            // means the number has no entry of its own.
            QVERIFY2(d != QLatin1String("Automation error"), qPrintable(QString::number(n)));
            QVERIFY2(!seen.contains(d), qPrintable(d));
            seen.insert(d);
        }
    }
};

QTEST_GUILESS_MAIN(tst_CaoEngine)
#include "tst_CaoEngine.moc"
