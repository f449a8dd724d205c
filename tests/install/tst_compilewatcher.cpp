// SPDX-License-Identifier: Apache-2.0
// Following a compile, as the panel's installation and the wizard's transfer both do: what each
// compile state leads to, the order of pause, pending events and the next question, and a
// window that keeps painting through the pauses.

#include "TestServices.h"
#include "app/QtPlatformServices.h"
#include "install/CompileWatcher.h"
#include "ui/modLocale.h"

#include <QTimer>
#include <QWidget>
#include <QtTest>

using namespace velmora;

namespace
{

// A compile that answers the states in turn; the log shows what happened in which order.
struct ScriptedCompile {
    QList<double> states;
    qint32 errorCode = 0;
    QStringList log;

    CompileWatch watch()
    {
        CompileWatch w;
        w.askState = [this] {
            log << QStringLiteral("ask");
            return states.takeFirst();
        };
        w.compiling = [this] { log << QStringLiteral("compiling"); };
        w.errorCode = [this] {
            log << QStringLiteral("error code");
            return errorCode;
        };
        w.errorText = [] { return QStringLiteral("Servo alarm"); };
        return w;
    }
};

class PaintCounter final : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class tst_compilewatcher : public QObject
{
    Q_OBJECT

private slots:
    void init() { SetSystemLanguageOverride(1033); }
    void cleanup() { SetSystemLanguageOverride(0); }

    void endings_data()
    {
        QTest::addColumn<QList<double>>("states");
        QTest::addColumn<qint32>("errorCode");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("pauses");
        QTest::newRow("finished at once") << QList<double>{0} << 0 << int(CompileEnd::Finished) << QStringList{} << 0;
        QTest::newRow("compiling, then finished")
            << QList<double>{1, 1, 0} << 0 << int(CompileEnd::Finished) << QStringList{} << 2;
        QTest::newRow("another state waits like compiling")
            << QList<double>{7, 0} << 0 << int(CompileEnd::Finished) << QStringList{} << 1;
        QTest::newRow("compile error") << QList<double>{1, -1} << 0 << int(CompileEnd::CompileError)
                                       << QStringList{"COMPILE ERROR !"} << 1;
        QTest::newRow("unexpected error")
            << QList<double>{-2} << 0 << int(CompileEnd::UnexpectedError) << QStringList{"UNEXPECTED ERROR !"} << 0;
        QTest::newRow("controller error code")
            << QList<double>{1} << 26 << int(CompileEnd::ErrorCode) << QStringList{"ERROR:1A:Servo alarm"} << 0;
        QTest::newRow("negative error code is no error")
            << QList<double>{1, 0} << -5 << int(CompileEnd::Finished) << QStringList{} << 1;
    }
    void endings()
    {
        QFETCH(QList<double>, states);
        QFETCH(qint32, errorCode);
        QFETCH(int, end);
        QFETCH(QStringList, boxes);
        QFETCH(int, pauses);
        test::TestEnvironment env;
        ScriptedCompile compile{states, errorCode, {}};
        qint32 lastError = 99;
        QCOMPARE(int(FollowCompile(compile.watch(), lastError)), end);
        QCOMPARE(lastError, states.contains(1) || states.contains(7) ? errorCode : 0);
        QCOMPARE(env.messageBox.texts(), boxes);
        QCOMPARE(env.sleeper.sleeps(), QList<int>(pauses, 100));
        QCOMPARE(env.sleeper.pumps(), pauses);
    }

    // Pause, then the events still pending, then the next question; the caller's own step
    // before each question comes first.
    void order()
    {
        test::TestEnvironment env;
        ScriptedCompile compile{{1, 0}, 0, {}};
        env.sleeper.onPump([&] { compile.log << QStringLiteral("pause %1, events").arg(env.sleeper.sleeps().size()); });
        CompileWatch watch = compile.watch();
        watch.beforeAsking = [&] { compile.log << QStringLiteral("before"); };
        qint32 lastError = 0;
        QCOMPARE(FollowCompile(watch, lastError), CompileEnd::Finished);
        QCOMPARE(compile.log,
                 (QStringList{"before", "ask", "compiling", "error code", "pause 1, events", "before", "ask"}));
    }

    // With the program's own pause the window paints all through it: many times per pause,
    // where a sleep followed by one round of events would paint once at most.
    void keepsPaintingDuringPauses()
    {
        test::TestEnvironment env;
        QtSleeper realPause;
        const Services previous = installServices(Services{nullptr, nullptr, nullptr, &realPause, nullptr, nullptr});
        PaintCounter window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTimer repaint;
        repaint.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repaint, &QTimer::timeout, &window, qOverload<>(&QWidget::update));
        repaint.start(2);

        ScriptedCompile compile{{1, 1, 0}, 0, {}};
        QList<int> paintsAtAsk;
        CompileWatch watch = compile.watch();
        const auto ask = watch.askState;
        watch.askState = [&] {
            paintsAtAsk << window.paints;
            return ask();
        };
        qint32 lastError = 0;
        QCOMPARE(FollowCompile(watch, lastError), CompileEnd::Finished);
        installServices(previous);
        QCOMPARE(paintsAtAsk.size(), 3);
        for (int i = 1; i < paintsAtAsk.size(); ++i)
            QVERIFY2(
                paintsAtAsk.at(i) - paintsAtAsk.at(i - 1) >= 3,
                qPrintable(
                    QStringLiteral("%1 paints in pause %2").arg(paintsAtAsk.at(i) - paintsAtAsk.at(i - 1)).arg(i)));
    }
};

QTEST_MAIN(tst_compilewatcher)
#include "tst_compilewatcher.moc"
