// SPDX-License-Identifier: Apache-2.0
#include "TestServices.h"
#include "app/modMain.h"
#include "sim/VirtualController.h"
#include "ui/modLocale.h"
#include "ui/uctIPAddressCtrl.h"
#include "wizard/WizardDBusService.h"
#include "wizard/clsWizard.h"
#include "wizard/frmSetupWiz.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <functional>
#include <optional>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace
{

// Indices into controls().cmdBtn. The tests click and check the footer buttons through them, and
// kConfirm is the same button as cmdBtn[4] in the transfer tests.
constexpr int kBack = 0, kNext = 1, kFinished = 2, kCancel = 3, kConfirm = 4;
// Show calls wait for the operator; clients give them a day, as the README says.
constexpr int kShowTimeoutMs = 86400 * 1000;
// The bus name and interface come from the service's own header, so the tests follow any rename.
const QString kService = QString::fromLatin1(wizdbus::kServiceName);
const QString kWizardIface = QString::fromLatin1(wizdbus::kWizardInterface);
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

// A call on the wizard interface of one wizard object path. The arguments are sent in the order
// given.
QDBusMessage wizardCall(const QString &path, const QString &method, const QVariantList &args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, kWizardIface, method);
    m.setArguments(args);
    return m;
}

// A call whose answer needs this thread's event loop (the service runs in it too).
QDBusMessage callNow(const QDBusConnection &client, const QDBusMessage &m)
{
    // The 10 s timeout turns a call the service never answers into an error reply instead of a
    // hang.
    return client.call(m, QDBus::BlockWithGui, 10000);
}

// Returns an empty string when the factory answers with an error or with anything but one
// argument. Tests use isEmpty() to see a refused create.
QString createWizard(const QDBusConnection &client)
{
    const QDBusMessage reply =
        callNow(client, QDBusMessage::createMethodCall(kService, QLatin1String(wizdbus::kFactoryPath),
                                                       QLatin1String(wizdbus::kFactoryInterface),
                                                       QStringLiteral("CreateWizard")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return QString();
    return reply.arguments().at(0).value<QDBusObjectPath>().path();
}

// Properties.Get takes the interface name first and the property name second.
QDBusMessage propertyGet(const QString &path, const QString &name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, kPropertiesIface, QStringLiteral("Get"));
    m.setArguments({kWizardIface, name});
    return m;
}

// The property's value, or an invalid QVariant when the call failed.
QVariant get(const QDBusConnection &client, const QString &path, const QString &name)
{
    // Get answers with a D-Bus variant, so the value is unwrapped from its QDBusVariant. Any error
    // reply becomes an invalid QVariant.
    const QDBusMessage reply = callNow(client, propertyGet(path, name));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QDBusMessage setCall(const QDBusConnection &client, const QString &path, const QString &name, const QVariant &value)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, kPropertiesIface, QStringLiteral("Set"));
    // Set needs the value wrapped as a variant. The service then sees the value's own D-Bus type
    // (int64, uint32, string …), which setRefusesOtherTypes relies on.
    m.setArguments({kWizardIface, name, QVariant::fromValue(QDBusVariant(value))});
    return callNow(client, m);
}

bool set(const QDBusConnection &client, const QString &path, const QString &name, const QVariant &value)
{
    // True only for a method return. Any error reply, such as InvalidArgs or AccessDenied, gives
    // false.
    return setCall(client, path, name, value).type() == QDBusMessage::ReplyMessage;
}

// Turns plain ints into a QVariantList, the switch array ShowWizardEx takes as its second
// argument.
QVariantList numbers(std::initializer_list<int> values)
{
    QVariantList out;
    for (int v : values)
        out << v;
    return out;
}

// Plays the operator of a wizard that a D-Bus call opened. The steps run one after the other
// from a timer inside the wizard's modal loop; a step that returns false runs again on the next
// tick. A wizard still open after ten seconds is closed so that a failing test cannot hang.
class WizardOperator : public QObject
{
public:
    using Step = std::function<bool()>;
    // The 5 ms timer starts at once, so the steps run whenever an event loop spins: the wizard's
    // modal loop, QTRY waits or serveAutomation.
    explicit WizardOperator(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &WizardOperator::tick);
        m_timer.start(5);
    }
    // Done once every step has returned true. Steps after the last true one never run.
    bool done() const { return m_next >= m_steps.size(); }
    bool gaveUp() const { return m_gaveUp; }

private:
    void tick()
    {
        // A step can spin nested event loops, for example callNow with BlockWithGui or a click
        // that opens a box, and the timer fires inside them. The flag stops a step from running
        // again inside itself.
        if (m_busy)
            return;
        m_busy = true;
        // The step counter only moves on when the current step returns true, so a step that waits
        // for a condition just returns false.
        if (!done() && m_steps[m_next]())
            ++m_next;
        // 2000 ticks of 5 ms are about ten seconds. The tick count goes on after the steps are
        // done, so a wizard left open late is closed as well.
        if (++m_ticks > 2000 && WizardWindow().isVisible()) {
            m_gaveUp = true;
            // done(QDialog::Rejected) ends the window's modal loop, so the pending show call can
            // return.
            WizardWindow().done(QDialog::Rejected);
        }
        m_busy = false;
    }

    QList<Step> m_steps;
    qsizetype m_next = 0;
    int m_ticks = 0;
    bool m_busy = false;
    bool m_gaveUp = false;
    QTimer m_timer;
};

