// The news list's view-mode buttons over the real browser pane, wired as the News frame wires
// them: the pressed button is the mode the next selected item opens in.
#include "core/language_manager.h"
#include "newsviews/rss_report_model.h"
#include "newsviews/view_rss_report.h"
#include "tests/newsviews/item_view_fixture.h"
#include "ui/base_report_control.h"

#include <QTest>
#include <QToolButton>

namespace {

using itemviewtest::ItemViewTest;
using itemviewtest::waitFor;
using newsviews::CViewRssReport;

// Puts a real list in the place of the fixture's viewMode field. A click in the list opens an item
// through the controllers, and a mode set by the controllers or the pane comes back through
// SetViewMode, where the buttons show it.
class NewsModes : public ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone; without this
        // test the code below would use a pane that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* name : {"one", "two", "three"})
            ASSERT_TRUE(site.write(QStringLiteral("site/%1.html").arg(QLatin1String(name)),
                                   QByteArray("<html><body>page ") + name + "</body></html>"));
        if (!startServer())
            GTEST_SKIP() << nginx.error().toStdString();
        const qint64 t = QDateTime::currentSecsSinceEpoch();
        // The ages run 300, 200, 100 seconds, so "three" is the newest. Prepending gives ids in
        // the order three, two, one, which makes ids[0] the item of row 0.
        int age = 300;
        for (const char* name : {"one", "two", "three"}) {
            Item item;
            item.title = QLatin1String(name);
            item.link = url(QStringLiteral("%1.html").arg(QLatin1String(name)));
            item.desc = QStringLiteral("about %1").arg(QLatin1String(name));
            item.update = t - age;
            age -= 100;
            ids.prepend(insertNews(channelId, item)); // newest first, as the list shows them
        }
        loadTree();
        news::RSSChannels* channel = root->FindChannel(channelId);
        ASSERT_TRUE(channel);

        // As the News frame wires the list, the pane and the controllers.
        list = new CViewRssReport(frame.get());
        shell::CreatePaneView(list, frame.get());
        frame->layout()->addWidget(list);
        list->SetTreeLink(&tree);
        // The pane and the controllers keep these functions, and the frame deletes list and pane
        // in its own order. The guarded pointer turns null with the list, and the mode then reads
        // as 1.
        QPointer<CViewRssReport> listRef(list);
        newsviews::CViewWebBrowser::Links links;
        links.viewMode = [listRef] { return listRef ? listRef->GetViewMode() : 1; };
        links.setViewMode = [listRef](int mode) {
            if (listRef)
                listRef->SetViewMode(mode);
        };
        browser->SetLinks(links);
        // The base SetUp has already filled this set with links to the viewMode field. It is
        // emptied and built again so that setViewMode reaches the list; the pane still holds the
        // right address because the member is the same.
        newsviews::DestroyBrowserControllers(controllers);
        newsviews::ControllerListLinks listLinks;
        listLinks.setViewMode = links.setViewMode;
        newsviews::CreateBrowserControllers(controllers, listLinks, browser);
        list->SetControllers(&controllers);
        newsviews::CViewRssReport::Links reportLinks;
        QPointer<newsviews::CViewWebBrowser> browserRef(browser);
        // Gives the list the same reset that show() does by hand: empty window text and
        // paneNavigation off.
        reportLinks.clearItemView = [browserRef] {
            if (browserRef && browserRef->GetWebView()) {
                browserRef->GetWebView()->SetWindowText(QString());
                browserRef->GetWebView()->paneNavigation = false;
            }
        };
        list->SetLinks(std::move(reportLinks));
        list->SetCurrentNode(channel);
        list->AddRows(loadChannel(channel));
        list->Redraw();
        list->SetListMode(newsviews::NEWS_LIST_MODE_NEWS);
        list->ShowNodeItems(channel);
        // The frame now holds the list as well as the pane and grows for both. Running the events
        // applies the layout, so clickRow finds the rows at their real places.
        frame->resize(900, 900);
        QApplication::processEvents();
    }

    // A button's object name is its command id in decimal. The result is null when the list has no
    // such button.
    QToolButton* modeButton(int id) const { return list->findChild<QToolButton*>(QString::number(id)); }
    // Returns a list and not a single id, so that no pressed button, or two at once, fails the
    // comparison with a one-element list.
    QList<int> pressed() const
    {
        QList<int> out;
        for (int id : {CViewRssReport::ID_VIEW_FULL_PAGE, CViewRssReport::ID_VIEW_SUMMARY, CViewRssReport::ID_VIEW_TEXT_ONLY})
            if (modeButton(id) && modeButton(id)->isChecked())
                out << id;
        return out;
    }
    // A click on the row, as the user picks an item.
    void clickRow(int row)
    {
        shell::BaseReportControl* report = list->GetReportCtrl();
        // The title cell's middle is taken in viewport coordinates, and the viewport is also the
        // widget that gets the click. The row has to be in view for the rectangle to be usable.
        const QModelIndex index = report->model()->index(row, newsviews::RssReportModel::COL_TITLE);
        const QRect r = report->visualRect(index);
        QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The page of the item with the given id in a mode has completed.
    bool shows(int mode, int id)
    {
        // Polls until page and mode agree, since a click merely starts the navigation. An address
        // alone is not enough: the document must also be complete.
        return waitFor([&] {
            const QString at = view()->LocationUrl();
            if (!view()->IsDocumentComplete())
                return false;
            // The ampersand after the id closes the number: with id 1, "newsid=1&" does not match
            // "newsid=12&type=1".
            if (mode == newsviews::BROWSER_MODE_DESCRIPTION)
                return newsviews::IsTemplatePageUrl(at, newsviews::kDescriptionPage) && at.contains(QStringLiteral("newsid=%1&").arg(id));
            if (mode == newsviews::BROWSER_MODE_TEXT)
                return newsviews::IsTemplatePageUrl(at, newsviews::kTextPage) && at.contains(QStringLiteral("id=%1&").arg(id));
            // A full page has the item's own link as its address, read from the store again and
            // compared whole.
            return at == readItem(id).link;
        });
    }

    listtest::RecordingTree tree;
    CViewRssReport* list = nullptr;
    QList<int> ids;
};

} // namespace

