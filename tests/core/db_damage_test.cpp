// Stores damaged on purpose: what the start-up checks and the background check notice, what the
// user is told, what is kept aside and what comes back from a damaged file.
#include "core/db_damage.h"
#include "core/db_repair.h"
#include "core/db_salvage.h"
#include "core/db_thread.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/sqlite_execute.h"
#include "platform/messages.h"
#include "tests/core/db_files_fixture.h"
#include "tests/core/read_only_vfs.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <iostream>
#include <thread>

#include <sys/stat.h>

using namespace core;
using namespace std::chrono_literals;
using dbtest::DbFilesTest;
using dbtest::rawExec;
using dbtest::rawQuery;
using dbtest::str;

namespace {

constexpr int kItems = 600;

// The main window's data-access messages (their wParam), as they come.
struct MainWindowReports {
    MainWindowReports() { receiver.registerName("Zemtu2"); }
    std::vector<platform::WParam> received;
    platform::Receiver receiver{[this](const platform::Message& m) {
        if (m.id == 5152)
            received.push_back(m.wParam);
        return platform::MsgResult(0);
    }};
};

class StoreDamage : public DbFilesTest {
protected:
    // One folder under the root, three channels, kItems items with a page each.
    void makeNewsStore()
    {
        ASSERT_TRUE(CreateRssDb());
        ASSERT_EQ(rawExec(RssDbPath(),
                          QStringLiteral(
                              "INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                              "folder_parentid, folder_type) VALUES ('Tech', 0, 0, 1, 1, 0);"
                              "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                              "channel_parentid, channel_kind) VALUES ('A', 0, 0, 'http://a.example/', 2, 0), "
                              "('B', 0, 0, 'http://b.example/', 2, 0), ('C', 0, 0, 'http://c.example/', 2, 0);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO RSSNews(news_title, news_htmlURL, news_createTime, news_desc, news_channelid, "
                              "news_isRead, news_isPreload) SELECT 'item ' || i, 'http://a.example/' || i, i, "
                              "hex(randomblob(150)), 1 + i % 3, 0, 1 FROM n;")
                              .arg(kItems)),
                  SQLITE_OK);
        ASSERT_EQ(rawExec(RssFileDbPath(), "INSERT INTO NewsFile SELECT news_id, 4, x'41424344', 'html' FROM "
                                           "(WITH RECURSIVE n(news_id) AS (SELECT 1 UNION ALL SELECT news_id + 1 FROM n "
                                           "WHERE news_id < 600) SELECT news_id FROM n);"),
                  SQLITE_OK);
    }

    qint64 count(const QString& path, const QString& table)
    {
        const QString n = rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM \"%1\";").arg(table));
        bool ok = false;
        const qint64 v = n.toLongLong(&ok);
        return ok ? v : -1;
    }
    // "folders|channels|items|pages" of the news store as it is now.
    std::string newsRows()
    {
        return str(QStringLiteral("%1|%2|%3|%4")
                       .arg(count(RssDbPath(), "RSSFolder"))
                       .arg(count(RssDbPath(), "RSSChannel"))
                       .arg(count(RssDbPath(), "RSSNews"))
                       .arg(count(RssFileDbPath(), "NewsFile")));
    }
    QStringList asideFiles() { return filesLike(RssDbFolder(), "RSS").filter(QRegularExpression("\\.(damaged|old)-")); }
    QStringList asideTables(const QString& path)
    {
        return rawQuery(path, "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE '%\\_removed\\_%' "
                              "ESCAPE '\\' OR name LIKE '%\\_damaged\\_%' ESCAPE '\\') ORDER BY name;")
            .split('\n', Qt::SkipEmptyParts);
    }

    // One start of the news store as its frame runs it; the texts of the boxes it showed.
    struct Start {
        bool ok = false;
        QStringList boxes;
    };
    Start startNews(std::deque<int> answers = {IDC_BASICDIALOG_OK})
    {
        dialogs.boxes.clear();
        dialogs.answers = std::move(answers);
        Start s;
        s.ok = PrepareStoreAtStartup(DbStore::News);
        for (const dbtest::ShownBox& b : dialogs.boxes)
            s.boxes << b.content;
        return s;
    }

    // The main window's data-access messages while the background checks of a start run on
    // the database thread (until the first one comes, or the checks are all done).
    std::vector<platform::WParam> backgroundCheckReports()
    {
        MainWindowReports mainWindow;
        if (!CDbThread::Start())
            return {};
        if (StartBackgroundIntegrityChecks())
            platform::waitUntil([&] { return !mainWindow.received.empty(); }, 20s);
        StopBackgroundIntegrityChecks();
        CDbThread::Quit();
        EXPECT_TRUE(CDbThread::WaitEnded(10s));
        return mainWindow.received;
    }

    // Cut in the middle of the items' pages: what comes before stays readable.
    static void truncateHalf(const QString& path)
    {
        const QStringList leaves = itemLeaves(path);
        ASSERT_GT(leaves.size(), 4);
        const qint64 page = dbtest::pageSizeOf(path);
        QFile f(path);
        ASSERT_TRUE(f.resize((leaves[leaves.size() / 2].toInt() - 1) * page));
    }
    static QStringList itemLeaves(const QString& path)
    {
        return rawQuery(path, "SELECT pageno FROM dbstat WHERE name='RSSNews' AND pagetype='leaf' ORDER BY pageno;")
            .split('\n', Qt::SkipEmptyParts);
    }
    // Garbage over three item pages in the middle; the first page of every table stays readable.
    static void overwriteMiddle(const QString& path)
    {
        const QStringList leaves = itemLeaves(path);
        ASSERT_GT(leaves.size(), 10);
        const qint64 page = dbtest::pageSizeOf(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (int i = leaves.size() / 2; i < leaves.size() / 2 + 3; ++i) {
            ASSERT_TRUE(f.seek((leaves[i].toInt() - 1) * page));
            f.write(QByteArray(page, 'X'));
        }
    }
};

