// The refresh notice button's queue, its pop-ups, and the status bar that holds it.
#include "core/language_manager.h"
#include "newsviews/popup_msg_info.h"
#include "newsviews/rss_refresh_button.h"
#include "newsviews/web_status_bar.h"
#include "ui/command_bars.h"
#include "newsviews/detect_rss_button.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace newsviews;

namespace {

// Shortens the delays so that a notice can appear and go well within the waits below. Tests that
// need a notice to stay on screen raise showDelay to 5000 instead.
void quick(CRssRefreshButton& b)
{
    b.animationDelay = 10;
    b.showDelay = 40;
}

} // namespace

TEST(RefreshNotices, ChannelsArePoppedUpOneAfterAnotherInArrivalOrder)
{
    CRssRefreshButton button;
    quick(button);
    QStringList captions;
    // Three refreshed channels post from a worker thread; the titles travel as copies.
    std::thread worker([&] {
        for (const char* title : {"One", "Two", "Three"})
            button.PostNewsUpdated(QString::fromLatin1(title), 2);
    });
    // The worker is joined before this thread runs its event loop, so a post that waited for the
    // button to handle it would hang here.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The poll sees the same notice many times, so a caption is taken only when it differs
        // from the last one. This needs neighbouring titles to differ: two equal ones in a row
        // would count once.
        if (const PopupMsgInfo* n = button.FirstNotice(); n && (captions.isEmpty() || captions.back() != n->GetCaption()))
            captions.append(n->GetCaption());
        return captions.size() == 3;
    }, 5000));
    EXPECT_EQ(captions, (QStringList{"One", "Two", "Three"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button.IsShowing(); }, 3000));
    EXPECT_EQ(button.QueuedCount(), 0);
    // The pop-up object outlives its time on screen, so its size and text can still be read after
    // the last notice has gone.
    ASSERT_NE(button.Popup(), nullptr);
    EXPECT_EQ(button.Popup()->GetTransparency(), 200);
    EXPECT_EQ(button.Popup()->GetPopupSize(), QSize(240, 80));
    EXPECT_EQ(button.Popup()->ItemText(1), QStringLiteral("(2) News Updated"));
}

// A refresh run may hold the handle longer than the button lives. The static post goes through the
// handle alone and reports false once the receiver is gone, instead of touching a destroyed
// button.
TEST(RefreshNotices, AWorkerOutlivingTheButtonPostsIntoNothing)
{
    platform::ReceiverHandle kept;
    {
        CRssRefreshButton button;
        kept = button.handle();
        EXPECT_TRUE(CRssRefreshButton::PostNewsUpdated(kept, QStringLiteral("Before"), 1));
    }
    // Starts as true, so that only the answer of the call itself can make it false.
    bool answered = true;
    std::thread worker([&] { answered = CRssRefreshButton::PostNewsUpdated(kept, QStringLiteral("After"), 1); });
    worker.join();
    EXPECT_FALSE(answered);
}

TEST(RefreshNotices, MeasuredWidthHasAFloorOf240)
{
    // The width is the text plus 50, but at least 240. A text of 150 would give 200 and is raised,
    // 190 reaches 240 exactly, and 200 gives 250.
    EXPECT_EQ(MeasuredPopupWidth(150), 240);
    EXPECT_EQ(MeasuredPopupWidth(190), 240);
    EXPECT_EQ(MeasuredPopupWidth(200), 250);
    // The first argument asks for the fixed size: true gives 320 by 80 whatever the texts are,
    // false lets the texts decide.
    StringMsgInfo fixed(true, QStringLiteral("c"), QStringLiteral("m"));
    EXPECT_FALSE(fixed.measure);
    EXPECT_EQ(fixed.GetWindowSize(), QSize(320, 80));
    StringMsgInfo measured(false, QStringLiteral("caption"), QStringLiteral("a longer message"));
    EXPECT_TRUE(measured.measure);
    // The longer text counts: 16 characters of message against 7 of caption, so (16 + 6) * 8 =
    // 176. The floor of 240 is not applied at this stage.
    EXPECT_EQ(measured.GetWindowSize(), QSize((16 + 6) * 8, 80));
    RSSChannelsInfo news(QStringLiteral("T"), 4);
    EXPECT_EQ(news.kind, POPUP_MSG_NEWS_CHANNEL);
    EXPECT_EQ(news.GetMessageText(), QStringLiteral("(4) News Updated"));
}

TEST(RefreshNotices, TextNoticesMeasureTheirPopUp)
{
    CRssRefreshButton button;
    button.showDelay = 5000;
    const QString longText = QStringLiteral("A text notice long enough to need more than the usual width of a pop-up");
    button.PostNotice(std::make_unique<StringMsgInfo>(false, QStringLiteral("Cap"), longText));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.Popup() != nullptr; }, 2000));
    // The expected width is measured with the button's own font, because the number depends on the
    // fonts installed.
    const int measured = QFontMetrics(button.font()).horizontalAdvance(longText);
    EXPECT_EQ(button.Popup()->GetPopupSize(), QSize(MeasuredPopupWidth(measured), 80));
    // Shows that the text really exceeded the floor; with a short one the comparison above would
    // pass without any measuring.
    EXPECT_GT(button.Popup()->GetPopupSize().width(), 240);
}

