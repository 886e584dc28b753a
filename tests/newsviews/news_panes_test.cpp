// The channel tree and the real news list side by side over a real store, driven with clicks and
// keys: new items reach the list once whatever node is selected; a channel whose refresh failed
// wears a sign and tells why until a refresh reads it again; the channel's dialog tells how much
// of a long feed it keeps.
#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_channels.h"
#include "newsviews/rss_record.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "tests/newsviews/subscribe_fixture.h"
#include "newsviews/rss_tree_fill.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>


using namespace viewstest;

namespace {

class NewsPanes : public SubscribeTest {
protected:
    void SetUp() override
    {
        SubscribeTest::SetUp();
        core::settings().rss.VIEWINGROUP = 0;
        core::settings().general.RSSMRows = 0;
    }
    void TearDown() override
    {
        SubscribeTest::TearDown();
        delete report;
        report = nullptr;
    }
    void makePanes()
    {
        makeView();
        report = new newsviews::CViewRssReport();
        report->CreateCommandBars();
        report->SetTreeLink(view);
        report->resize(600, 300);
        view->SetListSink(report);
        view->show();
        report->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    }
    // A click on the node's item, as the user chooses it.
    void click(const news::RSSCommon* node)
    {
        QTreeWidget* tree = view->GetTreeCtrl();
        QTreeWidgetItem* item = view->ItemOf(node);
        ASSERT_TRUE(item);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        QApplication::processEvents();
    }
    QList<int> rowIds() const
    {
        QList<int> ids;
        for (int i = 0; i < report->GetModel()->RecordCount(); ++i)
            ids << report->GetModel()->RecordAt(i)->itemId;
        return ids;
    }
    // Every row names a different item.
    void expectEachItemOnce(const char* where)
    {
        const QList<int> ids = rowIds();
        EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), ids.size()) << where << ": " << ids.size() << " rows";
    }
    void settle()
    {
        ASSERT_TRUE(core::AddChannelWorkers().WaitEmpty(400, std::chrono::milliseconds(50)));
        ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(20)));
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The toolbar's Refresh on the selected node.
    void refreshSelected()
    {
        view->SetMenuNode(coreui::RssNodeOf(view->GetTreeCtrl()->currentItem()));
        view->OnCommand(newsviews::ID_RSS_REFRESH);
        settle();
    }

    newsviews::CViewRssReport* report = nullptr;
};

// Types the address into step 1 and presses Next, then Finish on step 2, as they come up.
class WizardDriver {
public:
    explicit WizardDriver(QString address) : m_address(std::move(address))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(30);
    }
    bool finished = false;

private:
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* step1 = qobject_cast<newsviews::CDialogRss01*>(modal)) {
            if (m_typed || !step1->isEnabled())
                return;
            m_typed = true;
            step1->AddressEdit()->clear();
            QTest::keyClicks(step1->AddressEdit(), m_address);
            QTest::mouseClick(step1->NextButton(), Qt::LeftButton);
        } else if (auto* step2 = qobject_cast<newsviews::CDialogRss02*>(modal)) {
            if (m_finished || !step2->isEnabled())
                return;
            m_finished = true;
            QTest::mouseClick(step2->FinishButton(), Qt::LeftButton);
            finished = true;
        }
    }
    QString m_address;
    bool m_typed = false;
    bool m_finished = false;
    QTimer m_timer;
};

} // namespace

TEST_F(NewsPanes, NewItemsAreListedOnceWhateverIsSelected)
{
    server.on("GET", "/new.xml", feedResponse(rssFeed("New", "n", 3)));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 2)));
    const int tech = insertFolder(QStringLiteral("Tech"), 1);
    const int a = insertChannel(QStringLiteral("A"), tech, feedUrl("/a.xml"));
    makePanes();

    // New Channel with the root selected.
    click(root.get());
    ASSERT_EQ(view->GetCurrentNode(), root.get());
    {
        // The wizard gone, the window system gives the focus back to the tree, which loads the
        // new channel; here that comes as the first fetch stores the items.
        bool focused = false;
        const QMetaObject::Connection watch =
            QObject::connect(view->GetTreeCtrl()->model(), &QAbstractItemModel::dataChanged, [&] {
                news::RSSChannels* fresh = root->GetFirstChannel();
                if (focused || !fresh || label(fresh).endsWith(QStringLiteral("(0/0)")) || QApplication::activeModalWidget())
                    return;
                focused = true;
                view->activateWindow();
                QApplication::setActiveWindow(view);
                view->GetTreeCtrl()->setFocus(Qt::ActiveWindowFocusReason);
            });
        WizardDriver driver(feedUrl("/new.xml"));
        view->SetMenuNode(root.get());
        view->OnCommand(newsviews::ID_RSS_NEW_CHANNEL);
        EXPECT_TRUE(driver.finished);
        settle();
        QObject::disconnect(watch);
        EXPECT_TRUE(focused);
    }
    news::RSSChannels* added = root->GetFirstChannel();
    ASSERT_TRUE(added);
    EXPECT_EQ(newsCount(added->id), 3);
    EXPECT_EQ(view->GetCurrentNode(), added);
    EXPECT_EQ(rowIds().size(), 3);
    expectEachItemOnce("after New Channel");
    click(added);
    EXPECT_EQ(rowIds().size(), 3);
    expectEachItemOnce("the new channel chosen");

    // A refresh of everything with the root selected, then of the folder with it selected.
    click(root.get());
    refreshSelected();
    EXPECT_EQ(newsCount(a), 2);
    expectEachItemOnce("refresh with the root selected");
    click(folder(tech));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 4)));
    refreshSelected();
    EXPECT_EQ(newsCount(a), 4);
    EXPECT_EQ(rowIds().size(), 4);
    expectEachItemOnce("refresh with the folder selected");
    // And the channel itself.
    click(channel(a));
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 5)));
    refreshSelected();
    EXPECT_EQ(rowIds().size(), 5);
    expectEachItemOnce("refresh with the channel selected");
}

