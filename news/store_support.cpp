#include "news/store_support.h"

#include "core/db_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

namespace news::store {

namespace {

std::mutex g_mapperMutex;
OpenPathMapper g_mapper;

QString mappedPath(const QString& path)
{
    std::lock_guard lock(g_mapperMutex);
    return g_mapper ? g_mapper(path) : path;
}

} // namespace

void NoteOpenFailure(const QString& path)
{
    core::DbOpenFailedFlag().store(1);
    core::SetLastDbErrorFile(path);
}

void Fail(const QString& text)
{
    throw Failure{text};
}

qint64 FirstRowIdOrFail(const core::RowsInsert& insert, DbFile word, const QString& failText)
{
    switch (insert.outcome) {
    case core::RowsInsert::Done:
        return insert.firstId;
    case core::RowsInsert::NothingWritten:
        return 0;
    case core::RowsInsert::TransactionEnded:
        Check(insert.code, word);
        Fail(failText);
    case core::RowsInsert::StoppedPartWay:
        NoteResult(insert.code, word); // told like any failed statement
        break;
    }
    throw PartialBatch{{failText}};
}

std::vector<QString> GroupInsertForms(const QString& oneRowInsert, int maxRows)
{
    const int values = int(oneRowInsert.indexOf(QLatin1String("VALUES"))) + 6;
    const QString head = QStringLiteral("INSERT OR FAIL") + oneRowInsert.mid(6, values - 6) + QLatin1Char(' ');
    const QString row = oneRowInsert.mid(values).trimmed();
    std::vector<QString> all(std::size_t(std::max(maxRows, 0)) + 1);
    for (int n = 1; n <= maxRows; ++n)
        all[std::size_t(n)] = core::RowsInsertSql(head, row, n);
    return all;
}

void SetOpenPathMapper(OpenPathMapper mapper)
{
    std::lock_guard lock(g_mapperMutex);
    g_mapper = std::move(mapper);
}

bool OpenQuiet(SQLiteConnection& db, const QString& path)
{
    if (!core::FileExists(path) || !db.Open(mappedPath(path))) {
        NoteOpenFailure(path);
        return false;
    }
    return true;
}

void OpenOrFail(SQLiteConnection& db, const QString& path, const char* missingText, const char* openText)
{
    if (!core::FileExists(path)) {
        NoteOpenFailure(path);
        Fail(QString::fromLatin1(missingText));
    }
    if (!db.Open(mappedPath(path))) {
        NoteOpenFailure(path);
        Fail(QString::fromLatin1(openText));
    }
}

bool BeginSharedStores(core::SharedTransaction& tx, bool withWatch)
{
    if (!core::FileExists(core::RssDbPath()))
        return false;
    std::vector<core::SharedTransaction::File> files{{mappedPath(core::RssDbPath()), QString()}};
    // The pages file is written by few steps (a purge, a deleted channel), and only by the
    // database thread that holds the transaction: locked when first written, a window that
    // leaves it alone commits RSS.db (and Watch.db) without it.
    if (core::FileExists(core::RssFileDbPath()))
        files.push_back({mappedPath(core::RssFileDbPath()), QString::fromLatin1(kPagesSchema), /*lockAtBegin*/ false});
    if (withWatch && core::FileExists(core::WatchDbPath()))
        files.push_back({mappedPath(core::WatchDbPath()), QString::fromLatin1(kWatchSchema)});
    return tx.Begin(files);
}

bool BeginSharedWatchStore(core::SharedTransaction& tx)
{
    if (!core::FileExists(core::WatchDbPath()) || !tx.Begin({{mappedPath(core::WatchDbPath()), QString()}}))
        return false;
    // Its copies go back together when one call fails: their items stay marked for the next
    // refresh, which copies them again.
    tx.StepsWithoutSavepoints();
    return true;
}

bool BothFilesExist()
{
    for (const QString& path : {core::RssDbPath(), core::RssFileDbPath()}) {
        if (!core::FileExists(path)) {
            NoteOpenFailure(path);
            return false;
        }
    }
    return true;
}

bool HasPagesAttached(SQLiteConnection& db)
{
    return db.handle() && sqlite3_db_filename(db.handle(), kPagesSchema) != nullptr;
}

bool AttachPagesQuiet(SQLiteConnection& db)
{
    // The shared transaction attached it already.
    if (HasPagesAttached(db))
        return true;
    const QString path = core::RssFileDbPath();
    if (!core::FileExists(path)) {
        NoteOpenFailure(path);
        return false;
    }
    // Both statements go through the SQLite layer, so a file held by another connection is
    // retried like any statement and then answers busy, not "cannot be opened".
    SQLiteResultSet rs;
    DbFile word = DbFile::Rss;
    int rc = Exec(db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(QLatin1String(kPagesSchema)), rs,
                  {SQLiteVariant(mappedPath(path))});
    if (core::IsSqlSuccess(rc)) {
        // SQLite opens the file lazily: read its header now, so that a file that is not a
        // database fails here like an open would.
        word = DbFile::RssFile;
        rc = Exec(db, QStringLiteral("SELECT count(*) FROM %1.sqlite_master;").arg(QLatin1String(kPagesSchema)), rs);
        if (!core::IsSqlSuccess(rc)) {
            SQLiteResultSet detach;
            Exec(db, QStringLiteral("DETACH DATABASE %1;").arg(QLatin1String(kPagesSchema)), detach);
        }
    }
    if (core::IsSqlSuccess(rc))
        return true;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        core::DbStatusWord(word).store(core::DBSTATUS_STATEMENT_FAILED);
        return false;
    }
    NoteOpenFailure(path);
    return false;
}

