/*
 * Keeps the accounts of the table RSSAuthInfo in RSS.db and puts the store functions behind the
 * database operations. Except for DeleteChannelAuthInfo, which works on its caller's connection, a
 * store function checks its arguments, opens a connection of its own and runs its SQL through
 * runWrite or runQuery, which record failures in shared status words. Reads pass through readRow,
 * which decrypts, and moveToCurrentKey, which rewrites a row still under the old key material.
 * Because a cipher depends on the row id, AddAuthInfo must insert first and encrypt afterwards,
 * inside one transaction. Texts and ciphers are bound as parameters; only integers are written
 * into the SQL text.
 */
#include "core/credential_store.h"

#include "core/db_files.h"
#include "core/db_operations.h"
#include "core/db_status.h"
#include "core/sqlite_connection.h"
#include "core/sqlite_execute.h"

#include <sqlite3.h>

#include <vector>

namespace core {

namespace {

// The code here stores into this word only on failure: runWrite when a statement fails, readOne
// when no row is found. Success does not reset it here, so read it only after a false answer.
std::atomic<int>& rssStatus()
{
    return DbStatusWord(DbFile::Rss);
}

// Opens RSS.db, which must exist; a failure is recorded as an open failure of that file.
bool openRssDb(SQLiteConnection& db)
{
    const QString path = RssDbPath();
    // The existence test comes first, so Open never runs on a missing path and a missing file
    // counts as an open failure too.
    if (!FileExists(path) || !db.Open(path)) {
        DbOpenFailedFlag().store(1);
        SetLastDbErrorFile(path);
        return false;
    }
    return true;
}

// A fatal code is recorded; answers whether the statement may count as done.
bool checkFatal(int code)
{
    // A code can be no success and still not be fatal; it passes here, which is why runWrite also
    // asks IsSqlSuccess.
    if (IsSqlFailureCode(code)) {
        LastDbErrorCode().store(code);
        DbFatalErrorFlag().store(1);
        return false;
    }
    return true;
}

// The answer of checkFatal is dropped on purpose of the next test: IsSqlSuccess alone decides the
// result, while checkFatal only records the code and the flag.
bool runWrite(SQLiteConnection& db, const QString& sql, const std::vector<SQLiteVariant>& params = {})
{
    SQLiteResultSet rs;
    const int code = ExecuteSql(db, sql, rs, params);
    checkFatal(code);
    if (!IsSqlSuccess(code)) {
        rssStatus().store(DBSTATUS_STATEMENT_FAILED);
        return false;
    }
    return true;
}

// Leaves the status word alone on failure. False means the query failed; a query without rows
// answers true with rowCount() 0, and callers must tell the two apart.
bool runQuery(SQLiteConnection& db, const QString& sql, SQLiteResultSet& rs,
              const std::vector<SQLiteVariant>& params = {})
{
    return checkFatal(ExecuteSql(db, sql, rs, params));
}

// Goes straight to ExecuteSql, past checkFatal, so a failing rollback does not replace the error
// code recorded for the failure that led here.
void rollback(SQLiteConnection& db)
{
    SQLiteResultSet rs;
    ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
}

// The id must be set before the two blobs, because setting a blob decrypts it at once under
// record.id. Pass a fresh record: a blob that is empty or does not decrypt leaves the old clear
// text standing.
void readRow(const SQLiteResultSet& rs, int row, RSSAuthInfo& record)
{
    record.id = rs.value(row, QStringLiteral("auth_id")).toInt();
    record.type = rs.value(row, QStringLiteral("auth_type")).toInt();
    record.tag = rs.value(row, QStringLiteral("auth_tag")).toText();
    record.SetUserNameBlob(rs.value(row, QStringLiteral("auth_zen")).toBlob());
    record.SetPasswordBlob(rs.value(row, QStringLiteral("auth_koulin")).toBlob());
}

// The type matters in comparisons too: SQLite never treats a BLOB as equal to a TEXT value, and
// moveToCurrentKey compares ciphers in its WHERE clause.
SQLiteVariant blob(const QByteArray& bytes)
{
    return SQLiteVariant::fromBlob(bytes);
}

// A row read only under the old built-in key material is encrypted again under the current
// one, while its ciphers are still those read. A failure leaves the row readable as it was.
void moveToCurrentKey(SQLiteConnection& db, RSSAuthInfo& record)
{
    if (!record.legacyKey)
        return;
    const QByteArray oldZen = record.userNameCipher;
    const QByteArray oldKoulin = record.passwordCipher;
    QString probe;
    // legacyKey may come from one cipher alone, so both are tried separately before anything is
    // encrypted again.
    if (oldZen.isEmpty() || oldKoulin.isEmpty() || !DecryptAuthText(oldZen, record, probe)
        || !DecryptAuthText(oldKoulin, record, probe))
        return; // both must open, or a damaged text would be written over
    // Works on a copy, so after a failed encryption or update the record still holds the ciphers
    // that are in the row.
    RSSAuthInfo moved = record;
    if (!moved.Reencrypt())
        return;
    SQLiteResultSet rs;
    // Comparing the old ciphers makes this a conditional write: if another writer changed the row
    // since it was read, no row matches and the newer account stays. Called without runWrite, so a
    // failure here does not make the read fail.
    const int code = ExecuteSql(db,
                                QStringLiteral("UPDATE RSSAuthInfo SET auth_zen=?, auth_koulin=? WHERE auth_id=%1 "
                                               "AND auth_zen=? AND auth_koulin=?").arg(record.id),
                                rs, {blob(moved.userNameCipher), blob(moved.passwordCipher), blob(oldZen), blob(oldKoulin)});
    // A statement that matched no row also succeeds, so the change count is needed to know that
    // the new ciphers were stored.
    if (IsSqlSuccess(code) && sqlite3_changes(db.handle()) > 0)
        record = moved;
}

// Reads the first row of a query into the record; no row is "not found" (-99).
bool readOne(const QString& sql, const std::vector<SQLiteVariant>& params, RSSAuthInfo& record)
{
    SQLiteConnection db;
    if (!openRssDb(db))
        return false;
    SQLiteResultSet rs;
    if (!runQuery(db, sql, rs, params))
        return false;
    // When several rows match, row 0 is used; the queries passed in set no order.
    if (rs.rowCount() == 0) {
        rssStatus().store(DBSTATUS_NOT_FOUND);
        return false;
    }
    // A fresh record takes the row, so a cipher that does not decrypt leaves empty texts.
    RSSAuthInfo found;
    readRow(rs, 0, found);
    moveToCurrentKey(db, found);
    // The caller's record changes only here, so a false answer leaves it untouched. True means a
    // row was found, not that its ciphers opened.
    record = found;
    return true;
}

} // namespace

namespace RSSDB {

// The caller's record is assigned only after the commit, so a failed call leaves its id and
// ciphers as they were.
bool AddAuthInfo(RSSAuthInfo* record)
{
    if (!record)
        return false;
    SQLiteConnection db;
    if (!openRssDb(db))
        return false;
    // Once this succeeds, each way out must commit or roll back.
    if (!runWrite(db, QStringLiteral("BEGIN;")))
        return false;
    // Only feed accounts are checked for duplicates here. With a row of type 17 and tag "42"
    // stored, a second such record is refused without setting the status word.
    if (record->type == AUTH_TYPE_FEED) {
        SQLiteResultSet rs;
        if (!runQuery(db, QStringLiteral("SELECT auth_id FROM RSSAuthInfo WHERE auth_tag=? AND auth_type=?"), rs,
                      {record->tag, record->type})) {
            rollback(db);
            return false;
        }
        if (rs.rowCount() > 0) { // the channel has its feed account already
            rollback(db);
            return false;
        }
    }
    // These ciphers only fill the row until its id is known; the UPDATE below replaces them before
    // the commit.
    if (!runWrite(db, QStringLiteral("INSERT INTO RSSAuthInfo(auth_type, auth_tag, auth_zen, auth_koulin) VALUES (%1, ?, ?, ?)")
                          .arg(record->type),
                  {record->tag, blob(record->userNameCipher), blob(record->passwordCipher)})) {
        rollback(db);
        return false;
    }
    // The new id, from this transaction; the ciphers are valid only under it.
    RSSAuthInfo stored = *record;
    // SQLite keeps this value per connection, so an insert made through another connection cannot
    // be mistaken for this one.
    stored.id = std::int32_t(sqlite3_last_insert_rowid(db.handle()));
    stored.SetUserName(record->userName);
    stored.SetPassword(record->password);
    if (stored.userNameCipher.isEmpty() || stored.passwordCipher.isEmpty()) { // the encryption failed
        rollback(db);
        return false;
    }
    // The short circuit keeps COMMIT from running after a failed UPDATE, so a row with ciphers
    // under the wrong id is not committed.
    if (!runWrite(db, QStringLiteral("UPDATE RSSAuthInfo SET auth_zen=?, auth_koulin=? WHERE auth_id=%1").arg(stored.id),
                  {blob(stored.userNameCipher), blob(stored.passwordCipher)})
        || !runWrite(db, QStringLiteral("COMMIT;"))) {
        rollback(db);
        return false;
    }
    *record = stored;
    return true;
}

// Answers true as well when no row had the id, since the change count is not looked at.
bool DeleteAuthInfo(int id)
{
    if (id < 0)
        return false;
    SQLiteConnection db;
    if (!openRssDb(db))
        return false;
    return runWrite(db, QStringLiteral("DELETE FROM RSSAuthInfo WHERE auth_id=%1").arg(id));
}

// Stores the ciphers as they stand and encrypts nothing, so they must have been made under this
// same id.
bool UpdateAuthInfo(RSSAuthInfo* record)
{
    if (!record || record->id < 0 || record->userNameCipher.isEmpty() || record->passwordCipher.isEmpty())
        return false;
    SQLiteConnection db;
    if (!openRssDb(db))
        return false;
    if (!runWrite(db,
                  QStringLiteral("UPDATE RSSAuthInfo SET auth_type=%1, auth_tag=?, auth_zen=?, auth_koulin=? WHERE auth_id=%2")
                      .arg(QString::number(record->type), QString::number(record->id)),
                  {record->tag, blob(record->userNameCipher), blob(record->passwordCipher)}))
        return false;
    // SQLite counts matched rows even when the values are the same, so saving an unchanged account
    // still answers true.
    return sqlite3_changes(db.handle()) > 0;
}

bool GetAuthInfo(RSSAuthInfo* record)
{
    if (!record || record->id < 0)
        return false;
    return readOne(QStringLiteral("SELECT * FROM RSSAuthInfo WHERE auth_id=%1").arg(record->id), {}, *record);
}

// The tag of a feed account is the channel id in decimal, so channel 42 is looked up as the text
// "42".
bool GetChannelAuthInfo(RSSAuthInfo* record, int channelId)
{
    if (!record || channelId < 0)
        return false;
    return readOne(QStringLiteral("SELECT * FROM RSSAuthInfo WHERE auth_tag=? AND auth_type=%1").arg(int(AUTH_TYPE_FEED)),
                   {QString::number(channelId)}, *record);
}

bool ListAuthInfo(QList<RSSAuthInfo>* list, int type)
{
    // Accepts 16 to 20; AUTH_TYPE_NONE (65535) is refused.
    if (!list || type < AUTH_TYPE_MEMBER || type > AUTH_TYPE_ALL)
        return false;
    SQLiteConnection db;
    if (!openRssDb(db))
        return false;
    const QString sql = type == AUTH_TYPE_ALL ? QStringLiteral("SELECT * FROM RSSAuthInfo")
                                              : QStringLiteral("SELECT * FROM RSSAuthInfo WHERE auth_type=%1").arg(type);
    SQLiteResultSet rs;
    if (!runQuery(db, sql, rs))
        return false;
    for (int row = 0; row < rs.rowCount(); ++row) {
        RSSAuthInfo record;
        readRow(rs, row, record);
        // Rows are moved one by one without a common transaction, so one failure does not undo the
        // others.
        moveToCurrentKey(db, record);
        list->append(record);
    }
    // An empty result is a success here, unlike in readOne. The list is appended to, not cleared.
    return true;
}

bool DeleteAuthInfoByTag(const QString* tag)
{
    if (!tag || tag->isEmpty())
        return false;
    SQLiteConnection db;
    if (!openRssDb(db))
        return false;
    SQLiteResultSet rs;
    if (!runQuery(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL=?"), rs, {*tag}))
        return false;
    SQLiteVariant count;
    if (!rs.GetFirstValue(count))
        return false;
    // Answers true although nothing was deleted: keeping the account is the intended outcome in
    // this case.
    if (count.toInt64() > 0) // another channel still reads that feed
        return true;
    return runWrite(db, QStringLiteral("DELETE FROM RSSAuthInfo WHERE auth_tag=?"), {*tag});
}

// The record supplies tag and type and then receives the row. The tag is compared as given, so it
// must have the form it was stored in.
bool FindAuthInfo(RSSAuthInfo* record)
{
    if (!record || record->tag.isEmpty())
        return false;
    return readOne(QStringLiteral("SELECT * FROM RSSAuthInfo WHERE auth_tag=? AND auth_type=%1").arg(record->type),
                   {record->tag}, *record);
}

// Reads nothing from the record: the type is AUTH_TYPE_PROXY whatever record->type holds.
bool GetAuthInfoByType(RSSAuthInfo* record)
{
    if (!record)
        return false;
    return readOne(QStringLiteral("SELECT * FROM RSSAuthInfo WHERE auth_type=%1").arg(int(AUTH_TYPE_PROXY)), {}, *record);
}

// Neither begins nor ends a transaction, so the delete belongs to whatever transaction the caller
// has open.
bool DeleteChannelAuthInfo(int channelId, SQLiteConnection& connection)
{
    if (channelId < 0 || !connection.isOpen())
        return false;
    return runWrite(connection, QStringLiteral("DELETE FROM RSSAuthInfo WHERE auth_tag=? AND auth_type=%1").arg(int(AUTH_TYPE_FEED)),
                    {QString::number(channelId)});
}

} // namespace RSSDB

// The handlers pass a.record<T>() on unchecked where the store function tests for null itself. The
// two request structs are tested here, because their members are read before the call.
void RegisterCredentialOperations()
{
    auto answer = [](bool ok) { return ok ? DbStoreAnswer::success() : DbStoreAnswer::failure(); };
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_ADD_ITEM, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::AddAuthInfo(a.record<RSSAuthInfo>()));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_DEL_ITEM, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::DeleteAuthInfo(int(a.wParam)));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::UpdateAuthInfo(a.record<RSSAuthInfo>()));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::GetAuthInfo(a.record<RSSAuthInfo>()));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_CHANNEL, [answer](const DbOperationArgs& a) {
        RSSAuthChannelRequest* r = a.record<RSSAuthChannelRequest>();
        return answer(r && RSSDB::GetChannelAuthInfo(r->record, r->channelId));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_GET_ITEMS, [answer](const DbOperationArgs& a) {
        RSSAuthListRequest* r = a.record<RSSAuthListRequest>();
        return answer(r && RSSDB::ListAuthInfo(r->list, r->type));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_DEL_ITEM_BY_TAG, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::DeleteAuthInfoByTag(a.record<QString>()));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::FindAuthInfo(a.record<RSSAuthInfo>()));
    });
    RegisterDbOperation(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY, [answer](const DbOperationArgs& a) {
        return answer(RSSDB::GetAuthInfoByType(a.record<RSSAuthInfo>()));
    });
}

} // namespace core
