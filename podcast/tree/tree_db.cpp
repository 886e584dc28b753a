/*
 * Checks, repairs and serves the SQLite store of one podcast tree. Connect drives it: OpenDatabase
 * probes the file and its tables and records the first fault in m_tableState, CreateTables reads
 * that state to choose a remedy, and only after a passing check does the kept connection open. The
 * probes and repairs work on short-lived connections of their own, while the Execute methods share
 * m_connection under a recursive lock. Until Connect succeeds, those methods answer SQLITE_MISUSE.
 */
#include "podcast/tree/tree_db.h"

#include "core/db_repair.h"
#include "core/db_set_aside.h"
#include "core/language_manager.h"
#include "core/sqlite_execute.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace podcast {

CTreeDB::CTreeDB(QString folder, QString path, QString folderTable, QString channelTable, QString itemTable)
    : m_folder(std::move(folder)),
      m_path(std::move(path)),
      m_folderTable(std::move(folderTable)),
      m_channelTable(std::move(channelTable)),
      m_itemTable(std::move(itemTable))
{
}

CTreeDB::~CTreeDB() = default;

bool CTreeDB::Connect()
{
    if (m_path.isEmpty())
        return false;
    // The kept connection must let go of the file first, since the repair may set that file aside
    // and put a new one in its place.
    Close();
    if (!core::RunStoreRepair([this] { return OpenDatabase(); }, [this] { CreateTables(); }, m_path))
        return false;
    // Held until the statements are prepared, so no other thread can use the connection half set
    // up. KeepPrepared takes the same lock again, which works because the mutex is recursive.
    auto lock = LockConnection();
    if (!m_connection.Open(ConnectionPath())) {
        qWarning("Connect to DB failed!");
        return false;
    }
    // Open for the process's life, a transaction per update or change.
    m_connection.KeepJournalBetweenCommits();
    PrepareStatements();
    return true;
}

void CTreeDB::KeepPrepared(const QString& sql)
{
    auto lock = LockConnection();
    if (sqlite3_stmt* stmt = m_connection.TakeOrPrepareStatement(sql))
        m_connection.KeepStatement(sql, stmt);
}

// A null pointer counts as a failure. No transaction is opened here, so items inserted before the
// failing one stay unless the caller wraps the batch and rolls it back.
bool CTreeDB::InsertItems(const std::vector<ItemPtr>& items)
{
    for (const ItemPtr& i : items) {
        if (!i || !InsertItem(*i))
            return false;
    }
    return true;
}

void CTreeDB::Close()
{
    auto lock = LockConnection();
    m_connection.Close();
}

bool CTreeDB::IsConnected() const
{
    // LockConnection is not const, so the cast is needed to take the lock from a const method.
    auto& self = const_cast<CTreeDB&>(*this);
    auto lock = self.LockConnection();
    return m_connection.isOpen();
}

bool CTreeDB::DeleteFile()
{
    if (m_path.isEmpty())
        return true;
    Close();
    if (!QFileInfo::exists(m_path))
        return true;
    // Kept beside, never destroyed: the user's data stays recoverable.
    return !core::SetDbFileAside(m_path, QStringLiteral("removed")).isEmpty();
}

void CTreeDB::Rollback()
{
    Execute(QStringLiteral("ROLLBACK;"));
}

int CTreeDB::Execute(const QString& sql, const std::vector<core::SQLiteVariant>& params, core::SQLiteResultSet* result)
{
    QString text = sql;
    // Tabs are dropped, not turned into spaces: "SELECT\tid" would become "SELECTid", so words
    // need a space or line break between them. Tabs in bound parameters are untouched.
    text.remove(QLatin1Char('\t'));
    auto lock = LockConnection();
    if (!m_connection.isOpen())
        return SQLITE_MISUSE;
    // Takes the rows when the caller passed no result set.
    core::SQLiteResultSet scratch;
    try {
        return core::ExecuteSql(m_connection, text, result ? *result : scratch, params);
    } catch (const core::SqlParameterError&) {
        return SQLITE_MISUSE;
    }
}

bool CTreeDB::ExecuteOk(const QString& sql, const std::vector<core::SQLiteVariant>& params, core::SQLiteResultSet* result)
{
    return core::IsSqlSuccess(Execute(sql, params, result));
}

// Unlike Execute, this passes the text on unchanged, tabs included.
int CTreeDB::ExecuteValues(const QString& sql, int count, const core::SqlValue* values)
{
    auto lock = LockConnection();
    if (!m_connection.isOpen())
        return SQLITE_MISUSE;
    return core::ExecuteSqlValues(m_connection, sql, count, values);
}

// SQLite keeps this id per connection, so a caller sharing the store between threads must hold
// LockConnection across the INSERT and this call. A closed connection gives 0.
qint64 CTreeDB::LastInsertId()
{
    auto lock = LockConnection();
    return m_connection.isOpen() ? sqlite3_last_insert_rowid(m_connection.handle()) : 0;
}

// An empty table passes, because the SELECT only has to run, not return a row. A missing table or
// column makes it fail; other columns are not checked. The names go into the text unquoted.
bool CTreeDB::probeTable(core::SQLiteConnection& db, const QString& column, const QString& table)
{
    core::SQLiteResultSet rs;
    const int rc = core::ExecuteSql(db, QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(column, table), rs);
    return core::IsSqlSuccess(rc);
}