void AttachPagesOrFail(SQLiteConnection& db, const char* missingText, const char* openText)
{
    if (!core::FileExists(core::RssFileDbPath())) {
        NoteOpenFailure(core::RssFileDbPath());
        Fail(QString::fromLatin1(missingText));
    }
    if (!AttachPagesQuiet(db))
        Fail(QString::fromLatin1(openText));
}

bool NoteFatal(int code)
{
    if (!core::IsSqlFailureCode(code))
        return false;
    core::DbFatalErrorFlag().store(1);
    core::LastDbErrorCode().store(code);
    return true;
}

bool NoteResult(int code, DbFile word)
{
    if (core::IsSqlSuccess(code))
        return true;
    if (!NoteFatal(code))
        core::DbStatusWord(word).store(core::DBSTATUS_STATEMENT_FAILED);
    return false;
}

void Check(int code, DbFile word)
{
    if (NoteResult(code, word))
        return;
    if (core::IsSqlFailureCode(code))
        Fail(QStringLiteral("DB Error!"));
    Fail(QStringLiteral("SQL command run error:%1").arg(code));
}

int Exec(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs, std::initializer_list<SQLiteVariant> params)
{
    const std::vector<SQLiteVariant> values(params);
    return core::ExecuteSql(db, sql, rs, values);
}

void Run(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs, std::initializer_list<SQLiteVariant> params,
         DbFile word)
{
    Check(Exec(db, sql, rs, params), word);
}

qint64 CountOf(SQLiteConnection& db, const QString& sql, std::initializer_list<SQLiteVariant> params, DbFile word)
{
    SQLiteResultSet rs;
    Run(db, sql, rs, params, word);
    SQLiteVariant v;
    if (rs.rowCount() == 0 || !rs.GetFirstValue(v))
        return 0;
    return v.toInt64();
}

namespace {

// Savepoints are run directly: they take no lock of their own (the shared transaction holds
// them all), so there is nothing to retry.
// Kept prepared on the connection: each store step of a refresh runs two of them, and parsing
// them again each time cost the database thread more than running them.
int savepointStatement(SQLiteConnection& db, const QString& sql)
{
    sqlite3_stmt* stmt = db.TakeOrPrepareStatement(sql);
    if (!stmt) {
        const int rc = sqlite3_exec(db.handle(), sql.toLatin1().constData(), nullptr, nullptr, nullptr) & 0xff;
        core::ReportSqlFailure(db, rc, sql, true);
        return rc;
    }
    const int rc = sqlite3_step(stmt) & 0xff;
    if (rc == SQLITE_DONE) {
        db.KeepStatement(sql, stmt);
        return SQLITE_OK;
    }
    // Reported while the statement's error is the connection's.
    core::ReportSqlFailure(db, rc, sql, true);
    sqlite3_finalize(stmt);
    return rc;
}

} // namespace

