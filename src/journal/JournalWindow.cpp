// SPDX-License-Identifier: Apache-2.0
#include "JournalWindow.h"

#include "Journal.h"
#include "JournalCsv.h"
#include "JournalModel.h"
#include "JournalRecord.h"
#include "JournalTexts.h"
#include "app/PlatformServices.h"
#include "ui/modLocale.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::journal
{

namespace
{

// How long the search waits after the last key before it filters.
constexpr int kSearchPauseMs = 200;
// How often the window looks for entries written since (its own and other panels').
constexpr int kRefreshMs = 1000;

// The kind filter's choices after "all kinds", in the order of their texts.
constexpr Category kKindChoices[] = {Category::Alarm, Category::Command, Category::Connection, Category::State,
                                     Category::Program};

} // namespace

// The model is made before build(), because build() gives it to the table and measures columns
// with it. The timers come after build(), and the closing applyFilter() does the first load.
JournalWindow::JournalWindow(const QString &path, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("JournalWindow"));
    // The flag turns the dialog into a top-level window with its own title bar.
    setWindowFlag(Qt::Window);
    setWindowTitle(LStr(kTextWindowTitle));
    m_model = new JournalModel(path, this);
    build();
    m_searchPause = new QTimer(this);
    m_searchPause->setSingleShot(true);
    m_searchPause->setInterval(kSearchPauseMs);
    // The single-shot timer restarts on every key, so typing "abc" quickly filters once, 200 ms
    // after the last key.
    connect(m_searchPause, &QTimer::timeout, this, &JournalWindow::applyFilter);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    // a hidden window does not read
    const auto refresh = [this] {
        if (isVisible())
            m_model->refresh();
    };
    // The periodic timer and the journal's written signal share one lambda. The signal is
    // connected only if a journal exists when the window is built.
    connect(m_refresh, &QTimer::timeout, this, refresh);
    m_refresh->start();
    if (Journal *j = Journal::current())
        connect(j, &Journal::written, this, refresh);
    applyFilter();
}

JournalWindow::~JournalWindow() = default;