bool CTreeDB::OpenDatabase()
{
    if (!m_folder.isEmpty())
        platform::makePrivatePath(m_folder);
    if (!QFileInfo::exists(m_path)) {
        m_tableState = TABLE_STATE_NO_FILE;
        return false; // "db file not found~"
    }
    {
        // Tables are probed from parent to child and the first failure sets the state. With both
        // the channel and item tables bad, this round reports 36; once channels are remade, the
        // next check reports 37. A file that cannot be opened shares state 35 with a bad folder
        // table, so CreateTables inspects the file itself to tell them apart.
        core::SQLiteConnection db;
        if (!db.Open(m_path) || !probeTable(db, QStringLiteral("folder_id"), m_folderTable)) {
            m_tableState = TABLE_STATE_FOLDERS;
            return false;
        }
        if (!probeTable(db, QStringLiteral("channel_id"), m_channelTable)) {
            m_tableState = TABLE_STATE_CHANNELS;
            return false;
        }
        if (!probeTable(db, QStringLiteral("item_id"), m_itemTable)) {
            m_tableState = TABLE_STATE_ITEMS;
            return false;
        }
    }
    if (!(QFileInfo(m_path).permissions() & QFileDevice::WriteOwner)) {
        m_tableState = TABLE_STATE_READ_ONLY;
        return false;
    }
    m_tableState = TABLE_STATE_OK;
    return true;
}

bool CTreeDB::CreateTables()
{
    // A local copy, because a successful file replacement changes the remedy below; m_tableState
    // itself waits for the next OpenDatabase.
    int state = m_tableState.load();
    if (state == TABLE_STATE_READ_ONLY)
        return false; // never written to
    // A file that is no database at all goes aside whole first; its rows come back.
    if (core::InspectDbFile(m_path) == core::DbFileState::Damaged && ReplaceDamagedFile())
        state = TABLE_STATE_NO_FILE;
    core::SQLiteConnection db;
    if (!db.Open(m_path))
        return false;
    // Setting the old table aside and creating the new one share a transaction, so the store is
    // not left with the old table gone and no successor.
    auto remake = [&db](const QString& table, const QStringList& create) {
        return core::RunInTransaction(db, [&] { return core::SetTableAside(db, table) && core::RunStatements(db, create); });
    };
    switch (state) {
    case TABLE_STATE_FOLDERS:
        return remake(m_folderTable, CreateFolderTableSql());
    case TABLE_STATE_CHANNELS:
        return remake(m_channelTable, CreateChannelTableSql());
    case TABLE_STATE_ITEMS:
        return remake(m_itemTable, CreateItemTableSql());
    default:
        // Reached for a missing file and also after a damaged one was replaced, where the creation
        // lists run again over tables that are already there.
        return core::RunStatements(db, CreateFolderTableSql()) && core::RunStatements(db, CreateChannelTableSql()) &&
               core::RunStatements(db, CreateItemTableSql());
    }
}

// The tables form a chain of folders, channels and items, so a bad table also sends the rows below
// it aside: state 35 moves channel and item rows, 36 only item rows, 37 none.
bool CTreeDB::SetBadTableAside(core::SQLiteConnection& db, int state) const
{
    switch (state) {
    case TABLE_STATE_FOLDERS:
        return core::SetTableAside(db, m_folderTable) && core::MoveRowsAside(db, m_channelTable) &&
               core::MoveRowsAside(db, m_itemTable);
    case TABLE_STATE_CHANNELS:
        return core::SetTableAside(db, m_channelTable) && core::MoveRowsAside(db, m_itemTable);
    case TABLE_STATE_ITEMS:
        return core::SetTableAside(db, m_itemTable);
    default:
        return true;
    }
}

bool CTreeDB::ReplaceDamagedFile()
{
    const QStringList schema = CreateFolderTableSql() + CreateChannelTableSql() + CreateItemTableSql();
    // The whole schema is made in one transaction, so the new file does not end up with only some
    // of its tables.
    const auto create = [&schema](core::SQLiteConnection& db) {
        return core::RunInTransaction(db, [&] { return core::RunStatements(db, schema); });
    };
    return core::ReplaceDamagedDbFile(m_path, create, {m_folderTable, m_channelTable, m_itemTable},
                                      [this](const core::SalvageResult& r) { return DescribeSalvage(r); });
}

QString CTreeDB::DescribeSalvage(const core::SalvageResult& r) const
{
    // The text takes three values in this order: folder, channel and item rows.
    return LoadText(30640).arg(QString::number(r.rowsOf(m_folderTable)), QString::number(r.rowsOf(m_channelTable)),
                               QString::number(r.rowsOf(m_itemTable)));
}

// The default removes nothing and leaves both lists as they were; 0 tells the caller that this was
// no failure, which would be negative.
int CTreeDB::SelectItemsOlderThan(int, ChannelNode&, const std::vector<int>&, std::vector<int>&, std::vector<int>&)
{
    return 0;
}

int CTreeDB::SelectOldestItems(int, ChannelNode&, const std::vector<int>&, std::vector<int>&, std::vector<int>&)
{
    return 0;
}

} // namespace podcast