TEST_F(NewsPanes, AFailedRefreshShowsItsReasonOnTheChannelUntilOneSucceeds)
{
    // A port nobody listens on: the server refuses.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(probe.serverPort());
    probe.close();
    testsupport::ScriptedResponse missing;
    missing.status = 404;
    missing.body = "gone";
    server.on("GET", "/gone.xml", missing);
    testsupport::ScriptedResponse page;
    page.contentType = "text/html";
    page.body = "<html><body><p>hello</p></body></html>";
    server.on("GET", "/page.html", page);
    testsupport::ScriptedResponse broken;
    broken.status = 500;
    broken.body = "oops";
    server.on("GET", "/broken.xml", broken);

    struct Case {
        QString title, url, reason;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Refused"), refused, LoadText(31002)},
        {QStringLiteral("Gone"), feedUrl("/gone.xml"), LoadText(31003).arg(404)},
        {QStringLiteral("Broken"), feedUrl("/broken.xml"), LoadText(31003).arg(500)},
        {QStringLiteral("Page"), feedUrl("/page.html"), LoadText(31004)},
    };
    std::vector<int> ids;
    for (const Case& c : cases)
        ids.push_back(insertChannel(c.title, 1, c.url));
    makePanes();

    const auto hasSign = [&](const news::RSSCommon* node) {
        const QImage image = view->ItemOf(node)->icon(0).pixmap(16, 16).toImage();
        const QColor corner = image.pixelColor(10, 13);
        return corner.red() > 150 && corner.green() < 90 && corner.blue() < 90;
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(hasSign(channel(ids[i]))) << cases[i].title.toStdString();

    click(root.get());
    refreshSelected();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QTreeWidgetItem* item = view->ItemOf(channel(ids[i]));
        EXPECT_EQ(item->toolTip(0), LoadText(31000).arg(c.reason)) << c.title.toStdString();
        EXPECT_TRUE(hasSign(channel(ids[i]))) << c.title.toStdString();
        EXPECT_EQ(item->text(0), c.title + QStringLiteral(" (0/0)"));
    }

    // The 404 address serves a feed now: a refresh of that channel alone clears its sign only.
    server.on("GET", "/gone.xml", feedResponse(rssFeed("Gone", "g", 2)));
    click(channel(ids[1]));
    refreshSelected();
    EXPECT_TRUE(view->ItemOf(channel(ids[1]))->toolTip(0).isEmpty());
    EXPECT_FALSE(hasSign(channel(ids[1])));
    EXPECT_EQ(label(channel(ids[1])), QStringLiteral("Gone (2/2)"));
    EXPECT_TRUE(hasSign(channel(ids[0])));
    EXPECT_EQ(view->ItemOf(channel(ids[0]))->toolTip(0), LoadText(31000).arg(cases[0].reason));
    // Nothing of it is stored.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), int(cases.size()));
}

TEST_F(NewsPanes, TheChannelDialogTellsHowMuchOfALongFeedIsKept)
{
    server.on("GET", "/long.xml", feedResponse(rssFeed("Long", "l", 250)));
    server.on("GET", "/added.xml", feedResponse(rssFeed("Added", "d", 250)));
    server.on("GET", "/short.xml", feedResponse(rssFeed("Short", "s", 3)));
    const int longId = insertChannel(QStringLiteral("Long"), 1, feedUrl("/long.xml"));
    const int shortId = insertChannel(QStringLiteral("Short"), 1, feedUrl("/short.xml"));
    core::settings().rss.MAXAMT = 200;
    makePanes();
    {
        newsviews::CDialogRss03 before(view, channel(longId));
        EXPECT_TRUE(before.FeedLengthLabel()->isHidden()) << "nothing is known before a refresh";
    }
    click(root.get());
    refreshSelected();
    EXPECT_EQ(newsCount(longId), 200);
    newsviews::CDialogRss03 dialog(view, channel(longId));
    dialog.show();
    EXPECT_TRUE(dialog.FeedLengthLabel()->isVisible());
    EXPECT_EQ(dialog.FeedLengthLabel()->text(), LoadText(31010).arg(QStringLiteral("250"), QStringLiteral("200"), QStringLiteral("200")));
    newsviews::CDialogRss03 shortDialog(view, channel(shortId));
    EXPECT_EQ(shortDialog.FeedLengthLabel()->text(), LoadText(31010).arg(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("200")));
    EXPECT_TRUE(boxes.texts().isEmpty());

    // New Channel with the long feed: once the first fetch is stored, a box says the same.
    {
        WizardDriver driver(feedUrl("/added.xml"));
        view->SetMenuNode(root.get());
        view->OnCommand(newsviews::ID_RSS_NEW_CHANNEL);
        EXPECT_TRUE(driver.finished);
    }
    settle();
    EXPECT_TRUE(pumpUntil([&] { return !boxes.texts().isEmpty(); }, 5000));
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(31010).arg(QStringLiteral("250"), QStringLiteral("200"), QStringLiteral("200"))});
}

