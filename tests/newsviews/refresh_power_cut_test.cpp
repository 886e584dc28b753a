// A refresh with its power cut at chosen syncs: the files are laid back as the disk would hold
// them (every write that no sync followed is gone), then opened again. Each time every store
// passes its integrity check, and every channel whose items reached the views is there whole;
// channels never reported are whole or absent. A channel's watch copies commit after its items:
// a cut between the two leaves them to the next refresh's catch-up, which makes them whole.
// Also the number of commits a refresh makes with its channels grouped.
#include "core/db_files.h"
#include "core/db_thread.h"
#include "core/schema_watch.h"
#include "core/sqlite_connection.h"
#include "tests/newsviews/newsviews_fixture.h"
#include "tests/support/recording_vfs.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"
#include "watch/watch_operations.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

using namespace viewstest;

namespace {

using PowerCut = NewsViewsTest;

constexpr int kChannels = 12;
constexpr int kItems = 9;

// Items "Kernel story C-I" / "Budget story C-I": a third of them match the watch "kernel".
std::string storyFeed(int channel)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>P" +
                      std::to_string(channel) + "</title><link>http://example.com/</link>";
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(channel) + "-" + std::to_string(i);
        xml += "<item><title>" + std::string(i % 3 == 0 ? "Kernel" : "Budget") + " story " + n +
               "</title><link>http://example.com/p/" + n + "</link><guid>p" + n + "</guid><description>" +
               std::string(400, 'd') + "</description></item>";
    }
    return xml + "</channel></rss>";
}

void copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

} // namespace

