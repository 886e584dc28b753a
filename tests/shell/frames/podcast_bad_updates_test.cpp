// An existing podcast channel whose feed goes bad (not XML, gone, a server that never answers)
// and a Podcast.db that refuses writes: each update ends with a notice to the main window, the
// stored episodes stay as they were, and the next good update goes on from there and tells of
// its new episodes.
#include "core/config_data_manager.h"
#include "core/db_files.h"
#include "core/db_status.h"
#include "core/dialog_host.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/task_agent.h"
#include "news/feed_discovery.h"
#include "platform/messages.h"
#include "platform/sysinfo.h"
#include "podcast/podcasts/pod_store_checks.h"
#include "podcastviews/view_podcast_report.h"
#include "podcastviews/view_podcast_tree.h"
#include "tests/core/web_request_fixture.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <unistd.h>

using namespace podcastviews;

namespace {

constexpr std::uint32_t kRefreshFailed = 1035;

std::string feedOf(const std::string& base, int episodes)
{
    std::string items;
    for (int i = 1; i <= episodes; ++i) {
        const std::string n = std::to_string(i);
        items += "<item><title>Episode " + n + "</title><guid>ep" + n + "</guid><pubDate>Mon, 0" + n
                 + " Jun 2026 08:00:00 +0000</pubDate><enclosure url=\"" + base + "ep" + n
                 + ".mp3\" length=\"4000\" type=\"audio/mpeg\"/></item>";
    }
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Steady</title><link>" + base + "</link>" + items
           + "</channel></rss>";
}

// Makes a file refuse writes even to root (the tests run as root on CI), and gives it back.
bool setImmutable(const QString& path, bool on)
{
    if (geteuid() != 0)
        return QFile::setPermissions(path, on ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner);
    return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

class PodcastBadUpdates : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        core::GetConfigDataManager()->LoadAll();
        podcast::InstallPodcastStore();
        core::GetTaskAgent();
        core::setDialogHost(&host);
        core::InitUserAgent();
        webtest::useDirectConnection();
        news::InstallXmlEncodingLoader();
        platform::setNetworkAliveTest([](std::uint32_t* flags) {
            if (flags)
                *flags = platform::kNetworkAliveLan;
            return true;
        });
        core::settings().podcast.DLMAX = 0;
        mainWindow = std::make_unique<platform::Receiver>([this](const platform::Message& m) -> platform::MsgResult {
            if (m.id == kRefreshFailed)
                refreshFailures.push_back(static_cast<int>(static_cast<std::intptr_t>(m.wParam)));
            if (m.id == static_cast<std::uint32_t>(core::DbErrorMessage::WM_DATA_ACCESS_FAILED))
                storeFailures.push_back(static_cast<int>(m.wParam));
            return 0;
        });
        mainWindow->registerName(QStringLiteral("Zemtu2"));
        tree = std::make_unique<CViewPodcastTree>();
        report = std::make_unique<CViewPodcastReport>();
        shell::CreatePaneView(tree.get(), nullptr);
        shell::CreatePaneView(report.get(), nullptr);
        CViewPodcastTree::FrameLinks links;
        links.mainWindow = mainWindow->handle();
        links.newEpisodes = [this](const QString& title, int count) { notices.push_back({title, count}); };
        tree->SetFrameLinks(std::move(links));
        tree->SetReport(report.get());
        ASSERT_TRUE(tree->LoadTree(false));
        manager = tree->GetTreeManager();
        root = manager->GetRoot();

        server.on("GET", "/feed.xml", good(2));
        int result = -1;
        channel = manager->AddChannel(QString::fromStdString(server.url("/feed.xml")), result);
        ASSERT_EQ(result, 0);
        channel->SetTitle(QStringLiteral("Steady"));
        manager->AddNewChannelCmd(root, channel);
        // The tree's selection of the new node takes the busy state over and ends it while the
        // add command still runs: idle alone can be seen before the channel's update has begun.
        ASSERT_TRUE(testsupport::waitFor([&] {
            QApplication::processEvents();
            return channel->GetItems().size() >= 2 && !manager->IsBusy() && manager->UpdateJobCount() == 0
                   && !channel->IsLocked();
        }, 20000));
        ASSERT_EQ(titles(), (QStringList{QStringLiteral("Episode 1"), QStringLiteral("Episode 2")}));
        notices.clear();
    }
    void TearDown() override
    {
        if (immutable)
            setImmutable(core::PodcastDbPath(), false);
        report.reset();
        tree.reset();
        manager.reset();
        mainWindow.reset();
        platform::setNetworkAliveTest({});
        core::setDialogHost(nullptr);
        core::ReleaseConfigDataManager();
        core::ForgetDbFaults(); // the refused write was told to this test's window only
        TempHomeTest::TearDown();
    }
    testsupport::ScriptedResponse good(int episodes)
    {
        testsupport::ScriptedResponse r;
        r.contentType = "text/xml";
        r.body = feedOf(server.url("/"), episodes);
        return r;
    }
    bool idle(int timeoutMs)
    {
        return testsupport::waitFor([&] {
            QApplication::processEvents();
            return !manager->IsBusy() && manager->UpdateJobCount() == 0 && !channel->IsLocked();
        }, timeoutMs);
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto& i : channel->GetItems())
            out << i->title;
        out.sort();
        return out;
    }
    // The episode rows Podcast.db holds for the channel, read apart from the program's connection.
    int storedRows() const
    {
        sqlite3* db = nullptr;
        int count = -1;
        const QByteArray uri = "file:" + QFile::encodeName(core::PodcastDbPath()) + "?mode=ro";
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM PodcastItem WHERE item_channelid=?", -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_int(st, 1, channel->GetId());
                if (sqlite3_step(st) == SQLITE_ROW)
                    count = sqlite3_column_int(st, 0);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return count;
    }

    mainframetest::ScriptedHost host;
    testsupport::LoopbackHttpServer server;
    std::unique_ptr<platform::Receiver> mainWindow;
    std::vector<int> refreshFailures;
    std::vector<int> storeFailures;
    std::vector<std::pair<QString, int>> notices;
    std::unique_ptr<CViewPodcastTree> tree;
    std::unique_ptr<CViewPodcastReport> report;
    podcast::PodManagerPtr manager;
    podcast::NodePtr root;
    podcast::PodChannelPtr channel;
    bool immutable = false;
};