TEST_F(StoreDamage, ATextFileIsSetAsideOnlyAfterTheAnswer)
{
    makeNewsStore();
    const QByteArray text("not a database, just some words\n");
    ASSERT_TRUE(testsupport::writeFile(RssDbPath(), text));

    // "End": the file stays where and as it was, and the question says it would be kept.
    Start s = startNews({IDC_BASICDIALOG_CANCEL});
    EXPECT_FALSE(s.ok);
    ASSERT_EQ(s.boxes.size(), 1);
    EXPECT_TRUE(s.boxes[0].endsWith(LoadText(30610))) << str(s.boxes[0]);
    EXPECT_EQ(testsupport::readFile(RssDbPath()), text);
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_EQ(DbOpenFailedFlag().load(), 0) << "the check's own failed open is not reported again later";

    // "Continue": set aside, named, and nothing came back from it.
    s = startNews();
    EXPECT_TRUE(s.ok);
    ASSERT_EQ(s.boxes.size(), 2);
    const QStringList aside = filesLike(RssDbFolder(), "RSS.db.damaged-");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(RssDbFolder() + '/' + aside[0]), text);
    EXPECT_TRUE(s.boxes[1].contains(aside[0])) << str(s.boxes[1]);
    EXPECT_TRUE(s.boxes[1].endsWith(LoadText(30617))) << str(s.boxes[1]);
    // The pages had items no more: kept in a table beside, the page file itself stays.
    EXPECT_EQ(newsRows(), "1|0|0|0");
    EXPECT_EQ(asideTables(RssFileDbPath()).size(), 1);
    EXPECT_TRUE(filesLike(RssDbFolder(), "RSSFile.db.").isEmpty());
}

TEST_F(StoreDamage, AHalfTruncatedStoreGivesBackWhatItStillHolds)
{
    makeNewsStore();
    truncateHalf(RssDbPath());
    // The probes read one row a table and may pass; the whole-file check of the run finds it.
    if (CheckRssDb()) {
        EXPECT_FALSE(QuickCheckDbFile(RssDbPath()));
        EXPECT_TRUE(IsMarkedDamaged(RssDbPath()));
    }
    const Start s = startNews();
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.boxes.size(), 2);
    const qint64 items = count(RssDbPath(), "RSSNews");
    EXPECT_GT(items, kItems / 4);
    EXPECT_LT(items, kItems);
    EXPECT_TRUE(s.boxes[1].contains(LoadText(30613).arg(1).arg(3).arg(items))) << str(s.boxes[1]);
    EXPECT_EQ(count(RssDbPath(), "RSSFolder"), 2) << "the root and Tech";
    EXPECT_EQ(count(RssDbPath(), "RSSChannel"), 3);
    EXPECT_EQ(str(dbtest::sqliteTool(RssDbPath(), "PRAGMA integrity_check;")), "ok");
    EXPECT_FALSE(IsMarkedDamaged(RssDbPath()));

    // The intact page file stays; the pages of the items that came back stay with them.
    EXPECT_TRUE(filesLike(RssDbFolder(), "RSSFile.db.").isEmpty());
    EXPECT_EQ(count(RssFileDbPath(), "NewsFile"), items);
    const QStringList removed = asideTables(RssFileDbPath());
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(count(RssFileDbPath(), removed[0]), kItems - items);
    EXPECT_TRUE(s.boxes[1].contains("RSSFile.db: " + removed[0])) << str(s.boxes[1]);
}

