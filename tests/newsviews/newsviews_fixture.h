// The channel tree over a fresh news store with the real database thread, a recording news
// list, notice button and main window, and feeds served by a scripted loopback server.
#pragma once

#include "core/credential_store.h"
#include "core/language_manager.h"
#include "core/running_workers.h"
#include "core/settings.h"
#include "news/feed_channel.h"
#include "news/news_operations.h"
#include "newsviews/view_rss_tree.h"
#include "platform/sysinfo.h"
#include "tests/news/news_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/server_process.h"
#include "ui/black_tree_ctrl.h"
#include "ui/tree_fill.h"

#include <QMenu>
#include <QTreeWidgetItem>

#include <mutex>

namespace viewstest {

using news::RSSChannels;
using news::RSSFolders;

// The news list: what the tree and the refresh did to it, in order.
class FakeListSink : public newsviews::NewsListSink {
public:
    void SetCurrentNode(news::RSSCommon* node) override { current = node; }
    news::RSSCommon* GetCurrentNode() const override { return current; }
    void RemoveAllRows() override
    {
        rows.clear();
        log << QStringLiteral("clear");
    }
    void SetEmptyText(const QString& text) override { emptyText = text; }
    // Appends each id as it comes, even one already listed; NewsItemsAdded is the path that checks
    // for duplicates.
    void AddRows(const news::RSSNewsList& items) override
    {
        for (const auto& item : items)
            rows << item.id;
    }
    void Redraw() override { ++redraws; }
    void SetListMode(int m) override { mode = m; }
    int GetListMode() const override { return mode; }
    void ShowNodeItems(news::RSSCommon* node) override
    {
        listed = node;
        log << QStringLiteral("show");
    }
    // Splits what arrived from what became a row. The batch's titles go into added and log
    // whatever the mode, while rows gains an id only outside filter mode and only if it is new.
    // With rows holding 5, a batch of 5 and 6 records two titles but leaves rows as 5, 6.
    void NewsItemsAdded(news::RSSNewsList items) override
    {
        QStringList titles;
        for (const auto& item : items) {
            titles << item.title;
            if (mode != newsviews::NEWS_LIST_MODE_FILTER && !rows.contains(item.id))
                rows << item.id;
        }
        added << titles;
        log << QStringLiteral("added:%1").arg(titles.join(','));
    }
    void WatchItemsAdded(news::RSSNewsList items) override { watchAdded << int(items.size()); }
    void RenameChannelSource(int, const QString&) override {}
    void BlankBrowser() override { log << QStringLiteral("blank"); }
    void ShowStartPage(news::RSSCommon*) override { log << QStringLiteral("start"); }

    news::RSSCommon* current = nullptr;
    news::RSSCommon* listed = nullptr;
    QList<int> rows;
    QString emptyText;
    int mode = 0;
    int redraws = 0;
    QStringList log;
    QList<QStringList> added;
    QList<int> watchAdded;
};

// The notice button: notices as posted, from any thread.
class FakeNotice : public newsviews::RefreshNoticeSink {
public:
    void PostNewsUpdated(const QString& title, int count) override
    {
        std::lock_guard lock(m_mutex);
        m_notices << QStringLiteral("%1:%2").arg(title).arg(count);
    }
    // Returns a copy made under the lock, so a test can walk the list while a worker is still
    // posting.
    QStringList notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_notices;
};

// The main window's receiver: the messages a run sent or posted.
class FakeMainWindow {
public:
    // Each message is recorded with its id and wParam. A failure's payload is copied, because the
    // pointer belongs to the message. A failure without a payload still adds a default entry,
    // which keeps failedChannels() in step, entry for entry, with failures().
    FakeMainWindow()
        : m_receiver([this](const platform::Message& m) {
              std::lock_guard lock(m_mutex);
              m_messages.push_back({m.id, static_cast<std::intptr_t>(m.wParam)});
              if (m.id == newsviews::WM_REFRESH_FAILED) {
                  const auto* failure = m.data<newsviews::RefreshFailure>();
                  m_failed.push_back(failure ? *failure : newsviews::RefreshFailure{});
              }
              return platform::MsgResult(0);
          })
    {
    }
    platform::ReceiverHandle handle() const { return m_receiver.handle(); }
    std::vector<std::pair<std::uint32_t, std::intptr_t>> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // The results of WM_REFRESH_FAILED.
    std::vector<std::intptr_t> failures() const
    {
        // Reads through messages(), which takes the mutex itself; locking here as well would
        // deadlock, since std::mutex is not recursive.
        std::vector<std::intptr_t> out;
        for (const auto& [id, w] : messages())
            if (id == newsviews::WM_REFRESH_FAILED)
                out.push_back(w);
        return out;
    }

