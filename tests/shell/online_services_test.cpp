// The program's links to the online member service: the add-channel wizard's share box reports
// through the client, the share pages go to the member host, and the first-run wizard and the
// default-list dialog get the service's lists as local files.
#include "core/settings.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/opml_file_dialogs.h"
#include "podcastviews/podcast_dialogs.h"
#include "podcastviews/view_podcast_tree.h"
#include "newsviews/member_service_link.h"
#include "shell/online_services.h"
#include "tests/sync/online/online_fixture.h"
#include "newsviews/default_channel_lists.h"

#include <QDir>
#include <QFile>

using onlinetest::OnlineTest;

class OnlineServices : public OnlineTest {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        shell::RemoveOnlineServices(); // a program test before may have left them
    }
    void TearDown() override
    {
        shell::RemoveOnlineServices();
        OnlineTest::TearDown();
    }
};

TEST_F(OnlineServices, SharingReportsListsAndTheSharePageGoThroughTheClient)
{
    EXPECT_EQ(newsviews::OnlineChannelSharingClient(), nullptr);
    EXPECT_FALSE(newsviews::HasMemberServiceHost());
    shell::InstallOnlineServices();

    // The share box's report: sent only with consent.
    std::shared_ptr<newsviews::OnlineChannelSharing> sharing = newsviews::OnlineChannelSharingClient();
    ASSERT_NE(sharing, nullptr);
    sharing->PushChannel(QStringLiteral("A feed"), QStringLiteral("https://a.example/rss"));
    EXPECT_TRUE(member->requests().empty());
    core::settings().general.SendUsageData = 1;
    sharing->PushChannel(QStringLiteral("A feed"), QStringLiteral("https://a.example/rss"));
    const auto pushed = member->requestsTo("/remoting/pushChannel.cmd");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].field("link"), "https://a.example/rss");

    // The share page: https to the member host the service named.
    EXPECT_TRUE(newsviews::HasMemberServiceHost());
    EXPECT_EQ(newsviews::BuildServiceUrl(QStringLiteral("/share/share.jsp"), true),
              memberBase() + QStringLiteral("/share/share.jsp"));

    // The default lists as local files, by locale; none when the service is gone.
    member->setListFile("/lists/en.opml", "<opml version=\"1.0\"><body/></opml>");
    member->setDefaultList(1033, "https://" + member->hostPort() + "/lists/en.opml");
    const shell::DefaultChannelQuery& query = shell::GetDefaultChannelQuery();
    ASSERT_TRUE(bool(query));
    const QMap<int, QString> answers = query({1033, 2052});
    ASSERT_EQ(answers.keys(), QList<int>{1033});
    EXPECT_TRUE(QFile::exists(answers.value(1033)));
    member->stop();
    EXPECT_TRUE(query({1033}).isEmpty());
    EXPECT_TRUE(prompts.shown.empty());
}

// The podcast tree's callers: the add dialog's share box, the tree's "Export to Zemtu Online"
// with our podcast OPML as the upload, and the default-list dialog's service lists.
TEST_F(OnlineServices, ThePodcastTreeSharesUploadsItsOpmlAndAsksForDefaultLists)
{
    EXPECT_EQ(podcastviews::OnlinePodcastSharingClient(), nullptr);
    EXPECT_FALSE(bool(podcastviews::OnlineOpmlExportClient()));
    EXPECT_FALSE(bool(newsviews::GetPodcastOpmlHooks().findDefaultPodcasts));
    shell::InstallOnlineServices();

    // Share: nothing without consent, then one report.
    const auto sharing = podcastviews::OnlinePodcastSharingClient();
    ASSERT_NE(sharing, nullptr);
    sharing->PushPodcast(QStringLiteral("A show"), QStringLiteral("https://a.example/pod"));
    EXPECT_TRUE(member->requestsTo("/remoting/pushPodcast.cmd").empty());
    core::settings().general.SendUsageData = 1;
    sharing->PushPodcast(QStringLiteral("A show"), QStringLiteral("https://a.example/pod"));
    const auto pushed = member->requestsTo("/remoting/pushPodcast.cmd");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].field("link"), "https://a.example/pod");

    // The export command of a real tree: enabled with the client, the upload is our OPML.
    const QString pod = home().path(QStringLiteral("pod"));
    QDir().mkpath(pod);
    core::settings().root.GPODPATH = pod;
    core::settings().root.GPODFILEPATH = home().path(QStringLiteral("episodes"));
    {
        podcastviews::CViewPodcastTree tree;
        ASSERT_TRUE(tree.LoadTree(false));
        const auto manager = tree.GetTreeManager();
        auto channel = manager->NewChannelNode(QStringLiteral("Loop Show"), QStringLiteral("https://127.0.0.1/loop.xml"));
        manager->Adopt(channel);
        ASSERT_TRUE(manager->AppendChildNode(manager->GetRoot(), channel));
        EXPECT_TRUE(tree.IsCommandEnabled(podcastviews::CViewPodcastTree::ID_POD_EXPORT_ONLINE));
        prompts.accounts.push_back({QStringLiteral("reader"), QStringLiteral("secret"), 0});
        tree.OnCommand(podcastviews::CViewPodcastTree::ID_POD_EXPORT_ONLINE);
        const auto uploads = member->requestsTo("/remoting/exportOpml.cmd");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].field("folderType"), "Podcast_PC");
        ASSERT_EQ(uploads[0].files.size(), 1u);
        const std::string& body = uploads[0].files[0].content;
        EXPECT_NE(body.find("xmlUrl=\"https://127.0.0.1/loop.xml\""), std::string::npos) << body;
        EXPECT_NE(body.find("text=\"Loop Show\""), std::string::npos) << body;
        manager->Close();
    }

    // The default-list dialog's lists: the service's copy, none when it does not answer.
    member->setListFile("/lists/pod.opml", "<opml version=\"1.0\"><body/></opml>");
    member->setDefaultList(1033, "https://" + member->hostPort() + "/lists/pod.opml");
    const auto& find = newsviews::GetPodcastOpmlHooks().findDefaultPodcasts;
    ASSERT_TRUE(bool(find));
    const QStringList lists = find(1033);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(QFile::exists(lists[0]));
    EXPECT_EQ(member->requestsTo("/remoting/findDefaultPodcast.cmd").size(), 1u);
    member->stop();
    EXPECT_TRUE(find(1033).isEmpty());

    shell::RemoveOnlineServices();
    EXPECT_EQ(podcastviews::OnlinePodcastSharingClient(), nullptr);
    EXPECT_FALSE(bool(newsviews::GetPodcastOpmlHooks().findDefaultPodcasts));
}