// A garbled interior page hides the leaves below it from a walk of the tree, though every row
// is still in the file: the salvage reads every page, and all of them come back.
TEST_F(StoreDamage, ALostInteriorPageLosesNoRows)
{
    struct Case {
        const char* name;
        QString (*file)();
        const char* table;
        const char* pages; // SQL run on RSSFile.db first, or nullptr
        int reportText;
    } cases[] = {
        {"RSS.db, the items' interior page", &RssDbPath, "RSSNews", nullptr, 30613},
        {"RSSFile.db, the pages' interior page", &RssFileDbPath, "NewsFile",
         "UPDATE NewsFile SET file_content = randomblob(400);", 30616},
        {"RSSFile.db holding five large pages", &RssFileDbPath, "NewsFile",
         "DELETE FROM NewsFile WHERE news_id > 5; UPDATE NewsFile SET file_content = randomblob(30000);", 30616},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(RssDbFolder()).removeRecursively();
        ForgetDbFaults();
        makeNewsStore();
        if (c.pages) {
            ASSERT_EQ(rawExec(RssFileDbPath(), QString::fromLatin1(c.pages)), SQLITE_OK);
        }
        const QString path = c.file();
        const qint64 before = count(path, c.table);
        const QStringList interior =
            rawQuery(path, QStringLiteral("SELECT pageno FROM dbstat WHERE name='%1' AND pagetype='internal'").arg(c.table))
                .split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(interior.isEmpty());
        {
            const qint64 page = dbtest::pageSizeOf(path);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek((interior.first().toInt() - 1) * page));
            f.write(QByteArray(page, 'Z'));
        }
        if (CheckRssDb()) {
            EXPECT_FALSE(QuickCheckDbFile(path));
        }
        const Start s = startNews();
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.boxes.size(), 2);
        EXPECT_EQ(count(path, c.table), before);
        EXPECT_EQ(str(dbtest::sqliteTool(path, "PRAGMA integrity_check;")), "ok");
        EXPECT_FALSE(s.boxes[1].contains(LoadText(30617))) << str(s.boxes[1]);
        if (c.reportText == 30616) {
            EXPECT_TRUE(s.boxes[1].contains(LoadText(30616).arg(before))) << str(s.boxes[1]);
        }
        EXPECT_EQ(count(RssDbPath(), "RSSNews"), kItems);
    }
}

// A write torn half-way with its journal gone: every other page of the file is still the one
// before the write, so the trees lead partly to pages of the other state. Every item whose
// title is still readable in the file's bytes comes back.
TEST_F(StoreDamage, ATornWriteGivesBackEveryItemItsPagesStillHold)
{
    makeNewsStore();
    const QString path = RssDbPath();
    const QByteArray before = testsupport::readFile(path);
    // Every row grows: pages split, and the file is rewritten from its first page on.
    ASSERT_EQ(rawExec(path, "UPDATE RSSNews SET news_desc = news_desc || hex(randomblob(120));"), SQLITE_OK);
    QByteArray torn = testsupport::readFile(path);
    const qint64 page = dbtest::pageSizeOf(path);
    for (qint64 at = page; at + page <= before.size(); at += 2 * page)
        torn.replace(at, page, before.mid(at, page));
    ASSERT_TRUE(testsupport::writeFile(path, torn));
    QFile::remove(path + "-journal");

    // The oracle: the items whose title the bytes still hold.
    QSet<QString> readable;
    const QRegularExpression title(QStringLiteral("item (\\d+)(?!\\d)"));
    for (auto m = title.globalMatch(QString::fromLatin1(torn)); m.hasNext();)
        readable.insert(m.next().captured(0));
    ASSERT_GT(readable.size(), kItems / 2);

    if (CheckRssDb()) {
        EXPECT_FALSE(QuickCheckDbFile(path));
    }
    const Start s = startNews();
    ASSERT_TRUE(s.ok);
    const QStringList back = rawQuery(path, "SELECT news_title FROM RSSNews;").split('\n', Qt::SkipEmptyParts);
    const QSet<QString> recovered(back.begin(), back.end());
    EXPECT_EQ(recovered.size(), back.size()) << "each item once";
    EXPECT_EQ(recovered, readable) << recovered.size() << " of " << readable.size();
    EXPECT_EQ(str(dbtest::sqliteTool(path, "PRAGMA integrity_check;")), "ok");
}