JournalWindow *JournalWindow::showFor(QWidget *parent, const QString &path)
{
    // An open window is found as a direct child named "JournalWindow", refreshed and brought to
    // the front instead of being duplicated. Without a parent a new window is made on every call.
    auto *w = parent ? parent->findChild<JournalWindow *>(QStringLiteral("JournalWindow"), Qt::FindDirectChildrenOnly)
                     : nullptr;
    if (!w)
        w = new JournalWindow(path, parent);
    else
        w->model()->refresh();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void JournalWindow::build()
{
    auto *lblKind = new QLabel(LStr(kTextKindLabel), this);
    cboKind = new QComboBox(this);
    cboKind->setObjectName(QStringLiteral("cboKind"));
    // The loop runs one past the array size to give six items: index 0 is all kinds, and indexes 1
    // to 5 follow kKindChoices, with texts kTextAllKinds to kTextAllKinds + 5.
    for (int i = 0; i <= int(std::size(kKindChoices)); ++i)
        cboKind->addItem(LStr(kTextAllKinds + i));
    lblKind->setBuddy(cboKind);

    auto *lblSearch = new QLabel(LStr(kTextSearchLabel), this);
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setClearButtonEnabled(true);
    lblSearch->setBuddy(txtSearch);

    auto *lblPeriod = new QLabel(LStr(kTextPeriodLabel), this);
    cboPeriod = new QComboBox(this);
    cboPeriod->setObjectName(QStringLiteral("cboPeriod"));
    // The four period texts start at kTextLastHour. currentFilter casts the index straight to
    // Period, so this order must match the enum.
    for (int i = 0; i < 4; ++i)
        cboPeriod->addItem(LStr(kTextLastHour + i));
    cboPeriod->setCurrentIndex(int(Period::All));
    lblPeriod->setBuddy(cboPeriod);

    tblEntries = new QTableView(this);
    tblEntries->setObjectName(QStringLiteral("tblEntries"));
    tblEntries->setModel(m_model);
    tblEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblEntries->setTabKeyNavigation(false);
    tblEntries->setWordWrap(false);
    tblEntries->verticalHeader()->hide();
    tblEntries->verticalHeader()->setDefaultSectionSize(tblEntries->fontMetrics().height() + 6);
    QHeaderView *header = tblEntries->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(JournalModel::TextColumn, QHeaderView::Stretch);
    const QFontMetrics fm = tblEntries->fontMetrics();
    // Columns are sized from sample strings plus a 16-pixel margin, so they follow the font in
    // use.
    header->resizeSection(JournalModel::TimeColumn, fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    header->resizeSection(JournalModel::TargetColumn, fm.horizontalAdvance(QStringLiteral("eth:192.168.100.100")) + 16);
    // the kind column takes its longest text in this language: an alarm cleared, not acknowledged
    Entry clearedAlarm;
    // A cleared but unacknowledged alarm gives the longest kind text, so it is used to measure the
    // kind column.
    clearedAlarm.category = Category::Alarm;
    clearedAlarm.clearedMs = 1;
    header->resizeSection(JournalModel::KindColumn, fm.horizontalAdvance(JournalModel::kindText(clearedAlarm)) + 16);
    header->resizeSection(JournalModel::OperatorColumn, fm.horizontalAdvance(QStringLiteral("operator@hostname")) + 16);

    cmdAcknowledge = new QPushButton(LStr(kTextAcknowledge), this);
    cmdAcknowledge->setObjectName(QStringLiteral("cmdAcknowledge"));
    cmdExport = new QPushButton(LStr(kTextExport), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdClose = new QPushButton(LStr(kTextClose), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // With autoDefault off, Enter in the search field presses none of these buttons.
    for (QPushButton *b : {cmdAcknowledge, cmdExport, cmdClose})
        b->setAutoDefault(false);

    auto *filters = new QHBoxLayout;
    filters->addWidget(lblKind);
    filters->addWidget(cboKind);
    filters->addSpacing(12);
    filters->addWidget(lblSearch);
    filters->addWidget(txtSearch, 1);
    filters->addSpacing(12);
    filters->addWidget(lblPeriod);
    filters->addWidget(cboPeriod);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblStatus, 1);
    buttons->addWidget(cmdAcknowledge);
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(tblEntries, 1);
    layout->addLayout(buttons);

    setTabOrder(cboKind, txtSearch);
    setTabOrder(txtSearch, cboPeriod);
    setTabOrder(cboPeriod, tblEntries);
    setTabOrder(tblEntries, cmdAcknowledge);
    setTabOrder(cmdAcknowledge, cmdExport);
    setTabOrder(cmdExport, cmdClose);

    connect(cboKind, &QComboBox::currentIndexChanged, this, &JournalWindow::applyFilter);
    connect(cboPeriod, &QComboBox::currentIndexChanged, this, &JournalWindow::applyFilter);
    // A text change only restarts the pause timer. The filter itself runs from the timer's
    // timeout.
    connect(txtSearch, &QLineEdit::textChanged, this, [this] { m_searchPause->start(); });
    connect(cmdAcknowledge, &QPushButton::clicked, this, &JournalWindow::acknowledgeSelected);
    connect(cmdExport, &QPushButton::clicked, this, &JournalWindow::askExport);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
    // The acknowledge button is re-evaluated when the selection changes, when row data changes and
    // when the model resets.
    connect(tblEntries->selectionModel(), &QItemSelectionModel::selectionChanged, this, &JournalWindow::updateButtons);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &JournalWindow::updateButtons);
    connect(m_model, &QAbstractItemModel::modelReset, this, &JournalWindow::updateButtons);
    // The start size is 150 character widths by 30 lines.
    resize(fm.horizontalAdvance(QLatin1Char('x')) * 150, fm.height() * 30);
}

Filter JournalWindow::currentFilter() const
{
    Filter f;
    const int kind = cboKind->currentIndex();
    // Index 0 ("all kinds") or any index out of range leaves f.category as Filter sets it. Index 1
    // selects Category::Alarm.
    if (kind > 0 && kind <= int(std::size(kKindChoices)))
        f.category = kKindChoices[kind - 1];
    f.search = txtSearch->text().trimmed();
    const QDateTime now = QDateTime::currentDateTime();
    // sinceMs is fixed when the filter is computed. The timed refresh does not move "last hour"
    // forward; only applyFilter or exportTo recompute it.
    switch (Period(cboPeriod->currentIndex())) {
    case Period::LastHour:
        f.sinceMs = now.addSecs(-3600).toMSecsSinceEpoch();
        break;
    case Period::Today:
        // This is local midnight at the start of the current day.
        f.sinceMs = QDateTime(now.date(), QTime(0, 0)).toMSecsSinceEpoch();
        break;
    case Period::LastWeek:
        f.sinceMs = now.addDays(-7).toMSecsSinceEpoch();
        break;
    case Period::All:
        break;
    }
    return f;
}

void JournalWindow::applyFilter()
{
    // Stopping the timer keeps a pending search from applying the same filter a second time.
    m_searchPause->stop();
    m_model->setFilter(currentFilter());
    // The status shows the model's error text, and an empty text clears an earlier message.
    lblStatus->setText(m_model->errorText());
}

void JournalWindow::updateButtons()
{
    bool any = false;
    for (const QModelIndex &i : tblEntries->selectionModel()->selectedRows()) {
        const Entry &e = m_model->entry(i.row());
        // The button is enabled when at least one selected row is an alarm not yet acknowledged.
        any = any || (e.category == Category::Alarm && e.acknowledgedMs == 0);
    }
    cmdAcknowledge->setEnabled(any);
}

void JournalWindow::acknowledgeSelected()
{
    for (const QModelIndex &i : tblEntries->selectionModel()->selectedRows())
        acknowledgeAlarm(m_model->entry(i.row()));
    // acknowledgeAlarm only queues its changes, so flush comes before the refresh, which can then
    // read the new acknowledgement state.
    if (Journal *j = Journal::current())
        j->flush();
    m_model->refresh();
}

void JournalWindow::askExport()
{
    auto *dialog = new QFileDialog(this, LStr(kTextExportTitle),
                                   QDir::home().filePath(QStringLiteral("velmora-journal.csv")), LStr(kTextCsvFiles));
    dialog->setObjectName(QStringLiteral("dlgExport"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog deletes itself when closed, and open() returns at once. The chosen name arrives
    // through fileSelected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &JournalWindow::exportTo);
    dialog->open();
}

namespace
{

// The whole export, on the thread that calls it: its own connection to the file, its own file.
qint64 exportCsv(const QString &journalPath, const Filter &filter, const QString &fileName, QString &error)
{
    // QSaveFile writes aside and replaces the target only on commit, so every early return leaves
    // an existing file untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return -1;
    }
    // The export opens its own read-only store on the worker thread, since a JournalStore serves
    // one thread. It fails if no journal file exists yet.
    JournalStore store(journalPath, JournalStore::Mode::ReadOnly);
    if (!store.open()) {
        error = store.errorText();
        return -1;
    }
    const qint64 rows = writeCsv(store.database(), filter, file, true, &error);
    // The file is committed only when writeCsv reports a row count of zero or more.
    if (rows >= 0 && !file.commit()) {
        error = file.errorString();
        return -1;
    }
    return rows;
}

} // namespace

void JournalWindow::exportTo(const QString &fileName)
{
    struct Outcome {
        qint64 rows = -1;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    // Path, filter and file name are copied when the export starts, so later filter changes do not
    // affect it. The shared Outcome is owned both by the thread and by the finished handler.
    QThread *worker = QThread::create([outcome, path = m_model->path(), filter = currentFilter(), fileName] {
        outcome->rows = exportCsv(path, filter, fileName, outcome->error);
    });
    // The thread deletes itself, also when the window has gone meanwhile.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this as the context object, the handler is dropped if the window is destroyed before
    // the thread ends.
    connect(worker, &QThread::finished, this, [this, outcome] { exportEnded(outcome->rows, outcome->error); });
    // The button stays disabled until exportEnded, which blocks a second export while one runs.
    cmdExport->setEnabled(false);
    lblStatus->setText(LStr(kTextExporting));
    worker->start(QThread::LowPriority);
}

void JournalWindow::exportEnded(qint64 rows, const QString &error)
{
    cmdExport->setEnabled(true);
    // A negative row count marks failure. The status is cleared, the error is shown, and
    // exportFinished(false) is emitted.
    if (rows < 0) {
        lblStatus->clear();
        showMessage(this, LFormat(kTextExportFailed, error), MessageBox::Icon::Critical, MessageBox::Buttons::Ok,
                    LStr(kTextWindowTitle));
        emit exportFinished(false);
        return;
    }
    // On success the status shows the number of rows written.
    lblStatus->setText(LFormat(kTextExported, rows));
    emit exportFinished(true);
}

} // namespace velmora::journal
