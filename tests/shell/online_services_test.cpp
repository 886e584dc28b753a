// The program's links to the online member service: the add-channel wizard's share box reports
// through the client, the share pages go to the member host, and the first-run wizard and the
// default-list dialog get the service's lists as local files.
#include "newsviews/dialog_rss01.h"
#include "newsviews/member_service_link.h"
#include "shell/online_services.h"
#include "tests/sync/online/online_fixture.h"
#include "ui/default_channel_lists.h"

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