// The user chooses the channel the moment its new count shows: the list then waits for the
// store while the refresh hands the same new items to it; they are listed once.
TEST_F(NewsPanes, ChoosingAChannelAsItsRefreshEndsListsEachItemOnce)
{
    server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 3)));
    const int tech = insertFolder(QStringLiteral("Tech"), 1);
    const int a = insertChannel(QStringLiteral("A"), tech, feedUrl("/a.xml"));
    makePanes();
    QTreeWidget* tree = view->GetTreeCtrl();

    int round = 0;
    for (news::RSSFolders* selected : {root.get(), folder(tech)}) {
        const char* where = selected == root.get() ? "from the root" : "from the folder";
        click(selected);
        ASSERT_EQ(view->GetCurrentNode(), selected);
        const QString before = label(channel(a));
        bool clicked = false;
        const QMetaObject::Connection watch = QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, [&] {
            if (clicked || label(channel(a)) == before)
                return;
            clicked = true;
            click(channel(a));
        });
        refreshSelected();
        QObject::disconnect(watch);
        ASSERT_TRUE(clicked) << where;
        EXPECT_EQ(view->GetCurrentNode(), channel(a));
        EXPECT_EQ(rowIds().size(), newsCount(a)) << where;
        expectEachItemOnce(where);
        server.on("GET", "/a.xml", feedResponse(rssFeed("A", "a", 3 * (++round + 1))));
    }
}

// A refresh of many channels with their folder shown: at its end the labels and the list show
// every stored item, and the list took the rows in a few draws (at most one each gathering
// interval and one at the end), not one a channel.
TEST_F(NewsPanes, ARefreshOfManyChannelsEndsShowingEveryItemInAFewDraws)
{
    constexpr int kFeeds = 60;
    constexpr int kItems = 3;
    const int tech = insertFolder(QStringLiteral("Tech"), 1);
    std::vector<int> channels;
    for (int i = 0; i < kFeeds; ++i) {
        const std::string path = "/f" + std::to_string(i) + ".xml";
        server.on("GET", path, feedResponse(rssFeed("F" + std::to_string(i), "f" + std::to_string(i) + "-", kItems)));
        channels.push_back(insertChannel(QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')), tech, feedUrl(path)));
    }
    makePanes();
    click(folder(tech));
    ASSERT_EQ(view->GetCurrentNode(), folder(tech));
    ASSERT_EQ(rowIds().size(), 0);
    int resets = 0;
    QObject::connect(report->GetModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    const int drawsBefore = view->GatheredDraws();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(60)));
    const qint64 elapsed = clock.elapsed();

    // What the window shows is what is stored, as soon as the run has ended.
    EXPECT_EQ(rowIds().size(), kFeeds * kItems);
    expectEachItemOnce("after the refresh");
    EXPECT_EQ(label(folder(tech)), QStringLiteral("Tech (%1/%1)").arg(kFeeds * kItems));
    for (int i = 0; i < kFeeds; ++i) {
        EXPECT_EQ(newsCount(channels[i]), kItems);
        EXPECT_EQ(label(channel(channels[i])), QStringLiteral("F%1 (%2/%2)").arg(i, 2, 10, QLatin1Char('0')).arg(kItems));
        EXPECT_FALSE(channel(channels[i])->updating.load()) << "every channel let go by the run's end";
    }
    const int draws = view->GatheredDraws() - drawsBefore;
    const int bound = int(elapsed / newsviews::kGatherIntervalMs) + 2;
    EXPECT_GE(resets, 1);
    EXPECT_LE(resets, bound) << elapsed << " ms";
    EXPECT_LT(resets, kFeeds / 2) << "the list was reloaded about once a channel";
    EXPECT_LE(draws, bound) << elapsed << " ms";

    // Nothing new: the labels and rows stay, and no row is added twice.
    ASSERT_TRUE(view->StartRefreshAll(root.get()));
    ASSERT_TRUE(waitRunsEnded(std::chrono::seconds(60)));
    EXPECT_EQ(rowIds().size(), kFeeds * kItems);
    EXPECT_EQ(label(folder(tech)), QStringLiteral("Tech (%1/%1)").arg(kFeeds * kItems));
}
