// SPDX-License-Identifier: Apache-2.0
#include "PlantModel.h"

#include "journal/JournalTexts.h"
#include "ui/modLocale.h"

#include <QBrush>
#include <QDateTime>
#include <QPalette>

namespace velmora::panel
{

namespace
{

// How many heartbeat periods a state may age before its row counts as stale: with heartbeatS of
// 10, any state older than 30 000 ms is stale.
constexpr int kStaleHeartbeats = 3;

// Converts epoch milliseconds to the local time of day, with no date.
QString localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// A negative status shows a dash. Statuses 3 and 4 share one text, 2 has its own, and every other
// value, 0 and 1 included, takes the third.
QString programText(int status)
{
    if (status < 0)
        return QStringLiteral("-");
    // the panel lamp's words: running, ready to run, stopped
    return LStr(status == 3 || status == 4 ? 3023 : status == 2 ? 3024 : 3025);
}

} // namespace

// The clock is called on every staleness check and whenever a bridge is marked offline.
PlantModel::PlantModel(Clock clock, QObject *parent) : QAbstractTableModel(parent), m_clock(std::move(clock))
{
}

// The table is flat: only the invisible root has rows, so views never see children.
int PlantModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlantModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// An offline bridge makes each of its rows stale, whatever their age. Otherwise the age is
// compared with the limit: heartbeatS 5 gives 15 000 ms, so a state stamped at 100 000 turns stale
// once the clock passes 115 000. A heartbeatS of 0 makes any positive age stale.
bool PlantModel::isStale(int row) const
{
    const bridge::CellState &s = m_rows.at(row);
    if (m_offlineSince.contains(bridgeKey(s)))
        return true;
    // The count is widened to qint64 so the product is computed in 64 bits.
    return m_clock() - s.timeMs > qint64(kStaleHeartbeats) * s.heartbeatS * 1000;
}

QVariant PlantModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const bridge::CellState &s = m_rows.at(index.row());
    const bool stale = isStale(index.row());
    if (role == Qt::ForegroundRole)
        return stale ? QVariant(QPalette().brush(QPalette::Disabled, QPalette::Text)) : QVariant();
    // Only a live, connected row with a nonzero code gets the red background, and only in the
    // Error column. A stale row is greyed in every column instead.
    if (role == Qt::BackgroundRole && index.column() == Error && s.connected && s.errorCode != 0 && !stale)
        return QBrush(QColor(0xff, 0xd0, 0xd0));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return QVariant();
    // For a cell that is not connected, every column after Connected shows empty text.
    const bool known = s.connected;
    switch (index.column()) {
    case Site:
        return s.site;
    case Cell:
        // The tool tip shows the target, which the overview opens when the row is activated.
        return role == Qt::ToolTipRole ? s.target : s.cell;
    case Connected:
        // For a disconnected cell, the tool tip explains the failure instead of repeating the
        // state.
        if (role == Qt::ToolTipRole && !s.connected)
            return s.failure;
        return LStr(s.connected ? 6219 : 6220);
    case Mode:
        return known ? journal::modeText(s.mode) : QString();
    case Motor:
        return known ? LStr(s.motor ? 6212 : 6213) : QString();
    case Error:
        if (!known || s.errorCode == 0)
            return QString();
        return journal::alarmText(s.errorCode, s.errorText);
    case Program:
        return known ? programText(s.program) : QString();
    case Updated: {
        // An offline bridge shows when it went offline, not the row's own timestamp.
        const auto offline = m_offlineSince.constFind(bridgeKey(s));
        if (offline != m_offlineSince.cend())
            return LFormat(6215, localTime(*offline));
        return stale ? LFormat(6214, localTime(s.timeMs)) : localTime(s.timeMs);
    }
    default:
        return QVariant();
    }
}

QVariant PlantModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    // Header texts are consecutive string ids in Column order, so a new column needs a text at the
    // matching id.
    return LStr(6202 + section);
}

void PlantModel::take(const QString &topic, const QByteArray &payload)
{
    const QStringList levels = topic.split(QLatin1Char('/'));
    // An online topic such as velmora/v1/SITE/bridge/ID/online has six levels and gives the key
    // SITE/ID, the same form bridgeKey builds. A trimmed payload of "false" records the clock
    // time; any other payload clears it. The whole table is reported changed because any row may
    // belong to that bridge.
    if (levels.size() == 6 && levels[3] == QLatin1String("bridge") && levels[5] == QLatin1String("online")) {
        const QString key = levels[2] + QLatin1Char('/') + levels[4];
        if (payload.trimmed() == "false")
            m_offlineSince.insert(key, m_clock());
        else
            m_offlineSince.remove(key);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
        return;
    }
    // A message that does not parse as a state is ignored.
    const std::optional<bridge::CellState> state = bridge::parseState(topic, payload);
    if (!state)
        return;
    // a row that changes place is told as a new layout; the current row stays on its cell
    emit layoutAboutToBeChanged();
    // Persistent indexes, such as the view's current row and selection, are remembered by
    // site/cell key, because sorting may move their rows.
    const QModelIndexList before = persistentIndexList();
    QList<QPair<QString, int>> kept; // the cell each persistent index was on, and its column
    for (const QModelIndex &i : before)
        kept << qMakePair(m_rows.at(i.row()).site + QLatin1Char('/') + m_rows.at(i.row()).cell, i.column());
    // Site plus cell identifies a row. An update for a known pair replaces that row in place; a
    // new pair is appended and then sorted into position.
    const auto same = [&state](const bridge::CellState &r) { return r.site == state->site && r.cell == state->cell; };
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), same);
    if (found != m_rows.end())
        *found = *state;
    else
        m_rows << *state;
    sort();
    QModelIndexList after;
    // Rows are never removed here, so each remembered key is found again. Its new row keeps the
    // old column.
    for (const auto &[key, column] : kept) {
        int row = 0;
        while (row < m_rows.size() && m_rows.at(row).site + QLatin1Char('/') + m_rows.at(row).cell != key)
            ++row;
        after << index(row, column);
    }
    // The new positions must be handed over before layoutChanged, so views keep their selection on
    // the same cells.
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void PlantModel::refresh()
{
    // Re-announcing every cell makes views ask data again, which re-reads the clock. This is how
    // rows turn stale with no new message.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

void PlantModel::sort()
{
    // A stable sort puts connected rows with a nonzero error first, then orders by site and cell.
    // For example, A/2, B/1 (error), A/1 becomes B/1, A/1, A/2. A disconnected row with a leftover
    // code does not count as an error.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const bridge::CellState &a, const bridge::CellState &b) {
        const bool errorA = a.connected && a.errorCode != 0;
        const bool errorB = b.connected && b.errorCode != 0;
        if (errorA != errorB)
            return errorA;
        if (a.site != b.site)
            return a.site < b.site;
        return a.cell < b.cell;
    });
}

} // namespace velmora::panel
