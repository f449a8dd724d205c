// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalQuery.h"
#include "JournalStore.h"

#include <QAbstractTableModel>
#include <memory>
#include <vector>

namespace velmora::journal
{

// The journal's entries for a view, newest first. Reads a page at a time as the view scrolls
// (fetchMore), never the whole file; refresh() adds what was written since and updates the
// alarms on display.
class JournalModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, TargetColumn, KindColumn, TextColumn, OperatorColumn, ColumnCount };
    static constexpr int kPageSize = 256;

    explicit JournalModel(const QString &path, QObject *parent = nullptr);
    ~JournalModel() override;

    void setFilter(const Filter &filter);
    const Filter &filter() const { return m_filter; }
    // Adds the entries written since the last look and the alarms' new states; cheap when the
    // file has not changed.
    void refresh();
    const Entry &entry(int row) const { return m_rows.at(size_t(row)); }
    // The file's read failure, empty while it reads.
    QString errorText() const { return m_error; }
    const QString &path() const { return m_path; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The kind column's words and the alarm's state in words ("Alarm (active)").
    static QString kindText(const Entry &e);
    static QString stateText(AlarmState state);
    // The text column: an alarm's text with its acknowledgement and clearing times.
    static QString entryText(const Entry &e);

private:
    bool ensureOpen();
    qint64 dataVersion();

    QString m_path;
    std::unique_ptr<JournalStore> m_store;
    Filter m_filter;
    std::vector<Entry> m_rows;
    bool m_atEnd = false;
    qint64 m_dataVersion = -1;
    QString m_error;
};

} // namespace velmora::journal
