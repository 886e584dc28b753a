// Pictures of the subscribe dialogs and the wizard's error box, written into <build>/renders/
// for a person to look at. Run: test_newsviews --gtest_filter=SubscribeRenders.*
#include "news/feed_channel.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/dialog_rss_channels.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/dialog_rss_properties.h"
#include "newsviews/dialog_rss_rename.h"
#include "newsviews/opml_file_dialogs.h"
#include "setupkit/kavano.h"
#include "tests/newsviews/subscribe_fixture.h"
#include "ui/basic_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace viewstest;

namespace {

// Fills the test store with a small tree of folders and channels, then opens one dialog after
// another over it and saves each as a PNG. The rows go in before makeView, so the view is made
// over a filled store. Each dialog lives in its own block and is gone before the next opens.
// render() serves the dialogs that can be shown without blocking; the modal error box is grabbed
// from a timer. The checks prove only that a picture was written, not that it looks right.
QString renderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The short wait and the extra event pass let layout and painting finish before the grab. Returns
// whether the file was written; the widget is hidden either way.
bool render(QWidget& w, const QString& name)
{
    w.show();
    QTest::qWait(30);
    QApplication::processEvents();
    const bool saved = w.grab().save(renderPath(name));
    w.hide();
    return saved;
}

class SubscribeRenders : public SubscribeTest {
protected:
    void SetUp() override
    {
        SubscribeTest::SetUp();
        Kavano_CreateLCIDTable();
        // The last argument is the parent's id: World and Technology hang under 1 and Compilers
        // under Technology, so the trees in the pictures have a nested level.
        const int world = insertFolder(QStringLiteral("World"), 1);
        const int tech = insertFolder(QStringLiteral("Technology"), 1);
        insertFolder(QStringLiteral("Compilers"), tech);
        insertChannel(QStringLiteral("World Desk"), world, QStringLiteral("https://news.example/world.xml"));
        // This id is kept because the properties and move dialogs each need an existing channel.
        techChannel = insertChannel(QStringLiteral("Tech Daily"), tech, QStringLiteral("https://tech.example/feed.xml"));
        insertChannel(QStringLiteral("Science Notes"), 1, QStringLiteral("https://science.example/rss"));
        makeView();
    }
    void TearDown() override
    {
        Kavano_ReleaseLCIDTable();
        SubscribeTest::TearDown();
    }
    int techChannel = 0;
};

} // namespace

TEST_F(SubscribeRenders, EveryDialog)
{
    {
        newsviews::CDialogRss01 step1(QStringLiteral("https://tech.example/feed.xml"), nullptr, view);
        EXPECT_TRUE(render(step1, QStringLiteral("subscribe_01_new_channel_step1")));
    }
    {
        auto feed = std::make_unique<news::FeedChannel>();
        feed->title = QStringLiteral("Tech Daily");
        feed->feedUrl = QStringLiteral("https://tech.example/feed.xml");
        // Copied before the call: arguments are evaluated in no fixed order, so reading
        // feed->feedUrl next to std::move(feed) could meet an empty pointer.
        const QString address = feed->feedUrl;
        newsviews::CDialogRss02 step2(address, std::move(feed), nullptr, false, view);
        EXPECT_TRUE(render(step2, QStringLiteral("subscribe_02_new_channel_step2")));
    }
    {
        coreui::CBasicDialog box;
        box.SetStyle(0);
        box.SetTitle(LoadText(6001));
        box.SetContent(LoadText(6537) + QLatin1Char('\n'));
        box.AddCustomButton(core::IDC_BASICDIALOG_OK, LoadText(3001));
        // DoModal blocks in its own event loop, so the picture has to be taken from inside it. The
        // timer fires after 200 ms, grabs the box and rejects it, which lets DoModal return. With
        // the box as context, the timer cannot fire once the box is gone.
        QTimer::singleShot(200, &box, [&box] {
            box.grab().save(renderPath(QStringLiteral("subscribe_03_wizard_error_box")));
            box.reject();
        });
        box.DoModal();
        // The timer's function has no way to return the result of save(), so the file itself is
        // looked for.
        EXPECT_TRUE(QFile::exists(renderPath(QStringLiteral("subscribe_03_wizard_error_box"))));
    }
    {
        newsviews::CDialogRss03 properties(view, channel(techChannel));
        EXPECT_TRUE(render(properties, QStringLiteral("subscribe_04_channel_properties")));
    }
    {
        newsviews::CDialogRss04 manager(view);
        EXPECT_TRUE(render(manager, QStringLiteral("subscribe_05_edit_channels")));
    }
    {
        newsviews::CDialogRss06 newFolder(view, nullptr, view);
        // Filled in so that the picture shows the field with a name in it.
        newFolder.NameEdit()->setText(QStringLiteral("Podcasts I read"));
        EXPECT_TRUE(render(newFolder, QStringLiteral("subscribe_06_new_folder")));
    }
    {
        newsviews::CDialogRssMove move(channel(techChannel), root.get());
        EXPECT_TRUE(render(move, QStringLiteral("subscribe_07_move")));
    }
    {
        coreui::CDialogRssRename rename(QStringLiteral("Tech Daily"));
        EXPECT_TRUE(render(rename, QStringLiteral("subscribe_08_rename")));
    }
    {
        newsviews::CDialogRssProperties sheet(nullptr, nullptr);
        EXPECT_TRUE(render(sheet, QStringLiteral("subscribe_09_news_properties_general")));
        // The same sheet is rendered a second time with its other page in front; render() shows it
        // again after hiding it.
        sheet.Tabs()->setCurrentIndex(1);
        EXPECT_TRUE(render(sheet, QStringLiteral("subscribe_10_news_properties_subscriptions")));
    }
    {
        newsviews::CDialogRssDownloadOPML opml(QStringLiteral("https://lists.example/feeds.opml"), view, 0, view);
        EXPECT_TRUE(render(opml, QStringLiteral("subscribe_11_opml_address")));
    }
    {
        newsviews::CDialogRssImportNode node(view);
        EXPECT_TRUE(render(node, QStringLiteral("subscribe_12_import_destination")));
    }
    {
        newsviews::CDialogRssProgress progress;
        // No import runs here. The message is made by hand, with 45 as the progress, so that the
        // dialog is drawn partway through.
        progress.OnMessage(platform::Message{newsviews::WM_IMPORT_PROGRESS, 0, 45, {}});
        EXPECT_TRUE(render(progress, QStringLiteral("subscribe_13_import_progress")));
    }
    {
        newsviews::CExportOpmlDlg save(nullptr, root.get(), nullptr, false, true);
        // Pointed at the fixture's home, so the picture does not depend on the folders of the
        // machine that runs the test.
        save.setDirectory(home().path(QString()));
        EXPECT_TRUE(render(save, QStringLiteral("subscribe_14_export_opml")));
    }
    {
        newsviews::CImportOpmlDlg open;
        open.setDirectory(home().path(QString()));
        EXPECT_TRUE(render(open, QStringLiteral("subscribe_15_import_opml_file")));
    }
    {
        newsviews::CInOpmlListDlg lists(nullptr, 0, view);
        EXPECT_TRUE(render(lists, QStringLiteral("subscribe_16_default_channels")));
    }
}