Transaction::Transaction(SQLiteConnection& db, DbFile word) : m_db(db), m_word(word)
{
    begin(QStringLiteral("BEGIN;"));
}

Transaction::Transaction(SQLiteConnection& db, Writing, DbFile word) : m_db(db), m_word(word)
{
    begin(QStringLiteral("BEGIN IMMEDIATE;"));
}

void Transaction::begin(const QString& sql)
{
    // The shared transaction holds its write locks from its start already.
    if (m_db.isShared() && m_db.handle() && !sqlite3_get_autocommit(m_db.handle())) {
        core::SharedTransaction* shared = core::SharedTransaction::Current();
        if (shared && shared->HasStepsWithoutSavepoints()) {
            m_whole = shared;
            m_changesAtBegin = sqlite3_total_changes64(m_db.handle());
            return;
        }
        m_savepoint = true;
        Check(savepointStatement(m_db, QStringLiteral("SAVEPOINT store_step;")), m_word);
        return;
    }
    SQLiteResultSet rs;
    Run(m_db, sql, rs, {}, m_word);
}

Transaction::~Transaction()
{
    if (m_whole) {
        // What the step wrote stays in the shared transaction: none of it may commit.
        if (!m_done && core::SharedTransaction::Current() == m_whole &&
            (!m_db.handle() || sqlite3_total_changes64(m_db.handle()) != m_changesAtBegin))
            m_whole->Spoil();
        return;
    }
    // A failed COMMIT may already have ended the transaction.
    if (!m_done && m_db.handle() && !sqlite3_get_autocommit(m_db.handle())) {
        if (m_savepoint) {
            savepointStatement(m_db, QStringLiteral("ROLLBACK TO store_step;"));
            savepointStatement(m_db, QStringLiteral("RELEASE store_step;"));
            return;
        }
        SQLiteResultSet rs;
        Exec(m_db, QStringLiteral("ROLLBACK;"), rs);
    }
}

bool Transaction::TryCommit()
{
    if (m_done)
        return true;
    if (m_whole) {
        if (core::SharedTransaction::Current() != m_whole || m_whole->Lost())
            return false;
        m_done = true;
        return true;
    }
    if (m_savepoint) {
        // A statement's I/O error may have rolled the whole shared transaction back.
        if (!m_db.handle() || sqlite3_get_autocommit(m_db.handle()) ||
            !NoteResult(savepointStatement(m_db, QStringLiteral("RELEASE store_step;")), m_word))
            return false;
        m_done = true;
        return true;
    }
    SQLiteResultSet rs;
    if (!NoteResult(Exec(m_db, QStringLiteral("COMMIT;"), rs), m_word))
        return false; // the destructor rolls back
    m_done = true;
    return true;
}

void Transaction::Commit()
{
    if (!TryCommit())
        Fail(QStringLiteral("commit failed"));
}

Columns::Columns(const SQLiteResultSet& rs) : m_rs(rs) {}

const SQLiteVariant& Columns::value(int row, const char* name) const
{
    int index = -1;
    for (const auto& [known, i] : m_cache) {
        if (known == name) {
            index = i;
            break;
        }
    }
    if (index < 0 && std::none_of(m_cache.begin(), m_cache.end(), [name](const auto& e) { return e.first == name; })) {
        const QStringList& names = m_rs.columnNames();
        const QLatin1String wanted(name);
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(wanted, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
        m_cache.emplace_back(name, index);
    }
    if (index < 0 || row < 0 || row >= m_rs.rowCount())
        return m_empty;
    return m_rs.row(row).value(index);
}

QString TimeText(std::int64_t seconds)
{
    return QString::number(static_cast<quint64>(seconds < 0 ? 0 : seconds));
}

} // namespace news::store
