/*
 * Checks the table of stored accounts in RSS.db, from the store functions up to the requests that
 * use them. A row's id is part of its key, so an account must be encrypted under the id its insert
 * produced and read back under the same one. CWebRequest reaches the table in two ways: with true
 * it sends operations to the database thread, with false it opens the file of the registry folder
 * itself. The last tests carry the file to another home and move a row from kDefaultCredKey to the
 * user's key.
 */
#include "core/credential_store.h"

#include "core/db_thread.h"
#include "core/schema_news.h"
#include "core/sqlite_connection.h"
#include "core/task_agent.h"
#include "core/web_request.h"
#include "platform/registry.h"
#include "tests/core/db_files_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using core::CDbThread;
using core::DbOperation;
using core::RSSAuthInfo;
namespace RSSDB = core::RSSDB;

namespace {

// The record still has id -1 here, so its ciphers belong to -1. AddAuthInfo has to encrypt the
// texts again once the row id is known.
RSSAuthInfo account(int type, const QString& tag, const QString& user, const QString& password)
{
    RSSAuthInfo r;
    r.type = type;
    r.SetTag(tag);
    r.SetUserName(user);
    r.SetPassword(password);
    return r;
}

} // namespace

// Gives each test a new RSS.db and the registered account operations. The database thread is not
// started here; a test that needs it starts it, and TearDown stops it.
class CredentialStore : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        ASSERT_TRUE(core::CreateRssDb());
        // The status word belongs to the process, so a code left by an earlier test must not be
        // taken for a result of this one.
        core::DbStatusWord(core::DbFile::Rss).store(0);
        core::RegisterCredentialOperations();
    }
    void TearDown() override
    {
        // The database thread has to end first, then the task agent. Only after that may the
        // operations be unregistered and the files removed, or running work could still need them.
        if (CDbThread::IsRunning()) {
            CDbThread::Quit();
            EXPECT_TRUE(CDbThread::WaitEnded(10s));
            core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
            EXPECT_TRUE(core::WaitTaskAgentEnded(20s));
        }
        // The range covers nine operation numbers. An account operation with a number outside it
        // would stay registered after the test.
        for (int op = 1185; op <= 1193; ++op)
            core::UnregisterDbOperation(DbOperation(op));
        DbFilesTest::TearDown();
    }

    // The path is asked for anew on each call, because one test changes GRSSPATH while it runs.
    QString db() const { return core::RssDbPath(); }
    QString rows() const { return dbtest::rawQuery(db(), "SELECT auth_id, auth_type, auth_tag FROM RSSAuthInfo ORDER BY auth_id"); }

    // Every row's ciphers decrypt under the row's own id.
    void expectRowsDecrypt(const QStringList& users)
    {
        QList<RSSAuthInfo> list;
        ASSERT_TRUE(RSSDB::ListAuthInfo(&list, core::AUTH_TYPE_ALL));
        ASSERT_EQ(list.size(), users.size());
        for (int i = 0; i < list.size(); ++i) {
            RSSAuthInfo fresh;
            fresh.id = list[i].id;
            fresh.SetUserNameBlob(list[i].userNameCipher);
            EXPECT_EQ(fresh.userName, users[i]) << i;
        }
    }
};

TEST_F(CredentialStore, AddTakesTheIdOfItsOwnInsertAndEncryptsUnderIt)
{
    RSSAuthInfo a = account(core::AUTH_TYPE_WEB, QStringLiteral("http://h/a/"), QStringLiteral("ann"), QStringLiteral("pw1"));
    RSSAuthInfo b = account(core::AUTH_TYPE_WEB, QStringLiteral("http://h/a/"), QStringLiteral("bob"), QStringLiteral("pw2"));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&a));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&b)); // a second web account of one tag is a second row
    EXPECT_GT(a.id, 0);
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_EQ(rows(), QStringLiteral("%1|18|http://h/a/\n%2|18|http://h/a/").arg(a.id).arg(b.id));
    expectRowsDecrypt({QStringLiteral("ann"), QStringLiteral("bob")});

    RSSAuthInfo found;
    found.type = core::AUTH_TYPE_WEB;
    found.SetTag(QStringLiteral("http://h/a/"));
    // Type and tag are the search key, and the call fills in the rest. Two rows match here, and
    // the one with the lower id answers.
    ASSERT_TRUE(RSSDB::FindAuthInfo(&found)); // the first row
    EXPECT_EQ(found.id, a.id);
    EXPECT_EQ(found.userName, QStringLiteral("ann"));
    EXPECT_EQ(found.password, QStringLiteral("pw1"));
}