TEST(RefreshNotices, AfterCloseNoticesAreQueuedButNeverShown)
{
    CRssRefreshButton button;
    quick(button);
    // OnMessage is called directly, so the button is closed before the next line posts.
    button.OnMessage(platform::Message{WM_NOTICE_CLOSE, 0, 0, {}});
    button.PostNewsUpdated(QStringLiteral("Late"), 1);
    // Longer than both delays set by quick(), so a pop-up that was wrongly started would be
    // visible by now.
    QTest::qWait(100);
    EXPECT_EQ(button.QueuedCount(), 1);
    EXPECT_FALSE(button.IsShowing());
    EXPECT_EQ(button.Popup(), nullptr);
}

TEST(RefreshNotices, ClearWhileShowingLetsTheNextNoticeShowLater)
{
    CRssRefreshButton button;
    quick(button);
    button.PostNewsUpdated(QStringLiteral("First"), 1);
    button.PostNewsUpdated(QStringLiteral("Second"), 1);
    // The clear has to arrive while a notice is on screen; an earlier one would only test an idle
    // queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.IsShowing(); }, 2000));
    button.OnMessage(platform::Message{WM_NOTICE_CLEAR, 0, 0, {}});
    EXPECT_EQ(button.QueuedCount(), 0);
    // The pop-up on screen closes normally and nothing follows...
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button.IsShowing(); }, 3000));
    // ...but a later notice is shown again.
    button.PostNewsUpdated(QStringLiteral("Third"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.IsShowing(); }, 2000));
    // Had the clear left the second notice behind, it would stand here in place of the third.
    EXPECT_EQ(button.FirstNotice()->GetCaption(), QStringLiteral("Third"));
}

// The long delay keeps the first notice on screen for the whole test. A notice being shown still
// counts as queued, which is why both are expected in the count.
TEST(RefreshNotices, ReadyNoticesAndPodcastsJoinTheQueue)
{
    CRssRefreshButton button;
    button.showDelay = 5000;
    EXPECT_FALSE(button.PostNotice(nullptr));
    EXPECT_TRUE(button.PostNotice(std::make_unique<StringMsgInfo>(false, QStringLiteral("Cap"), QStringLiteral("Msg"))));
    button.PostPodcastUpdated(QStringLiteral("Pod"), 3);
    button.OnMessage(platform::Message{WM_NOTICE_PODCAST_UPDATED, 0, 3, {}}); // no channel: ignored
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.QueuedCount() == 2; }, 2000));
    EXPECT_EQ(button.FirstNotice()->GetCaption(), QStringLiteral("Cap"));
    EXPECT_EQ(button.OnMessage(platform::Message{WM_NOTICE_NO_ACTION, 0, 0, {}}), 0);
}

// The caption counts channels, not news items. The text names at most three of them, each with its
// own count, and sums up the rest: four channels give three names and "and 1 more". A long title
// is cut to 23 characters and an ellipsis, and line breaks and outer blanks are folded, so the
// text stays on one line.
TEST(RefreshNotices, ASummaryNamesTheFirstChannelsOnOneShortLine)
{
    using Growth = RefreshNoticeSink::ChannelGrowth;
    const QString longTitle = QStringLiteral("A channel title far too long for the pop-up");
    const struct {
        QList<Growth> channels;
        QString caption;
        QString text;
    } cases[] = {
        {{{"a", 1}, {"b", 2}}, "News Updated in 2 Channels", "a (1), b (2)"},
        {{{"a", 1}, {"b", 2}, {"c", 3}}, "News Updated in 3 Channels", "a (1), b (2), c (3)"},
        {{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, "News Updated in 4 Channels", "a (1), b (2), c (3) and 1 more"},
        {{{longTitle, 5}, {" x\n y ", 1}}, "News Updated in 2 Channels",
         QStringLiteral("A channel title far too\u2026 (5), x y (1)")},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<PopupMsgInfo> notice = CRssRefreshButton::MakeNewsSummary(c.channels);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->GetCaption(), c.caption);
        EXPECT_EQ(notice->GetMessageText(), c.text);
        EXPECT_EQ(notice->kind, POPUP_MSG_NEWS_CHANNEL);
    }
    // Posted, it queues as one notice.
    CRssRefreshButton button;
    quick(button);
    // An empty list makes no notice and answers false, so a refresh that found nothing has nothing
    // to show.
    EXPECT_FALSE(CRssRefreshButton::PostNewsSummary(button.handle(), {}));
    EXPECT_TRUE(CRssRefreshButton::PostNewsSummary(button.handle(), cases[2].channels));
    // Lets a posted message arrive, yet is shorter than showDelay, so the notice is still in the
    // queue when it is counted.
    QTest::qWait(20);
    EXPECT_EQ(button.QueuedCount(), 1);
}

