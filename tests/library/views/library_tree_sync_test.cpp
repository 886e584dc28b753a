// The folder tree's Sync against a device behind the real adb client: "By Selection" copies the
// selected folder's own documents, "All" the whole library with its sub-folders; each folder's
// document as it arrived and the document files on the device; Cancel copies nothing.
#include "core/db_thread.h"
#include "library/bm_folders.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_operations.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_tree.h"
#include "tests/library/library_fixture.h"
#include "tests/sync/adb_device.h"
#include "tests/sync/sync_command_host.h"
#include "ui/black_tree_ctrl.h"
#include "ui/command_bars.h"
#include "ui/command_bars_view.h"

#include <QTreeWidgetItem>

namespace {

// Drives the tree's sync command from the selected folder to the files on the device. The test
// fills the store with folders and documents, loads them as a folder tree and shows that in a
// pane. Then sync() sets the dialog's answer, selects a folder, triggers the command and hands
// back the device, whose received words, arrived documents and files the checks read. The
// fixture's host and tree are shared by all those runs, so the tree has to be built and filled
// before the first sync().
class LibraryTreeSync : public librarytest::LibraryStoreTest {
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        library::RegisterLibraryOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        core::setDialogHost(&host);
    }
    void TearDown() override
    {
        // Deleting null does nothing, so a test that skipped before it built the tree tears down
        // as well.
        delete tree;
        storetest::StopDbThread();
        core::setDialogHost(nullptr);
        LibraryStoreTest::TearDown();
    }
    // One whole sync against a new device. The type is the answer the dialog host gives: the test
    // passes 3005 for By Selection, 3006 for All and 2 for Cancel.
    std::unique_ptr<synctest::AdbDevice> sync(library::BMFolders* folder, int type)
    {
        // The counter is raised first, so the directories are device1, device2 and so on, and a
        // file copied by one run cannot satisfy the checks of a later one.
        auto device = std::make_unique<synctest::AdbDevice>(home().path(QStringLiteral("device%1").arg(++run)));
        host.syncType = type;
        host.clear();
        tree->Tree()->setCurrentItem(tree->ItemOf(folder));
        QAction* action = tree->GetCommandBars()->FindControl(libraryviews::ID_RPT_SYNC);
        // An ASSERT needs a void function and this one returns the device, so a missing command is
        // only recorded here and the trigger below has its own null check.
        EXPECT_TRUE(action && action->isEnabled());
        if (action)
            action->trigger();
        return device;
    }

    synctest::SyncCommandHost host;
    libraryviews::CLibraryViews views;
    libraryviews::CViewRptTree* tree = nullptr;
    int run = 0;
};

} // namespace

TEST_F(LibraryTreeSync, BySelectionTakesTheFolderAndAllTheWholeLibrary)
{
    if (!synctest::HaveAdb())
        GTEST_SKIP() << "adb is not installed";
    const QByteArray top = "<html>top</html>", deep = "%PDF deep";
    // Folder 2 lies under the root, folder 1, and folder 3 under folder 2, which is why folder 3
    // is later looked up through folder 2.
    addFolderRow(2, 1, QStringLiteral("Sub"));
    addFolderRow(3, 2, QStringLiteral("Empty"));
    addDocRow(1, 1, QStringLiteral("Top"), QStringLiteral("top"), QStringLiteral("html"), false, QString(), &top);
    addDocRow(2, 2, QStringLiteral("Deep"), QStringLiteral("deep"), QStringLiteral("pdf"), false, QString(), &deep);
    std::unique_ptr<library::BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    views.root = root.get();
    tree = new libraryviews::CViewRptTree(views);
    shell::CreatePaneView(tree, nullptr);
    tree->Fill(root.get());
    library::BMFolders* sub = root->FindChild(2);
    ASSERT_TRUE(sub);
    synctest::SyncShaping shaping;
    // A document file on the device, wherever below the scrapbook folder it went.
    const auto onDevice = [](synctest::AdbDevice& d, const QString& name) -> QByteArray {
        const QString scrapbook = d.server.localPath(QStringLiteral("/sdcard/Zemtu/Zemtu2/Scrapbook"));
        // The slash in front of the name makes the whole last part of a path match: a/deep.pdf is
        // found for deep.pdf, a/xdeep.pdf is not.
        for (const QString& f : synctest::FilesUnder(scrapbook))
            if (f == name || f.endsWith(QLatin1Char('/') + name))
                return synctest::FileBytes(scrapbook + QLatin1Char('/') + f);
        // A marker instead of empty bytes keeps a missing file apart from one that arrived empty.
        return "<missing>";
    };

    {
        auto device = sync(sub, 3005);
        EXPECT_EQ(host.seen().value(0), QStringLiteral("6|%1|%2").arg(LoadText(6798), LoadText(6782)));
        EXPECT_EQ(synctest::ArrivedDocuments(device->server), QStringList{"library:Sub:1"});
        EXPECT_EQ(onDevice(*device, QStringLiteral("deep.pdf")), deep);
        EXPECT_EQ(onDevice(*device, QStringLiteral("top.html")), QByteArray("<missing>"));
        // Stops here on an empty list, because last() must not be called on one.
        ASSERT_FALSE(device->words().isEmpty());
        EXPECT_EQ(device->words().last(), QStringLiteral("SyncEnd"));
    }
    {
        auto device = sync(sub, 3006); // All: from the root, whatever is selected
        // Sub is still the selected folder, yet the root's document comes first and Sub's second.
        // The folder Empty adds no entry.
        EXPECT_EQ(synctest::ArrivedDocuments(device->server),
                  (QStringList{QStringLiteral("library:%1:1").arg(root->title), QStringLiteral("library:Sub:1")}));
        EXPECT_EQ(onDevice(*device, QStringLiteral("top.html")), top);
        // The picture is none of the documents added above, but it must reach the device too.
        EXPECT_EQ(onDevice(*device, QStringLiteral("pic.png")), QByteArray("png"));
        EXPECT_EQ(onDevice(*device, QStringLiteral("deep.pdf")), deep);
    }
    {
        auto device = sync(sub, 2);
        // After a cancel the device has not received a single word, so no session was even begun.
        EXPECT_TRUE(device->words().isEmpty());
    }
    // A folder without documents: the sync runs its session and copies nothing.
    auto device = sync(root->FindChild(2)->FindChild(3), 3005);
    EXPECT_TRUE(synctest::ArrivedDocuments(device->server).isEmpty());
}
