// The export of the news, watch and library stores into the sync data document, over stores
// the program itself filled (a loopback feed read and stored by the news store, the watches'
// copies, a preloaded page, library documents saved through the database thread): the
// documents equal the golden files byte for byte, pass xmllint, and read back with every
// title, link, time and description of the store. Stores that are missing, damaged or locked
// make the export fail without touching them.
#include "core/db_thread.h"
#include "core/schema_library.h"
#include "core/shared_utils.h"
#include "library/bm_folders.h"
#include "library/rpt_operations.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"
#include "news/news_operations.h"
#include "news/preload_task.h"
#include "news/rss_channels.h"
#include "news/rss_db.h"
#include "news/rss_db_add_items.h"
#include "news/rss_folders.h"
#include "news/rss_news.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "sync/sync_data_pack.h"
#include "sync/sync_export.h"
#include "tests/core/task_test_support.h"
#include "tests/sync/adb_device.h"
#include "tests/sync/sync_command_host.h"
#include "core/module_version.h"
#include "tests/support/loopback_http.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_operations.h"

#include <QDir>
#include <QFile>

using namespace watchtest;
using namespace devsync;
using core::CDbThread;
using core::DbOperation;

namespace {

// An unreadable file gives a marker instead of empty bytes, so a missing file is not taken for an
// empty one when the result is compared with expected content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The path is built from the source directory fixed at compile time, so the golden files are found
// whatever directory the tests run from. The macro has to be a string literal, because it is
// joined to the next literal by the compiler.
QString golden(const char* name)
{
    return QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/tests/sync/data/") + QLatin1String(name);
}

// xmllint's verdict: empty when the file is well formed.
QString xmllint(const QString& path)
{
    // A run that fails, even with nothing on standard error, still yields " exit N", so the result
    // is empty only on success. An xmllint that does not succeed therefore fails the comparison
    // with an empty string.
    const auto r = platform::runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    return r.succeeded() ? QString() : QString::fromUtf8(r.standardError) + QStringLiteral(" exit ") + QString::number(r.exitCode);
}

// The document's items as "title|link|pubDate|lastUpdateTime|description", read back by libxml2.
QStringList itemsOf(const QString& path)
{
    platform::xml::Document d;
    QStringList out;
    // A document that does not load gives a one-entry marker list, so it cannot be mistaken for a
    // document without items.
    if (!d.loadFile(path))
        return {QStringLiteral("<not loaded>")};
    for (const platform::xml::Node& item : d.selectNodes(QStringLiteral("/opml/body/outline/item"))) {
        QStringList fields;
        // This order must match the column order of the SELECT statements in the shape test. The
        // bar used to join the fields is the sqlite3 tool's default column separator, so both
        // sides can be compared as plain strings.
        for (const char* name : {"title", "link", "pubDate", "lastUpdateTime", "description"})
            fields << item.selectSingleNode(QLatin1String(name)).text();
        out << fields.join(u'|');
    }
    return out;
}

// Fixture that fills the stores through the program's own operations and then exports from them.
// SetUp prepares the environment; each test calls the fill helpers it needs, puts the resulting
// in-memory objects in a SyncDataPack and exports its channels with write() or runs a whole sync.
// The objects must outlive the pack's use of them, so the trees are held by the fixture.
class SyncExportStores : public WatchStoreTest {
protected:
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        ASSERT_TRUE(core::CreateRptDb());
        core::InitUserAgent();
        // The hook reports the network as up whatever the state of the machine, since the feed
        // comes from the loopback server.
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        core::setDialogHost(&host);
        // The operations are registered before the database thread starts, so the requests sent by
        // the fill helpers find their handlers in place.
        news::RegisterNewsOperations();
        news::RegisterAddNewsItemsOperation();
        watch::RegisterWatchOperations();
        library::RegisterLibraryOperations();
        ASSERT_TRUE(CDbThread::Start());
        // This message thread answers each message with 0. It exists to give the preload task a
        // handle to report to.
        view.start([](const platform::Message&) { return platform::MsgResult(0); });
        out = home().path(QStringLiteral("export"));
        QDir().mkpath(out);
        // These are the starting paths for every test. A test that needs others changes a copy and
        // hands that to the exporter, which keeps using it until SetSourcePaths is called again.
        paths = DefaultSyncRegData(out);
        exporter.SetSourcePaths(paths);
    }
    void TearDown() override
    {
        // The database thread stops first, so that no operation is still running when the hooks
        // are cleared and the watch tree is freed. The base fixture is taken down last, after
        // everything built on top of it.
        storetest::StopDbThread();
        news::RSSDB::SetRenameSourceChannelHook(nullptr);
        platform::setNetworkAliveTest(nullptr);
        core::setDialogHost(nullptr);
        watchRoot.reset();
        WatchStoreTest::TearDown();
    }