TEST(WebStatusBar, PanesButtonsAndProgress)
{
    CWebStatusBar bar;
    bar.resize(400, 22);
    bar.CreateDetectRssButton();
    bar.CreateRefreshButton();
    bar.CreateProgressPane();
    bar.CreateProgressPane(); // once only
    // One pane is there from the start; the feed button and the progress bar add one each. The
    // refresh button has no pane of its own, and the repeated progress call adds nothing.
    ASSERT_EQ(bar.PaneCount(), 3);
    EXPECT_EQ(bar.IndicatorId(1), CWebStatusBar::ID_INDICATOR_DETECT);
    EXPECT_EQ(bar.IndicatorId(2), CWebStatusBar::ID_INDICATOR_PROGRESS);
    // Panes are laid out from the right edge: 400 - 100 puts the progress pane at 300, and 22 less
    // puts the feed button's at 278. The refresh button below then lands at 276.
    EXPECT_EQ(bar.PaneRect(2), QRect(300, 0, 100, 22));
    EXPECT_EQ(bar.PaneRect(1), QRect(278, 0, 22, 22));
    EXPECT_FALSE(bar.DetectButton()->isEnabled());
    EXPECT_TRUE(bar.DetectButton()->NoticesEnabled());
    EXPECT_EQ(bar.DetectTooltip(), LoadText(5070));
    // The notice button stands over pane 1, two pixels to the left.
    bar.OnMessage(platform::Message{WM_STATUSBAR_PLACE_REFRESH_BUTTON, 0, 0, {}});
    EXPECT_EQ(bar.RefreshButton()->geometry(), QRect(276, 0, 22, 22));

    EXPECT_EQ(bar.ProgressBar()->maximum(), 200);
    // The arguments are the maximum and the step, and the first step is taken at once. Each
    // progress message adds the stored step, so the value goes from 10 to 20.
    bar.UpdateProgress(50, 10);
    EXPECT_EQ(bar.ProgressBar()->maximum(), 50);
    EXPECT_EQ(bar.ProgressBar()->value(), 10);
    bar.OnMessage(platform::Message{WM_BROWSER_PROGRESS, 0, 0, {}});
    EXPECT_EQ(bar.ProgressBar()->value(), 20);
    bar.UpdateProgress(10, 30); // beyond its maximum: ignored
    EXPECT_EQ(bar.ProgressMaximum(), 50);
    bar.UpdateProgress(0, 0);
    EXPECT_EQ(bar.ProgressMaximum(), 0);
    EXPECT_EQ(bar.ProgressStep(), 0);
    bar.OnMessage(platform::Message{WM_BROWSER_DOCUMENT_COMPLETE, 0, 0, {}});
    // QProgressBar ignores a value beyond its maximum, so reaching 100 means that completing a
    // page also widens the range left by the calls above.
    EXPECT_EQ(bar.ProgressBar()->value(), 100);
    bar.OnMessage(platform::Message{WM_BROWSER_NAVIGATE_BEGIN, 0, 0, {}});
    EXPECT_EQ(bar.ProgressBar()->value(), 0);

    // The feed button's tooltip follows its state.
    bar.DetectButton()->SetDetectedPage(QStringLiteral("http://example.org/"),
                                        QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/f.xml\">"));
    bar.UpdateDetectTooltip();
    EXPECT_EQ(bar.DetectTooltip(), LoadText(5021));
    EXPECT_TRUE(bar.ReloadCaptions());
    EXPECT_EQ(bar.DetectTooltip(), LoadText(5021));
    bar.ResetDetectTooltip();
    EXPECT_EQ(bar.DetectTooltip(), LoadText(5070));
}

TEST(WebStatusBar, WithoutAFeedButtonTheRedrawCreatesItUnlessBarred)
{
    CWebStatusBar library;
    library.CreateRefreshButton();
    library.CreateProgressPane();
    EXPECT_EQ(library.DetectButton(), nullptr);
    library.OnMessage(platform::Message{WM_STATUSBAR_PLACE_DETECT_BUTTON, 0, 0, {}});
    EXPECT_NE(library.DetectButton(), nullptr);

    CWebStatusBar barred;
    // Has to be set before the message arrives, since the message is what creates a missing
    // button.
    barred.noDetectButton = true;
    barred.OnMessage(platform::Message{WM_STATUSBAR_PLACE_DETECT_BUTTON, 0, 0, {}});
    EXPECT_EQ(barred.DetectButton(), nullptr);
}

TEST(WebStatusBar, MaximiseCaptionFollowsThePane)
{
    QMainWindow host;
    shell::CommandBars bars(&host);
    shell::CommandBar* bar = bars.Add(QStringLiteral("Browser"), Qt::TopToolBarArea, 144);
    // Added with an empty caption, so the text checked below can only come from
    // UpdateMaximizeCaption.
    bar->AddButton(32847, QString());
    UpdateMaximizeCaption(&bars, true);
    EXPECT_EQ(bars.FindControl(32847)->text(), LoadText(5003));
    UpdateMaximizeCaption(&bars, false);
    EXPECT_EQ(bars.FindControl(32847)->text(), LoadText(5004));
}