    // The channels and causes WM_REFRESH_FAILED named.
    std::vector<newsviews::RefreshFailure> failedChannels() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::uint32_t, std::intptr_t>> m_messages;
    std::vector<newsviews::RefreshFailure> m_failed;
    // Declared last so that it is built after the mutex and the lists its callback uses, and
    // destroyed before them.
    platform::Receiver m_receiver;
};

// An RSS 2.0 document with the items "<prefix>1" .. "<prefix>n".
inline std::string rssFeed(const std::string& title, const std::string& prefix, int count, int first = 1,
                           int year = 2024)
{
    // Texts are inserted without escaping, so title and prefix must already be valid XML text.
    // Title, guid and the end of the link share one name, which makes an item recognisable by any
    // of them. With prefix "f", first 3 and count 2 the items are f3 and f4.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>http://example.com/</link>";
    for (int i = first; i < first + count; ++i) {
        const std::string n = prefix + std::to_string(i);
        // The day is 1 + i % 9, which stays one digit long behind the literal 0. Item 8 gets day
        // 09 and item 9 falls back to 01, so beyond eight items the dates no longer rise with the
        // numbers.
        xml += "<item><title>" + n + "</title><link>http://example.com/" + n + "</link><guid>" + n +
               "</guid><pubDate>Mon, 0" + std::to_string(1 + i % 9) + " Jan " + std::to_string(year) +
               " 10:00:00 GMT</pubDate></item>";
    }
    return xml + "</channel></rss>";
}

inline testsupport::ScriptedResponse feedResponse(const std::string& body)
{
    testsupport::ScriptedResponse r;
    r.contentType = "application/rss+xml";
    r.body = body;
    return r;
}

// Tests insert their folders and channels first and then call makeView(), because the tree is read
// from the store at that moment. The view, the worker runs and the database thread all use members
// of this fixture, so TearDown has to end them in a fixed order.
class NewsViewsTest : public newstest::NewsStoreTest {
protected:
    // The operations are registered before the database thread starts, so no work of that thread
    // can come before them. If the start fails, googletest skips the test body but still runs
    // TearDown, which therefore copes with a view that was never made.
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        news::RegisterNewsOperations();
        news::RegisterFeedServices();
        core::RegisterCredentialOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        // The answer is read from networkUp at each call, so a test can take the network down at
        // any point, even after makeView(). The function holds this fixture's address and is
        // therefore removed again in TearDown.
        platform::setNetworkAliveTest([this](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return networkUp.load();
        });
        core::settings().rss.UPTNOTIFY = 1;
        core::settings().rss.PRELOAD = 0;
        core::settings().rss.MAXAMT = 200;
    }
    // Runs are told to stop and waited for while the view, the tree and the database thread still
    // exist, since a run may be using them. Then the view goes, then the database thread, and the
    // channel tree last.
    void TearDown() override
    {
        if (view)
            view->SetClosing();
        core::StopRefreshThreads();
        // An expectation rather than an assertion: after a timeout the rest of the teardown must
        // still run, or the next test would inherit this one's threads and hooks.
        EXPECT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
        {
            core::RunningThreadList& list = core::RefreshThreads();
            std::lock_guard lock(list.lock);
            list.threads.clear();
        }
        // The view was given the root as a plain pointer, so it has to be gone before
        // root.reset().
        delete view;
        view = nullptr;
        storetest::StopDbThread();
        root.reset();
        platform::setNetworkAliveTest({});
        NewsStoreTest::TearDown();
    }

    // Loads the tree from RSS.db into the view.
    void makeView()
    {
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
        root->isRoot = true;
        root->RecountNews();
        root->SetTitle(QStringLiteral("My Subscribed Channels"));
        view = new newsviews::CViewRssTree();
        shell::CreatePaneView(view, nullptr);
        view->SetNewsRoot(root.get());
        view->SetListSink(&list);
        view->SetNoticeSink(notice);
        view->SetMainWindow(mainWindow.handle(), &refreshAllFlag, [this] { ++fullRefreshStarts; });
        // The hook looks at fetch when a refresh is being set up, not now, so a test may assign it
        // after makeView(). While fetch is empty the setup keeps its own function.
        view->SetRefreshSetupHook([this](newsviews::CRssAutoUpdataThread::Setup& setup) {
            if (fetch)
                setup.fetch = fetch;
        });
        view->resize(300, 400);
    }

    static bool waitRunsEnded(std::chrono::milliseconds limit)
    {
        return platform::waitUntil([] { return core::RefreshThreadCount() == 0; }, limit);
    }
    // A node without an item gives a readable marker, so a failed comparison shows what is missing
    // instead of crashing on a null item.
    QString label(const news::RSSCommon* node) const
    {
        QTreeWidgetItem* item = view->ItemOf(node);
        return item ? item->text(0) : QStringLiteral("<none>");
    }
    RSSChannels* channel(int id) const { return root->FindChannel(id); }
    RSSFolders* folder(int id) const
    {
        // Depth first from the root, which is itself a candidate, and null when no folder has the
        // id. It is a std::function because the lambda has to call itself by name.
        std::function<RSSFolders*(RSSFolders*)> find = [&](RSSFolders* f) -> RSSFolders* {
            if (f->id == id)
                return f;
            for (const auto& [k, child] : f->folderMap())
                if (RSSFolders* hit = find(child.get()))
                    return hit;
            return nullptr;
        };
        return find(root.get());
    }
    QString feedUrl(const std::string& path) const { return QString::fromStdString(server.url(path)); }
    // A stored item with its title, link and read flag.
    static Item item(const QString& title, const QString& link, int read = 0)
    {
        Item i;
        i.title = title;
        i.link = link;
        i.read = read;
        return i;
    }
    int newsCount(int channelId) const
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(channelId));
    }

    testsupport::LoopbackHttpServer server;
    FakeListSink list;
    std::shared_ptr<FakeNotice> notice = std::make_shared<FakeNotice>();
    FakeMainWindow mainWindow;
    // These three are atomic because a refresh run may touch them from its own thread while the
    // test reads or sets them.
    std::atomic<int> refreshAllFlag{0};
    std::atomic<int> fullRefreshStarts{0};
    std::atomic<bool> networkUp{true};
    newsviews::FeedPrefetcher::FetchFunction fetch;
    std::unique_ptr<RSSFolders> root;
    newsviews::CViewRssTree* view = nullptr;
};

} // namespace viewstest
