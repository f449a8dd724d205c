// SPDX-License-Identifier: Apache-2.0
// The plant overview: its rows from the bridges' retained states on a real broker, their order and
// staleness, and opening a cell from it by the keyboard.
#include "../bridge/BridgeProcesses.h"
#include "PanelFixture.h"
#include "app/Settings.h"
#include "bridge/Payloads.h"
#include "panel/PlantOverview.h"
#include <QTest>

#include <QAction>
#include <QHeaderView>
#include <QTableView>

using namespace velmora;

namespace
{

// A state payload as the bridge writes it.
QByteArray state(const QString &target, qint64 timeMs, int errorCode = 0, bool connected = true,
                 const QString &bridgeId = QStringLiteral("b1"))
{
    // The reading describes a controller in mode 3 with motor power on and its slave task
    // registered. Only a non-zero errorCode adds an error description, so rows made here differ
    // just by target, time, error and connection.
    status::Reading r;
    r.mode = 3;
    r.motorPower = true;
    r.errorCode = errorCode;
    r.errorDescription = errorCode ? QStringLiteral("Gripper lost") : QString();
    r.slaveTaskRegistered = true;
    r.slaveStatus = 3;
    // Left empty when connected is false, so the payload carries no reading at all. The 60 passed
    // below is the heartbeat in seconds that the staleness checks of the tests count on.
    std::optional<status::Reading> reading;
    if (connected)
        reading = r;
    return bridge::statePayload(bridge::stateFields(target, bridgeId, 60, reading, QStringLiteral("-1:down")), timeMs);
}

// The cell name is the path segment before state. state() never receives the cell name, so the
// Cell column can only get it from this topic.
QString topic(const QString &cell)
{
    return QStringLiteral("velmora/v1/plant/%1/state").arg(cell);
}

// Gathers the display text of column c row by row, so one comparison checks the model's whole row
// order.
QStringList column(const panel::PlantModel &m, int c)
{
    QStringList list;
    for (int row = 0; row < m.rowCount(); ++row)
        list << m.index(row, c).data().toString();
    return list;
}

} // namespace

class tst_PlantOverview : public QObject
{
    Q_OBJECT

private slots:
    void rowsOrderAndStaleness();
    void openCellByKeyboard_data();
    void openCellByKeyboard();
};

// The model's clock is a lambda reading now by reference, so raising now ages every row without
// sending anything.
void tst_PlantOverview::rowsOrderAndStaleness()
{
    test::PanelFixture fixture;
    qint64 now = 1'800'000'000'000;
    panel::PlantModel model([&now] { return now; });
    model.take(topic(QStringLiteral("b-cell")), state(QStringLiteral("eth:10.0.0.2"), now));
    model.take(topic(QStringLiteral("a-cell")), state(QStringLiteral("eth:10.0.0.1"), now));
    model.take(topic(QStringLiteral("z-cell")), state(QStringLiteral("eth:10.0.0.3"), now, 0x1234));
    model.take(QStringLiteral("velmora/v1/plant/x/events"), "{}"); // not a state: ignored
    // A payload that is not JSON adds no row either; the three-row comparison below proves both
    // ignored cases.
    model.take(topic(QStringLiteral("broken")), "not json");
    // Only z-cell has an error. Rows sort errors first, then by name, giving z-cell, a-cell,
    // b-cell even though b-cell arrived first.
    QCOMPARE(column(model, panel::PlantModel::Cell), (QStringList{"z-cell", "a-cell", "b-cell"}));
    QVERIFY(model.index(0, panel::PlantModel::Error).data().toString().contains(QLatin1String("Gripper lost")));
    QCOMPARE(model.index(1, panel::PlantModel::Error).data().toString(), QString());
    QCOMPARE(model.index(1, panel::PlantModel::Motor).data().toString(), QStringLiteral("on"));

    // the error clears: the row goes back to its place by name; a later state replaces the row
    model.take(topic(QStringLiteral("z-cell")), state(QStringLiteral("eth:10.0.0.3"), now));
    // z-cell's new state has no error, so it replaces the old row and now sorts last by name.
    QCOMPARE(column(model, panel::PlantModel::Cell), (QStringList{"a-cell", "b-cell", "z-cell"}));

    // three heartbeats (60 s each) without an update: stale, with the time of the last one
    for (int row = 0; row < 3; ++row)
        QVERIFY(!model.isStale(row));
    // 180 000 ms is exactly three 60 s heartbeats. At that age row 0 still counts as fresh, so
    // staleness needs strictly more.
    now += 180'000;
    QVERIFY(!model.isStale(0));
    // One more millisecond ages a-cell and z-cell past the limit. b-cell gets a state stamped at
    // the new time and stays fresh as row 1.
    now += 1;
    model.take(topic(QStringLiteral("b-cell")), state(QStringLiteral("eth:10.0.0.2"), now));
    QVERIFY(model.isStale(0));
    QVERIFY(!model.isStale(1));
    QVERIFY(model.index(0, panel::PlantModel::Updated).data().toString().startsWith(QLatin1String("stale since ")));
    // A stale row is also marked by a foreground colour in its Site column.
    QVERIFY(model.index(0, panel::PlantModel::Site).data(Qt::ForegroundRole).isValid());

    // the bridge that publishes them goes offline: all its rows are stale at once, and back
    model.take(QStringLiteral("velmora/v1/plant/bridge/b1/online"), "false");
    // Every row came from bridge b1, the default bridgeId of state(), so its offline message makes
    // each row stale whatever its age.
    for (int row = 0; row < 3; ++row) {
        QVERIFY(model.isStale(row));
        QVERIFY(
            model.index(row, panel::PlantModel::Updated).data().toString().startsWith(QLatin1String("bridge offline")));
    }
    // Back online, b-cell's own recent state makes it fresh again; the other rows are still old by
    // age.
    model.take(QStringLiteral("velmora/v1/plant/bridge/b1/online"), "true");
    QVERIFY(!model.isStale(1));
}