bool wizardOnScreen()
{
    // Both checks are needed: the window can exist before a show has made it visible, and
    // WizardShowing alone does not say the window is on screen yet.
    return WizardShowing() && WizardWindow().isVisible();
}

bool closeWizard()
{
    WizardWindow().close();
    // A close can be held up, for example by the 1055 question, so the result tells the operator
    // whether to try again on the next tick.
    return !WizardWindow().isVisible();
}

bool footerShown(int button)
{
    // isVisibleTo(&WizardWindow()) asks whether the button would show inside the window, whether
    // or not the window is visible itself.
    return WizardWindow().controls().cmdBtn[size_t(button)]->isVisibleTo(&WizardWindow());
}

// The service on this process's session bus connection, its test doubles, and a fresh wizard
// window afterwards.
struct ServiceRig {
    // The default one-hour idle delay keeps the service from ending inside a test. The failure
    // text is dropped, and `started` records only whether the bus name was taken.
    explicit ServiceRig(std::chrono::milliseconds idleDelay = 1h) : service(QDBusConnection::sessionBus(), idleDelay)
    {
        QString failure;
        started = service.start(failure);
    }
    // The destructor body runs before the members are destroyed, so the window goes while the
    // service and the environment still exist.
    ~ServiceRig() { DestroyWizardWindow(); }
    // The service is bound to one bus connection and the environment's doubles, so the rig is
    // neither copied nor moved.
    Q_DISABLE_COPY_MOVE(ServiceRig)

    TestEnvironment env;
    // Declared after env, so the environment's doubles are built before the service and destroyed
    // after it.
    WizardDBusService service;
    bool started = false;
};

} // namespace

class TestWizardDBus : public QObject
{
    Q_OBJECT

    QDBusConnection m_client{QString()};
    // A second, separately named bus connection has its own unique name. Ownership, Release and
    // busy tests use it as "another client". Both members start as empty placeholders and are
    // connected in initTestCase.
    QDBusConnection m_client2{QString()};

private slots:
    void initTestCase()
    {
        // Automation mode never chooses a language: lookups use the system default table.
        UnloadLanguage();
        // Stands in for the system language so that LStr lookups in automation mode give English
        // texts.
        SetSystemLanguageOverride(1033);
        // Named connections of their own, apart from the sessionBus() connection the service uses,
        // so every call goes across the bus like a real client's.
        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        m_client2 = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client2"));
        QVERIFY(m_client.isConnected());
        QVERIFY(m_client2.isConnected());
    }

    void cleanupTestCase()
    {
        // Named connections stay open until disconnectFromBus, so both are closed here, and the
        // language override is dropped again.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client2"));
        SetSystemLanguageOverride(0);
    }

    // Each wizard object keeps its own property values. Each put is also passed on to the single
    // wizard window, and a get answers from the object, not from the window.
    void objectsKeepTheirOwnValues()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        const QString b = createWizard(m_client2);
        QVERIFY(a.startsWith(QLatin1String(wizdbus::kWizardPathPrefix)));
        QVERIFY(b.startsWith(QLatin1String(wizdbus::kWizardPathPrefix)));
        QVERIFY(a != b);
        QCOMPARE(rig.service.wizardCount(), 2);

        // Fresh objects start with an empty parameter, type 0 and both visibility flags off.
        for (const QString &path : {a, b}) {
            QCOMPARE(get(m_client, path, "ConnectParameter"), QVariant(QString()));
            QCOMPARE(get(m_client, path, "ConnectType"), QVariant(0));
            QCOMPARE(get(m_client, path, "EtherVisible"), QVariant(false));
            QCOMPARE(get(m_client, path, "RS232CVisible"), QVariant(false));
        }

        QVERIFY(set(m_client, a, "ConnectParameter", QStringLiteral("10.0.0.7")));
        QVERIFY(set(m_client, a, "ConnectType", 1));
        QVERIFY(set(m_client, a, "EtherVisible", true));
        QVERIFY(set(m_client, a, "RS232CVisible", true));
        QVERIFY(set(m_client2, b, "ConnectParameter", QStringLiteral("10.0.0.9")));