TEST_F(StoreDamage, WithoutTheToolTheMessageSaysNothingCameBack)
{
    makeNewsStore();
    SetSalvageTool(QStringLiteral("/nonexistent/sqlite3"));
    ASSERT_TRUE(testsupport::writeFile(RssDbPath(), QByteArray(8192, 'G')));
    const Start s = startNews();
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.boxes.size(), 2);
    EXPECT_TRUE(s.boxes[1].endsWith(LoadText(30621))) << str(s.boxes[1]);
}

TEST_F(StoreDamage, DamageFoundWhileRunningIsToldOnceAndRepairedAtTheNextStart)
{
    makeNewsStore();
    overwriteMiddle(RssDbPath());
    ASSERT_TRUE(CheckRssDb()) << "one row a table: the start-up does not see it";

    // A statement meets the damage: the user is told once, the file is marked.
    SQLiteConnection db;
    ASSERT_TRUE(db.Open(RssDbPath()));
    SQLiteResultSet rs;
    EXPECT_EQ(ExecuteSql(db, QStringLiteral("SELECT * FROM RSSNews"), rs), SQLITE_CORRUPT);
    EXPECT_TRUE(IsMarkedDamaged(RssDbPath()));
    const QString notice = TakeDbNotice();
    EXPECT_EQ(str(notice), str(LoadText(30618).arg(InsertLineBreaks(RssDbPath()))));
    EXPECT_EQ(ExecuteSql(db, QStringLiteral("SELECT * FROM RSSNews"), rs), SQLITE_CORRUPT);
    EXPECT_FALSE(HasPendingDbNotice()) << "once per run and file";
    db.Close();

    // The next start looks at the whole file and repairs it.
    ForgetDbFaults();
    EXPECT_FALSE(CheckRssDb());
    EXPECT_EQ(DbStatusWord(DbFile::Rss).load(), DBSTATUS_DAMAGED) << "the file, not its first table";
    const Start s = startNews();
    ASSERT_TRUE(s.ok);
    EXPECT_FALSE(IsMarkedDamaged(RssDbPath()));
    EXPECT_EQ(filesLike(RssDbFolder(), "RSS.db.damaged-").size(), 1);
    EXPECT_GT(count(RssDbPath(), "RSSNews"), kItems / 2);
}

TEST_F(StoreDamage, TheBackgroundCheckFindsDamageAndTellsTheMainWindow)
{
    makeNewsStore();
    overwriteMiddle(RssDbPath());
    EXPECT_EQ(backgroundCheckReports(), std::vector<platform::WParam>{1u});
    EXPECT_TRUE(IsMarkedDamaged(RssDbPath()));
    EXPECT_FALSE(IsMarkedDamaged(WatchDbPath()));
    EXPECT_TRUE(TakeDbNotice().contains(RssDbPath().left(40)));
}