    // A channel read from the loopback feed and stored, with a watch on "kernel" that takes
    // its copies and the first item's page preloaded; times fixed so the document is the same
    // every run.
    void fillNewsAndWatch()
    {
        // Two titles contain "Kernel" and the third does not, so the watch has something to take
        // and something to leave. The texts carry what an XML writer can get wrong: escaped
        // markup, an ampersand, "]]>", which would end a CDATA section early, and an emoji of four
        // UTF-8 bytes, which is a surrogate pair in a QString.
        const std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>Loop &amp; co</title>"
                                 "<link>http://127.0.0.1/site</link><description>d</description>"
                                 "<item><title>Kernel &lt;release&gt; &amp; notes</title><link>" + server.url("/p1") + "</link>"
                                 "<description>&lt;p&gt;notes ]]&gt; here&lt;/p&gt;</description></item>"
                                 "<item><title>Kernel city \xF0\x9F\x98\x80</title><link>" + server.url("/p2") + "</link>"
                                 "<description>smile \xF0\x9F\x98\x80 kept</description></item>"
                                 "<item><title>Nothing here</title><link>" + server.url("/p3") + "</link>"
                                 "<description>plain</description></item>"
                                 "</channel></rss>";
        testsupport::ScriptedResponse rss;
        rss.contentType = "application/rss+xml";
        rss.body = feed;
        server.on("GET", "/feed.xml", rss);
        testsupport::ScriptedResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<html><head><title>Kernel release</title></head><body><h1>Kernel release</h1><p>The kernel page text "
                    "is long enough to be the article of this page, with a sentence or two about the release.</p></body></html>";
        // Only the first item's page is scripted, as it is the only one preloaded below.
        server.on("GET", "/p1", page);

        watchRoot = watch::RSSWatch::Create();
        ASSERT_TRUE(watchRoot);
        watch::WatchAddRecord add;
        add.root = watchRoot.get();
        add.keywords = {"kernel"};
        // The return value 1 tells that the operation was handled; what it produced comes back in
        // the record, here the new watch. The watch has to exist before the stored items are
        // offered for matching further down.
        ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_ADD_CHANNEL_ITEM_BY_CLIST, &add), 1);
        ASSERT_TRUE(add.watch);
        kernel = add.watch;

        newsRoot = std::make_unique<news::RSSFolders>();
        // The root's id 1 is the parent id under which the folder "Tech" and the channel "Top" are
        // stored, so the tree in memory and the rows in the store agree.
        newsRoot->id = 1;
        auto folder = std::make_unique<news::RSSFolders>();
        folder->title = QStringLiteral("Tech");
        // The folder is stored before its channel, because the channel is stored under folder->id.
        ASSERT_TRUE(news::RSSDB::AddFolder(folder.get(), 1));
        auto owned = std::make_unique<news::RSSChannels>();
        // The raw pointer is taken before ownership moves into the folder. Moving a unique_ptr
        // does not move the object, so channel stays valid as long as newsRoot holds the tree.
        channel = owned.get();
        channel->title = QStringLiteral("Loop & co");
        channel->SetXmlUrl(QString::fromStdString(server.url("/feed.xml")));
        channel->SetHtmlUrl(QStringLiteral("http://127.0.0.1/site"));
        channel->description = QStringLiteral("d");
        // Storing the channel and linking it into the tree are separate steps: this call writes
        // the store, while the parent pointer and folder->AddChannel below build the tree that the
        // packs walk.
        ASSERT_TRUE(news::RSSDB::AddChannel(channel, folder->id));
        channel->parent = folder.get();
        folder->AddChannel(std::move(owned));
        newsRoot->AddFolder(std::move(folder));
        // A channel of the root itself, after the folder's in a pack.
        auto top = std::make_unique<news::RSSChannels>();
        top->title = QStringLiteral("Top");
        // Nothing is served at this address and the helper never fetches it; the channel is there
        // to show the order of channels in a pack.
        top->SetXmlUrl(QStringLiteral("http://127.0.0.1/top.xml"));
        ASSERT_TRUE(news::RSSDB::AddChannel(top.get(), 1));
        top->parent = newsRoot.get();
        newsRoot->AddChannel(std::move(top));

        platform::xml::Document document;
        news::XmlFetchOptions options;
        options.useDbThread = false;
        // The two calls report success differently: the fetch gives 1 and the reader gives 0.
        ASSERT_EQ(news::FetchXmlDocument(channel->xmlUrl, document, options).result, 1);
        news::FeedChannel parsed;
        ASSERT_EQ(news::ReadFeedDocument(document, parsed), 0);
        news::RssAddNewsItemsRecord stored;
        stored.channel = channel;
        stored.firstItem = parsed.FirstItem();
        ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, &stored), 1);
        ASSERT_TRUE(stored.result);
        ASSERT_EQ(stored.list.size(), 3u);
        watch::WatchAddNewsItemsRecord match;
        // The matcher works on the very items the store operation returned, so that operation has
        // to come first. The keyword "kernel" is lower case and both titles have "Kernel", so a
        // result of 2 also shows that matching ignores case.
        match.items = &stored.list;
        ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_WATCH_CHANNEL_ADD_NEWS_ITEMS, &match), 1);
        ASSERT_EQ(match.result.size(), 2u);

        // The item is found by its title, not by its place in the list. The prefix "Kernel <"
        // separates "Kernel <release> & notes" from "Kernel city".
        int first = 0;
        for (const news::RSSNews& r : stored.list)
            if (r.title.startsWith(QLatin1String("Kernel <")))
                first = r.id;
        auto task = std::make_shared<news::RSSPreloadDownTask>(first, view.handle());
        ASSERT_EQ(task->ExecuteAndWait(60), core::TASK_STATE_FINISHED);
        task->Release();
        // The flag is read straight from the store, to prove that the preload was recorded there
        // and not merely that the task finished.
        ASSERT_EQ(dbtest::rawQuery(core::RssDbPath(), QStringLiteral("SELECT news_isPreload FROM RSSNews WHERE news_id=%1").arg(first)), "1");

        // Runs after the preload, so nothing the helper does later can overwrite the fixed times.
        // Creation time rises with the id and update time falls: id 1 gets 1700000001 and
        // 1700000099, id 2 gets 1700000002 and 1700000098. Sorting by the wrong column would
        // therefore reverse the items, and no two update times in a store are equal.
        for (const QString& db : {core::RssDbPath(), core::WatchDbPath()}) {
            const QString table = db == core::RssDbPath() ? QStringLiteral("RSSNews") : QStringLiteral("WatchNews");
            ASSERT_EQ(dbtest::rawExec(db, QStringLiteral("UPDATE %1 SET news_createTime = 1700000000 + news_id, "
                                                         "news_lastUpdateTime = 1700000100 - news_id").arg(table)), 0);
        }
        // The statements above changed only item rows. The channel's own times are set on the
        // object in memory, which is what the tests put in their packs.
        channel->lastUpdateTime = 1700000500;
        channel->lastNewsTime = 1700000400;
        channel->pubDate = 1700000300;
    }

    // A library folder with two documents saved through the database thread.
    void fillLibrary()
    {
        libraryRoot = std::make_unique<library::BMFolders>(true, 1);
        // The kind serves both as the ending of the URL and as the file type by which later tests
        // select a document. The first title needs escaping in XML, and the description holds the
        // end mark of a CDATA section.
        for (const auto& [title, kind] : {std::pair{"Saved <page> & more", "html"}, {"Paper", "pdf"}}) {
            news::RSSNews r;
            r.storeKind = news::RSS_STORE_LIBRARY;
            r.SaveContentAsFile(QStringLiteral("http://127.0.0.1/doc.") + QLatin1String(kind), QLatin1String(kind));
            r.title = QLatin1String(title);
            r.SetDescription(QStringLiteral("my ]]> note"));
            // The record only points at r, a local of this pass, and its result is read straight
            // after the call.
            library::RptAddNewsItemRecord add{libraryRoot.get(), &r, false};
            ASSERT_EQ(CDbThread::DoDbAction(DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add), 1);
            ASSERT_TRUE(add.result);
        }
        // Fixes what would differ between runs. Document 1 becomes f/n1 with both times
        // 1600000001, document 2 becomes f/n2 with 1600000002, so the later one is the newer. The
        // sync tests create their files under "f/" to match.
        ASSERT_EQ(dbtest::rawExec(core::RptDbPath(), QStringLiteral("UPDATE RPTDocument SET doc_createTime = 1600000000 + doc_id, "
                                                                    "doc_lastUpdateTime = 1600000000 + doc_id, doc_Filepath = 'f', "
                                                                    "doc_Filename = 'n' || doc_id")), 0);
    }

    // The news channel, the watch and the library folder in one pack; the paths with the given
    // library folder.
    SyncRegData packAll(SyncDataPack& pack, const QString& library)
    {
        // News, then watch, then library: the failure table below relies on this order when it
        // expects the second document to be the watch's and the library to come last.
        pack.AddRssChannel(channel);
        pack.AddWatchChannel(kernel);
        pack.AddLibraryFolder(libraryRoot.get(), false);
        SyncRegData p = paths;
        p.libraryFolder = library;
        return p;
    }

    // Outcome of one export. The second count is the number of items written; the first is 1 for
    // the news channel, where one of three items has a preloaded page, and 0 for the watch and the
    // library folder.
    struct Written {
        bool ok = false;
        int content = 0;
        int items = 0;
    };
    // Each call writes to the same export file, so a result has to be read before the next call.
    // With the defaults nothing is filtered: a limit of 0, a start time of 0 and an empty kind
    // keep every item.
    Written write(SyncChannel& source, int countLimit = 0, std::int64_t earliest = 0, const QString& kind = QString())
    {
        Written w;
        w.ok = exporter.WriteDocument(paths.exportFile, source, w.content, w.items, countLimit, earliest, 0, 0, kind);
        return w;
    }

    tasktest::ScriptedDialogHost host;
    platform::MessageThread view;
    testsupport::LoopbackHttpServer server;
    std::unique_ptr<watch::RSSWatch> watchRoot;
    std::unique_ptr<news::RSSFolders> newsRoot;
    std::unique_ptr<library::BMFolders> libraryRoot;
    // This pointer and the next do not own what they point at. They are null until
    // fillNewsAndWatch has run.
    news::RSSChannels* channel = nullptr;
    watch::WatchChannels* kernel = nullptr;
    QString out;
    SyncRegData paths;
    CZemtuSyncExport exporter;
};

} // namespace