        // The values are read through the other client, so they belong to the object, not to the
        // caller's connection.
        QCOMPARE(get(m_client2, a, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.7")));
        QCOMPARE(get(m_client2, a, "ConnectType"), QVariant(1));
        QCOMPARE(get(m_client2, a, "EtherVisible"), QVariant(true));
        QCOMPARE(get(m_client2, a, "RS232CVisible"), QVariant(true));
        QCOMPARE(get(m_client, b, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.9")));
        QCOMPARE(get(m_client, b, "ConnectType"), QVariant(0));
        QCOMPARE(get(m_client, b, "EtherVisible"), QVariant(false));

        // Every put went on to the one wizard window; the last one holds.
        QCOMPARE(WizardWindow().ConnectParameter(), QStringLiteral("10.0.0.9"));
        // The type and both flags still hold a's puts, because b only put its parameter, which
        // came last.
        QCOMPARE(WizardWindow().ConnectType(), 1);
        QVERIFY(WizardWindow().EtherVisible());
        QVERIFY(WizardWindow().RS232CVisible());

        // A get answers the object's copy, not what the window holds now.
        WizardWindow().SetConnectParameter(QStringLiteral("192.168.0.50"));
        QCOMPARE(get(m_client, a, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.7")));

        QDBusMessage getAll = QDBusMessage::createMethodCall(kService, a, kPropertiesIface, QStringLiteral("GetAll"));
        getAll.setArguments({kWizardIface});
        const QDBusMessage all = callNow(m_client, getAll);
        QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
        const QVariantMap values = qdbus_cast<QVariantMap>(all.arguments().at(0));
        // QVariantMap keys come back sorted, so the four property names appear in alphabetical
        // order and no other property is exposed.
        QCOMPARE(values.keys(), QStringList({"ConnectParameter", "ConnectType", "EtherVisible", "RS232CVisible"}));
    }

    void nothingLoadsBeforeAShow()
    {
        // Released first, so the check below shows that creating an object and putting a property
        // load neither the engine nor the window.
        ReleaseCaoEngine();
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        QVERIFY(set(m_client, a, "ConnectParameter", QStringLiteral("10.0.0.7")));
        QVERIFY(!caoEngine);
        QVERIFY(!WizardWindow().isLoaded());
        QVERIFY(!WizardWindow().isVisible());

        bool engineWhenShown = false;
        // Step one waits for the window and records whether the engine existed by then.
        // closeWizard then ends the show.
        WizardOperator op({[&] {
                               if (!wizardOnScreen())
                                   return false;
                               engineWhenShown = bool(caoEngine);
                               return true;
                           },
                           closeWizard});
        // Show does not answer until the wizard closes, so it is sent asynchronously with the
        // day-long timeout.
        const QDBusPendingCall show = m_client.asyncCall(wizardCall(a, "ShowWizard", {9}), kShowTimeoutMs);
        QTRY_VERIFY(show.isFinished());
        QVERIFY(op.done());
        QVERIFY(engineWhenShown);
        // No language is ever chosen in automation mode, so the selected language stays 0 after a
        // show.
        QCOMPARE(SelectedLanguage(), qint16(0));
        // Released again so that later tests start without an engine.
        ReleaseCaoEngine();
    }

    void show_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("showEx");
        QTest::addColumn<int>("widthTwips");
        QTest::addColumn<QString>("footer");   // the footer buttons shown
        QTest::addColumn<int>("closeCaption"); // text id of the visible Cancel or Finished
        QTest::addColumn<bool>("pageNoShown");
        QTest::addColumn<bool>("question"); // closing asks 1055

        // Seven switches. With this pattern the window is 8040 twips wide, shows only Cancel,
        // captioned with text 2076, hides the page number and asks no question on close. The
        // "wide" row differs only in its seventh switch and gets 9600 twips.
        const QVariant panel = numbers({0, 1, 1, 0, 0, 1, 0}); // the panel's single-page dialog
        // A plain show on page 0 shows Next and Cancel, numbers the page and asks 1055 on close.
        // The ShowWizardEx rows differ only in that they ask no question.
        QTest::newRow("ShowWizard()") << "ShowWizard" << QVariantList{} << 0 << false << 9720 << "Next,Cancel" << 2069
                                      << true << true;
        QTest::newRow("ShowWizard(8)") << "ShowWizard" << QVariantList{8} << 8 << false << 9720 << "Back,Next,Cancel"
                                       << 2069 << true << true;
        // Page 9 shows only Finished (text 2070) and closes without the question.
        QTest::newRow("ShowWizard(9)") << "ShowWizard" << QVariantList{9} << 9 << false << 9720 << "Finished" << 2070
                                       << true << false;
        QTest::newRow("ShowWizardEx()") << "ShowWizardEx" << QVariantList{} << 0 << true << 9720 << "Next,Cancel"
                                        << 2069 << true << false;
        QTest::newRow("ShowWizardEx(8)") << "ShowWizardEx" << QVariantList{8} << 8 << true << 9720 << "Back,Next,Cancel"
                                         << 2069 << true << false;
        QTest::newRow("ShowWizardEx(8, panel)")
            << "ShowWizardEx" << QVariantList{8, panel} << 8 << true << 8040 << "Cancel" << 2076 << false << false;
        QTest::newRow("ShowWizardEx(9, wide)") << "ShowWizardEx" << QVariantList{9, numbers({0, 1, 1, 0, 0, 1, 1})} << 9
                                               << true << 9600 << "Finished" << 2076 << false << false;
        // Eight elements of mixed D-Bus types: unsigned byte, the string "True", int16, bool,
        // double, uint32, int64, bool. The first seven have the panel's truth values, and the row
        // expects the panel's result.
        const QVariantList mixed{QVariant::fromValue(quint8(0)),
                                 QStringLiteral("True"),
                                 QVariant::fromValue(qint16(1)),
                                 false,
                                 0.0,
                                 QVariant::fromValue(quint32(1)),
                                 QVariant::fromValue(qint64(0)),
                                 true};
        QTest::newRow("ShowWizardEx(7, mixed element types)") << "ShowWizardEx" << QVariantList{7, QVariant(mixed)} << 7
                                                              << true << 8040 << "Cancel" << 2076 << false << false;
    }
    void show()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(int, page);
        QFETCH(bool, showEx);
        QFETCH(int, widthTwips);
        QFETCH(QString, footer);
        QFETCH(int, closeCaption);
        QFETCH(bool, pageNoShown);
        QFETCH(bool, question);

        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        // Every box is answered Yes, so a close that asks 1055 goes through.
        rig.env.messageBox.answer(MessageBox::Result::Yes);

        QDBusPendingCall call = m_client.asyncCall(wizardCall(a, method, args), kShowTimeoutMs);
        // The window's state is captured inside the modal loop, because by the time the call
        // returns the wizard is closed. answeredWhileOpen starts true, so a step that never ran
        // fails the check.
        struct Seen {
            bool answeredWhileOpen = true;
            int page = -1;
            bool showEx = false;
            int width = 0;
            QStringList footer;
            QString closeCaption;
            bool pageNoShown = false;
        } seen;
        WizardOperator op({[&] {
                               if (!wizardOnScreen())
                                   return false;
                               frmSetupWiz &w = WizardWindow();
                               // The show call must still be pending while the window is open.
                               seen.answeredWhileOpen = call.isFinished();
                               seen.page = w.m_lCurPage;
                               seen.showEx = w.m_bShowEx;
                               seen.width = w.windowWidthTwips();
                               const char *names[] = {"Back", "Next", "Finished", "Cancel"};
                               for (int i = kBack; i <= kCancel; ++i) {
                                   if (footerShown(i))
                                       seen.footer << QLatin1String(names[i]);
                               }
                               // The close caption is read from Finished when it is shown and from
                               // Cancel otherwise.
                               const int closer = footerShown(kFinished) ? kFinished : kCancel;
                               seen.closeCaption = w.controls().cmdBtn[size_t(closer)]->text();
                               // lblPageNo is indexed by page, so each row checks the page number
                               // label of its own page.
                               seen.pageNoShown = w.controls().lblPageNo[size_t(page)]->isVisibleTo(&w);
                               return true;
                           },
                           closeWizard});
        QTRY_VERIFY(call.isFinished());
        QVERIFY(!op.gaveUp());
        QVERIFY(op.done());

        QVERIFY(!seen.answeredWhileOpen);
        QCOMPARE(seen.page, page);
        QCOMPARE(seen.showEx, showEx);
        QCOMPARE(seen.width, widthTwips);
        QCOMPARE(seen.footer.join(QLatin1Char(',')), footer);
        QCOMPARE(seen.closeCaption, LStr(closeCaption));
        QCOMPARE(seen.pageNoShown, pageNoShown);
        QCOMPARE(rig.env.messageBox.texts(), question ? QStringList{LStr(1055)} : QStringList{});

        const QDBusMessage reply = call.reply();
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // A show answers with an empty reply once the window has closed, and the service no longer
        // counts a show in progress.
        QVERIFY(reply.arguments().isEmpty());
        QVERIFY(!WizardShowing());
        QVERIFY(!rig.service.showInProgress());
    }

    void showFailure_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("debugStart");

        // Page 10 and page -1 are outside the pages the wizard has, for both methods and with or
        // without switches.
        QTest::newRow("ShowWizard(10)") << "ShowWizard" << QVariantList{10} << "Error frmSetupWiz::ShowWizard(10) ";
        QTest::newRow("ShowWizard(-1)") << "ShowWizard" << QVariantList{-1} << "Error frmSetupWiz::ShowWizard(-1) ";
        QTest::newRow("ShowWizardEx(10)")
            << "ShowWizardEx" << QVariantList{10} << "Error frmSetupWiz::ShowWizardEx(10) ";
        QTest::newRow("ShowWizardEx(10, switches)")
            << "ShowWizardEx" << QVariantList{10, numbers({1, 1})} << "Error frmSetupWiz::ShowWizardEx(10) ";
        // An element that is itself a list is refused as a switch, even though the list holds a
        // Boolean.
        const QVariantList nested{true, QVariant(QVariantList{true})}; // an array is no Boolean
        QTest::newRow("ShowWizardEx(0, array element)")
            << "ShowWizardEx" << QVariantList{0, QVariant(nested)} << "Error frmSetupWiz::ShowWizardEx(0) ";
    }
    void showFailure()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, debugStart);

        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        bool shown = false;
        // The single step always returns false, so it runs on every tick for the whole test and
        // closes any wizard that appears.
        WizardOperator watchdog({[&] {
            if (wizardOnScreen()) {
                shown = true;
                closeWizard();
            }
            return false;
        }});

        const QDBusPendingCall call = m_client.asyncCall(wizardCall(a, method, args), kShowTimeoutMs);
        QTRY_VERIFY(call.isFinished());
        QVERIFY(!shown);
        // Nothing is raised to the caller.
        QCOMPARE(call.reply().type(), QDBusMessage::ReplyMessage);
        // A refused show writes one debug line, starting with the method and page, and one warning
        // box titled "Velmora". The D-Bus call itself still gets a normal reply.
        QCOMPARE(rig.env.debugOutput.lines().size(), 1);
        QVERIFY2(rig.env.debugOutput.lines().at(0).startsWith(debugStart),
                 qPrintable(rig.env.debugOutput.lines().at(0)));
        QCOMPARE(rig.env.messageBox.shown().size(), 1);
        const ShownBox &box = rig.env.messageBox.shown().at(0);
        QCOMPARE(box.text, QStringLiteral("Fail to call the Tandrel setup Wizard."));
        QCOMPARE(box.icon, MessageBox::Icon::Warning);
        QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
        QCOMPARE(box.title, QStringLiteral("Velmora"));
        QVERIFY(!rig.service.showInProgress());
    }