// The check reads beside the database thread and only while it idles: a thread kept at work
// keeps the check waiting (none of its jobs waits behind it), and once it idles the file is read
// whole and recorded sound, so that the next start leaves it alone.
TEST_F(StoreDamage, TheBackgroundCheckWaitsWhileTheDatabaseThreadWorks)
{
    makeNewsStore();
    for (const QString& other : StoreDbFiles()) {
        if (other != RssDbPath())
            QFile::remove(other);
    }
    ASSERT_TRUE(CDbThread::Start());
    ASSERT_TRUE(StartBackgroundIntegrityChecks());
    std::atomic<int> ran{0};
    int posted = 0;
    for (const auto until = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < until;) {
        posted += CDbThread::PostJob([&ran] { ++ran; });
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(platform::waitUntil([&] { return ran.load() == posted; }, 2s)) << "a job waited behind the check";
    EXPECT_TRUE(BackgroundIntegrityChecksRunning()) << "the check ran while the thread was at work";
    EXPECT_TRUE(platform::waitUntil([] { return !BackgroundIntegrityChecksRunning(); }, 20s));
    EXPECT_FALSE(StartBackgroundIntegrityChecks()) << "found sound, not due again";
    EXPECT_FALSE(HasPendingDbNotice());
    CDbThread::Quit();
    EXPECT_TRUE(CDbThread::WaitEnded(10s));
}

// Damage that only an index shows (an items page copied over the leaves of the link index):
// the quick check passes, the background's full check finds it, tells it and marks the file,
// and the next start rebuilds the indexes in place, with nothing set aside and nothing lost. A
// file found sound is not read whole again for days.
TEST_F(StoreDamage, IndexDamageIsFoundInTheBackgroundAndRebuiltInPlace)
{
    makeNewsStore();
    const QString path = RssDbPath();
    const QStringList indexLeaves =
        rawQuery(path, "SELECT pageno FROM dbstat WHERE name='idx_rss_news_htmlURL' AND pagetype='leaf'").split('\n');
    const int itemsLeaf = rawQuery(path, "SELECT pageno FROM dbstat WHERE name='RSSNews' AND pagetype='leaf' LIMIT 1").toInt();
    ASSERT_GT(indexLeaves.size(), 1);
    ASSERT_TRUE(dbtest::copyPageOver(path, itemsLeaf, indexLeaves[indexLeaves.size() / 2].toInt()));
    ASSERT_TRUE(QuickCheckDbFile(path)) << "only the full check sees it";
    ASSERT_TRUE(CheckRssDb());

    EXPECT_EQ(backgroundCheckReports(), std::vector<platform::WParam>{1u});
    EXPECT_TRUE(IsMarkedDamaged(path));
    EXPECT_TRUE(TakeDbNotice().contains(InsertLineBreaks(path).left(20)));

    ForgetDbFaults();
    const Start s = startNews();
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.boxes.isEmpty()) << str(s.boxes.join("\n"));
    EXPECT_FALSE(IsMarkedDamaged(path));
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_TRUE(asideTables(path).isEmpty());
    EXPECT_EQ(str(dbtest::sqliteTool(path, "PRAGMA integrity_check;")), "ok");
    EXPECT_EQ(newsRows(), "2|3|600|600");
    EXPECT_FALSE(HasPendingDbNotice());

    // Found sound just now: the next start's background check leaves it alone.
    for (const QString& other : StoreDbFiles()) {
        if (other != path)
            QFile::remove(other);
    }
    ASSERT_TRUE(CDbThread::Start());
    EXPECT_FALSE(StartBackgroundIntegrityChecks());
    CDbThread::Quit();
    EXPECT_TRUE(CDbThread::WaitEnded(10s));
}