TEST_F(CredentialStore, FeedAccountsAreOnePerChannelAndKeyedByChannelId)
{
    RSSAuthInfo first = account(core::AUTH_TYPE_FEED, QStringLiteral("7"), QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&first));
    RSSAuthInfo again = account(core::AUTH_TYPE_FEED, QStringLiteral("7"), QStringLiteral("v"), QStringLiteral("q"));
    // A feed account's tag is its channel id, and a second one for the same channel is refused:
    // the record keeps id -1 and the first row stays. Web accounts may share a tag.
    EXPECT_FALSE(RSSDB::AddAuthInfo(&again));
    EXPECT_EQ(again.id, -1);
    EXPECT_EQ(rows(), QStringLiteral("%1|17|7").arg(first.id));

    RSSAuthInfo byChannel;
    ASSERT_TRUE(RSSDB::GetChannelAuthInfo(&byChannel, 7));
    EXPECT_EQ(byChannel.userName, QStringLiteral("u"));
    EXPECT_FALSE(RSSDB::GetChannelAuthInfo(&byChannel, -1));

    core::SQLiteConnection connection;
    ASSERT_TRUE(connection.Open(db()));
    // This function works on a connection the caller has opened, unlike the other store functions
    // here, which are given none.
    EXPECT_TRUE(RSSDB::DeleteChannelAuthInfo(7, connection));
    connection.Close();
    EXPECT_EQ(rows(), QString());
}

TEST_F(CredentialStore, ListsFindsAndArgumentChecks)
{
    for (int type : {16, 17, 18, 19}) {
        // The apostrophe and the double quotes would break an SQL statement that took the tag in
        // unescaped, both on insert and in the search below.
        RSSAuthInfo r = account(type, QStringLiteral("it's \"quoted\" %1").arg(type), QStringLiteral("u%1").arg(type), QString());
        ASSERT_TRUE(RSSDB::AddAuthInfo(&r)) << type;
    }
    QList<RSSAuthInfo> all;
    // Type 20 stands for all types and is valid for listing; 15 and 21 lie just outside the range
    // and are refused.
    EXPECT_TRUE(RSSDB::ListAuthInfo(&all, 20));
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[2].type, 18);
    QList<RSSAuthInfo> proxies;
    EXPECT_TRUE(RSSDB::ListAuthInfo(&proxies, 19));
    ASSERT_EQ(proxies.size(), 1);
    EXPECT_EQ(proxies[0].userName, QStringLiteral("u19"));
    QList<RSSAuthInfo> none;
    EXPECT_FALSE(RSSDB::ListAuthInfo(&none, 21));
    EXPECT_FALSE(RSSDB::ListAuthInfo(&none, 15));
    EXPECT_FALSE(RSSDB::ListAuthInfo(nullptr, 20));

    RSSAuthInfo quoted;
    quoted.type = 18;
    quoted.SetTag(QStringLiteral("it's \"quoted\" 18"));
    EXPECT_TRUE(RSSDB::FindAuthInfo(&quoted));
    EXPECT_EQ(quoted.userName, QStringLiteral("u18"));

    RSSAuthInfo missing;
    missing.type = 18;
    missing.SetTag(QStringLiteral("http://nowhere/"));
    EXPECT_FALSE(RSSDB::FindAuthInfo(&missing));
    EXPECT_EQ(missing.id, -1);
    // The status word tells a search without a match from a database error, which the plain false
    // does not.
    EXPECT_EQ(core::DbStatusWord(core::DbFile::Rss).load(), core::DBSTATUS_NOT_FOUND);

    RSSAuthInfo proxy;
    // The record has no type set by the test, and the proxy row is the one that answers.
    EXPECT_TRUE(RSSDB::GetAuthInfoByType(&proxy));
    EXPECT_EQ(proxy.type, 19);

    RSSAuthInfo negative;
    EXPECT_FALSE(RSSDB::GetAuthInfo(&negative)); // id -1
    EXPECT_FALSE(RSSDB::DeleteAuthInfo(-1));
    EXPECT_FALSE(RSSDB::UpdateAuthInfo(&negative));
    EXPECT_FALSE(RSSDB::AddAuthInfo(nullptr));
    const QString empty;
    EXPECT_FALSE(RSSDB::DeleteAuthInfoByTag(&empty));

    RSSAuthInfo ghost = account(18, QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("p"));
    ghost.id = 999;
    // An update that matches no row counts as a failure, although the statement itself would run
    // without an error.
    EXPECT_FALSE(RSSDB::UpdateAuthInfo(&ghost)); // no row has that id
}