    void showWhileOpenIsRefused()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        const QString b = createWizard(m_client2);
        rig.env.messageBox.answer(MessageBox::Result::Yes);

        // Page 3 of a's show is open while b tries ShowWizardEx from inside the first show's modal
        // loop.
        QDBusPendingCall first = m_client.asyncCall(wizardCall(a, "ShowWizard", {3}), kShowTimeoutMs);
        std::optional<QDBusPendingCall> second;
        bool openWhenRefused = false;
        bool firstAnsweredWhenRefused = true;
        int pageAfterNext = -1;
        QString parameterDuringShow;
        WizardOperator op({[&] {
                               if (!wizardOnScreen())
                                   return false;
                               second = m_client2.asyncCall(wizardCall(b, "ShowWizardEx", {8}), kShowTimeoutMs);
                               return true;
                           },
                           [&] {
                               // Waits until the refused call has its answer, then records that
                               // the first show is still open and still pending.
                               if (!second || !second->isFinished())
                                   return false;
                               openWhenRefused = wizardOnScreen();
                               firstAnsweredWhenRefused = first.isFinished();
                               return true;
                           },
                           [&] {
                               // The open wizard stays usable, puts included.
                               WizardWindow().controls().cmdBtn[kNext]->click();
                               // Next moves from page 3 to page 4. b's parameter read during the
                               // show is still empty, so a's show did not touch b's copy. b's put
                               // still reaches the open window.
                               pageAfterNext = WizardWindow().m_lCurPage;
                               parameterDuringShow = get(m_client2, b, "ConnectParameter").toString();
                               return set(m_client2, b, "ConnectParameter", QStringLiteral("10.0.0.8"));
                           },
                           closeWizard});
        QTRY_VERIFY(first.isFinished());
        QVERIFY(!op.gaveUp());
        QVERIFY(op.done());

