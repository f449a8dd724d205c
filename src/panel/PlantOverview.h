// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PlantModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QTableView;

namespace velmora::bridge
{
class MqttClient;
}

namespace velmora::panel
{

// The plant overview: every cell the bridges publish, from the broker named by Broker= in
// [Settings], one compact row each. Enter or a double click on a row opens that cell.
class PlantOverview final : public QWidget
{
    Q_OBJECT
public:
    // Called with the target of the row the operator activates.
    using Open = std::function<void(const QString &target)>;

    PlantOverview(Open open, PlantModel::Clock clock, QWidget *parent = nullptr);
    ~PlantOverview() override;
    Q_DISABLE_COPY_MOVE(PlantOverview)

    // The one overview of the program, made and shown on first use.
    static PlantOverview *showFor(QWidget *owner, Open open);
    // The broker URL of the settings: Broker= (mqtt://127.0.0.1:1883 when missing), BrokerCaFile=.
    static QString brokerUrl();

    PlantModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    QLabel *statusLine() const { return m_status; }
    // Starts listening to the broker; the status line tells when it cannot.
    void connectBroker();

private:
    void activate(const QModelIndex &index);

    Open m_open;
    PlantModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_status = nullptr;
    QTimer m_staleness;
    std::unique_ptr<bridge::MqttClient> m_mqtt;
};

} // namespace velmora::panel
