// SPDX-License-Identifier: Apache-2.0
#include "PlantOverview.h"

#include "app/Settings.h"
#include "bridge/MqttClient.h"
#include "ui/modLocale.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace velmora::panel
{

namespace
{

// There is one overview per program. The QPointer nulls itself when the window deletes itself on
// close, so the next showFor builds a fresh one.
QPointer<PlantOverview> g_overview;

} // namespace

// The constructor only builds the widgets. Listening starts only when connectBroker is called,
// which showFor does right after construction.
PlantOverview::PlantOverview(Open open, PlantModel::Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window), m_open(std::move(open))
{
    setObjectName(QStringLiteral("frmPlantOverview"));
    setWindowTitle(LStr(6201));
    setAccessibleName(LStr(6201));
    // The model is a child of the window, so it is deleted along with it.
    m_model = new PlantModel(std::move(clock), this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblBroker"));
    m_status->setWordWrap(true);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tblCells"));
    m_table->setAccessibleName(LStr(6218));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // compact rows: one line of text each, at any scale
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is one line of the window's font plus 4 pixels, so it follows font scaling.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    connect(m_table, &QTableView::activated, this, &PlantOverview::activate);

    auto *close = new QPushButton(LStr(6056), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    // The initial size is measured in text units: about 110 average characters wide and 24 lines
    // high.
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 24);

    // The timer ticks once a second, so rows go stale on screen even when no messages arrive.
    m_staleness.setInterval(1000);
    connect(&m_staleness, &QTimer::timeout, m_model, &PlantModel::refresh);
    m_staleness.start();
}

PlantOverview::~PlantOverview() = default;

QString PlantOverview::brokerUrl()
{
    return GetSetting(QStringLiteral("Broker"), QStringLiteral("mqtt://127.0.0.1:1883"));
}

void PlantOverview::connectBroker()
{
    const QString url = brokerUrl();
    bridge::MqttClient::Options options;
    QString reason;
    // If the URL does not parse, the status line shows the reason and no client is created.
    if (!bridge::parseBrokerUrl(url, options.broker, reason)) {
        m_status->setText(LFormat(6216, url, reason));
        return;
    }
    options.broker.caFile = GetSetting(QStringLiteral("BrokerCaFile"));
    // The process id and start time make the client id unique, since an MQTT broker drops an older
    // session that reuses an id.
    options.clientId = QStringLiteral("velmora-overview-%1-%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QDateTime::currentMSecsSinceEpoch());
    // Calling this again replaces the previous client.
    m_mqtt = std::make_unique<bridge::MqttClient>(options);
    connect(m_mqtt.get(), &bridge::MqttClient::message, m_model,
            [this](const QString &topic, const QByteArray &payload, bool) { m_model->take(topic, payload); });
    connect(m_mqtt.get(), &bridge::MqttClient::connectedChanged, this, [this, url](bool up, const QString &why) {
        m_status->setText(up ? LFormat(6216, url, LStr(6219)) : LFormat(6216, url, why.isEmpty() ? LStr(6220) : why));
    });
    // These two subscriptions match the two topic shapes take understands, and they are made
    // before start.
    m_mqtt->subscribe(QStringLiteral("velmora/v1/+/+/state"));
    m_mqtt->subscribe(QStringLiteral("velmora/v1/+/bridge/+/online"));
    // The status reads as disconnected until connectedChanged reports otherwise.
    m_status->setText(LFormat(6216, url, LStr(6220)));
    if (!m_mqtt->start(reason))
        m_status->setText(LFormat(6216, url, reason));
}

PlantOverview *PlantOverview::showFor(QWidget *owner, Open open)
{
    // open is used only when the window is created; later calls keep the first callback. Staleness
    // uses the system clock in epoch milliseconds.
    if (!g_overview) {
        g_overview = new PlantOverview(
            std::move(open), [] { return QDateTime::currentMSecsSinceEpoch(); }, owner);
        g_overview->setAttribute(Qt::WA_DeleteOnClose);
        g_overview->connectBroker();
    }
    g_overview->show();
    g_overview->raise();
    g_overview->activateWindow();
    return g_overview;
}

void PlantOverview::activate(const QModelIndex &index)
{
    // The table has no proxy model, so a view row is also a model row. A row without a target does
    // nothing.
    if (!index.isValid() || !m_open)
        return;
    const QString target = m_model->cellAt(index.row()).target;
    if (!target.isEmpty())
        m_open(target);
}

} // namespace velmora::panel
