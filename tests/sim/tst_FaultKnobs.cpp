// SPDX-License-Identifier: Apache-2.0
// The virtual controller's fault knobs, call log and thread safety.
#include "ObjectModelSuite.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

using cao::Handle;
using cao::Variant;
namespace err = cao::err;
using velmora::test::failureOf;

// Every test gets a fresh VirtualController from init(), so fault queues, delays and the call log
// never carry over between tests.
class tst_FaultKnobs final : public QObject
{
    Q_OBJECT

    std::shared_ptr<sim::VirtualController> m_vc;

    // Each open() is a new connection, counted by the controller and logged as a "connect" call.
    std::shared_ptr<cao::Link> open()
    {
        return m_vc->connect(cao::ConnOptions::parse(QStringLiteral("Conn=eth:127.0.0.1")));
    }

private slots:
    void init() { m_vc = std::make_shared<sim::VirtualController>(); }
    void cleanup() { m_vc.reset(); }

    // The operation filter is empty, an operation name, or "operation:name". In the expected
    // results an empty filter never fails release, the filter's case does not matter, and
    // "execute:compile" does not match getCompileState.
    void failNextMatching_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("failsGetMode");
        QTest::addColumn<bool>("failsCompileState");
        QTest::addColumn<bool>("failsRelease");
        QTest::newRow("any call") << "" << true << true << false;
        QTest::newRow("getValue") << "getValue" << true << false << false;
        QTest::newRow("getValue of @MODE, other case") << "GETVALUE:@mode" << true << false << false;
        QTest::newRow("getValue of another variable") << "getValue:@VERSION" << false << false << false;
        QTest::newRow("execute") << "execute" << false << true << false;
        QTest::newRow("execute of another command") << "execute:compile" << false << false << false;
        QTest::newRow("release, named") << "release" << false << false << true;
    }

    // A fault waits for the first call it matches; calls it does not match leave it queued.
    void failNextMatching()
    {
        QFETCH(QString, operation);
        QFETCH(bool, failsGetMode);
        QFETCH(bool, failsCompileState);
        QFETCH(bool, failsRelease);
        const auto link = open();
        // The variable and robot are added before failNext, so these setup calls cannot use up the
        // fault.
        const Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
        const Handle robot = link->addRobot(QStringLiteral("0"), QString());
        // Three faults are queued, but each matching call below is made once, so at most one fault
        // per kind of call is seen.
        m_vc->failNext(3, err::InjectedFault, QStringLiteral("planned"), operation);
        // release is called first so that an empty filter, if it matched release, would show up
        // here rather than being hidden by the later calls.
        QCOMPARE(failureOf([&] { link->release(robot); }), failsRelease ? err::InjectedFault : 0);
        QCOMPARE(failureOf([&] { link->getValue(mode); }), failsGetMode ? err::InjectedFault : 0);
        QCOMPARE(failureOf([&] {
                     link->execute(cao::kControllerHandle, QStringLiteral("getCompileState"), Variant::missing());
                 }),
                 failsCompileState ? err::InjectedFault : 0);
    }

    // The error text is "code:description"; with an empty description, the code's standard text is
    // expected in its place.
    void failNextDescriptions()
    {
        const auto link = open();
        m_vc->failNext(1, err::Unspecified, QString());
        try {
            link->taskNames(QString());
            QFAIL("no failure");
        } catch (const cao::CaoError &e) {
            QCOMPARE(e.text(), QStringLiteral("-2147467259:Unspecified error"));
        }
        m_vc->failNext(1, 440, QStringLiteral("Automation refused"));
        try {
            link->taskNames(QString());
            QFAIL("no failure");
        } catch (const cao::CaoError &e) {
            QCOMPARE(e.text(), QStringLiteral("440:Automation refused"));
        }
        // A count of 0 queues nothing, so the next call must succeed.
        m_vc->failNext(0, err::Unspecified, QString()); // nothing to fail
        link->taskNames(QString());
    }

    void connectFaultsOnlyWhenNamed()
    {
        m_vc->failNext(1, err::InjectedFault, QString());
        // A fault with no operation named passes over the connection itself and is used by the
        // first Link call.
        const auto link = open(); // an unnamed fault waits for a Link call
        QCOMPARE(failureOf([&] { link->taskNames(QString()); }), err::InjectedFault);
        m_vc->failNext(1, err::ConnectFailed, QStringLiteral("cable"), QStringLiteral("connect"));
        // Only a fault naming "connect" fails open(). The failed attempt does not raise
        // connectionCount, which still counts only the first link.
        QCOMPARE(failureOf([&] { open(); }), err::ConnectFailed);
        QCOMPARE(m_vc->connectionCount(), 1);
        const auto second = open();
        QCOMPARE(m_vc->connectionCount(), 2);
    }

    // Each knob is set to a non-default value first, so a knob that clearFaults() left alone would
    // show up in the calls below.
    void clearFaultsResetsEveryKnob()
    {
        m_vc->failNext(5, err::InjectedFault, QString());
        m_vc->setCallDelayMs(500);
        m_vc->setRefuseConnections(true);
        m_vc->setCompileResult(-1);
        m_vc->setErrorDuringCompile(7, QStringLiteral("x"));
        m_vc->clearFaults();
        QCOMPARE(m_vc->callDelayMs(), 0);
        const auto link = open();
        // With the injected faults, refusal and compile error cleared, compile must succeed and
        // leave errorCode at 0.
        link->execute(cao::kControllerHandle, QStringLiteral("compile"), Variant::missing());
        QCOMPARE(m_vc->errorCode(), 0);
        // getCompileState is polled several times before the last result is compared with 0, the
        // value expected once setCompileResult(-1) has been undone.
        for (int i = 0; i < 3; ++i)
            link->execute(cao::kControllerHandle, QStringLiteral("getCompileState"), Variant::missing());
        QCOMPARE(link->execute(cao::kControllerHandle, QStringLiteral("getCompileState"), Variant::missing()),
                 Variant(qint32(0)));
    }

    // The delay holds up each call (and each connection) by at least the set time.
    void callDelay()
    {
        const auto link = open();
        // The delay is set after the first open(), so only the timed calls below wait for it.
        m_vc->setCallDelayMs(40);
        QElapsedTimer timer;
        timer.start();
        link->taskNames(QString());
        // The elapsed time is printed on failure to show by how much it fell short.
        QVERIFY2(timer.elapsed() >= 40, qPrintable(QString::number(timer.elapsed())));
        timer.restart();
        open();
        QVERIFY2(timer.elapsed() >= 40, qPrintable(QString::number(timer.elapsed())));
    }

    void droppedLinksStayDropped()
    {
        const auto first = open();
        // dropLinks() closes the links already open but still lets new ones in, so after it only
        // the second link is counted.
        m_vc->dropLinks();
        const auto second = open();
        QCOMPARE(m_vc->connectionCount(), 1);
        QCOMPARE(failureOf([&] { first->taskNames(QString()); }), err::ConnectionClosed);
        second->taskNames(QString());
        // Closing a link the controller has already dropped must not lower the count a second
        // time.
        first->close(); // closing a dropped link does not disturb the count
        QCOMPARE(m_vc->connectionCount(), 1);
    }

    void refusedConnectionsAreLogged()
    {
        m_vc->setRefuseConnections(true);
        QCOMPARE(failureOf([&] { open(); }), err::ConnectionRefused);
        // A refused attempt is still logged as "connect" but never counts as an opened connection.
        QCOMPARE(m_vc->connectionsEverOpened(), 0);
        QCOMPARE(m_vc->calls().size(), 1);
        QCOMPARE(m_vc->calls().first().operation, QStringLiteral("connect"));
    }

    void callLogRecordsFailedCallsToo()
    {
        const auto link = open();
        // Clearing the log here drops the "connect" entry, so the three calls below are the whole
        // log.
        m_vc->clearCalls();
        QCOMPARE(failureOf([&] { link->addVariable(cao::kControllerHandle, QStringLiteral("@NOPE"), QString()); }),
                 err::NoSuchObject);
        const Handle f = link->addFile(cao::kControllerHandle, QStringLiteral("X.kel"), QStringLiteral("@Create=1"));
        link->putValue(f, Variant(QStringLiteral("text")));
        const auto calls = m_vc->calls();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(0).name, QStringLiteral("@NOPE"));
        QCOMPARE(calls.at(1).operation, QStringLiteral("addFile"));
        // addFile's option string is logged as the parameter.
        QCOMPARE(calls.at(1).param, Variant(QStringLiteral("@Create=1")));
        QCOMPARE(calls.at(2).target, QStringLiteral("file X.kel"));
        QCOMPARE(calls.at(2).name, QStringLiteral("X.kel"));
        QCOMPARE(calls.at(2).param, Variant(QStringLiteral("text")));
    }

    void callLogKeepsTheNewest()
    {
        const auto link = open();
        m_vc->setCallLogLimit(3);
        for (qint32 i = 0; i < 5; ++i)
            link->execute(cao::kControllerHandle, QStringLiteral("ClearError"), Variant(i));
        const auto calls = m_vc->calls();
        QCOMPARE(calls.size(), 3);
        // With the log limit at 3, the five calls with parameters 0 to 4 leave 2, 3 and 4.
        QCOMPARE(calls.first().param, Variant(qint32(2)));
        QCOMPARE(calls.last().param, Variant(qint32(4)));
        m_vc->setCallLogLimit(1);
        // Lowering the limit trims the log at once.
        QCOMPARE(m_vc->calls().size(), 1);
    }

    // Connections served from other threads share the state safely; every call is logged once.
    void callsFromSeveralThreads()
    {
        constexpr int threads = 4;
        constexpr int callsPerThread = 300;
        // An uncaught exception in a std::thread ends the process, so failures are counted and
        // checked on the main thread.
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        m_vc->clearCalls();
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([this, t, &failures] {
                try {
                    const auto link = open();
                    const Handle mode = link->addVariable(cao::kControllerHandle, QStringLiteral("@MODE"), QString());
                    for (int i = 0; i < callsPerThread; ++i) {
                        // Odd rounds read @MODE and even rounds execute, so every thread makes 150
                        // of each.
                        if (i % 2)
                            link->getValue(mode);
                        else
                            link->execute(cao::kControllerHandle, QStringLiteral("ClearError"), Variant(qint32(t)));
                    }
                } catch (...) {
                    ++failures;
                }
            });
        }
        // The main thread changes the mode while the workers read it, so state is shared across
        // threads during the calls.
        for (int i = 0; i < 200; ++i)
            m_vc->setMode(1 + i % 4);
        for (std::thread &w : workers)
            w.join();
        QCOMPARE(failures.load(), 0);
        // per thread: connect, addVariable, the calls, close
        QCOMPARE(m_vc->calls().size(), threads * (callsPerThread + 3));
        // No explicit close is made, so a count of 0 means each link closed itself when its last
        // shared_ptr went out of scope in its thread.
        QCOMPARE(m_vc->connectionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_FaultKnobs)
#include "tst_FaultKnobs.moc"
