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

// Writes an account straight into RSS.db: a new one is inserted and encrypted under its new id
// in one transaction; a known one must exist.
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
    RSSAuthInfo record;
    record.id = accountId;
    if (accountId < 0) {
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

// Stores an account through the database thread: a new one is added (which encrypts it under
// its new id), a known one updated; then read back, so that only a written row counts.
bool writeThroughDbThread(int accountId, int type, const QString& tag, const QString& userName, const QString& password,
                          int* storedId)
{
    RSSAuthInfo record;
    record.SetTag(tag);
    record.type = type;
    if (accountId < 0) {
        record.SetUserName(QString());
        record.SetPassword(QString());
        if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_ADD_ITEM, &record) != 1 || record.id < 0)
            return false;
    } else {
        record.id = accountId;
    }
    record.SetUserName(userName);
    record.SetPassword(password);
    if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM, &record) != 1)
        return false;
    RSSAuthInfo check;
    check.id = record.id;
    if (CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, &check) != 1 || check.id != record.id
        || check.userNameCipher != record.userNameCipher || check.passwordCipher != record.passwordCipher)
        return false;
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