// The row names give the language of each number passed to the fixture; header is the expected
// first column title in that language.
void tst_PlantOverview::openCellByKeyboard_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("header");
    QTest::newRow("English, switch to the cell") << 1033 << int(MessageBox::Result::Yes) << "Site";
    QTest::newRow("English, stay") << 1033 << int(MessageBox::Result::No) << "Site";
    QTest::newRow("Japanese, switch to the cell") << 1041 << int(MessageBox::Result::Yes) << "サイト";
}

void tst_PlantOverview::openCellByKeyboard()
{
    QFETCH(int, language);
    QFETCH(int, answer);
    QFETCH(QString, header);
    test::PanelFixture fixture(language);
    // A real broker, with the panel's Broker setting pointed at its port, so the overview receives
    // what is published here.
    bridgetest::Broker broker;
    QVERIFY(broker.start());
    SaveSetting(QStringLiteral("Broker"), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));

    // what bridges left retained on the broker
    bridge::MqttClient::Options options;
    options.broker = bridgetest::plainBroker(broker.port());
    options.clientId = QStringLiteral("publisher");
    bridge::MqttClient publisher(options);
    QString error;
    QVERIFY(publisher.start(error));
    QTRY_VERIFY(publisher.isConnected());
    // States are stamped with the wall clock so the overview does not treat them as stale.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Published before the form loads, as retained messages, so the overview still gets them when
    // it subscribes later.
    publisher.publish(topic(QStringLiteral("cell-01")), state(QStringLiteral("eth:127.0.0.1:5101"), now), 1, true);
    publisher.publish(topic(QStringLiteral("cell-02")), state(QStringLiteral("eth:127.0.0.1:5102"), now, 0x10), 1,
                      true);
    publisher.publish(topic(QStringLiteral("cell-03")), state(QStringLiteral("eth:127.0.0.1:5103"), now), 1, true);

    frmVelmora &form = fixture.load();
    form.show();
    // The panel is on another target, so opening a cell has to ask before switching.
    QVERIFY(fixture.connect(QStringLiteral("eth:192.168.0.1")));
    form.mnuOverview->trigger();
    auto *overview = form.findChild<panel::PlantOverview *>();
    QVERIFY(overview);
    // Rows arrive asynchronously from the broker; up to 10 s is allowed for all three.
    QTRY_COMPARE_WITH_TIMEOUT(overview->model()->rowCount(), 3, 10000);
    QCOMPARE(overview->model()->headerData(0, Qt::Horizontal).toString(), header);
    QCOMPARE(overview->table()->accessibleName(), LStr(6218));
    QCOMPARE(overview->model()->cellAt(0).cell, QStringLiteral("cell-02")); // the active error first

    // to the second row and Enter: cell-01
    overview->activateWindow();
    overview->table()->setFocus();
    // Ctrl+Home selects the first row, cell-02. Down moves to the second row, cell-01, because the
    // rows without errors follow by name.
    QTest::keyClick(overview->table(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(overview->table(), Qt::Key_Down);
    // The scripted answer is set before Return because the question is asked within the key press.
    fixture.env.messageBox.answer(MessageBox::Result(answer));
    QTest::keyClick(overview->table(), Qt::Key_Return);
    QCOMPARE(fixture.env.messageBox.shown().size(), 1);
    QVERIFY(fixture.env.messageBox.shown().first().text.contains(QLatin1String("eth:127.0.0.1:5101")));
    QVERIFY(fixture.env.messageBox.shown().first().text.contains(QLatin1String("eth:192.168.0.1")));
    // Yes switches the panel to cell-01's target, and No keeps the target it connected to. Either
    // way a controller remains.
    const QString expected = answer == int(MessageBox::Result::Yes) ? QStringLiteral("eth:127.0.0.1:5101")
                                                                    : QStringLiteral("eth:192.168.0.1");
    QTRY_COMPARE(form.strTarget, expected);
    QVERIFY(form.caoCtrl);

    // the row of the cell the panel is on: nothing to ask
    fixture.env.messageBox.clear();
    // Only after switching is the panel on cell-01, which is still the selected row, so Return
    // asks nothing.
    if (answer == int(MessageBox::Result::Yes)) {
        QTest::keyClick(overview->table(), Qt::Key_Return);
        QCOMPARE(fixture.env.messageBox.shown().size(), 0);
    }
    overview->close();
}

QTEST_MAIN(tst_PlantOverview)
#include "tst_plantoverview.moc"