TEST_F(CredentialStore, DeleteByTagSparesATagThatAChannelStillReads)
{
    const QString feed = QStringLiteral("http://feeds.example/rss.xml");
    ASSERT_EQ(dbtest::rawExec(db(), QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                   "channel_xmlURL, channel_parentid, channel_kind) VALUES ('a', 0, 0, '%1', 1, 0), "
                                                   "('b', 0, 0, '%1', 1, 0)").arg(feed)),
              0);
    RSSAuthInfo r = account(18, feed, QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&r));

    ASSERT_EQ(dbtest::rawExec(db(), "DELETE FROM RSSChannel WHERE channel_title='a'"), 0);
    // The result is true even though the row stays, so it does not tell whether something was
    // deleted. The tag is compared with the channels' feed addresses: of two channels one is left,
    // and the account is spared until that one is gone as well.
    EXPECT_TRUE(RSSDB::DeleteAuthInfoByTag(&feed)); // one channel still reads the feed
    EXPECT_FALSE(rows().isEmpty());
    ASSERT_EQ(dbtest::rawExec(db(), "DELETE FROM RSSChannel"), 0);
    EXPECT_TRUE(RSSDB::DeleteAuthInfoByTag(&feed));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CredentialStore, MissingDatabaseIsAnOpenFailure)
{
    // SQLite by default creates a missing file when it opens it for writing, which would turn a
    // lost database into an empty one. The store has to report the failed open and the path
    // instead.
    ASSERT_TRUE(QFile::remove(db()));
    RSSAuthInfo r = account(18, QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_FALSE(RSSDB::AddAuthInfo(&r));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), db());
    EXPECT_FALSE(QFile::exists(db())); // never created by a store function
}

TEST_F(CredentialStore, OperationsRunThroughTheDatabaseThread)
{
    ASSERT_TRUE(CDbThread::Start());
    core::CWebRequest request(true);
    // Id -1 asks for a new row. The blanks around the user name are trimmed, which is why a name
    // of blanks alone is refused below, and an empty last argument gives the tag "Proxy".
    EXPECT_TRUE(request.SetProxyCredentials(-1, QStringLiteral("  carol "), QStringLiteral("pa55"), QString()));
    EXPECT_FALSE(request.SetProxyCredentials(-1, QStringLiteral("   "), QStringLiteral("x"), QString())); // no user
    EXPECT_EQ(rows(), QStringLiteral("1|19|Proxy"));
    expectRowsDecrypt({QStringLiteral("carol")});

    // The odd start value shows that the call writes the id.
    int id = -5;
    QString user;
    QString password;
    EXPECT_EQ(request.GetProxyCredentials(id, user, password), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(user, QStringLiteral("carol"));
    EXPECT_EQ(password, QStringLiteral("pa55"));

    // Web accounts are kept under the address without its query and file name.
    EXPECT_TRUE(request.SetHttpCredentials(-1, QStringLiteral("http://h/p/f.xml?x=1"), QStringLiteral("dan"), QStringLiteral("w")));
    // Both addresses shorten to the same folder, so an account saved for one file answers for its
    // neighbour too.
    EXPECT_EQ(request.GetHttpCredentials(QStringLiteral("http://h/p/other.xml"), id, user, password), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(user, QStringLiteral("dan"));
    // A missing account still completes: id -1 and empty texts.
    EXPECT_EQ(request.GetHttpCredentials(QStringLiteral("http://elsewhere/"), id, user, password), 0);
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(user.isEmpty());

    // The list, deletion by id, and the dialogs' reads by id.
    QList<RSSAuthInfo> list;
    // The request carries a pointer to the caller's list, which has to live until DoDbAction
    // returns. The call waits for the result, so the list can be read right after it.
    core::RSSAuthListRequest listRequest{&list, core::AUTH_TYPE_ALL};
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEMS, &listRequest), 1);
    EXPECT_EQ(list.size(), 2);
    RSSAuthInfo byId;
    byId.id = 2;
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_ID, &byId), 1);
    EXPECT_EQ(byId.tag, QStringLiteral("http://h/p/"));
    // Deletion passes the id itself as the parameter, where the reads pass a pointer to a record.
    EXPECT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_AUTH_DEL_ITEM, platform::WParam(2)), 1);
    EXPECT_EQ(rows(), QStringLiteral("1|19|Proxy"));
}

