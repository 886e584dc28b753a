// The request object's stored proxy and web accounts: through the database thread, or, for an
// object made without it (the update check before the thread exists), straight from RSS.db of
// the data folder read from the registry.
#include "core/web_request.h"

#include "core/credential_store.h"
#include "core/db_thread.h"
#include "core/sqlite_connection.h"
#include "core/sqlite_execute.h"
#include "core/strip_url_query.h"
#include "platform/paths.h"

#include <sqlite3.h>

namespace core {

namespace {

QString webTag(const QString& url)
{
    QString tag = url;
    StripUrlQuery(tag);
    return tag;
}

QString proxyTag(const QString& tag)
{
    return tag.isEmpty() ? QStringLiteral("Proxy") : tag;
}

// The first row of a direct query: its id and the clear texts decrypted under that id.
// -1 without a row, 0 when the user name decrypted, 1 otherwise.
int readDirect(const QString& dbPath, const QString& sql, const std::vector<SQLiteVariant>& params, int& id,
               QString& userName, QString& password)
{
    if (!FileExists(dbPath))
        return -1;
    SQLiteConnection db;
    if (!db.Open(dbPath))
        return -1;
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, sql, rs, params)) || rs.rowCount() == 0)
        return -1;
    RSSAuthInfo record;
    record.id = rs.value(0, QStringLiteral("auth_id")).toInt();
    const QByteArray zen = rs.value(0, QStringLiteral("auth_zen")).toBlob();
    const QByteArray koulin = rs.value(0, QStringLiteral("auth_koulin")).toBlob();
    const bool userOk = !zen.isEmpty() && DecryptAuthText(zen, record, record.userName);
    if (!koulin.isEmpty())
        DecryptAuthText(koulin, record, record.password);
    id = record.id;
    userName = record.userName;
    password = record.password;
    return userOk ? 0 : 1;
}

// The row of a known id may take the account only when it is of the same type and, for a web
// account, of the same tag: an id from another address never receives this one's login.
QString ownRowCondition(int type)
{
    return type == AUTH_TYPE_WEB ? QStringLiteral(" AND auth_type=%1 AND auth_tag=?").arg(type)
                                 : QStringLiteral(" AND auth_type=%1").arg(type);
}

// Writes an account straight into RSS.db in one transaction: a new one is inserted and
// encrypted under its new id; a known one is updated when its row belongs to the tag, and a web
// account whose id belongs elsewhere is stored as a new one.
bool writeDirect(const QString& dbPath, int accountId, int type, const QString& tag, const QString& userName,
                 const QString& password, int* storedId)
{
    if (!FileExists(dbPath))
        return false;
    SQLiteConnection db;
    if (!db.Open(dbPath))
        return false;
    SQLiteResultSet rs;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("BEGIN;"), rs)))
        return false;
    auto rollback = [&] {
        ExecuteSql(db, QStringLiteral("ROLLBACK;"), rs);
        return false;
    };
    std::vector<SQLiteVariant> own;
    if (type == AUTH_TYPE_WEB)
        own.push_back(tag);
    RSSAuthInfo record;
    record.id = accountId;
    if (accountId >= 0) {
        if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT auth_id FROM RSSAuthInfo WHERE auth_id=%1").arg(accountId)
                                             + ownRowCondition(type), rs, own)))
            return rollback();
        if (rs.rowCount() == 0) {
            if (type != AUTH_TYPE_WEB)
                return rollback(); // a known proxy account must exist
            record.id = -1;
        }
    }
    if (record.id < 0) {
        const QString placeholder = type == AUTH_TYPE_PROXY ? QStringLiteral("Proxy") : QStringLiteral("Http");
        if (!IsSqlSuccess(ExecuteSql(db,
                                     QStringLiteral("INSERT INTO RSSAuthInfo(auth_type, auth_tag, auth_zen, auth_koulin) "
                                                    "VALUES (%1, ?, ?, ?)").arg(type),
                                     rs, {tag, placeholder, placeholder})))
            return rollback();
        record.id = std::int32_t(sqlite3_last_insert_rowid(db.handle()));
    }
    record.SetUserName(userName);
    record.SetPassword(password);
    if (record.userNameCipher.isEmpty() || record.passwordCipher.isEmpty())
        return rollback(); // never a row without its ciphers
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("UPDATE RSSAuthInfo SET auth_zen=?, auth_koulin=? WHERE auth_id=%1").arg(record.id),
                                 rs, {SQLiteVariant::fromBlob(record.userNameCipher), SQLiteVariant::fromBlob(record.passwordCipher)}))
        || sqlite3_changes(db.handle()) == 0)
        return rollback();
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("COMMIT;"), rs)))
        return rollback();
    if (storedId)
        *storedId = record.id;
    return true;
}

