// The card the browser pane shows in place of the online service's page: each frame its own
// text, and the reason why the service's page is not shown, all from the language pack; the
// card runs nothing.
#include "core/language_manager.h"
#include "core/settings.h"
#include "tests/newsviews/item_view_fixture.h"

using namespace newsviews;

namespace {

// Returns the visible text of the page in the pane. The script answers later through a callback,
// so events are pumped until it has, for at most 5000 ms; without an answer, or before the page
// has a body, the result is an empty string. Callers therefore poll it.
QString paneText(CViewWebBrowser* pane)
{
    QVariant result;
    bool done = false;
    pane->GetWebView()->Browser()->runInAppWorld(QStringLiteral("document.body ? document.body.innerText : ''"),
                                                 [&](const QVariant& v) {
                                                     result = v;
                                                     done = true;
                                                 });
    itemviewtest::waitFor([&] { return done; }, 5000);
    return result.toString();
}

// The cases change two application-wide settings, so their values are saved and put back for the
// tests that follow.
class OfflineCardTest : public itemviewtest::ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        consent = core::settings().general.SendUsageData;
        domain = core::settings().root.GSRVDOMAIN.get();
    }
    void TearDown() override
    {
        core::settings().general.SendUsageData = consent;
        core::settings().root.GSRVDOMAIN = domain;
        ItemViewTest::TearDown();
    }
    int consent = 0;
    QString domain;
};

} // namespace

TEST_F(OfflineCardTest, EachFrameShowsItsOwnCardAndSaysWhy)
{
    // Each row has one reason for not showing the service's page: no network, no consent, or an
    // address where no service answers. The library frame appears with two different reasons,
    // which shows that the frame's text and the reason are chosen independently.
    const struct {
        const char* name;
        int frame;
        bool network;
        int consent;
        const char* domain; // nullptr: the default
        int frameText;
        int reason;
    } cases[] = {
        {"news, network down", FRAME_NEWS, false, 1, nullptr, 31405, CViewWebBrowser::OFFLINE_NO_NETWORK},
        {"search, no consent", FRAME_SEARCH, true, 0, nullptr, 31406, CViewWebBrowser::OFFLINE_NO_CONSENT},
        {"library, no consent", FRAME_LIBRARY, true, 0, nullptr, 31407, CViewWebBrowser::OFFLINE_NO_CONSENT},
        {"library, no service", FRAME_LIBRARY, true, 1, "http://127.0.0.1:9", 31407, CViewWebBrowser::OFFLINE_NO_SERVICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool up = c.network;
        platform::setNetworkAliveTest([&up](std::uint32_t*) { return up; });
        core::settings().general.SendUsageData = c.consent;
        // A row without an address puts the saved one back, so no row depends on what an earlier
        // one set.
        core::settings().root.GSRVDOMAIN = c.domain ? QString::fromLatin1(c.domain) : domain;
        auto* pane = new CViewWebBrowser(c.frame, frame.get());
        shell::CreatePaneView(pane, frame.get());
        pane->setGeometry(0, 0, 700, 420);
        pane->show();
        pane->ShowEventPage();
        auto* webPage = pane->GetWebView()->Browser()->webPage();
        const QString expected = LoadText(c.frameText);
        // The page loads in the background, and a new pane can be idle before the card has begun
        // to load, so both are awaited: loading has ended and the frame's own text is there.
        ASSERT_TRUE(itemviewtest::waitFor([&] { return !webPage->isLoading() && paneText(pane).contains(expected); }));
        // The card comes from the application's own scheme, so what is shown cannot be a page of
        // the service.
        EXPECT_TRUE(webPage->url().toString().startsWith(QLatin1String("zemtu://temp/"))) << webPage->url().toString().toStdString();
        const QString text = paneText(pane);
        EXPECT_TRUE(text.contains(LoadText(4401)));
        EXPECT_TRUE(text.contains(LoadText(c.reason))) << text.toStdString();
        if (c.frame != FRAME_NEWS) {
            EXPECT_FALSE(text.contains(LoadText(31405))) << text.toStdString();
        }
        QVariant scripts;
        bool done = false;
        pane->GetWebView()->Browser()->runInAppWorld(QStringLiteral("document.scripts.length + document.images.length"),
                                                     [&](const QVariant& v) {
                                                         scripts = v;
                                                         done = true;
                                                     });
        // Asserted first, because a QVariant that was never filled in also converts to 0 and the
        // check below would pass without an answer.
        ASSERT_TRUE(itemviewtest::waitFor([&] { return done; }, 5000));
        EXPECT_EQ(scripts.toInt(), 0);
        if (c.frame == FRAME_LIBRARY && c.consent == 0) {
            // Gives the page time to paint before the picture is taken.
            itemviewtest::settleFor(300);
            renderWidget(pane, QStringLiteral("offline_card_library"));
        }
        // The parent frame would keep the pane until the end of the test; deleting it here means
        // each row starts with a single pane.
        delete pane;
    }
}