TEST_F(CredentialStore, DirectPathReadsAndWritesTheFileOfTheRegistryFolder)
{
    // The update check's object runs before the database thread: RSS.db of GRSSPATH.
    auto key = platform::registry::Key::create(platform::registry::Root::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2"));
    ASSERT_TRUE(key);
    // The direct path takes its folder from the registry, while db() takes it from the settings.
    // Both need the same value, or the checks would look at a different file than the request
    // writes.
    ASSERT_TRUE(key->writeString(QStringLiteral("GRSSPATH"), core::settings().root.GRSSPATH));
    core::CWebRequest request(false);
    ASSERT_EQ(request.GetDataFolder(), core::settings().root.GRSSPATH);

    int id = 0;
    QString user;
    QString password;
    EXPECT_EQ(request.GetProxyCredentials(id, user, password), -1); // none yet
    EXPECT_TRUE(request.SetProxyCredentials(-1, QStringLiteral(" eve "), QStringLiteral("pw"), QStringLiteral("squid/5")));
    EXPECT_EQ(request.GetProxyCredentials(id, user, password), 0);
    EXPECT_EQ(user, QStringLiteral("eve"));
    EXPECT_EQ(password, QStringLiteral("pw"));
    // An id from an earlier read changes that row instead of adding one. The empty tag leaves the
    // stored "squid/5" in place, as the row check below shows.
    EXPECT_TRUE(request.SetProxyCredentials(id, QStringLiteral("eve2"), QStringLiteral("pw2"), QString()));
    EXPECT_FALSE(request.SetProxyCredentials(99, QStringLiteral("x"), QStringLiteral("y"), QString())); // no such row
    EXPECT_EQ(rows(), QStringLiteral("%1|19|squid/5").arg(id));
    expectRowsDecrypt({QStringLiteral("eve2")});

    // A web lookup answers only web accounts of that tag.
    RSSAuthInfo member = account(16, QStringLiteral("http://h/"), QStringLiteral("m"), QStringLiteral("n"));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&member));
    // The member account has the same tag but type 16, so the web lookup must pass over it and
    // report -1 until a type 18 row exists.
    EXPECT_EQ(request.GetHttpCredentials(QStringLiteral("http://h/index.html"), id, user, password), -1);
    EXPECT_TRUE(request.SetHttpCredentials(-1, QStringLiteral("http://h/index.html"), QStringLiteral("w"), QStringLiteral("x")));
    EXPECT_EQ(request.GetHttpCredentials(QStringLiteral("http://h/"), id, user, password), 0);
    EXPECT_EQ(user, QStringLiteral("w"));
}

