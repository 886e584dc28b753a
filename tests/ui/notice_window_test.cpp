// The passive pop-up notice and the status bar's feed button.
#include "core/language_manager.h"
#include "news/rss_folders.h"
#include "newsviews/detect_rss_button.h"
#include "ui/toast_popup_control.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using shell::CDetectRssButton;
using shell::ToastPopupControl;

namespace {

// Checks the pop-up notice, with its window flags, place, fading and closing, and the feed button
// that finds feed links in a page's HTML and offers them in a menu or in such a notice.
// pageWithFeeds() builds a page with n links numbered from 1. A page goes in through
// SetDetectedPage(), and a menu or notice comes out only while notices are enabled. Choosing a
// menu entry passes the feed's address to a static hook that all buttons share, so a test that
// sets the hook must also clear it.
QString pageWithFeeds(int n, const QString& scheme = QStringLiteral("http"))
{
    QString html = QStringLiteral("<html><head>");
    for (int i = 1; i <= n; ++i)
        html += QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Feed %1\" href=\"%2://example.org/f%1.xml\">")
                    .arg(i)
                    .arg(scheme);
    return html + QStringLiteral("</head><body></body></html>");
}

// Clears the hook on every way out of a test, also when a failed ASSERT returns early. The hooks
// capture a list local to their test, and a later call would write to a list that is gone.
struct HookGuard {
    ~HookGuard() { CDetectRssButton::SetAddChannelHook(nullptr); }
};

} // namespace

TEST(ToastPopupControl, FramelessPassiveTranslucentAtTheWorkAreaCorner)
{
    ToastPopupControl toast;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The argument is the distance from the corner of the work area: 10 pixels in from the right
    // and 2 up from the bottom.
    toast.SetPopupPos(ToastPopupControl::DefaultPopupPos(QPoint(10, 2)));
    toast.SetPopupSize(QSize(270, 80));
    toast.SetTransparency(200);
    // Longer than the wait of 2000 ms below, so the notice cannot begin to close before its full
    // opacity is read.
    toast.SetShowDelay(5000);
    ASSERT_TRUE(toast.Show());
    EXPECT_TRUE(toast.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(toast.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(toast.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast.geometry().bottomRight(), area.bottomRight() - QPoint(10, 2));
    EXPECT_EQ(toast.geometry().size(), QSize(270, 80));
    // Fully faded in, it stands at 200 of 255.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast.GetPopupState() == ToastPopupControl::StateShow; }, 2000));
    // 200 / 255 is about 0.784. The tolerance of 0.01 leaves room for rounding to steps of 1/255,
    // about 0.004.
    EXPECT_NEAR(toast.windowOpacity(), 200.0 / 255.0, 0.01);
}

TEST(ToastPopupControl, ClicksDoNothingAndItClosesByItself)
{
    ToastPopupControl toast;
    toast.SetPopupSize(QSize(240, 80));
    // Short delays bring the whole life of the notice well inside the wait of 3000 ms.
    toast.SetAnimateDelay(30);
    toast.SetShowDelay(60);
    QSignalSpy states(&toast, &ToastPopupControl::stateChanged);
    ASSERT_TRUE(toast.Show());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the widget, because a window that is transparent for input would get no
    // click from the window system. The notice accepts the press but does not close on it.
    QApplication::sendEvent(&toast, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_NE(toast.GetPopupState(), ToastPopupControl::StateClosed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast.GetPopupState() == ToastPopupControl::StateClosed; }, 3000));
    QList<int> seen;
    for (const QList<QVariant>& s : states)
        seen.append(s.at(0).toInt());
    // Each state is reported once and in order, the last 0 being the closed state just waited for.
    // An extra change caused by the click would show up here.
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 0}));
    EXPECT_FALSE(toast.isVisible());
}

TEST(DetectRssButton, TwoFeedsGiveTheFirstTwoCommandsAndTheSecondReachesTheDialog)
{
    HookGuard guard;
    QStringList opened;
    CDetectRssButton::SetAddChannelHook([&](const QString& url) { opened.append(url); });
    CDetectRssButton button;
    button.SetNoticesEnabled(true);
    ASSERT_TRUE(button.SetDetectedPage(QStringLiteral("http://example.org/"), pageWithFeeds(2)));
    EXPECT_TRUE(button.HasFeeds());
    std::unique_ptr<QMenu> menu = button.BuildFeedMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    // Command ids follow the order of the links on the page, starting at 32771. The id less 32771
    // is the feed's index, so 32772 is index 1, which is "Feed 2" and opens f2.xml.
    EXPECT_EQ(menu->actions().at(0)->data().toInt(), 32771);
    EXPECT_EQ(menu->actions().at(1)->data().toInt(), 32772);
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Feed 2"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://example.org/f2.xml")});
    // A command with no feed behind it does nothing.
    button.OnFeedCommand(32773);
    // One past 32998, the highest id a menu can hand out.
    button.OnFeedCommand(32999);
    EXPECT_EQ(opened.size(), 1);
}