TEST_F(SyncExportStores, NewsWatchAndLibraryDocumentsHaveTheirShape)
{
    // A failed ASSERT inside a helper only leaves that helper. The wrapper ends the test as well,
    // so it does not go on with null pointers or half-filled stores.
    ASSERT_NO_FATAL_FAILURE(fillNewsAndWatch());
    ASSERT_NO_FATAL_FAILURE(fillLibrary());
    SyncDataPack pack;
    pack.AddRssFolder(newsRoot.get());
    pack.AddWatchChannels(watchRoot.get());
    pack.AddLibraryFolder(libraryRoot.get(), false);
    // Four are the two news channels, the one watch and the one library folder; the folder "Tech"
    // itself is not counted.
    ASSERT_EQ(pack.GetChannelCount(), 4);
    // The sub-folder's channels come before the folder's own.
    ASSERT_EQ(pack.NewsChannels().size(), 2u);
    EXPECT_EQ(pack.NewsChannels()[1]->GetTitle(), QStringLiteral("Top"));
    ASSERT_EQ(pack.NewsChannels().front()->GetParentName(), QStringLiteral("Tech"));
    ASSERT_EQ(pack.Watches().front()->GetTitle(), QStringLiteral("kernel"));

    struct Case {
        const char* name;
        SyncChannel* source;
        int content;
        int items;
        const char* table;
        const char* db;
    };
    const Case cases[] = {
        {"news.xml", pack.NewsChannels().front().get(), 1, 3, "RSSNews", "rss"},
        {"watch.xml", pack.Watches().front().get(), 0, 2, "WatchNews", "watch"},
        {"library.xml", pack.LibraryFolders().front().get(), 0, 2, "RPTDocument", "rpt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = write(*c.source);
        ASSERT_TRUE(w.ok) << exporter.LastError().toStdString();
        EXPECT_EQ(w.content, c.content);
        EXPECT_EQ(w.items, c.items);
        // The loopback server's port changes from run to run.
        QByteArray written = readAll(paths.exportFile);
        // Only the bytes compared with the golden file are changed. The file on disk keeps the
        // real port, which the item check below needs because the store holds the real port too.
        written.replace(QByteArray::fromStdString(server.url("/")), QByteArray("http://127.0.0.1:PORT/"));
        // With this variable set, the golden file is rewritten from the current output and the
        // comparison below then passes by construction. The file object closes at the end of the
        // block, so the bytes are on disk before they are read back.
        if (qEnvironmentVariableIsSet("ZEMTU_WRITE_GOLDEN")) {
            QFile g(golden(c.name));
            ASSERT_TRUE(g.open(QIODevice::WriteOnly));
            g.write(written);
        }
        EXPECT_EQ(written, readAll(golden(c.name)));
        EXPECT_EQ(xmllint(paths.exportFile), QString());

        // Every item as the store holds it.
        const bool library = QLatin1String(c.db) == QLatin1String("rpt");
        const QString db = library ? core::RptDbPath() : QLatin1String(c.db) == QLatin1String("rss") ? core::RssDbPath() : core::WatchDbPath();
        // The rows come in the order the document must have: newest update first, ties by id. For
        // the library that puts document 2 before document 1.
        const QString sql = library ? QStringLiteral("SELECT doc_title, doc_htmlURL, doc_createTime, doc_lastUpdateTime, doc_desc FROM "
                                                     "RPTDocument ORDER BY doc_lastUpdateTime DESC, doc_id")
                                    : QStringLiteral("SELECT news_title, news_htmlURL, news_createTime, news_lastUpdateTime, news_desc "
                                                     "FROM %1 ORDER BY news_lastUpdateTime DESC, news_id").arg(QLatin1String(c.table));
        // Rows end with the control character 0x1E instead of a line feed, so a line break inside
        // a description would not split a row. Skipping empty parts drops the piece after the last
        // separator.
        const auto rows = platform::runProcess(QStringLiteral("sqlite3"), {QStringLiteral("-newline"), QStringLiteral("\x1e"), db, sql});
        QStringList expected = QString::fromUtf8(rows.standardOutput).split(QChar(0x1e), Qt::SkipEmptyParts);
        EXPECT_EQ(itemsOf(paths.exportFile), expected);
    }

    // The title document beside it, when the transport wants one.
    exporter.titleDocumentWanted = true;
    ASSERT_TRUE(write(*pack.NewsChannels().front()).ok);
    EXPECT_EQ(readAll(out + QStringLiteral("/syncDataTitle.xml")), QByteArray("<opml><head><title>Loop &amp; co</title></head></opml>\n"));
}

TEST_F(SyncExportStores, FiltersOfCountTimeAndKindAtTheirEdges)
{
    ASSERT_NO_FATAL_FAILURE(fillNewsAndWatch());
    ASSERT_NO_FATAL_FAILURE(fillLibrary());
    SyncDataPack pack;
    pack.AddRssChannel(channel);
    pack.AddLibraryFolder(libraryRoot.get(), false);
    SyncChannel& news = *pack.NewsChannels().front();
    // The items' update times, newest first.
    const QStringList times = dbtest::rawQuery(core::RssDbPath(), QStringLiteral("SELECT group_concat(t, ',') FROM (SELECT "
                                                                                 "news_lastUpdateTime t FROM RSSNews ORDER BY t DESC)"))
                                  .split(u',');
    // The table below indexes these times, so there must be three. They are distinct, and one
    // second apart when the ids are consecutive.
    ASSERT_EQ(times.size(), 3);
    struct Case {
        const char* name;
        int limit;
        std::int64_t earliest;
        int items;
    };
    // The start time is inclusive. With update times ending in 99, 98 and 97, a start of 97 keeps
    // three items and 98 keeps two. A limit above the number of items changes nothing.
    const Case cases[] = {
        {"no limit", 0, 0, 3},         {"one", 1, 0, 1},
        {"the count exactly", 3, 0, 3}, {"one past", 4, 0, 3},
        {"start equal to the oldest", 0, times[2].toLongLong(), 3},
        {"start one after the oldest", 0, times[2].toLongLong() + 1, 2},
        {"start equal to the newest and a limit", 1, times[0].toLongLong(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w = write(news, c.limit, c.earliest);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.items, c.items);
        // The count reported by the exporter has to agree with what is really in the document.
        EXPECT_EQ(itemsOf(paths.exportFile).size(), c.items);
    }
    // An empty kind means no filter, and the comparison is case sensitive, so "PDF" finds nothing.
    // The last value would select every row if it were pasted into the SQL text; 0 items shows
    // that it is compared as a plain value.
    for (const auto& [kind, items] : {std::pair{"", 2}, {"pdf", 1}, {"PDF", 0}, {"x' OR '1'='1", 0}}) {
        SCOPED_TRACE(kind);
        const Written w = write(*pack.LibraryFolders().front(), 0, 0, QLatin1String(kind));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.items, items);
    }
}

TEST_F(SyncExportStores, StoresThatCannotBeReadFailAndAreLeftAsTheyAre)
{
    ASSERT_NO_FATAL_FAILURE(fillNewsAndWatch());
    SyncDataPack pack;
    pack.AddRssChannel(channel);
    SyncChannel& news = *pack.NewsChannels().front();
    // A byte copy of the store before any failing export, compared at the end to show that none of
    // the attempts wrote to it.
    const QByteArray sound = readAll(core::RssDbPath());

    // Missing: never created; an empty path never falls back to a file at the root.
    for (const QString& path : {home().path(QStringLiteral("gone/RSS.db")), QStringLiteral("   ")}) {
        SyncRegData p = paths;
        p.rssDb = path;
        exporter.SetSourcePaths(p);
        // Removed first, so a file found afterwards can only come from this attempt.
        QFile::remove(paths.exportFile);
        EXPECT_FALSE(write(news).ok) << path.toStdString();
        EXPECT_FALSE(QFile::exists(paths.exportFile));
        EXPECT_FALSE(exporter.LastError().isEmpty());
        EXPECT_FALSE(QFile::exists(path.trimmed().isEmpty() ? QStringLiteral("/RSS.db") : path));
    }
    // Damaged: a text file in its place stays as it was.
    const QString damaged = home().path(QStringLiteral("damaged.db"));
    {
        // The block closes the file before the exporter opens it. SQLite opens a file without
        // reading it and notices that it is no database only at the first statement, so the
        // failure has to be caught there and not just at opening.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a database, only text that someone wrote here\n");
    }
    SyncRegData p = paths;
    p.rssDb = damaged;
    exporter.SetSourcePaths(p);
    EXPECT_FALSE(write(news).ok);
    EXPECT_EQ(readAll(damaged), QByteArray("this is not a database, only text that someone wrote here\n"));

    // Locked past the wait: a failure, not an empty outline reported as done.
    exporter.SetSourcePaths(paths);
    {
        // The lock is held until the end of this block, so the export inside it runs into the wait
        // and the one after it finds the store free.
        storetest::HeldLock lock(core::RssDbPath());
        ASSERT_TRUE(lock.ok());
        QFile::remove(paths.exportFile);
        EXPECT_FALSE(write(news).ok);
        EXPECT_FALSE(QFile::exists(paths.exportFile));
    }
    // The same exporter succeeds once the lock is gone, so a failed attempt leaves nothing behind
    // that blocks the next.
    EXPECT_TRUE(write(news).ok) << exporter.LastError().toStdString();
    EXPECT_EQ(readAll(core::RssDbPath()), sound);
}

// A whole sync of one news channel, one watch and one library folder to a fake Android device
// through the real adb client. A document named "-rf" and its companion folder arrive under
// that name, byte for byte; every data file is answered; the session ends with "SyncEnd".
TEST_F(SyncExportStores, AWholeSyncCarriesNewsWatchAndDocuments)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    ASSERT_NO_FATAL_FAILURE(fillNewsAndWatch());
    ASSERT_NO_FATAL_FAILURE(fillLibrary());
    // Has to come after fillLibrary, which sets the names itself. A name starting with a dash
    // could be read as options by a command that receives it bare.
    ASSERT_EQ(dbtest::rawExec(core::RptDbPath(), QStringLiteral("UPDATE RPTDocument SET doc_Filename = '-rf' WHERE doc_Filetype = 'html'")), 0);
    const QString library = home().path(QStringLiteral("library/"));
    const auto rows = platform::runProcess(QStringLiteral("sqlite3"), {core::RptDbPath(), QStringLiteral("SELECT doc_Filename || '.' || doc_Filetype FROM RPTDocument ORDER BY doc_id")});
    const QStringList documents = QString::fromUtf8(rows.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(documents.size(), 2) << rows.standardError.toStdString();
    // Each body contains its own file name, so two documents swapped on the way would be noticed.
    for (const QString& doc : documents)
        synctest::WriteFile(library + QStringLiteral("f/") + doc, doc.toUtf8() + " body");
    // The companion folder is named after the document without its ending: "-rf" beside
    // "-rf.html".
    synctest::WriteFile(library + QStringLiteral("f/-rf/img/a.png"), "png bytes");

    synctest::AdbDevice device(home().path(QStringLiteral("device")));
    SyncDataPack pack;
    // packAll fills the pack while the arguments are evaluated, so it is complete before RunSync
    // begins its work.
    ASSERT_EQ(synctest::RunSync(pack, packAll(pack, library)), 0);

    const QString scrapbook = QStringLiteral("/sdcard/Zemtu/Zemtu2/Scrapbook/f/");
    for (const QString& doc : documents)
        EXPECT_EQ(synctest::FileBytes(device.server.localPath(scrapbook + doc)), doc.toUtf8() + " body") << doc.toStdString();
    EXPECT_EQ(synctest::FileBytes(device.server.localPath(scrapbook + QStringLiteral("-rf/img/a.png"))), QByteArray("png bytes"));
    const QStringList words = device.words();
    // One "SyncData" for each of the three documents: news channel, watch and library folder.
    EXPECT_EQ(words.count(QStringLiteral("SyncData")), 3) << words.join(u' ').toStdString();
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.last(), QStringLiteral("SyncEnd"));
    // Neither side keeps leftovers: the answer file is gone from the device, and the local working
    // folder is empty, as checked below.
    EXPECT_FALSE(QFile::exists(device.mapped(QStringLiteral("/sdcard/Zemtu/Zemtu2/Temp/syncData.xml.resp"))));
    EXPECT_TRUE(device.server.refused().isEmpty()) << device.server.refused().join(u'\n').toStdString();
    EXPECT_EQ(synctest::FilesUnder(core::GetTempFolder() + QStringLiteral("DeviceSync")), QStringList());
}

