// SPDX-License-Identifier: Apache-2.0
#include "JournalStore.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace velmora::journal
{

namespace
{

// SQLite's primary result codes that say the file is not a sound database.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
// How long a writer waits for another panel's transaction on the same file.
constexpr int kBusyTimeoutMs = 5000;

QAtomicInteger<quint64> g_connections;

// A null text binds as SQL NULL; the columns hold an empty text instead.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : 0;
}

// The first schema: entries with their time, target, kind and text.
const char *const kSchema1[] = {
    "CREATE TABLE entries(id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, target TEXT NOT NULL, "
    "kind TEXT NOT NULL, text TEXT NOT NULL)",
    "CREATE INDEX entries_time ON entries(time_ms)",
};

// The second: the kind's category for the window's filter, who gave a command, an alarm's
// acknowledgement and clearing on its own row, and a trigram index of the text and the target,
// which finds a piece of text among a million entries without reading them all.
const char *const kSchema2[] = {
    "ALTER TABLE entries ADD COLUMN category INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE entries ADD COLUMN user TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entries ADD COLUMN host TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entries ADD COLUMN acknowledged_ms INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE entries ADD COLUMN cleared_ms INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX entries_category_time ON entries(category, time_ms)",
    "CREATE INDEX entries_unacknowledged ON entries(target) WHERE category = 3 AND acknowledged_ms = 0",
    "CREATE INDEX entries_uncleared ON entries(target) WHERE category = 3 AND cleared_ms = 0",
    "CREATE VIRTUAL TABLE entries_text USING fts5(text, target, content='entries', content_rowid='id', "
    "tokenize='trigram')",
    "CREATE TRIGGER entries_text_add AFTER INSERT ON entries BEGIN "
    "INSERT INTO entries_text(rowid, text, target) VALUES (new.id, new.text, new.target); END",
    "CREATE TRIGGER entries_text_remove AFTER DELETE ON entries BEGIN "
    "INSERT INTO entries_text(entries_text, rowid, text, target) VALUES ('delete', old.id, old.text, old.target); END",
    "INSERT INTO entries_text(entries_text) VALUES ('rebuild')",
};

// The category of every kind the first schema could hold, as one statement.
QString categoryUpdate()
{
    QString sql = QStringLiteral("UPDATE entries SET category = CASE kind");
    int count = 0;
    const KindInfo *kinds = kindTable(&count);
    for (int i = 0; i < count; ++i)
        sql += QStringLiteral(" WHEN '%1' THEN %2").arg(QLatin1String(kinds[i].key)).arg(int(kinds[i].category));
    return sql + QStringLiteral(" ELSE 0 END");
}

} // namespace

JournalStore::JournalStore(QString path, Mode mode)
    : m_path(std::move(path)), m_mode(mode),
      m_connection(QStringLiteral("velmora-journal-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

JournalStore::~JournalStore()
{
    close();
}

QString JournalStore::defaultPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/velmora/journal.sqlite");
}

QSqlDatabase JournalStore::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

void JournalStore::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

void JournalStore::noteError(const QSqlError &error)
{
    m_error = error.text().trimmed();
    const int code = primaryCode(error);
    if (code == kSqliteCorrupt || code == kSqliteNotADatabase)
        m_failure = Failure::Damaged;
    else if (code == kSqliteBusy || code == kSqliteLocked)
        m_failure = Failure::Busy;
    else
        m_failure = Failure::CannotWrite;
}

bool JournalStore::exec(const QString &sql)
{
    QSqlQuery q(database());
    if (q.exec(sql))
        return true;
    noteError(q.lastError());
    return false;
}

bool JournalStore::openConnection()
{
    close();
    m_failure = Failure::None;
    m_error.clear();
    if (m_mode == Mode::ReadOnly && !QFileInfo::exists(m_path)) {
        m_failure = Failure::CannotWrite;
        m_error = QStringLiteral("no journal at %1").arg(m_path);
        return false;
    }
    if (m_mode == Mode::ReadWrite && !QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        m_failure = Failure::CannotWrite;
        m_error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(m_path).absolutePath());
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (m_mode == Mode::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open()) {
        noteError(db.lastError());
        return false;
    }
    return true;
}

bool JournalStore::open()
{
    m_movedAside.clear();
    if (!openConnection())
        return false;
    if (setUp()) {
        m_open = true;
        return true;
    }
    if (m_failure != Failure::Damaged || m_mode != Mode::ReadWrite)
        return false;
    // A file SQLite does not accept is kept for whoever wants to look at it; the journal goes on
    // in a fresh one.
    if (!moveAside() || !openConnection() || !setUp())
        return false;
    m_open = true;
    return true;
}

bool JournalStore::setUp()
{
    if (m_mode == Mode::ReadOnly) {
        const int version = schemaVersion();
        if (version < 0)
            return false;
        if (version > kSchemaVersion || version < 1) {
            m_failure = version > kSchemaVersion ? Failure::NewerSchema : Failure::CannotWrite;
            m_error = QStringLiteral("the journal has schema version %1, this program reads %2")
                          .arg(version)
                          .arg(kSchemaVersion);
            return false;
        }
        return true;
    }
    QSqlQuery check(database());
    if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")) || !check.next()) {
        noteError(check.lastError());
        return false;
    }
    if (check.value(0).toString() != QLatin1String("ok")) {
        m_failure = Failure::Damaged;
        m_error = check.value(0).toString();
        return false;
    }
    check.finish();
    // A file of a newer program is neither changed nor taken for damaged.
    const int version = schemaVersion();
    if (version < 0)
        return false;
    if (version > kSchemaVersion) {
        m_failure = Failure::NewerSchema;
        m_error = QStringLiteral("the journal has schema version %1, newer than this program's %2")
                      .arg(version)
                      .arg(kSchemaVersion);
        return false;
    }
    QSqlQuery wal(database());
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        noteError(wal.lastError());
        return false;
    }
    wal.finish();
    // In WAL mode a commit survives a crash of the program; NORMAL only risks the last commits on
    // a power loss, which a log of this kind can afford.
    return exec(QStringLiteral("PRAGMA synchronous=NORMAL")) && migrate();
}