        QVERIFY(openWhenRefused);
        QVERIFY(!firstAnsweredWhenRefused);
        QVERIFY(second && second->isError());
        // The refusal is a named busy error with the text "The setup wizard is already open.".
        QCOMPARE(second->error().name(), QLatin1String(wizdbus::kErrorBusy));
        QCOMPARE(second->error().message(), QStringLiteral("The setup wizard is already open."));
        QCOMPARE(pageAfterNext, 4);
        QCOMPARE(parameterDuringShow, QString());
        QCOMPARE(WizardWindow().ConnectParameter(), QStringLiteral("10.0.0.8"));
        QCOMPARE(first.reply().type(), QDBusMessage::ReplyMessage);

        // Once closed, the next show is accepted again.
        WizardOperator again({wizardOnScreen, closeWizard});
        const QDBusPendingCall third = m_client2.asyncCall(wizardCall(b, "ShowWizard", {9}), kShowTimeoutMs);
        QTRY_VERIFY(third.isFinished());
        QVERIFY(again.done());
        QCOMPARE(third.reply().type(), QDBusMessage::ReplyMessage);
    }

    void connectionPageLeavesTheObjectCopy()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        QVERIFY(set(m_client, a, "ConnectParameter", QStringLiteral("10.0.0.7")));
        QVERIFY(set(m_client, a, "EtherVisible", true));
        rig.env.messageBox.answer(MessageBox::Result::Yes);

        WizardOperator op({[&] {
                               if (!wizardOnScreen())
                                   return false;
                               // The address goes into the window's IP control on page 2. Leaving
                               // the page copies it into the window's parameter, but not into a's
                               // object.
                               WizardWindow().controls().uctIPAddress1->SetIPAddress(10, 0, 0, 8);
                               WizardWindow().controls().cmdBtn[kNext]->click(); // leaving page 2 reads it back
                               return true;
                           },
                           closeWizard});
        const QDBusPendingCall call = m_client.asyncCall(wizardCall(a, "ShowWizard", {2}), kShowTimeoutMs);
        QTRY_VERIFY(call.isFinished());
        QVERIFY(op.done());
        QCOMPARE(WizardWindow().ConnectParameter(), QStringLiteral("10.0.0.8"));
        QCOMPARE(get(m_client, a, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.7")));
    }

    void confirmRunsThePreCheck()
    {
        ReleaseCaoEngine();
        // A simulated controller in manual mode, registered as the in-process provider, is what
        // the pre-check connects to.
        const auto vc = std::make_shared<sim::VirtualController>();
        vc->setMode(1); // manual
        sim::registerInProcessProvider(vc);
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        QVERIFY(set(m_client, a, "ConnectParameter", QStringLiteral("192.168.0.1")));
        QVERIFY(set(m_client, a, "EtherVisible", true));

        bool checkResult = false;
        bool nextEnabled = false;
        WizardOperator op({[&] {
                               if (!wizardOnScreen())
                                   return false;
                               WizardWindow().controls().cmdBtn[kConfirm]->click();
                               checkResult = WizardWindow().m_bCheckResult;
                               nextEnabled = WizardWindow().controls().cmdBtn[kNext]->isEnabled();
                               return true;
                           },
                           closeWizard});
        const QDBusPendingCall call =
            m_client.asyncCall(wizardCall(a, "ShowWizardEx", {7, numbers({0, 1, 1, 0, 1, 1, 0})}), kShowTimeoutMs);
        QTRY_VERIFY(call.isFinished());
        QVERIFY(op.done());
        QVERIFY(checkResult);
        QVERIFY(nextEnabled);
        QVERIFY(rig.env.debugOutput.lines().isEmpty());
        // The window's link is reset before the engine is released, so no controller handle is
        // left in it.
        WizardWindow().link() = WizardLink{};
        ReleaseCaoEngine();
    }

    void release()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        // The idle countdown runs while no object exists and stops as soon as one is created.
        QVERIFY(rig.service.idleCountdownRunning());
        const QString a = createWizard(m_client);
        const QString b = createWizard(m_client);
        QVERIFY(!rig.service.idleCountdownRunning());

        QCOMPARE(callNow(m_client, wizardCall(b, "Release")).type(), QDBusMessage::ReplyMessage);
        // A released object is gone from the bus at once: a later Get answers UnknownObject.
        const QDBusMessage gone = callNow(m_client, propertyGet(b, "ConnectParameter"));
        QCOMPARE(gone.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(gone.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        QCOMPARE(rig.service.wizardCount(), 1);

        // Released during its own showing: the object goes at once, the showing goes on.
        bool countdownDuringShow = true;
        QString errorDuringShow;
        WizardOperator op({[&] {
                               if (!wizardOnScreen())
                                   return false;
                               // A failed Release lets the step retry on the next tick instead of
                               // recording a wrong state.
                               if (callNow(m_client, wizardCall(a, "Release")).type() != QDBusMessage::ReplyMessage)
                                   return false;
                               errorDuringShow = callNow(m_client2, propertyGet(a, "ConnectType")).errorName();
                               // While a's own show is still open, its object is already unknown.
                               // The countdown stays stopped until the show ends, and restarts
                               // once the count of objects is 0.
                               countdownDuringShow = rig.service.idleCountdownRunning();
                               return true;
                           },
                           closeWizard});
        const QDBusPendingCall call = m_client.asyncCall(wizardCall(a, "ShowWizard", {9}), kShowTimeoutMs);
        QTRY_VERIFY(call.isFinished());
        QVERIFY(op.done());
        QCOMPARE(call.reply().type(), QDBusMessage::ReplyMessage);
        QCOMPARE(errorDuringShow, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        QVERIFY(!countdownDuringShow);
        QCOMPARE(rig.service.wizardCount(), 0);
        QVERIFY(rig.service.idleCountdownRunning());
    }

    void idleGivesUpTheName()
    {
        // A 20 ms idle delay lets the countdown run out within the QTRY wait after the last
        // Release.
        ServiceRig rig(20ms);
        QVERIFY(rig.started);
        QSignalSpy idle(&rig.service, &WizardDBusService::idle);
        const QString a = createWizard(m_client);
        QVERIFY(m_client.interface()->isServiceRegistered(kService));
        QCOMPARE(callNow(m_client, wizardCall(a, "Release")).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(idle.size(), 1);
        QVERIFY(!m_client.interface()->isServiceRegistered(kService));
    }

    void setRefusesOtherTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("mentions"); // what the error's text names
        const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        // Only int32 ('i') is accepted for ConnectType. 99999999999 does not fit in 32 bits, and
        // 1u is refused for its type alone even though 1 would be a valid value.
        QTest::newRow("ConnectType int64") << "ConnectType" << QVariant(qlonglong(99999999999)) << invalid << "'i'";
        QTest::newRow("ConnectType uint32") << "ConnectType" << QVariant(1u) << invalid << "'i'";
        QTest::newRow("ConnectType text") << "ConnectType" << QVariant(QStringLiteral("one")) << invalid << "'i'";
        // Values of the right type but outside 0 and 1 are refused with a message that names both
        // allowed values.
        QTest::newRow("ConnectType 2") << "ConnectType" << QVariant(2) << invalid << "0 (Ethernet) or 1 (RS232C)";
        QTest::newRow("ConnectType -1") << "ConnectType" << QVariant(-1) << invalid << "0 (Ethernet) or 1 (RS232C)";
        QTest::newRow("EtherVisible text") << "EtherVisible" << QVariant(QStringLiteral("no")) << invalid << "'b'";
        QTest::newRow("EtherVisible int32") << "EtherVisible" << QVariant(0) << invalid << "'b'";
        QTest::newRow("RS232CVisible double") << "RS232CVisible" << QVariant(1.0) << invalid << "'b'";
        QTest::newRow("ConnectParameter int32") << "ConnectParameter" << QVariant(7) << invalid << "'s'";
        QTest::newRow("ConnectParameter list")
            << "ConnectParameter" << QVariant(QStringList{QStringLiteral("10.0.0.7")}) << invalid << "'s'";
        // An unknown property name gives UnknownProperty and the error text names it.
        QTest::newRow("no such property") << "Colour" << QVariant(1) << "org.freedesktop.DBus.Error.UnknownProperty"
                                          << "Colour";
    }
    void setRefusesOtherTypes()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        QFETCH(QString, mentions);
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        // A known set of values, so the checks after the refused Set can show that neither the
        // object nor the window changed.
        QVERIFY(set(m_client, a, "ConnectParameter", QStringLiteral("10.0.0.7")));
        QVERIFY(set(m_client, a, "ConnectType", 1));
        QVERIFY(set(m_client, a, "EtherVisible", true));
        QVERIFY(set(m_client, a, "RS232CVisible", false));

        const QDBusMessage reply = setCall(m_client, a, name, value);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QVERIFY2(reply.errorMessage().contains(mentions), qPrintable(reply.errorMessage()));

        // nothing changed, in the object or in the wizard window
        QCOMPARE(get(m_client, a, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.7")));
        QCOMPARE(get(m_client, a, "ConnectType"), QVariant(1));
        QCOMPARE(get(m_client, a, "EtherVisible"), QVariant(true));
        QCOMPARE(get(m_client, a, "RS232CVisible"), QVariant(false));
        QCOMPARE(WizardWindow().ConnectType(), 1);
        QVERIFY(WizardWindow().EtherVisible());
        QVERIFY(!WizardWindow().RS232CVisible());

        // values of the property's own type still go through
        QVERIFY(set(m_client, a, "ConnectType", 0));
        QCOMPARE(get(m_client, a, "ConnectType"), QVariant(0));

        // the bus layer's own description of the properties is still the only one
        const QDBusMessage introspect = callNow(
            m_client, QDBusMessage::createMethodCall(kService, a, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                     QStringLiteral("Introspect")));
        // value(0) gives an invalid QVariant, which makes an empty string, when the reply carries
        // no argument, so the checks below then fail rather than crash.
        const QString xml = introspect.arguments().value(0).toString();
        // Exactly one Properties interface in the XML, and ConnectType described as a read-write
        // int32.
        QCOMPARE(xml.count(QStringLiteral("<interface name=\"org.freedesktop.DBus.Properties\"")), 1);
        QVERIFY(xml.contains(QStringLiteral("<property name=\"ConnectType\" type=\"i\" access=\"readwrite\"")));
    }

    void releaseByAnotherClientIsRefused()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString a = createWizard(m_client);
        QVERIFY(set(m_client, a, "ConnectParameter", QStringLiteral("10.0.0.7")));
        // Only the connection that created an object may release it. Another client gets
        // AccessDenied, and the object and its values stay.
        const QDBusMessage refused = callNow(m_client2, wizardCall(a, "Release"));
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        QCOMPARE(rig.service.wizardCount(), 1);
        QCOMPARE(get(m_client2, a, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.7")));
        QCOMPARE(callNow(m_client, wizardCall(a, "Release")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(rig.service.wizardCount(), 0);
    }

    void departedClientsObjectsAreDropped()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        const QString kept = createWizard(m_client);
        const QString name = QStringLiteral("leaver");
        QStringList left;
        {
            // The QDBusConnection object goes at the end of this block, but a named connection
            // stays open until disconnectFromBus, so the count is still 3.
            const QDBusConnection leaver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            QVERIFY(leaver.isConnected());
            left << createWizard(leaver) << createWizard(leaver);
            QVERIFY(set(leaver, left.at(0), "ConnectParameter", QStringLiteral("10.0.0.9")));
        }
        QCOMPARE(rig.service.wizardCount(), 3);
        // the client goes without Release: its connection closes
        QDBusConnection::disconnectFromBus(name);
        // The service drops the leaver's two objects after the bus reports the departure, which
        // happens asynchronously and needs the QTRY wait.
        QTRY_COMPARE(rig.service.wizardCount(), 1);
        for (const QString &path : std::as_const(left))
            QCOMPARE(callNow(m_client, propertyGet(path, "ConnectParameter")).errorName(),
                     QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        // The other client's object keeps its value, which is still the empty default.
        QCOMPARE(get(m_client2, kept, "ConnectParameter"), QVariant(QString()));
        // with the last one gone the service counts down to its end again
        QCOMPARE(callNow(m_client, wizardCall(kept, "Release")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(rig.service.idleCountdownRunning());
    }

    void objectsPerClientAreLimited()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        QStringList held;
        // Fills the per-client quota. No create may fail until the limit is reached.
        for (int i = 0; i < wizdbus::kMaxObjectsPerClient; ++i)
            held << createWizard(m_client);
        QVERIFY(!held.contains(QString()));
        const QDBusMessage refused =
            callNow(m_client, QDBusMessage::createMethodCall(kService, QLatin1String(wizdbus::kFactoryPath),
                                                             QLatin1String(wizdbus::kFactoryInterface),
                                                             QStringLiteral("CreateWizard")));
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
        // The refusal text names 256, which has to match kMaxObjectsPerClient.
        QVERIFY2(refused.errorMessage().contains(QLatin1String("256")), qPrintable(refused.errorMessage()));
        QCOMPARE(rig.service.wizardCount(), wizdbus::kMaxObjectsPerClient);
        // another client is not held back, and a release makes room again
        QVERIFY(!createWizard(m_client2).isEmpty());
        QCOMPARE(callNow(m_client, wizardCall(held.takeLast(), "Release")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!createWizard(m_client).isEmpty());
    }

    // The service in the application's own event loop, as the program runs it: a wizard that
    // closes, and the warning box of a failed showing, leave the service and every object in
    // place; it ends only after its last object has gone.
    void serviceOutlivesItsWindows()
    {
        TestEnvironment env;
        // Runs on every exit from the test, restores the application's quit flag and removes the
        // window it left.
        const auto restore = qScopeGuard([] {
            QGuiApplication::setQuitOnLastWindowClosed(true);
            DestroyWizardWindow();
        });
        // With quit-on-last-window-closed on, a wizard closing could end the loop early. The test
        // shows that the service keeps running.
        QGuiApplication::setQuitOnLastWindowClosed(true); // as every application object starts
        QString a;
        QString other;
        std::optional<QDBusPendingCall> show;
        bool released = false;
        QString afterClose;
        WizardOperator op(
            {[&] {
                 // The service exists only once serveAutomation runs, so the objects are created
                 // from the first step inside its loop.
                 a = createWizard(m_client);
                 other = createWizard(m_client2);
                 set(m_client2, other, "ConnectParameter", QStringLiteral("10.0.0.9"));
                 show = m_client.asyncCall(wizardCall(a, "ShowWizard", {9}), kShowTimeoutMs);
                 return true;
             },
             [&] { return wizardOnScreen() && closeWizard(); },
             [&] {
                 // The first show, on page 9, has answered because the previous step closed its
                 // window.
                 if (!show->isFinished())
                     return false;
                 // a failed showing's warning box
                 show = m_client.asyncCall(wizardCall(a, "ShowWizard", {10}), kShowTimeoutMs);
                 return true;
             },
             [&] {
                 if (!show->isFinished())
                     return false;
                 // After the window closed and a failed show raised its warning box, the other
                 // client's object still holds its value.
                 afterClose = get(m_client, other, "ConnectParameter").toString();
                 return true;
             },
             [&] {
                 // Releasing both objects leaves none, so after the 50 ms idle delay the service
                 // gives up its name and serveAutomation returns.
                 released = callNow(m_client, wizardCall(a, "Release")).type() == QDBusMessage::ReplyMessage &&
                            callNow(m_client2, wizardCall(other, "Release")).type() == QDBusMessage::ReplyMessage;
                 return true;
             }});
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Ends the loop with code 99 after 30 s, so a service that never goes idle fails the test
        // instead of hanging it.
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(30000);

        const int code = serveAutomation(QDBusConnection::sessionBus(), 50ms);
        // Code 0 is the service's own end. 99 would mean the watchdog ended the loop.
        QCOMPARE(code, 0);
        QVERIFY(op.done());
        QVERIFY(!op.gaveUp());
        QCOMPARE(afterClose, QStringLiteral("10.0.0.9"));
        QVERIFY(released);
        QCOMPARE(env.messageBox.shown().size(), 1);
        QVERIFY(!m_client.interface()->isServiceRegistered(kService));
    }

    void secondServerIsRefused()
    {
        ServiceRig rig;
        QVERIFY(rig.started);
        const QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        {
            // A second service on its own connection cannot take the name that the rig's service
            // holds. Its failure text names the owning process, which is this one.
            WizardDBusService second(other, 1h);
            QString failure;
            QVERIFY(!second.start(failure));
            // the owner is named, so the operator can find the program that holds the name
            QCOMPARE(failure, QStringLiteral("The bus name %1 is already owned by process %2.")
                                  .arg(kService)
                                  .arg(QCoreApplication::applicationPid()));
        }
        // The second service is destroyed at the end of the block above, before its connection is
        // closed here.
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
        // The first service still serves after the refused start.
        QVERIFY(!createWizard(m_client).isEmpty());
    }

    void activationThroughTheServiceFile()
    {
        const QString serviceDir = qEnvironmentVariable("VELMORA_DBUS_SERVICE_DIR");
        // The service file must exist in the directory the build passes in, or the private bus
        // below could not start the program.
        QVERIFY(QFile::exists(serviceDir + QLatin1String("/org.velmora.Velmora.service")));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // A private session bus on a socket in the temporary folder. It reads service files from
        // the project's directory and allows every send, receive and name.
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>%1</listen><auth>EXTERNAL</auth>"
                                    "<servicedir>%2</servicedir><policy context=\"default\">"
                                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                    "</policy></busconfig>\n")
                         .arg(address, serviceDir)
                         .toUtf8());
        config.close();

        QProcess daemon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The daemon hands its environment to the programs it starts, so the started program
        // connects to this private bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address); // what the started program connects to
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(daemon.waitForStarted());
        const auto stopDaemon = qScopeGuard([&] {
            daemon.terminate();
            daemon.waitForFinished();
        });
        // --print-address writes the address once the bus listens. Waiting for that line keeps the
        // connect below from coming too early.
        QVERIFY(daemon.waitForReadyRead(10000)); // the address line: the bus listens

        const QString name = QStringLiteral("activation");
        uint pid = 0;
        // Declared after stopDaemon, so it runs first: it closes the client connection and stops
        // the started program, if its /proc entry still exists, before the daemon ends.
        const auto stopProgram = qScopeGuard([&] {
            QDBusConnection::disconnectFromBus(name);
            if (pid != 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
                ::kill(pid_t(pid), SIGTERM);
        });
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        QVERIFY(bus.isConnected());
        QVERIFY(!bus.interface()->isServiceRegistered(kService));

        // The first call starts the program through the service file.
        const QString a = createWizard(bus);
        QVERIFY(!a.isEmpty());
        // The bus knows the process that owns the name, so the started program's process can be
        // read from /proc.
        pid = bus.interface()->servicePid(kService);
        QVERIFY(pid != 0);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        // /proc cmdline holds the arguments separated by NUL bytes.
        const QList<QByteArray> argv = cmdline.readAll().split('\0');
        QVERIFY(argv.size() >= 2);
        // canonicalFilePath resolves links, so a start through a linked path still matches the
        // built binary.
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(argv.at(0))).canonicalFilePath(),
                 QFileInfo(qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1String("/velmora")).canonicalFilePath());
        QCOMPARE(argv.at(1), QByteArray("-automation"));

        QCOMPARE(get(bus, a, "ConnectParameter"), QVariant(QString()));
        QVERIFY(set(bus, a, "ConnectParameter", QStringLiteral("10.0.0.7")));
        QCOMPARE(get(bus, a, "ConnectParameter"), QVariant(QStringLiteral("10.0.0.7")));

        // With its last object released the program gives up its name and ends.
        QCOMPARE(callNow(bus, wizardCall(a, "Release")).type(), QDBusMessage::ReplyMessage);
        // The program needs time to notice it is idle and exit, so the check waits up to 20 s for
        // the name to go.
        QTRY_VERIFY_WITH_TIMEOUT(!bus.interface()->isServiceRegistered(kService), 20000);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed for the Q_OBJECT class in this file.
QTEST_MAIN(TestWizardDBus)
#include "tst_wizarddbus.moc"