// A copy that fails ends the run at once with code 21, naming what did not arrive and saying
// why, in a table over the ways a device fails: the cable pulled during the first channel's
// document or during the second's, a library document or a companion file refused for want of
// room while df shows plenty, a document missing on this computer. Nothing after the failure
// is tried, no half file lies under its own name, and the library folder's list never reaches
// the device when one of its documents did not.
TEST_F(SyncExportStores, ACopyThatFailsEndsTheRunNamingTheFile)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    ASSERT_NO_FATAL_FAILURE(fillNewsAndWatch());
    ASSERT_NO_FATAL_FAILURE(fillLibrary());
    const QString library = home().path(QStringLiteral("library/"));
    const auto rows = platform::runProcess(QStringLiteral("sqlite3"), {core::RptDbPath(), QStringLiteral("SELECT doc_Filename || '.' || doc_Filetype FROM RPTDocument WHERE doc_Filetype = 'html'")});
    const QString html = QString::fromUtf8(rows.standardOutput).trimmed();
    ASSERT_TRUE(html.endsWith(QLatin1String(".html"))) << rows.standardError.toStdString();
    // Cuts the five characters of ".html", so "n1.html" gives "n1". The assertion above makes sure
    // that the ending is there.
    const QString companion = html.chopped(5);
    const QString temp = QStringLiteral("/sdcard/Zemtu/Zemtu2/Temp/");
    // One way of failing and what the run must report. The function sets up the fake device before
    // the sync starts. An empty expected name stands for the PDF, which is then checked by its
    // ending alone. The last field counts the channels completed before the failure: 2 in the
    // library cases, as news and watch go first.
    struct Case {
        const char* name;
        std::function<void(testsupport::FakeAdbServer&)> fail;
        bool removeHtml;
        QString failed;
        QString reason;
        int channelsArrived;
    };
    const Case cases[] = {
        {"cut in the first channel", [](auto& d) { d.cutDuringPush(QStringLiteral("syncData.xml")); }, false,
         QStringLiteral("Loop & co (syncData.xml)"), QStringLiteral("adb push"), 0},
        {"cut in the second channel", [](auto& d) { d.cutDuringPush(QStringLiteral("syncData.xml"), 2); }, false,
         QStringLiteral("kernel (syncData.xml)"), QStringLiteral("adb push"), 1},
        {"no room for a document", [](auto& d) { d.refuseRoomFor(QStringLiteral(".pdf")); }, false, QString(),
         QStringLiteral("No space left on device"), 2},
        {"no room for a companion file", [](auto& d) { d.refuseRoomFor(QStringLiteral("a.png")); }, false,
         companion + QStringLiteral("/img/a.png"), QStringLiteral("No space left on device"), 2},
        {"a document missing here", [](auto&) {}, true, html, core::LoadText(32225), 2},
    };
    // Takes the place of the fixture's dialog host, so that the message boxes of each run can be
    // counted and read.
    synctest::SyncCommandHost boxes;
    core::setDialogHost(&boxes);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The library is built anew for each case, so the HTML document is absent only in the case
        // that asks for it.
        QDir(library).removeRecursively();
        const auto docs = platform::runProcess(QStringLiteral("sqlite3"), {core::RptDbPath(), QStringLiteral("SELECT doc_Filename || '.' || doc_Filetype FROM RPTDocument")});
        for (const QString& doc : QString::fromUtf8(docs.standardOutput).split(u'\n', Qt::SkipEmptyParts))
            if (!(c.removeHtml && doc == html))
                synctest::WriteFile(library + QStringLiteral("f/") + doc, doc.toUtf8() + " body");
        synctest::WriteFile(library + QStringLiteral("f/") + companion + QStringLiteral("/img/a.png"), "png bytes");

        // Each case gets its own device folder, device-1, device-2 and so on, so files that
        // arrived in an earlier case cannot satisfy or spoil a later one.
        synctest::AdbDevice device(home().path(QStringLiteral("device-%1").arg(++n)));
        c.fail(device.server);
        SyncDataPack pack;
        // Emptied before the run, so the single box expected below belongs to this case alone.
        boxes.clear();
        EXPECT_EQ(synctest::RunSync(pack, packAll(pack, library)), SYNC_ERROR_TRANSFER);
        if (!c.failed.isEmpty()) {
            EXPECT_EQ(pack.GetFailedFile(), c.failed);
        } else {
            EXPECT_TRUE(pack.GetFailedFile().endsWith(QLatin1String(".pdf"))) << pack.GetFailedFile().toStdString();
        }
        EXPECT_TRUE(pack.GetFailureReason().contains(c.reason)) << pack.GetFailureReason().toStdString();
        EXPECT_EQ(pack.tally.channels, c.channelsArrived);
        // Only what arrived is on the device's list: the folder's list never came.
        EXPECT_EQ(synctest::ArrivedDocuments(device.server).size(), c.channelsArrived);
        if (c.channelsArrived == 0) {
            EXPECT_FALSE(QFile::exists(device.mapped(temp + QStringLiteral("syncData.xml"))));
        }
        // One box: what failed, why, and what arrived before.
        ASSERT_EQ(boxes.seen().size(), 1);
        const QString box = boxes.seen().at(0);
        EXPECT_TRUE(box.contains(QStringLiteral("[ %1 ]").arg(pack.GetFailedFile()))) << box.toStdString();
        // The expected sentence is built from the program's own text with the reason filled in, so
        // the check does not depend on the wording.
        EXPECT_TRUE(box.contains(core::LoadText(32224).arg(pack.GetFailureReason()))) << box.toStdString();
    }
}