TEST_F(PowerCut, EveryReportedChannelSurvivesACutAtAnySyncAndTheStoresStaySound)
{
    std::vector<int> ids;
    for (int c = 0; c < kChannels; ++c) {
        const std::string path = "/p" + std::to_string(c) + ".xml";
        server.on("GET", path, feedResponse(storyFeed(c)));
        ids.push_back(insertChannel(QStringLiteral("p%1").arg(c, 2, 10, QLatin1Char('0')), 1, feedUrl(path)));
    }
    ASSERT_TRUE(core::CreateWatchDb());
    ASSERT_EQ(watch::WatchDB::AddWatchWithKeywords({QStringLiteral("kernel")}), 1);
    watch::RegisterWatchOperations();
    const QStringList files{rssDb(), pagesDb(), core::WatchDbPath()};
    for (const QString& f : files)
        copyFile(f, f + QStringLiteral(".before"));

    testsupport::RecordingVfs vfs;
    ASSERT_TRUE(vfs.isValid());
    // Connections opened before the VFS came go; every file is reached through it from here on.
    core::CDbThread::RunJob([] { core::KeptConnections::CloseAll(); });

    // One round: the stores as before the refresh, a refresh (cut at the given sync, 0 none),
    // every connection closed, the disk's view of the files, and the channels reported.
    auto round = [&](int cutAt) {
        for (const QString& f : files) {
            copyFile(f + QStringLiteral(".before"), f);
            QFile::remove(f + QStringLiteral("-journal"));
        }
        vfs.Forget();
        delete view;
        view = nullptr;
        list.added.clear();
        watch::WatchDB::ForgetCountedWatches();
        std::unique_ptr<watch::RSSWatch> watches = watch::RSSWatch::Create();
        EXPECT_TRUE(watches);
        makeView();
        // Three channels to a commit, so that the refresh commits several times.
        view->SetRefreshSetupHook([](newsviews::CRssAutoUpdataThread::Setup& setup) {
            setup.commitWindowChannels = 3;
            setup.commitWindow = std::chrono::seconds(10);
        });
        const int syncsBefore = vfs.syncs();
        vfs.CutPowerAtSync(cutAt);
        EXPECT_TRUE(view->StartRefreshAll(root.get()));
        EXPECT_TRUE(waitRunsEnded(std::chrono::seconds(30)));
        core::CDbThread::RunJob([] { core::KeptConnections::CloseAll(); });
        const int syncs = vfs.syncs() - syncsBefore;
        const bool cut = vfs.powerCut();
        vfs.RestoreDurable();
        QSet<int> reported;
        static const QRegularExpression story(QStringLiteral("story (\\d+)-"));
        for (const QStringList& titles : list.added) {
            if (!titles.isEmpty())
                reported.insert(story.match(titles.first()).captured(1).toInt());
        }
        watch::SetWatchRoot(nullptr);
        return std::tuple{syncs, reported, cut};
    };

    // Opened again as the program would: a hot journal is rolled back first, and one whose
    // commit had ended (its delete not yet durable) is set aside.
    const auto reopen = [&] {
        EXPECT_EQ(exec(QStringLiteral("PRAGMA schema_version")), SQLITE_OK);
        EXPECT_EQ(dbtest::rawExec(pagesDb(), QStringLiteral("PRAGMA schema_version")), SQLITE_OK);
        EXPECT_EQ(dbtest::rawExec(core::WatchDbPath(), QStringLiteral("PRAGMA schema_version")), SQLITE_OK);
    };

    // Uncut: every channel reported, a handful of commits, each a few syncs.
    const auto [fullSyncs, all, uncut] = round(0);
    reopen();
    EXPECT_FALSE(uncut);
    EXPECT_EQ(all.size(), kChannels);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews")), kChannels * kItems);
    EXPECT_GT(fullSyncs, 0);
    EXPECT_LE(fullSyncs, 4 * 12) << "the four commits of three channels each should need a few syncs each";

    const int cuts[] = {1, 2, 3, fullSyncs / 4, fullSyncs / 3, fullSyncs / 2, (2 * fullSyncs) / 3, fullSyncs - 1, fullSyncs};
    for (const int cutAt : cuts) {
        SCOPED_TRACE(testing::Message() << "power cut at sync " << cutAt << " of " << fullSyncs);
        const auto [syncs, reported, cut] = round(cutAt);
        (void)syncs;
        // A round's commits vary by one or two with the timing of its jobs: only a cut well
        // inside the refresh must have come.
        if (cutAt <= (2 * fullSyncs) / 3) {
            EXPECT_TRUE(cut) << "the refresh ended before the cut";
        }
        reopen();
        EXPECT_EQ(q(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(qp(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(dbtest::rawQuery(core::WatchDbPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const auto copiesOf = [&](int c) {
            return dbtest::rawQuery(core::WatchDbPath(), QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE source_channel_id=%1")
                                                             .arg(ids[std::size_t(c)]))
                .toInt();
        };
        bool copiesMissing = false;
        for (int c = 0; c < kChannels; ++c) {
            const int n = newsCount(ids[std::size_t(c)]);
            if (reported.contains(c))
                EXPECT_EQ(n, kItems) << "channel " << c << " was reported stored";
            else
                EXPECT_TRUE(n == 0 || n == kItems) << "channel " << c << " holds " << n;
            // Copies only of stored items: all of them, or none when the cut came between the
            // two commits.
            const int copies = copiesOf(c);
            EXPECT_TRUE(copies == n / 3 || copies == 0) << "channel " << c << " has " << copies << " copies";
            copiesMissing = copiesMissing || copies != n / 3;
            EXPECT_EQ(count(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(ids[std::size_t(c)])), n);
        }
        // Missing copies are left marked, and the next refresh's catch-up makes them.
        if (copiesMissing) {
            EXPECT_TRUE(QFile::exists(watch::WatchDB::PendingMatchMarkPath()));
        }
        std::unique_ptr<watch::RSSWatch> watches = watch::RSSWatch::Create();
        ASSERT_TRUE(watches);
        core::CDbThread::RunJob([] {
            EXPECT_GE(watch::WatchDB::BeginRefreshStores(), 0);
            watch::WatchDB::EndRefreshStores(true);
            core::KeptConnections::CloseAll();
        });
        watch::SetWatchRoot(nullptr);
        for (int c = 0; c < kChannels; ++c)
            EXPECT_EQ(copiesOf(c), newsCount(ids[std::size_t(c)]) / 3) << "channel " << c << " after the catch-up";
        EXPECT_FALSE(QFile::exists(watch::WatchDB::PendingMatchMarkPath()));
    }
}