TEST_F(CredentialStore, ACopyOfTheStoreOpensNoPasswordInAnotherUsersHome)
{
    RSSAuthInfo proxy = account(core::AUTH_TYPE_PROXY, QStringLiteral("Proxy"), QStringLiteral("carol"), QStringLiteral("pa55"));
    RSSAuthInfo web = account(core::AUTH_TYPE_WEB, QStringLiteral("http://h/p/"), QStringLiteral("dan"), QStringLiteral("w0rd"));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&proxy));
    ASSERT_TRUE(RSSDB::AddAuthInfo(&web));
    // The bytes are read after both inserts have returned, so the copy holds both rows.
    const QByteArray copy = testsupport::readFile(db());

    // The second user has a private config folder of their own and gets the file as it is.
    const QString saved = core::settings().root.GRSSPATH;
    {
        testsupport::TempHome second;
        // From here db() points into the second home, and the key material comes from there too,
        // so the copied file meets a key that did not make its ciphers.
        core::settings().root.GRSSPATH = second.path(QStringLiteral("data/Zemtu/Zemtu2/RSS"));
        ASSERT_TRUE(testsupport::writeFile(db(), copy));
        QList<RSSAuthInfo> list;
        ASSERT_TRUE(RSSDB::ListAuthInfo(&list, core::AUTH_TYPE_ALL));
        ASSERT_EQ(list.size(), 2);
        for (const RSSAuthInfo& r : list) {
            // A row that does not open is still listed, with empty texts. The list call succeeds,
            // so a caller cannot read its result as a sign that the passwords are usable.
            EXPECT_TRUE(r.userName.isEmpty()) << r.tag.toStdString();
            EXPECT_TRUE(r.password.isEmpty()) << r.tag.toStdString();
        }
    }
    core::settings().root.GRSSPATH = saved;
    // The key file is found through the environment, so the variables must lead back to the first
    // home before the file is read again. The last argument of setenv makes it overwrite existing
    // values.
    for (const auto& [name, value] : {std::pair{"HOME", home().home()}, std::pair{"XDG_CONFIG_HOME", home().configHome()},
                                      std::pair{"XDG_DATA_HOME", home().dataHome()}, std::pair{"XDG_RUNTIME_DIR", home().runtimeDir()},
                                      std::pair{"XDG_CACHE_HOME", home().cacheHome()}})
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    // At home the same file opens.
    RSSAuthInfo back;
    back.id = web.id;
    ASSERT_TRUE(RSSDB::GetAuthInfo(&back));
    EXPECT_EQ(back.password, QStringLiteral("w0rd"));
}

TEST_F(CredentialStore, RowsOfTheOldDefaultKeyAreReadAndMovedToTheUsersKey)
{
    // A row as every installation wrote it before: encrypted under the shared default.
    ASSERT_EQ(dbtest::rawExec(db(), "INSERT INTO RSSAuthInfo(auth_id, auth_type, auth_tag, auth_zen, auth_koulin) "
                                    "VALUES (3, 18, 'http://h/', x'00', x'00')"), 0);
    // The setting must hold the default while the setters run, since they encrypt at once. It is
    // emptied again before the search, so that the user's own key is the current one.
    core::settings().general.CREDKEY = QString::fromLatin1(core::kDefaultCredKey);
    RSSAuthInfo old;
    old.id = 3;
    old.SetUserName(QStringLiteral("eve"));
    old.SetPassword(QStringLiteral("old secret"));
    core::settings().general.CREDKEY = QString();
    ASSERT_EQ(dbtest::rawExec(db(), QStringLiteral("UPDATE RSSAuthInfo SET auth_zen=x'%1', auth_koulin=x'%2' WHERE auth_id=3")
                                        .arg(QString::fromLatin1(old.userNameCipher.toHex()), QString::fromLatin1(old.passwordCipher.toHex()))),
              0);

    RSSAuthInfo found;
    found.type = core::AUTH_TYPE_WEB;
    found.SetTag(QStringLiteral("http://h/"));
    // This search also writes: it opens the row with the default key, encrypts the texts again
    // under the user's key and stores them.
    ASSERT_TRUE(RSSDB::FindAuthInfo(&found));
    EXPECT_EQ(found.userName, QStringLiteral("eve"));
    EXPECT_EQ(found.password, QStringLiteral("old secret"));
    // The row now holds ciphers of the user's own key, which the old default does not open.
    const QString hex = dbtest::rawQuery(db(), "SELECT hex(auth_koulin) FROM RSSAuthInfo WHERE auth_id=3");
    // SQLite's hex() gives capital letters and toHex() small ones. Without the conversion the two
    // texts could differ even if the row had not changed.
    EXPECT_NE(hex.toLower(), QString::fromLatin1(old.passwordCipher.toHex()));
    RSSAuthInfo reread;
    reread.id = 3;
    ASSERT_TRUE(RSSDB::GetAuthInfo(&reread));
    EXPECT_EQ(reread.password, QStringLiteral("old secret"));
    // The second read opened the row with the current key and had no need of the default.
    EXPECT_FALSE(reread.legacyKey);
    // With the default set as CREDKEY, the user's key is out of play, so a successful decryption
    // here would mean that the row was not moved.
    core::settings().general.CREDKEY = QString::fromLatin1(core::kDefaultCredKey);
    QString clear;
    EXPECT_FALSE(core::DecryptAuthText(QByteArray::fromHex(hex.toLatin1()), reread, clear));
    // The setting outlives the test object, so it is emptied by hand for whatever runs next.
    core::settings().general.CREDKEY = QString();
}
