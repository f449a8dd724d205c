// SPDX-License-Identifier: Apache-2.0
#include "JournalModel.h"

#include "JournalTexts.h"
#include "ui/modLocale.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QSqlQuery>

namespace velmora::journal
{

namespace
{

// Local time at second precision and without an offset, for the view; the CSV and script output
// use isoTime's form instead.
QString localTime(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Chooses the background of an alarm row from its state. ClearedAcknowledged breaks out of the
// switch into the gray shared by any other value.
QColor alarmColour(AlarmState state)
{
    switch (state) {
    case AlarmState::Active:
        return QColor(255, 160, 160); // red: needs attention
    case AlarmState::Acknowledged:
        return QColor(255, 220, 140); // amber: seen, still there
    case AlarmState::Cleared:
        return QColor(170, 200, 255); // blue: gone, not yet seen
    case AlarmState::ClearedAcknowledged:
        break;
    }
    return QColor(220, 220, 220); // gray: done with
}

} // namespace

// The constructor only stores the path. The file is opened later by ensureOpen, on the first
// setFilter, refresh or fetchMore.
JournalModel::JournalModel(const QString &path, QObject *parent) : QAbstractTableModel(parent), m_path(path)
{
}

JournalModel::~JournalModel() = default;

// An open store is reused. Otherwise a new read-only store is made on each call, so a journal file
// that was missing or unreadable can be picked up later. m_error is set on failure and cleared on
// success.
bool JournalModel::ensureOpen()
{
    if (m_store && m_store->isOpen())
        return true;
    m_store = std::make_unique<JournalStore>(m_path, JournalStore::Mode::ReadOnly);
    if (m_store->open()) {
        m_error.clear();
        return true;
    }
    m_error = m_store->errorText();
    return false;
}

qint64 JournalModel::dataVersion()
{
    QSqlQuery q(m_store->database());
    if (q.exec(QStringLiteral("PRAGMA data_version")) && q.next())
        return q.value(0).toLongLong();
    return -1;
}

// Resets the whole view and reads only the first page. If 100 entries match, 100 < 256 marks the
// end. If exactly 256 match, the end is found by the next fetchMore returning an empty page.
void JournalModel::setFilter(const Filter &filter)
{
    beginResetModel();
    m_filter = filter;
    m_rows.clear();
    m_atEnd = false;
    if (ensureOpen()) {
        // The version is read before the page, so a write landing between the two counts as a
        // change on the next refresh. fetchNewer's cursor keeps that entry from being added twice.
        m_dataVersion = dataVersion();
        m_rows = fetchEntries(m_store->database(), m_filter, std::nullopt, kPageSize, &m_error);
        m_atEnd = int(m_rows.size()) < kPageSize;
    } else {
        // With no store, the end is marked so the view does not call fetchMore. errorText() then
        // tells why.
        m_atEnd = true;
    }
    endResetModel();
}

void JournalModel::refresh()
{
    if (!m_store || !m_store->isOpen()) {
        // the file may have appeared since
        if (ensureOpen())
            setFilter(m_filter);
        return;
    }
    const qint64 version = dataVersion();
    if (version == m_dataVersion)
        return;
    m_dataVersion = version;
    // Without rows there is no newest entry to anchor fetchNewer, so the view is reloaded from
    // scratch.
    if (m_rows.empty()) {
        setFilter(m_filter);
        return;
    }
    // fetchNewer returns entries strictly newer than the top row, newest first, so inserting them
    // at the front keeps m_rows in newest-first order.
    const Cursor newest{m_rows.front().timeMs, m_rows.front().id};
    std::vector<Entry> newer = fetchNewer(m_store->database(), m_filter, newest, &m_error);
    if (!newer.empty()) {
        beginInsertRows(QModelIndex(), 0, int(newer.size()) - 1);
        m_rows.insert(m_rows.begin(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
        endInsertRows();
    }
    // Only alarms still missing an acknowledgement or a clearing time can change. The pointers
    // stay valid because m_rows is not modified between collecting them and refreshAlarms.
    std::vector<Entry *> open;
    for (Entry &e : m_rows) {
        if (e.category == Category::Alarm && (e.acknowledgedMs == 0 || e.clearedMs == 0))
            open.push_back(&e);
    }
    if (open.empty())
        return;
    refreshAlarms(m_store->database(), open);
    // The whole table is marked changed rather than tracking which alarm rows changed.
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

int JournalModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JournalModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool JournalModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void JournalModel::fetchMore(const QModelIndex &parent)
{
    // Paging needs the last row as a cursor, so an empty model never fetches more.
    if (parent.isValid() || m_atEnd || m_rows.empty() || !ensureOpen())
        return;
    // The cursor holds both time and id, so entries that share a millisecond are split by id and
    // none is skipped or repeated between pages.
    const Cursor last{m_rows.back().timeMs, m_rows.back().id};
    std::vector<Entry> page = fetchEntries(m_store->database(), m_filter, last, kPageSize, &m_error);
    m_atEnd = int(page.size()) < kPageSize;
    if (page.empty())
        return;
    beginInsertRows(QModelIndex(), rowCount(), rowCount() + int(page.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    endInsertRows();
}

QString JournalModel::stateText(AlarmState state)
{
    switch (state) {
    case AlarmState::Active:
        return LStr(kTextStateActive);
    case AlarmState::Acknowledged:
        return LStr(kTextStateAcknowledged);
    case AlarmState::Cleared:
        return LStr(kTextStateCleared);
    case AlarmState::ClearedAcknowledged:
        return LStr(kTextStateClearedAcknowledged);
    }
    return QString();
}

QString JournalModel::kindText(const Entry &e)
{
    // The category's text is found at kTextCategoryFirst plus the category's number, which relies
    // on the texts being in Category order.
    const QString category = LStr(kTextCategoryFirst + int(e.category));
    if (e.category != Category::Alarm)
        return category;
    return LFormat(kTextKindWithState, category, stateText(alarmState(e)));
}

QString JournalModel::entryText(const Entry &e)
{
    if (e.category != Category::Alarm)
        return e.text;
    QString text = e.text;
    // The acknowledgement and clearing times are appended after the alarm's own text, each
    // preceded by "; ", only once they are set.
    if (e.acknowledgedMs > 0)
        text += QStringLiteral("; ") + LFormat(kTextAcknowledgedAt, localTime(e.acknowledgedMs));
    if (e.clearedMs > 0)
        text += QStringLiteral("; ") + LFormat(kTextClearedAt, localTime(e.clearedMs));
    return text;
}

QVariant JournalModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const Entry &e = m_rows.at(size_t(index.row()));
    // Tooltips repeat the display text, so a truncated cell can still be read in full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case TimeColumn:
            return localTime(e.timeMs);
        case TargetColumn:
            return e.target;
        case KindColumn:
            return kindText(e);
        case TextColumn:
            return entryText(e);
        case OperatorColumn:
            // Only entries with a user, which makeEntry gives only to commands, show user@host.
            return e.user.isEmpty() ? QString() : e.user + QLatin1Char('@') + e.host;
        default:
            return QVariant();
        }
    }
    if (e.category == Category::Alarm) {
        if (role == Qt::BackgroundRole)
            return QBrush(alarmColour(alarmState(e)));
        // Black text on the fixed light alarm colours keeps alarm rows readable whatever the
        // view's palette.
        if (role == Qt::ForegroundRole)
            return QBrush(Qt::black);
    }
    return QVariant();
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The header texts are looked up at kTextColumnTime plus the section, so the texts must follow
    // the Column order.
    return LStr(kTextColumnTime + section);
}

} // namespace velmora::journal