TEST_F(PodcastBadUpdates, ABadFeedIsToldAndKeepsTheEpisodes)
{
    struct Case {
        const char* name;
        int status;
        const char* body;
        int delayMs;
        int result; // what the main window turns into its message
    };
    // The server that never answers is held past the reader's 30 s receive time-out.
    const Case cases[] = {
        {"not XML", 200, "<html><body>Moved to our new site</body></html>", 0, -102},
        {"gone", 404, "not here", 0, -3},
        {"no answer", 200, "", 36000, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScriptedResponse bad;
        bad.status = c.status;
        bad.contentType = "text/html";
        bad.body = c.body;
        bad.delayMs = c.delayMs;
        server.on("GET", "/feed.xml", bad);
        refreshFailures.clear();
        tree->UpdateNode(channel);
        ASSERT_TRUE(testsupport::waitFor([&] {
            QApplication::processEvents();
            return !refreshFailures.empty();
        }, 45000));
        ASSERT_TRUE(idle(10000));
        EXPECT_EQ(refreshFailures.front(), c.result);
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("Episode 1"), QStringLiteral("Episode 2")}));
        EXPECT_EQ(storedRows(), 2);
        EXPECT_EQ(channel->GetItemCount(), 2);
    }
    EXPECT_TRUE(notices.empty());
    // The feed is back with a new episode: the next update takes it and tells of it.
    core::settings().rss.UPTNOTIFY = 1;
    server.on("GET", "/feed.xml", good(3));
    tree->UpdateNode(channel);
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return channel->GetItems().size() == 3;
    }, 20000));
    ASSERT_TRUE(idle(10000));
    EXPECT_EQ(storedRows(), 3);
    EXPECT_EQ(notices, (std::vector<std::pair<QString, int>>{{QStringLiteral("Steady"), 1}}));
}

TEST_F(PodcastBadUpdates, AStoreThatRefusesWritesIsToldAndTheEpisodesComeWhenItTakesThem)
{
    const QString path = core::PodcastDbPath();
    immutable = setImmutable(path, true);
    if (!immutable)
        GTEST_SKIP() << "cannot make Podcast.db refuse writes here";
    // The store reopens the file as it now is.
    ASSERT_TRUE(manager->GetStore()->Connect());

    server.on("GET", "/feed.xml", good(3));
    storeFailures.clear();
    tree->UpdateNode(channel);
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return !storeFailures.empty();
    }, 20000));
    ASSERT_TRUE(idle(10000));
    EXPECT_EQ(storeFailures.front(), 1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Episode 1"), QStringLiteral("Episode 2")}));
    EXPECT_EQ(channel->GetItemCount(), 2);
    EXPECT_EQ(storedRows(), 2);

    // Writable again: the same update stores the episode the refused one could not.
    ASSERT_TRUE(setImmutable(path, false));
    immutable = false;
    ASSERT_TRUE(manager->GetStore()->Connect());
    tree->UpdateNode(channel);
    ASSERT_TRUE(testsupport::waitFor([&] {
        QApplication::processEvents();
        return channel->GetItems().size() == 3;
    }, 20000));
    ASSERT_TRUE(idle(10000));
    EXPECT_EQ(storedRows(), 3);
    EXPECT_EQ(channel->GetItemCount(), 3);
}

} // namespace
