// Pictures of the news list (plain, grouped, multi-line) and of a refresh notice, written into
// <build>/renders/ for a person to look at. Run: test_newsviews --gtest_filter=Renders.*
#include "core/settings.h"
#include "news/rss_channels.h"
#include "newsviews/rss_refresh_button.h"
#include "newsviews/view_rss_report.h"
#include "ui/base_report_control.h"

#include <QDateTime>
#include <QDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using newsviews::CViewRssReport;

namespace {

// The macro must expand to a string literal, since it is joined to "/renders" at compile time. The
// folder is made on every call because saving a picture does not create missing directories.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

struct Sample {
    const char* title;
    // Seconds before the moment SetUp runs: 20 * 60 gives an updateTime twenty minutes ago.
    qint64 age;
    bool read;
    bool preloaded;
    // Zero-based index into the fixture's channels; the channel's id is one higher, so 0 picks the
    // channel with id 1.
    int channel;
};

class Renders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the view is built, so a test starts from the same settings whatever ran
        // before it.
        core::settings().rss.VIEWINGROUP = 0;
        core::settings().general.RSSMRows = 0;
        const char* names[] = {"World Desk", "Tech Daily", "Science Notes"};
        for (int i = 0; i < 3; ++i) {
            channels[i].id = i + 1;
            channels[i].title = QString::fromLatin1(names[i]);
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const Sample samples[] = {
            {"Markets open higher as energy prices ease for a third day", 20 * 60, false, false, 0},
            {"New compiler release brings faster builds and better diagnostics", 2 * 3600, false, true, 1},
            {"Researchers map the seasonal migration of Arctic terns", 5 * 3600, true, false, 2},
            {"City council approves the riverside park extension", 26 * 3600, true, true, 0},
            {"A practical guide to reading feeds offline", 3 * 86400, false, false, 1},
            {"Telescope survey finds dozens of new dwarf galaxies", 9 * 86400, true, false, 2},
            {"Quarterly results beat expectations across the sector", 16 * 86400, true, false, 0},
            {"Why small tools still matter in large systems", 45 * 86400, true, true, 1},
        };
        int id = 100;
        for (const Sample& s : samples) {
            news::RSSNews n;
            n.id = ++id;
            n.storeKind = news::RSS_STORE_NEWS;
            // Points into the fixture's own array, so the channels must stay in place for as long
            // as the items are used.
            n.channel = &channels[s.channel];
            n.title = QString::fromLatin1(s.title);
            n.source = channels[s.channel].title;
            n.updateTime = now - s.age;
            // The id is incremented before use, so the eight samples get 101 to 108 and 102 is the
            // compiler story, unread and preloaded.
            n.isRead = s.read;
            n.isPreload = s.preloaded;
            items.append(n);
        }
        view = std::make_unique<CViewRssReport>();
        view->CreateCommandBars();
        view->resize(720, 360);
        view->SetCurrentNode(&channels[0]);
        view->AddRows(items);
        view->Redraw();
        view->show();
        // Runs the event loop so that showing and the first layout are handled before a test acts.
        QTest::qWait(50);
    }
    void TearDown() override
    {
        // The view is destroyed while the channels and items still exist, and before the settings
        // are put back.
        view.reset();
        core::settings().rss.VIEWINGROUP = 0;
        core::settings().general.RSSMRows = 0;
    }
    void shoot(const QString& name)
    {
        QTest::qWait(50);
        // A failed save is reported without ending the test, so the remaining pictures are still
        // written.
        EXPECT_TRUE(view->grab().save(renderPath(name)));
    }

    news::RSSChannels channels[3];
    news::RSSNewsList items;
    std::unique_ptr<CViewRssReport> view;
};

} // namespace

TEST_F(Renders, NewsListPlainGroupedAndMultiLine)
{
    view->SelectItem(102);
    shoot(QStringLiteral("news_list_plain"));
    view->OnCommand(CViewRssReport::ID_GROUP_BY);
    shoot(QStringLiteral("news_list_grouped"));
    // A grouped row's first cell starts after the tree's indentation and still holds the mark.
    auto* tree = view->findChild<QTreeView*>();
    ASSERT_TRUE(tree);
    // The inner index is the first group and the outer one its first child.
    const QModelIndex firstRow = tree->model()->index(0, 0, tree->model()->index(0, 0));
    ASSERT_TRUE(firstRow.isValid());
    // visualRect is empty for a row inside a collapsed group, so this also fails if the group is
    // not expanded.
    EXPECT_GE(tree->visualRect(firstRow).width(), 16);
    // Sent a second time to leave grouping, so the last picture shows multi-line rows alone.
    view->OnCommand(CViewRssReport::ID_GROUP_BY);
    view->OnCommand(CViewRssReport::ID_MULTI_LINES);
    shoot(QStringLiteral("news_list_multiline"));
}

TEST(RendersNotice, Toast)
{
    newsviews::CRssRefreshButton button;
    button.showDelay = 5000;
    button.PostNewsUpdated(QStringLiteral("Tech Daily"), 5);
    // Polls for up to three seconds, testing for a null popup first; the assertion stops the test
    // before the popup is dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return button.Popup() && button.Popup()->GetPopupState() == shell::ToastPopupControl::StateShow;
    }, 3000));
    EXPECT_TRUE(button.Popup()->grab().save(renderPath(QStringLiteral("toast"))));
}