int JournalStore::schemaVersion()
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        noteError(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

bool JournalStore::migrate()
{
    if (schemaVersion() == kSchemaVersion)
        return true;
    QSqlDatabase db = database();
    // BEGIN IMMEDIATE: two panels starting together migrate one after the other, and the second
    // finds the work done.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const int current = schemaVersion();
    bool ok = current >= 0;
    if (ok && current < 1) {
        for (const char *sql : kSchema1)
            ok = ok && exec(QString::fromLatin1(sql));
    }
    if (ok && current < 2) {
        for (const char *sql : kSchema2)
            ok = ok && exec(QString::fromLatin1(sql));
        ok = ok && exec(categoryUpdate());
    }
    ok = ok && exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
    if (ok && db.commit())
        return true;
    if (ok)
        noteError(db.lastError());
    db.rollback();
    return false;
}

bool JournalStore::moveAside()
{
    close();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(m_path, aside)) {
        m_failure = Failure::CannotWrite;
        m_error = QStringLiteral("cannot move the damaged journal aside");
        return false;
    }
    // The log beside a damaged file belongs to it, not to the fresh one.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString companion = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::rename(companion, aside + QLatin1String(suffix)))
            QFile::remove(companion);
    }
    m_movedAside = aside;
    return true;
}

bool JournalStore::apply(const std::vector<Change> &changes)
{
    if (!m_open)
        return false;
    QSqlDatabase db = database();
    if (!db.transaction()) {
        noteError(db.lastError());
        return false;
    }
    QSqlQuery add(db);
    add.prepare(QStringLiteral("INSERT INTO entries(time_ms, target, kind, category, text, user, host, "
                               "acknowledged_ms, cleared_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery ackTarget(db);
    // Clear acknowledges what is on display, not an alarm that has gone already.
    ackTarget.prepare(QStringLiteral("UPDATE entries SET acknowledged_ms = ? WHERE category = 3 AND "
                                     "acknowledged_ms = 0 AND cleared_ms = 0 AND target = ?"));
    QSqlQuery ackRow(db);
    ackRow.prepare(
        QStringLiteral("UPDATE entries SET acknowledged_ms = ? WHERE category = 3 AND acknowledged_ms = 0 AND id = ?"));
    QSqlQuery clearTarget(db);
    clearTarget.prepare(
        QStringLiteral("UPDATE entries SET cleared_ms = ? WHERE category = 3 AND cleared_ms = 0 AND target = ?"));
    bool ok = true;
    for (const Change &c : changes) {
        const Entry &e = c.entry;
        QSqlQuery *q = nullptr;
        switch (c.type) {
        case Change::Type::Add:
            q = &add;
            q->bindValue(0, e.timeMs);
            q->bindValue(1, text(e.target));
            q->bindValue(2, text(e.kind));
            q->bindValue(3, int(e.category));
            q->bindValue(4, text(e.text));
            q->bindValue(5, text(e.user));
            q->bindValue(6, text(e.host));
            q->bindValue(7, e.acknowledgedMs);
            q->bindValue(8, e.clearedMs);
            break;
        case Change::Type::AcknowledgeTarget:
            q = &ackTarget;
            q->bindValue(0, e.timeMs);
            q->bindValue(1, text(e.target));
            break;
        case Change::Type::AcknowledgeRow:
            q = &ackRow;
            q->bindValue(0, e.timeMs);
            q->bindValue(1, e.id);
            break;
        case Change::Type::ClearTarget:
            q = &clearTarget;
            q->bindValue(0, e.timeMs);
            q->bindValue(1, text(e.target));
            break;
        }
        if (!q->exec()) {
            noteError(q->lastError());
            ok = false;
            break;
        }
    }
    if (ok && db.commit())
        return true;
    if (ok)
        noteError(db.lastError());
    db.rollback();
    return false;
}

qint64 JournalStore::removeOlderThan(qint64 cutoffMs)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("DELETE FROM entries WHERE time_ms < ?"));
    q.bindValue(0, cutoffMs);
    if (!q.exec()) {
        noteError(q.lastError());
        return -1;
    }
    return q.numRowsAffected();
}

qint64 JournalStore::keepNewest(qint64 cap)
{
    // The id range bounds the count from above and costs two index lookups; the exact removal runs
    // only when the range says there may be too many.
    QSqlQuery range(database());
    if (!range.exec(QStringLiteral("SELECT min(id), max(id) FROM entries")) || !range.next()) {
        noteError(range.lastError());
        return -1;
    }
    if (range.value(0).isNull() || range.value(1).toLongLong() - range.value(0).toLongLong() + 1 <= cap)
        return 0;
    range.finish();
    QSqlQuery q(database());
    q.prepare(
        QStringLiteral("DELETE FROM entries WHERE id < (SELECT id FROM entries ORDER BY id DESC LIMIT 1 OFFSET ?)"));
    q.bindValue(0, cap - 1);
    if (!q.exec()) {
        noteError(q.lastError());
        return -1;
    }
    return q.numRowsAffected();
}

void JournalStore::setMaxPages(qint64 pages)
{
    exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages));
}

} // namespace velmora::journal
