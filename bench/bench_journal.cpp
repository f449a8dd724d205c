// SPDX-License-Identifier: Apache-2.0
// What the journal costs: the time it adds to a status poll with one change and without one,
// and on a file of 1,000,000 entries the time the journal window takes to open, to filter by a
// rare piece of text, and to export everything to CSV. Each figure is printed beside a floor
// that does the same work without the journal's code: a whole panel poll, an empty window shown,
// SQLite scanning the same rows, SQLite reading them all. Exits non-zero when a run was not valid.

#include "BenchSupport.h"
#include "journal/Journal.h"
#include "journal/JournalCsv.h"
#include "journal/JournalModel.h"
#include "journal/JournalRecord.h"
#include "journal/JournalWindow.h"
#include "panel/frmVelmora.h"
#include "ui/modLocale.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTimer>

using namespace velmora;
using namespace velmora::journal;

using bench::microsSince;

namespace
{

// The file holds one million entries; the export check at the end expects one CSV line per entry
// plus one more.
constexpr qint64 kEntries = 1'000'000;
constexpr int kHookCalls = 20'000;
constexpr int kPolls = 400;
// Entries whose index leaves 7 when divided by this get the rare word, so exactly 100 of the
// 1,000,000 match (7, 10007, …, 990007); the filter check compares against kEntries / kRareEvery.
constexpr int kRareEvery = 10'000; // one entry in this many holds the word searched for

// Times whole panel polls as the floor for the hook: each sample starts the timer handler and
// pumps events until no poll is pending. The median of the 400 samples keeps a few slow polls from
// moving the figure.
double pollMicros(frmVelmora &panel)
{
    std::vector<double> samples;
    for (int i = 0; i < kPolls; ++i) {
        const auto start = bench::Clock::now();
        panel.tmRefresh_Timer();
        while (panel.pollPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        samples.push_back(microsSince(start));
    }
    return bench::median(samples);
}

// The median time of one call of the poll's hook; withChange alternates the tool number.
double hookMicros(bool withChange)
{
    // Mode stays at 4 throughout. With withChange false, every call passes the same observation.
    // With it true, the tool flips between 0 and 1, so each call differs from the one before.
    Observation seen;
    seen.mode = 4;
    std::vector<double> samples;
    samples.reserve(kHookCalls);
    for (int i = 0; i < kHookCalls; ++i) {
        if (withChange)
            seen.tool = i % 2;
        const auto start = bench::Clock::now();
        // The hook is called directly, so only its own cost is timed, not a poll's.
        observed(QStringLiteral("eth:127.0.0.1"), seen);
        samples.push_back(microsSince(start));
        // The event loop gets a turn once every 500 calls, after the sample is taken, so that time
        // stays out of the figures.
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    return bench::median(samples);
}

bool fillJournal(const QString &path)
{
    JournalStore store(path, JournalStore::Mode::ReadWrite);
    if (!store.open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(store.errorText()));
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // names written into the entries only; nothing connects to them
    const QString targets[] = {QStringLiteral("eth:127.0.0.11"), QStringLiteral("eth:127.0.0.12")};
    std::vector<Change> batch;
    batch.reserve(100'000);
    for (qint64 i = 0; i < kEntries; ++i) {
        // The six kinds take turns in order, so each makes up one sixth of the file. Only alarms
        // get the longer text with a hex code.
        const int k = int(i % 6);
        const Kind kind = k == 0   ? Kind::Alarm
                          : k == 1 ? Kind::Motor
                          : k == 2 ? Kind::Mode
                          : k == 3 ? Kind::Tool
                          : k == 4 ? Kind::Connect
                                   : Kind::SlaveProgram;
        QString text = kind == Kind::Alarm ? QStringLiteral("ERROR %1: 非常停止中です (%2)").arg(i % 4096, 0, 16).arg(i)
                                           : QStringLiteral("%1 %2").arg(kindKey(kind)).arg(i);
        if (i % kRareEvery == 7)
            text += QStringLiteral(" overheated");
        // Entries alternate between the two targets by index.
        Entry e = makeEntry(kind, targets[i % 2], text);
        // spread over 60 days, oldest first
        e.timeMs = now - (kEntries - i) * 5000;
        batch.push_back({Change::Type::Add, std::move(e)});
        // The batch is written whenever it reaches the capacity reserved above. With 100,000 per
        // batch, the fill takes ten writes. A failed write aborts the fill.
        if (batch.size() == batch.capacity()) {
            if (!store.apply(batch)) {
                std::fprintf(stderr, "cannot fill the journal: %s\n", qPrintable(store.errorText()));
                return false;
            }
            batch.clear();
        }
    }
    // Writes any remainder. With 1,000,000 entries and batches of 100,000 nothing is left, so this
    // returns true without a further write.
    return batch.empty() || store.apply(batch);
}

// Wall time of one call of work, in milliseconds.
template <typename F> double millisOf(F &&work)
{
    const auto start = bench::Clock::now();
    work();
    return microsSince(start) / 1000;
}

} // namespace

int main(int argc, char *argv[])
{
    // Keeps a platform already chosen in the environment and otherwise runs offscreen, so no
    // display is needed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    bench::PanelSurroundings surroundings;
    SetSystemLanguageOverride(1033);
    // The temporary folder and everything written into it are removed when main returns.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("velmora/journal.sqlite"));
    bool valid = true;

    // ---- the poll: a panel on an in-process controller
    auto controller = std::make_shared<sim::VirtualController>();
    bench::registerBenchProvider(controller, bench::CallCounters());
    double floorPoll = 0;
    double withChange = 0;
    double withoutChange = 0;
    {
        Options options;
        options.path = folder.filePath(QStringLiteral("poll/journal.sqlite"));
        Journal journal(options);
        frmVelmora panel;
        panel.formLoad(false);
        // any target but 127.0.0.1 is the in-process controller registered above
        panel.cboConn->setEditText(QStringLiteral("eth:192.168.0.1"));
        panel.cmdConnect_Click();
        if (!panel.caoCtrl) {
            std::fprintf(stderr, "the panel did not connect\n");
            return 1;
        }
        floorPoll = pollMicros(panel);
        withChange = hookMicros(true);
        withoutChange = hookMicros(false);
        // After the flush, nothing may remain unwritten; otherwise the run is marked invalid but
        // goes on.
        journal.flush();
        if (journal.unwritten() != 0) {
            std::fprintf(stderr, "the journal did not write the poll's entries\n");
            valid = false;
        }
    }

    // ---- 1,000,000 entries
    const auto fillStart = bench::Clock::now();
    if (!fillJournal(path))
        return 1;
    std::printf("(filled %lld entries in %.1f s)\n", static_cast<long long>(kEntries), microsSince(fillStart) / 1e6);

    // Showing an empty widget is the floor for the window's opening time.
    double floorWindow = millisOf([] {
        QWidget empty;
        empty.show();
        QCoreApplication::processEvents();
    });
    JournalWindow *window = nullptr;
    // The window lives on the heap until the export is done and is deleted near the end.
    const double openMs = millisOf([&] {
        window = new JournalWindow(path);
        window->show();
        QCoreApplication::processEvents();
    });
    // The opened window must hold at least one full page of rows.
    if (window->model()->rowCount() < JournalModel::kPageSize) {
        std::fprintf(stderr, "the window shows %d rows\n", window->model()->rowCount());
        valid = false;
    }
    const double filterMs = millisOf([&] {
        window->txtSearch->setText(QStringLiteral("overheated"));
        window->applyFilter();
    });
    // The row count right after filtering is the first page only; it is printed later.
    const int found = window->model()->rowCount();
    // Fetches every remaining page so that all matches can be counted against the expected 100.
    while (window->model()->canFetchMore({}))
        window->model()->fetchMore({});
    if (window->model()->rowCount() != kEntries / kRareEvery) {
        std::fprintf(stderr, "the filter found %d entries, not %lld\n", window->model()->rowCount(),
                     static_cast<long long>(kEntries / kRareEvery));
        valid = false;
    }
    // The filter is cleared before the export, whose line count is then checked against every
    // entry.
    window->txtSearch->clear();
    window->applyFilter();

    // A separate read-only connection serves the two SQLite floors, so they bypass the window's
    // code.
    JournalStore reader(path, JournalStore::Mode::ReadOnly);
    if (!reader.open())
        return 1;
    const double floorFilterMs = millisOf([&] {
        QSqlQuery q(reader.database());
        q.exec(QStringLiteral("SELECT count(*) FROM entries WHERE text LIKE '%overheated%'"));
        q.next();
    });
    const QString csvPath = folder.filePath(QStringLiteral("export.csv"));
    // The export finishes asynchronously. A local event loop runs until exportFinished, and its
    // result is folded into valid.
    const double exportMs = millisOf([&] {
        QEventLoop loop;
        QObject::connect(window, &JournalWindow::exportFinished, &loop, [&](bool ok) {
            valid = valid && ok;
            loop.quit();
        });
        window->exportTo(csvPath);
        loop.exec();
    });
    qint64 floorRows = 0;
    const double floorExportMs = millisOf([&] {
        QSqlQuery q(reader.database());
        q.setForwardOnly(true);
        // The floor reads every row in the same order and touches the text column. floorRows
        // counts the non-empty texts, which every filled entry has.
        q.exec(QStringLiteral("SELECT id, time_ms, target, kind, category, text, user, host, acknowledged_ms, "
                              "cleared_ms FROM entries ORDER BY time_ms DESC, id DESC"));
        while (q.next())
            floorRows += q.value(5).toString().size() > 0 ? 1 : 0;
    });
    QFile csv(csvPath);
    qint64 lines = 0;
    if (csv.open(QIODevice::ReadOnly)) {
        while (!csv.atEnd()) {
            csv.readLine();
            ++lines;
        }
    }
    // The CSV needs kEntries + 1 lines and the floor must have seen every entry; any other count
    // makes the run invalid.
    if (lines != kEntries + 1 || floorRows != kEntries) {
        std::fprintf(stderr, "the export holds %lld lines, not %lld\n", static_cast<long long>(lines),
                     static_cast<long long>(kEntries + 1));
        valid = false;
    }
    delete window;

    std::printf("journal: poll with one change %.1f us, without change %.2f us; 1,000,000 entries: window opens in "
                "%.0f ms, filter by text in %.0f ms, export in %.0f ms\n",
                withChange, withoutChange, openMs, filterMs, exportMs);
    std::printf("floors: a whole poll %.0f us; an empty window %.0f ms; SQLite counting the rare text %.0f ms; "
                "SQLite reading every row %.0f ms\n",
                floorPoll, floorWindow, floorFilterMs, floorExportMs);
    // Throughput is entries per second of export: 1,000,000 / (exportMs / 1000).
    std::printf("export: %.0f rows/s; filter: first page of %d rows\n", kEntries / (exportMs / 1000), found);
    std::printf("goals: poll with a change <= 50 us, without ~0; window and filter <= 200 ms; export >= 200,000 "
                "rows/s\n");
    // An invalid run prints its figures anyway but exits with 1.
    if (!valid) {
        std::fprintf(stderr, "the run was not valid\n");
        return 1;
    }
    return 0;
}
