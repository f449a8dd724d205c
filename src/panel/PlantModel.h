// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "bridge/Payloads.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>

namespace velmora::panel
{

// One row per cell of the plant, from the bridges' retained states: rows with an active error
// first, then by site and cell. A row is stale when its state is older than three of its
// bridge's heartbeats, or its bridge is offline; it then shows when it was last updated.
class PlantModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Site, Cell, Connected, Mode, Motor, Error, Program, Updated, ColumnCount };
    // The clock the staleness is measured with (UTC milliseconds).
    using Clock = std::function<qint64()>;

    explicit PlantModel(Clock clock, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A message from velmora/v1/+/+/state or velmora/v1/+/bridge/+/online.
    void take(const QString &topic, const QByteArray &payload);
    // Looks at the clock again: rows may have become stale.
    void refresh();

    const bridge::CellState &cellAt(int row) const { return m_rows.at(row); }
    bool isStale(int row) const;

private:
    void sort();
    QString bridgeKey(const bridge::CellState &s) const { return s.site + QLatin1Char('/') + s.bridge; }

    Clock m_clock;
    QList<bridge::CellState> m_rows;
    QHash<QString, qint64> m_offlineSince; // SITE/ID of a bridge whose online is false
};

} // namespace velmora::panel