// An index of one page overwritten by a page of its table: the quick check passes, the full
// check answers "malformed" and the rebuild of the indexes fails on it. The marked file goes
// aside whole, every row comes back into a new file with its indexes made anew, the question
// says so, the mark goes, and the next start asks nothing.
TEST_F(StoreDamage, IndexDamageThatNoRebuildMendsIsRepairedFromItsRows)
{
    makeNewsStore();
    const QString path = RssDbPath();
    const int itemsLeaf = rawQuery(path, "SELECT pageno FROM dbstat WHERE name='RSSNews' AND pagetype='leaf' LIMIT 1").toInt();
    const int indexPage = rawQuery(path, "SELECT MIN(pageno) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master "
                                         "WHERE type='index' AND tbl_name='RSSNews') GROUP BY name HAVING COUNT(*) = 1 "
                                         "LIMIT 1;").toInt();
    ASSERT_GT(indexPage, 0);
    ASSERT_TRUE(dbtest::copyPageOver(path, itemsLeaf, indexPage));
    ASSERT_TRUE(QuickCheckDbFile(path)) << "only the full check sees it";
    ASSERT_TRUE(testsupport::writeFile(path + QStringLiteral(".damage-found"), "x"));

    EXPECT_FALSE(CheckRssDb());
    EXPECT_EQ(DbStatusWord(DbFile::Rss).load(), DBSTATUS_DAMAGED);
    const Start s = startNews();
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(exitCodes.empty());
    ASSERT_EQ(s.boxes.size(), 2) << str(s.boxes.join("\n"));
    EXPECT_EQ(str(s.boxes[0]), str(QStringList{LoadText(6313), LoadText(6314), LoadText(30624), LoadText(30610)}.join('\n')));
    EXPECT_TRUE(s.boxes[1].startsWith(LoadText(30612))) << str(s.boxes[1]);
    EXPECT_TRUE(s.boxes[1].endsWith(LoadText(30613).arg(1).arg(3).arg(kItems))) << "the root is the new file's own" << str(s.boxes[1]);
    EXPECT_EQ(newsRows(), "2|3|600|600");
    EXPECT_EQ(str(dbtest::sqliteTool(path, "PRAGMA integrity_check;")), "ok");
    EXPECT_EQ(rawQuery(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_rss_news_htmlURL';"), "1");
    EXPECT_FALSE(IsMarkedDamaged(path));
    EXPECT_EQ(filesLike(RssDbFolder(), "RSS.db.damaged-").size(), 1);

    const Start again = startNews();
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.boxes.isEmpty()) << str(again.boxes.join("\n"));
}

// Ten attempts that do not make a store pass while its folder takes writes: the user is told
// that the file is damaged and where it was kept, and the program goes on; no box speaks of
// permissions.
TEST_F(StoreDamage, ARepairThatFailsWithoutAPermissionFaultIsToldAndTheProgramGoesOn)
{
    const QString path = PodcastDbPath();
    CreateDirectoryPath(PodcastDbFolder());
    ASSERT_TRUE(testsupport::writeFile(path, "x"));
    bool setAside = false;
    const auto repair = [&] {
        if (!setAside)
            setAside = QFile::rename(path, path + QStringLiteral(".damaged-20260101-000000"));
    };
    dialogs.boxes.clear();
    EXPECT_TRUE(RunStoreRepair([] { return false; }, repair, path));
    EXPECT_TRUE(exitCodes.empty());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(str(dialogs.boxes[0].content),
              str(QStringList{LoadText(30620).arg(InsertLineBreaks(path)), LoadText(30612),
                              InsertLineBreaks(path + QStringLiteral(".damaged-20260101-000000"))}
                      .join('\n')));

    // Nothing set aside: the file stays as it is.
    dialogs.boxes.clear();
    CreateDirectoryPath(RptDbFolder());
    EXPECT_TRUE(RunStoreRepair([] { return false; }, [] {}, RptDbPath()));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].content.endsWith(LoadText(30623)));
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(StoreDamage, AFailedWriteIsShownOncePerFile)
{
    makeNewsStore();
    // As the main window does: a notice is taken when the message comes.
    QStringList shown;
    platform::Receiver mainWindow([&](const platform::Message& m) {
        if (m.id == 5152 && m.wParam == 1)
            shown << TakeDbNotice();
        return platform::MsgResult(0);
    });
    mainWindow.registerName("Zemtu2");
    dbtest::ReadOnlyFiles readOnly({RssDbPath()});
    for (int i = 0; i < 2; ++i) {
        SQLiteConnection db;
        ASSERT_TRUE(db.Open(RssDbPath()));
        SQLiteResultSet rs;
        EXPECT_EQ(ExecuteSql(db, QStringLiteral("UPDATE RSSFolder SET folder_title='x' WHERE folder_id=2"), rs),
                  SQLITE_READONLY);
        // No store function set a flag: the notice alone reaches the main window.
        EXPECT_EQ(NotifyDbError(), i == 0 ? 1 : 0);
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(str(shown[0]), str(LoadText(30619).arg(InsertLineBreaks(RssDbPath()))));
}

TEST_F(StoreDamage, AStoreThatRefusesWritesEndsTheStartupAsAReadOnlyOne)
{
    makeNewsStore();
    dbtest::ReadOnlyFiles readOnly({RssFileDbPath()});
    const Start s = startNews();
    EXPECT_FALSE(s.ok);
    ASSERT_EQ(s.boxes.size(), 1);
    EXPECT_EQ(str(s.boxes[0]), str(LoadText(6552) + '\n' +
                                   LoadText(6554).replace("%s", InsertLineBreaks(RssFileDbPath()))));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(RssFileDbPath()).constData(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "the owner-write bit is set";
    EXPECT_FALSE(HasPendingDbNotice()) << "the read-only message is the notice";
}

TEST_F(StoreDamage, ReportsMadeBeforeTheMainWindowWaitForIt)
{
    DbFatalErrorFlag().store(1);
    DbOpenFailedFlag().store(1);
    EXPECT_EQ(NotifyDbError(), 0);
    EXPECT_EQ(DbFatalErrorFlag().load(), 1) << "kept, not dropped";
    EXPECT_EQ(DbOpenFailedFlag().load(), 1);

    MainWindowReports mainWindow;
    const std::vector<platform::WParam>& received = mainWindow.received;
    EXPECT_EQ(DeliverKeptDbReports(), 2);
    EXPECT_TRUE(platform::waitUntil([&] { return received.size() == 2; }, 5s));
    EXPECT_EQ(received, (std::vector<platform::WParam>{1, 2}));
    EXPECT_EQ(DbFatalErrorFlag().load(), 0);
    EXPECT_EQ(DbOpenFailedFlag().load(), 0);
    EXPECT_EQ(DeliverKeptDbReports(), 0);
}

TEST_F(StoreDamage, OneRuleSetReadsTheVersionTable)
{
    struct Case {
        const char* what;
        const char* sql;
        int firstOrNone;
        int exactlyOne;
    };
    const Case cases[] = {
        {"one row", "CREATE TABLE DBVersion(version integer PRIMARY KEY); INSERT INTO DBVersion VALUES (5);", 5, 5},
        {"empty", "CREATE TABLE DBVersion(version integer PRIMARY KEY);", 0, -1},
        {"two rows", "CREATE TABLE DBVersion(version integer PRIMARY KEY); INSERT INTO DBVersion VALUES (3), (7);", 3, -1},
        {"no table", "CREATE TABLE other(x);", -1, -1},
        {"no version column", "CREATE TABLE DBVersion(v integer); INSERT INTO DBVersion VALUES (8);", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = home().path(QStringLiteral("version-%1.db").arg(&c - cases));
        ASSERT_EQ(rawExec(path, c.sql), SQLITE_OK);
        SQLiteConnection db;
        ASSERT_TRUE(db.Open(path));
        EXPECT_EQ(ReadDbVersion(db, DbVersionRows::FirstOrNone), c.firstOrNone);
        EXPECT_EQ(ReadDbVersion(db, DbVersionRows::ExactlyOne), c.exactlyOne);
        EXPECT_EQ(GetDbVersion(&db), c.exactlyOne);
    }
}

// The closing table: each damage, whether the start-up went on, what the user was told, what
// was kept aside and what came back.
TEST_F(StoreDamage, DamageTable)
{
    struct Damage {
        const char* name;
        std::function<void()> apply;
        bool unwritable;
        bool startsAfterRepair; // the program runs on with the store
        bool somethingComesBack;
    };
    const Damage damages[] = {
        {"truncated to half", [this] { truncateHalf(RssDbPath()); }, false, true, true},
        {"overwritten in the middle", [this] { overwriteMiddle(RssDbPath()); }, false, true, true},
        {"replaced by text", [] { ASSERT_TRUE(testsupport::writeFile(RssDbPath(), "plain text\n")); }, false, true, false},
        {"made unwritable", [] {}, true, false, false},
        {"table RSSChannel dropped", [] { ASSERT_EQ(rawExec(RssDbPath(), "DROP TABLE RSSChannel;"), SQLITE_OK); }, false,
         true, false},
    };
    std::cout << "| damage | start-up checks | background check | told at start | kept aside | rows now "
                 "(folders|channels|items|pages) |\n|---|---|---|---|---|---|\n";
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        QDir(RssDbFolder()).removeRecursively();
        ForgetDbFaults();
        makeNewsStore();
        d.apply();
        std::unique_ptr<dbtest::ReadOnlyFiles> readOnly;
        if (d.unwritable)
            readOnly = std::make_unique<dbtest::ReadOnlyFiles>(QStringList{RssDbPath()});

        // First start; where it passes, the background check of the run; then the next start.
        const bool checksPass = CheckRssDb();
        Start first = startNews();
        QString background = QStringLiteral("-");
        Start second;
        if (first.ok && first.boxes.isEmpty()) {
            background = QuickCheckDbFile(RssDbPath()) ? QStringLiteral("sound")
                                                     : QStringLiteral("damage, told: ") + TakeDbNotice().replace('\n', ' ');
            ForgetDbFaults();
            second = startNews();
        }
        const Start& told = first.boxes.isEmpty() ? second : first;
        QStringList kept = filesLike(RssDbFolder(), "RSS").filter(QRegularExpression("\\.(damaged|old)-"));
        for (const QString& t : asideTables(RssDbPath()))
            kept << "RSS.db: " + t;
        for (const QString& t : asideTables(RssFileDbPath()))
            kept << "RSSFile.db: " + t;
        const std::string rows = newsRows();
        std::cout << "| " << d.name << " | " << (checksPass ? "pass" : "fail") << " | " << str(background)
                  << " | " << str(told.boxes.join(" // ").replace('\n', ' ')) << " | " << str(kept.join(", "))
                  << " | " << rows << " |\n";

        EXPECT_EQ(first.ok || second.ok, d.startsAfterRepair);
        if (d.unwritable) {
            ASSERT_FALSE(told.boxes.isEmpty());
            EXPECT_TRUE(told.boxes.last().startsWith(LoadText(6552)));
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(rows, "2|3|600|600") << "nothing touched";
            continue;
        }
        ASSERT_EQ(told.boxes.size(), 2) << "the question, then the report";
        EXPECT_TRUE(told.boxes[0].endsWith(LoadText(30610)));
        EXPECT_EQ(told.boxes[0].contains(LoadText(30622)), QString::fromLatin1(d.name).startsWith("table"))
            << str(told.boxes[0]);
        EXPECT_TRUE(told.boxes[1].startsWith(LoadText(30612)));
        for (const QString& k : kept)
            EXPECT_TRUE(told.boxes[1].contains(k.section(' ', -1))) << str(k) << " named";
        if (d.somethingComesBack) {
            EXPECT_TRUE(told.boxes[1].contains(LoadText(30613).arg(1).arg(3).arg(count(RssDbPath(), "RSSNews"))));
            EXPECT_GT(count(RssDbPath(), "RSSNews"), 0);
        }
    }
}

// The question says the damaged data is kept under a new name only when the repair keeps
// something: a table that is simply gone, with nothing hanging on it, is made anew and no more.
TEST_F(StoreDamage, TheQuestionSaysDataIsKeptOnlyWhenItIs)
{
    struct Case {
        const char* name;
        const char* file; // "RSS.db" or "RSSFile.db"
        const char* sql;
        bool kept;
    } cases[] = {
        {"credential table dropped", "RSS.db", "DROP TABLE RSSAuthInfo;", false},
        {"page table dropped", "RSSFile.db", "DROP TABLE NewsFile;", false},
        {"credential table without its key", "RSS.db", "ALTER TABLE RSSAuthInfo RENAME TO x; CREATE TABLE RSSAuthInfo(y text);",
         true},
        {"page table without its key", "RSSFile.db", "ALTER TABLE NewsFile RENAME TO x; CREATE TABLE NewsFile(y text);",
         true},
        {"channel table dropped, its items go aside", "RSS.db", "DROP TABLE RSSChannel;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(RssDbFolder()).removeRecursively();
        ForgetDbFaults();
        makeNewsStore();
        const QString path = RssDbFolder() + '/' + QLatin1String(c.file);
        ASSERT_EQ(rawExec(path, QString::fromLatin1(c.sql)), SQLITE_OK);
        const Start s = startNews();
        ASSERT_TRUE(s.ok);
        ASSERT_FALSE(s.boxes.isEmpty());
        EXPECT_EQ(s.boxes[0].endsWith(LoadText(30610)), c.kept) << str(s.boxes[0]);
        // A file that keeps other tables stays, and only the lost one is made again: the
        // question says so (a file left with no table at all is as good as new).
        const bool inPlace = QLatin1String(c.name) != QLatin1String("page table dropped");
        EXPECT_EQ(s.boxes[0].contains(LoadText(30622)), inPlace) << str(s.boxes[0]);
        EXPECT_NE(s.boxes[0].contains(LoadText(6314)) || s.boxes[0].contains(LoadText(6316)), inPlace) << str(s.boxes[0]);
        // What the question said is what the report then names.
        QStringList kept = asideTables(RssDbPath()) + asideTables(RssFileDbPath());
        EXPECT_EQ(!kept.isEmpty(), c.kept) << str(kept.join(", "));
        EXPECT_EQ(s.boxes.size(), c.kept ? 2 : 1);
        EXPECT_TRUE(CheckRssDb());
    }
}

} // namespace