// Stores an account through the database thread, then reads it back, so that only a written
// row counts. A new account is one operation (the add encrypts it under its new id in its own
// transaction), so no half-stored row can stay; one that does not read back is removed. A known
// id whose row is of another type or (for a web account) another tag is not touched: the
// account is added as a new one.
bool writeThroughDbThread(int accountId, int type, const QString& tag, const QString& userName, const QString& password,
                          int* storedId)
{
    RSSAuthInfo record;
    record.SetTag(tag);
    record.type = type;
    if (accountId >= 0) {
        RSSAuthInfo row;
        row.id = accountId;
        const bool found = CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, &row) == 1 && row.id == accountId
                           && row.type == type && (type != AUTH_TYPE_WEB || row.tag == tag);
        if (found)
            record.id = accountId;
        else if (type != AUTH_TYPE_WEB)
            return false;
    }
    record.SetUserName(userName);
    record.SetPassword(password);
    const bool added = record.id < 0;
    if (added) {
        if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_ADD_ITEM, &record) != 1 || record.id < 0)
            return false;
    } else if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM, &record) != 1) {
        return false;
    }
    RSSAuthInfo check;
    check.id = record.id;
    if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, &check) != 1 || check.id != record.id
        || check.userNameCipher != record.userNameCipher || check.passwordCipher != record.passwordCipher) {
        if (added)
            CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_DEL_ITEM, platform::WParam(record.id));
        return false;
    }
    if (storedId)
        *storedId = record.id;
    return true;
}

} // namespace

QString CWebRequest::rssDbPath() const
{
    return platform::joinPath(platform::fromStoredPath(m_strDataFolder), QStringLiteral("RSS.db"));
}

bool CWebRequest::loadStoredProxyAccount()
{
    int id = -1;
    QString user;
    QString password;
    if (GetProxyCredentials(id, user, password) != 0)
        return false;
    m_nProxyAccountId = id;
    m_strProxyUser = user;
    m_strProxyPassword = password;
    return true;
}

int CWebRequest::GetProxyCredentials(int& accountId, QString& userName, QString& password)
{
    if (m_bUseDbThread) {
        RSSAuthInfo record;
        if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_FOR_PROXY, &record) != 1)
            return -1; // the operation did not run: nothing was read
        accountId = record.id;
        userName = record.userName;
        password = record.password;
        return 0;
    }
    return readDirect(rssDbPath(),
                      QStringLiteral("SELECT auth_id, auth_zen, auth_koulin FROM RSSAuthInfo WHERE auth_type=%1").arg(int(AUTH_TYPE_PROXY)),
                      {}, accountId, userName, password);
}

int CWebRequest::GetHttpCredentials(const QString& url, int& accountId, QString& userName, QString& password)
{
    const QString tag = webTag(url);
    if (m_bUseDbThread) {
        RSSAuthInfo record;
        record.SetTag(tag);
        record.type = AUTH_TYPE_WEB;
        if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL, &record) != 1)
            return -1;
        accountId = record.id;
        userName = record.userName;
        password = record.password;
        return 0;
    }
    if (tag.isEmpty())
        return -1;
    // Only web accounts answer a site.
    return readDirect(rssDbPath(),
                      QStringLiteral("SELECT auth_id, auth_zen, auth_koulin FROM RSSAuthInfo WHERE auth_tag=? AND auth_type=%1")
                          .arg(int(AUTH_TYPE_WEB)),
                      {tag}, accountId, userName, password);
}

bool CWebRequest::SetProxyCredentials(int accountId, const QString& userName, const QString& password, const QString& tag)
{
    return storeProxyCredentials(accountId, userName, password, tag, nullptr);
}

bool CWebRequest::SetHttpCredentials(int accountId, const QString& url, const QString& userName, const QString& password)
{
    return storeHttpCredentials(accountId, url, userName, password, nullptr);
}

bool CWebRequest::storeProxyCredentials(int accountId, const QString& userName, const QString& password,
                                        const QString& tag, int* storedId)
{
    const QString user = userName.trimmed();
    if (user.isEmpty())
        return false;
    if (m_bUseDbThread)
        return writeThroughDbThread(accountId, AUTH_TYPE_PROXY, proxyTag(tag), user, password, storedId);
    return writeDirect(rssDbPath(), accountId, AUTH_TYPE_PROXY, proxyTag(tag), user, password, storedId);
}

bool CWebRequest::storeHttpCredentials(int accountId, const QString& url, const QString& userName,
                                       const QString& password, int* storedId)
{
    const QString tag = webTag(url);
    if (tag.isEmpty())
        return false;
    if (m_bUseDbThread)
        return writeThroughDbThread(accountId, AUTH_TYPE_WEB, tag, userName, password, storedId);
    const QString user = userName.trimmed();
    if (user.isEmpty())
        return false;
    return writeDirect(rssDbPath(), accountId, AUTH_TYPE_WEB, tag, user, password, storedId);
}

} // namespace core