// Each case is checked twice: on the item already shown, which the button reopens in the new mode,
// and on the next row, which has to open in that mode without another press.
TEST_F(NewsModes, ThePressedButtonIsTheModeTheNextItemOpensIn)
{
    using M = CViewRssReport;
    struct Case {
        const char* name;
        int button;
        int mode;
        int pressedId;
    };
    const Case cases[] = {
        {"summary", M::ID_VIEW_SUMMARY, newsviews::BROWSER_MODE_DESCRIPTION, M::ID_VIEW_SUMMARY},
        {"text only", M::ID_VIEW_TEXT_ONLY, newsviews::BROWSER_MODE_TEXT, M::ID_VIEW_TEXT_ONLY},
        {"full page", M::ID_VIEW_FULL_PAGE, newsviews::BROWSER_MODE_FULL_PAGE, M::ID_VIEW_FULL_PAGE},
    };
    clickRow(0);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, ids[0]));
    EXPECT_EQ(pressed(), QList<int>{M::ID_VIEW_FULL_PAGE});
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(modeButton(c.button), Qt::LeftButton);
        ASSERT_TRUE(shows(c.mode, ids[row]));
        EXPECT_EQ(pressed(), QList<int>{c.pressedId});
        // The rows go 0 to 1, 1 to 2, and (2 + 1) % 3 brings the last case back to row 0, so each
        // click picks an item other than the one shown.
        row = (row + 1) % ids.size();
        clickRow(row);
        ASSERT_TRUE(shows(c.mode, ids[row]));
        EXPECT_EQ(pressed(), QList<int>{c.pressedId});
        EXPECT_EQ(list->GetViewMode(), c.mode);
    }
}

// A page the user goes to from the summary is a full page: Full Page is pressed, and the next
// item opens as one.
TEST_F(NewsModes, FollowingALinkFromTheSummaryPressesFullPage)
{
    using M = CViewRssReport;
    clickRow(0);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, ids[0]));
    QTest::mouseClick(modeButton(M::ID_VIEW_SUMMARY), Qt::LeftButton);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_DESCRIPTION, ids[0]));
    // The rectangle is measured from the top left of the page's viewport, so its middle can serve
    // as a click position in the view: left 10, width 80, top 20 and height 16 give 50 and 28.
    // Without a link the script returns an empty list, which the size check catches.
    const QVariantList at = evalInPage(QStringLiteral(
        "(function(){var a=document.querySelector('#ZT_Title01 a, #ZT_Link01 a');if(!a)return [];"
        "var b=a.getBoundingClientRect();return [b.left+b.width/2,b.top+b.height/2];})()"))
                                .toList();
    ASSERT_EQ(at.size(), 2);
    // Qt WebEngine takes mouse input in the view's focus proxy, so the click is sent there and not
    // to the view. It is a real click, which makes the page navigate as it would for a user.
    QTest::mouseClick(view()->Browser()->focusProxy(), Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
    // The summary's link is the item's own link, so the page reached is the full page of the same
    // item.
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, ids[0]));
    EXPECT_EQ(pressed(), QList<int>{M::ID_VIEW_FULL_PAGE});
    clickRow(1);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, ids[1]));
    EXPECT_EQ(pressed(), QList<int>{M::ID_VIEW_FULL_PAGE});
}

// With the network down a text item shows the error page; that page is no mode of its own, so
// Text-only stays pressed and the next item opens as text again.
TEST_F(NewsModes, TheErrorPageKeepsTheModeItWasShownIn)
{
    using M = CViewRssReport;
    clickRow(0);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_FULL_PAGE, ids[0]));
    QTest::mouseClick(modeButton(M::ID_VIEW_TEXT_ONLY), Qt::LeftButton);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_TEXT, ids[0]));
    // Switched off after the first text page is complete, because that page still has to be
    // downloaded.
    platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    clickRow(1);
    // The error page is a template too, but it belongs to neither of the modes that shows() knows,
    // so its address is tested directly.
    ASSERT_TRUE(waitFor([&] { return newsviews::IsTemplatePageUrl(view()->LocationUrl(), newsviews::kErrorPage) && view()->IsDocumentComplete(); }));
    EXPECT_TRUE(waitFor([&] { return bodyText().contains(LoadText(31103)); }));
    EXPECT_EQ(pressed(), QList<int>{M::ID_VIEW_TEXT_ONLY});
    EXPECT_EQ(list->GetViewMode(), newsviews::BROWSER_MODE_TEXT);
    // The network is back before the next click and no button is pressed in between, so a text
    // page for row 2 can come from nothing but the mode that was kept.
    platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
    clickRow(2);
    ASSERT_TRUE(shows(newsviews::BROWSER_MODE_TEXT, ids[2]));
    EXPECT_EQ(pressed(), QList<int>{M::ID_VIEW_TEXT_ONLY});
}
