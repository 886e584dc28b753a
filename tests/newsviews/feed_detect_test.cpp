// Feed detection in the browser pane: a page shown in full-page mode that announces feeds
// lights the status bar's feed button; one without turns it off; a pane that goes while the
// engine still owes the page's HTML is left alone.
#include "core/language_manager.h"
#include "news/rss_folders.h"
#include "newsviews/web_status_bar.h"
#include "tests/newsviews/item_view_fixture.h"
#include "newsviews/detect_rss_button.h"

#include <QTimer>

namespace {

using itemviewtest::ItemViewTest;
using itemviewtest::settleFor;
using itemviewtest::waitFor;

class FeedDetection : public ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(site.write(QStringLiteral("site/feeds.html"),
                               "<html><head><title>With feeds</title>"
                               "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Harbour\" href=\"/feed.xml\">"
                               "</head><body>feeds here</body></html>"));
        ASSERT_TRUE(site.write(QStringLiteral("site/plain.html"), "<html><head><title>Plain</title></head><body>none</body></html>"));
        if (!startServer())
            GTEST_SKIP() << nginx.error().toStdString();
        Item item;
        item.title = QStringLiteral("With feeds");
        item.link = url(QStringLiteral("feeds.html"));
        feedsItem = insertNews(channelId, item);
        item.title = QStringLiteral("Plain");
        item.link = url(QStringLiteral("plain.html"));
        plainItem = insertNews(channelId, item);
    }
    shell::CDetectRssButton* button() const { return browser->GetStatusBar()->DetectButton(); }
    int feedsItem = 0;
    int plainItem = 0;
};

TEST_F(FeedDetection, AnnouncedFeedsLightTheButtonAndAPlainPageTurnsItOff)
{
    ASSERT_NE(button(), nullptr);
    ASSERT_TRUE(show(feedsItem, newsviews::BROWSER_MODE_FULL_PAGE));
    ASSERT_TRUE(waitFor([this] { return button()->isEnabled(); }, 5000));
    EXPECT_TRUE(button()->HasFeeds());
    ASSERT_NE(button()->DetectedFeeds(), nullptr);
    EXPECT_EQ(button()->DetectedFeeds()->GetChannelCount(), 1);
    EXPECT_EQ(browser->GetStatusBar()->DetectTooltip(), LoadText(5021));
    EXPECT_FALSE(view()->itemShown);

    ASSERT_TRUE(show(plainItem, newsviews::BROWSER_MODE_FULL_PAGE));
    // (The item's selection turns the button off at once; the page's own detection follows.)
    ASSERT_TRUE(waitFor([this] { return !button()->HasFeeds(); }, 5000));
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(browser->GetStatusBar()->DetectTooltip(), LoadText(5070));

    // The summary is our page: nothing is looked for.
    ASSERT_TRUE(show(feedsItem, newsviews::BROWSER_MODE_DESCRIPTION));
    settleFor(500);
    // The status bar outlives the store read's nested loop of the summary.
    ASSERT_NE(browser->GetStatusBar(), nullptr);
    EXPECT_FALSE(button()->isEnabled());
}

TEST_F(FeedDetection, ThePaneMayGoWhileThePagesHtmlIsOwed)
{
    // The detection asks the engine for the page's HTML when the page completes; the pane goes
    // right after, before the answer, which must then reach nothing.
    bool gone = false;
    QObject::connect(view(), &newsviews::CWebView::navigationDone, frame.get(), [this, &gone] {
        QTimer::singleShot(0, [this, &gone] {
            frame.reset();
            browser = nullptr;
            gone = true;
        });
    });
    newsviews::SelectBrowserMode(newsviews::BROWSER_MODE_FULL_PAGE, controllers);
    controllers.current->ShowItem(readItem(feedsItem));
    ASSERT_TRUE(waitFor([&] { return gone; }));
    settleFor(1500);
    SUCCEED();
}

} // namespace
