// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "JournalQuery.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace velmora::journal
{

class JournalModel;

// The journal window: the entries newest first, live while the program runs, filtered by kind,
// a piece of text and a period; alarms coloured by state, which is also in words; the operator
// acknowledges alarms here and exports what is shown to CSV. Usable with the keyboard alone.
class JournalWindow final : public QDialog
{
    Q_OBJECT
public:
    enum class Period { LastHour, Today, LastWeek, All };

    explicit JournalWindow(const QString &path, QWidget *parent = nullptr);
    ~JournalWindow() override;

    // The window of this parent, made on first use, shown and raised.
    static JournalWindow *showFor(QWidget *parent, const QString &path);

    // Writes what the filters show to this file on a thread of its own, so a large journal
    // never holds the window; exportFinished tells the outcome, a failure also in a box.
    void exportTo(const QString &fileName);
    // Acknowledges the selected alarms that are not acknowledged yet.
    void acknowledgeSelected();
    // Reads the filters from the controls now (the search waits for a pause in typing).
    void applyFilter();
    Filter currentFilter() const;

    JournalModel *model() const { return m_model; }
    QComboBox *cboKind = nullptr;
    QLineEdit *txtSearch = nullptr;
    QComboBox *cboPeriod = nullptr;
    QTableView *tblEntries = nullptr;
    QPushButton *cmdAcknowledge = nullptr;
    QPushButton *cmdExport = nullptr;
    QPushButton *cmdClose = nullptr;
    QLabel *lblStatus = nullptr;

signals:
    void exportFinished(bool ok);

private:
    void build();
    void askExport();
    void updateButtons();
    void exportEnded(qint64 rows, const QString &error);

    JournalModel *m_model = nullptr;
    QTimer *m_searchPause = nullptr;
    QTimer *m_refresh = nullptr;
};

} // namespace velmora::journal