TEST(DetectRssButton, MenuStaysWithinItsCommandRange)
{
    CDetectRssButton button;
    button.SetNoticesEnabled(true);
    ASSERT_TRUE(button.SetDetectedPage(QStringLiteral("http://example.org/"), pageWithFeeds(300)));
    std::unique_ptr<QMenu> menu = button.BuildFeedMenu();
    ASSERT_TRUE(menu);
    // The ids run from 32771 to 32998, and 32998 - 32771 + 1 = 228. The other 72 of the 300 feeds
    // get no entry, so no id runs past the range.
    ASSERT_EQ(menu->actions().size(), 228);
    EXPECT_EQ(menu->actions().back()->data().toInt(), 32998);
}

TEST(DetectRssButton, OnlyWebFeedsAreOffered)
{
    HookGuard guard;
    QStringList opened;
    CDetectRssButton::SetAddChannelHook([&](const QString& url) { opened.append(url); });
    CDetectRssButton button;
    button.SetNoticesEnabled(true);
    // One link each with the file, https and ftp scheme. Only the https one may be offered,
    // although all three are marked as feeds.
    const QString html = QStringLiteral(
        "<html><head>"
        "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Local\" href=\"file:///etc/passwd\">"
        "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Secure\" href=\"https://example.org/a.xml\">"
        "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Ftp\" href=\"ftp://example.org/b.xml\">"
        "</head></html>");
    button.SetDetectedPage(QStringLiteral("http://example.org/"), html);
    std::unique_ptr<QMenu> menu = button.BuildFeedMenu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles.append(a->text());
    EXPECT_EQ(titles, QStringList{QStringLiteral("Secure")});
    // Runs every id that three links could have had. The refused feeds must stay out of reach of a
    // direct command too, not just be absent from the menu.
    for (int id = 32771; id <= 32773; ++id)
        button.OnFeedCommand(id);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/a.xml")});
}

TEST(DetectRssButton, NothingWithoutAPageOrWithNoticesOff)
{
    CDetectRssButton button;
    EXPECT_FALSE(button.BuildFeedMenu()); // nothing handed in yet
    button.click();
    // An empty page is reported as false and leaves the button without feeds.
    EXPECT_FALSE(button.SetDetectedPage(QStringLiteral("http://example.org/"), QString()));
    EXPECT_FALSE(button.HasFeeds());
    button.SetDetectedPage(QStringLiteral("http://example.org/"), pageWithFeeds(1));
    EXPECT_FALSE(button.BuildFeedMenu()); // notices off: no menu
    button.ShowDetectedNotice();
    // With notices off the window is not even created, so callers of Notice() must expect null.
    EXPECT_EQ(button.Notice(), nullptr);
}

TEST(DetectRssButton, NoticeIsReusedInPlaceWithNewItems)
{
    CDetectRssButton button;
    button.SetNoticesEnabled(true);
    // Keeps the notice up for the whole test, so the second detection meets one that is still
    // showing.
    button.noticeDisplayTime = 5000;
    button.SetDetectedPage(QStringLiteral("http://example.org/"), pageWithFeeds(1));
    button.ShowDetectedNotice();
    ToastPopupControl* first = button.Notice();
    ASSERT_NE(first, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::bottomRight() is the last pixel inside, so one is added to reach the outer corner.
    // For a work area of 1920 x 1080 at the origin that is (1920, 1080), and the notice stands at
    // (1910, 1078).
    EXPECT_EQ(first->GetPopupPos(), area.bottomRight() + QPoint(1, 1) - QPoint(10, 2));
    EXPECT_EQ(first->GetPopupSize(), QSize(270, 80));
    EXPECT_EQ(first->GetTransparency(), 200);
    EXPECT_EQ(first->ItemCount(), 2);
    EXPECT_EQ(first->ItemText(0), LoadText(5021));
    // Moved by someone else, a second detection keeps it where it stands.
    first->SetPopupPos(QPoint(300, 300));
    button.ShowDetectedNotice();
    EXPECT_EQ(button.Notice(), first);
    EXPECT_EQ(first->GetPopupPos(), QPoint(300, 300));
    // Still two and not four: the new items replace the old ones.
    EXPECT_EQ(first->ItemCount(), 2);
    // The popup position is the outer corner, so a notice placed at (300, 300) has its last pixel
    // at (299, 299).
    EXPECT_EQ(first->geometry().bottomRight(), QPoint(299, 299));
}
