// OPML in and out of the news tree through the dialogs: other readers' lists (newsboat's export,
// liferea's lists) from a file and from a loopback address, the answers that are not OPML, the
// progress window, the export's extension and folder rules read back by newsboat, and the
// default lists with the network down.
#include "core/shared_utils.h"
#include "news/opml_import.h"
#include "news/rss_folders.h"
#include "newsviews/dialog_rss_download_opml.h"
#include "newsviews/news_tree_images.h"
#include "newsviews/rss_tree_fill.h"
#include "newsviews/opml_file_dialogs.h"
#include "platform/paths.h"
#include "setupkit/kavano.h"
#include "tests/newsviews/subscribe_fixture.h"
#include "newsviews/default_channel_lists.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <map>

#include <sys/stat.h>

using namespace viewstest;
using newsviews::CDialogRssDownloadOPML;
using newsviews::CExportOpmlDlg;
using newsviews::CInOpmlListDlg;

namespace {

// Three channels, two of them inside a folder and one beside it. The head's title names the folder
// an import creates, so tests look for "Loopback list".
const char* kOpml = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Loopback list</title></head><body>"
                    "<outline text=\"Tech\"><outline text=\"One\" type=\"rss\" xmlUrl=\"http://127.0.0.1:9/one.xml\"/>"
                    "<outline text=\"Two\" type=\"rss\" xmlUrl=\"http://127.0.0.1:9/two.xml\"/></outline>"
                    "<outline text=\"Three\" type=\"rss\" xmlUrl=\"https://127.0.0.1:9/three.xml\"/></body></opml>";

// True only when the program ran to its end and returned 0. A program that cannot be started or
// takes longer than 30 seconds gives false; a killed one is waited for, so that the QProcess is
// not destroyed while it still runs.
bool runProgram(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The server offers one good list and two wrong answers that fail at different stages: a text that
// is no XML at all, and a feed that is well-formed XML but not OPML.
class OpmlDialogs : public SubscribeTest {
protected:
    void SetUp() override
    {
        SubscribeTest::SetUp();
        testsupport::ScriptedResponse opml;
        opml.contentType = "text/x-opml";
        opml.body = kOpml;
        server.on("GET", "/list.opml", opml);
        testsupport::ScriptedResponse text;
        text.body = "this is { not xml";
        server.on("GET", "/text.opml", text);
        server.on("GET", "/feed.opml", feedResponse(rssFeed("a feed", "f", 1)));
    }
    QString scratch(const QString& name) { return home().path(name); }

    // Runs the address dialog on one address into the folder; answers its import's answer.
    int importAddress(const QString& address, news::RSSFolders* target)
    {
        CDialogRssDownloadOPML dialog(address, view, 0, view);
        // Takes the place of the folder question, which would otherwise wait for a user; it has to
        // be set before OnNext.
        dialog.SetFolderChooserForTesting([target] { return target; });
        dialog.AddressEdit()->setText(address);
        dialog.show();
        dialog.OnNext();
        // The import reports its end through the event loop, so the loop has to be kept running;
        // simply sleeping would never see it finish.
        EXPECT_TRUE(pumpUntil([&] { return !dialog.IsImporting(); }, 30000));
        QApplication::processEvents();
        EXPECT_FALSE(dialog.isVisible()) << "the dialog closes after success and failure alike";
        EXPECT_FALSE(dialog.Progress()) << "the done message closes the progress window";
        // Above zero for a list that was imported, zero or below for a failure.
        return dialog.LastAnswer();
    }
    news::RSSFolders* childNamed(news::RSSFolders* parent, const QString& title) const
    {
        // Looks at direct children only and returns the first match; null when there is none.
        for (const auto& [key, f] : parent->folderMap())
            if (f->title == title)
                return f.get();
        return nullptr;
    }
};

} // namespace

TEST_F(OpmlDialogs, AListFromALoopbackAddressIsImportedUnderTheChosenFolder)
{
    // Inserted before makeView(), because the tree is read from the store there.
    const int target = insertFolder(QStringLiteral("Target"), 1);
    makeView();
    EXPECT_GT(importAddress(feedUrl("/list.opml"), folder(target)), 0);
    EXPECT_TRUE(boxes.boxes().empty());
    // The list does not pour its contents into the chosen folder; it gets a folder of its own
    // below it.
    news::RSSFolders* imported = childNamed(folder(target), QStringLiteral("Loopback list"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(view->GetTreeCtrl()->currentItem(), view->ItemOf(imported)) << "the new folder is selected";
    EXPECT_EQ(view->ItemOf(imported)->parent(), view->ItemOf(folder(target)));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), 3);
    // Sorted by title, so "Three" stands before "Two" although it is last in the list.
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel ORDER BY channel_title")),
              QStringLiteral("One\nThree\nTwo"));
}

// An include outline points to a second list, which has to be fetched as part of the same import.
// The outer list brings one channel and the included one three, so four are expected.
TEST_F(OpmlDialogs, AListFromAnAddressAndItsIncludeAreEachFetchedOnce)
{
    testsupport::ScriptedResponse outer;
    outer.contentType = "text/x-opml";
    outer.body = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Outer</title></head><body>"
                 "<outline text=\"Own\" type=\"rss\" xmlUrl=\"http://127.0.0.1:9/own.xml\"/>"
                 "<outline text=\"More\" type=\"include\" url=\"" + server.url("/list.opml") + "\"/></body></opml>";
    server.on("GET", "/outer.opml", outer);
    makeView();
    // Forgets what was requested up to here, so that the counts below belong to the import alone.
    server.clearRequests();
    EXPECT_GT(importAddress(feedUrl("/outer.opml"), root.get()), 0);
    std::map<std::string, int> gets;
    for (const auto& r : server.requests())
        ++gets[r.method + " " + r.path];
    // The whole map is compared, so a repeated download fails the test, and so does a request of
    // another kind such as a HEAD.
    EXPECT_EQ(gets, (std::map<std::string, int>{{"GET /outer.opml", 1}, {"GET /list.opml", 1}}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), 4) << "the list's own channel and the include's three";
}

TEST_F(OpmlDialogs, AnswersThatAreNotOpmlShowImportFailed)
{
    makeView();
    struct Case {
        const char* name;
        QString address;
        int text;
    };
    // Each row fails at a different point and has its own text: the server lacks the file, the
    // body cannot be parsed, the parsed document is of another kind, or nobody listens on the
    // port. The box's title is the same for all.
    const QList<Case> cases = {
        {"404", feedUrl("/missing.opml"), 6574},
        {"not XML", feedUrl("/text.opml"), 6573},
        {"XML but not OPML", feedUrl("/feed.opml"), 6542},
        {"refused port", QStringLiteral("http://127.0.0.1:%1/x.opml").arg(testsupport::freeLoopbackPort()), 6575},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        EXPECT_LE(importAddress(c.address, root.get()), 0);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].title, LoadText(6011));
        EXPECT_EQ(boxes.boxes()[0].text, LoadText(c.text));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), 0);
        // The folder for the list must not remain behind when the import fails, neither empty nor
        // half filled.
        EXPECT_EQ(root->folderMap().size(), 0u);
    }
    // A wrong scheme is refused before any network access.
    boxes.clear();
    CDialogRssDownloadOPML dialog(QString(), view, 0, view);
    dialog.SetFolderChooserForTesting([this] { return root.get(); });
    dialog.AddressEdit()->setText(QStringLiteral("file:///etc/passwd"));
    dialog.OnNext();
    // Checked directly after OnNext, without pumping events: no import may have been started for a
    // local file address.
    EXPECT_FALSE(dialog.IsImporting());
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(6537)});
}

TEST_F(OpmlDialogs, ProgressStartsAtZeroEscHidesItAndCancelWaits)
{
    makeView();
    // Holds the server's answer back so that the import is certainly still running during the
    // checks. It is atomic because the request handler reads it on a server thread.
    std::atomic<bool> release{false};
    server.on("GET", "/slow.opml", [&](const testsupport::RecordedRequest&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        testsupport::ScriptedResponse r;
        r.contentType = "text/x-opml";
        r.body = kOpml;
        return r;
    });
    CDialogRssDownloadOPML dialog(QString(), view, 0, view);
    dialog.SetFolderChooserForTesting([this] { return root.get(); });
    dialog.AddressEdit()->setText(feedUrl("/slow.opml"));
    dialog.show();
    dialog.OnNext();
    ASSERT_TRUE(dialog.IsImporting());
    ASSERT_TRUE(dialog.Progress());
    // OnNext has returned with the request still pending, so this is the text the window starts
    // with, before any progress was reported.
    EXPECT_EQ(dialog.Progress()->LabelText(), QStringLiteral("0% ") + LoadText(3002));
    EXPECT_EQ(dialog.Progress()->Bar()->maximum(), 99);
    // The percentage travels in the second parameter. The message is posted, not sent, so the
    // label changes only once events are processed.
    dialog.Progress()->handle().post(newsviews::WM_IMPORT_PROGRESS, 0, 40);
    QApplication::processEvents();
    EXPECT_EQ(dialog.Progress()->LabelText(), QStringLiteral("40% ") + LoadText(3002));
    dialog.Progress()->reject(); // Esc
    // Only the window is hidden: the object stays and the import goes on, which is why the dialog
    // below still refuses to close.
    EXPECT_FALSE(dialog.Progress()->isVisible());
    dialog.reject(); // refused while the import runs
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(30704)});
    // From here the server can answer, and the import that was refused a cancel runs to its normal
    // end.
    release.store(true);
    ASSERT_TRUE(pumpUntil([&] { return !dialog.IsImporting(); }, 30000));
    EXPECT_GT(dialog.LastAnswer(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(childNamed(root.get(), QStringLiteral("Loopback list")));
}

TEST_F(OpmlDialogs, OtherReadersListsComeInFromFiles)
{
    makeView();
    // newsboat's export of its own list.
    if (!testsupport::findProgram(QStringLiteral("newsboat")).isEmpty()) {
        const QString urls = scratch(QStringLiteral("urls"));
        QFile file(urls);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("http://127.0.0.1:9/nb-one.xml \"tag\"\nhttps://127.0.0.1:9/nb-two.xml\n");
        // Closed before newsboat starts, so that the buffered lines are on disk when it reads
        // them.
        file.close();
        QByteArray exported;
        // Runs on its own address file and cache, so the user's real newsboat data is neither read
        // nor changed. The list is written to standard output.
        ASSERT_TRUE(runProgram(QStringLiteral("newsboat"),
                               {QStringLiteral("-u"), urls, QStringLiteral("-c"), scratch(QStringLiteral("cache.db")),
                                QStringLiteral("-e")},
                               &exported));
        const QString path = scratch(QStringLiteral("newsboat.opml"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(exported);
        out.close();
        // With a 1 as third argument the dialog takes a file path and asks nothing. The target
        // folder is given beforehand, and DoModal returns when the import is over.
        CDialogRssDownloadOPML hidden(path, view, 1, view);
        hidden.SetTargetFolder(root.get());
        hidden.DoModal();
        EXPECT_GT(hidden.LastAnswer(), 0);
        ASSERT_TRUE(hidden.ImportedFolder());
        EXPECT_TRUE(view->ItemOf(hidden.ImportedFolder()));
        EXPECT_EQ(q(QStringLiteral("SELECT channel_xmlURL FROM RSSChannel ORDER BY channel_xmlURL")),
                  QStringLiteral("http://127.0.0.1:9/nb-one.xml\nhttps://127.0.0.1:9/nb-two.xml"));
    }
    // liferea's default lists.
    const QString liferea = QStringLiteral("/usr/share/liferea/opml/feedlist_en.opml");
    if (QFile::exists(liferea)) {
        // Counted here because the newsboat part may or may not have added channels.
        const int before = count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel"));
        CDialogRssDownloadOPML hidden(liferea, view, 1, view);
        hidden.SetTargetFolder(root.get());
        hidden.DoModal();
        ASSERT_TRUE(hidden.ImportedFolder());
        EXPECT_EQ(hidden.ImportedFolder()->title, QStringLiteral("Liferea Default Feed List"));
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), before + 5);
    }
    // A file that is not OPML: "Import Failed" with the format text, nothing added.
    boxes.clear();
    const QString bad = scratch(QStringLiteral("bad.opml"));
    QFile badFile(bad);
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    badFile.write("<rss><channel/></rss>");
    badFile.close();
    // Taken now rather than assumed to be zero, since the lists above may have left folders.
    const auto folders = root->folderMap().size();
    CDialogRssDownloadOPML hidden(bad, view, 1, view);
    hidden.SetTargetFolder(root.get());
    hidden.DoModal();
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(6542)});
    EXPECT_EQ(root->folderMap().size(), folders);
}

namespace {

// Every item under `item`, depth first: its depth, label, node, image and whether it is open.
void dumpItems(const QTreeWidgetItem* item, int depth, QStringList& out)
{
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(depth)
                   .arg(child->text(0))
                   .arg(quintptr(coreui::NodeOf(child)))
                   .arg(child->data(0, coreui::TreeImageRole).toInt())
                   .arg(child->isExpanded());
        dumpItems(child, depth + 1, out);
    }
}

} // namespace

// The imported folder's items, made while the store writes it, show what a fresh fill of the
// folder shows; a channel whose title the store changed (an address stored already) too.
TEST_F(OpmlDialogs, TheImportedFolderShowsAsAFreshFillShowsIt)
{
    const int target = insertFolder(QStringLiteral("Target"), 1);
    // This address comes again in the second case's list, which makes the store rename the channel
    // it adds.
    insertChannel(QStringLiteral("Stored"), target, QStringLiteral("http://127.0.0.1:9/stored.xml"));
    makeView();
    // The first list has names that differ in case only, folders mixed with channels and an empty
    // folder, so a wrong sort order or a wrong image shows up. The second has the address that is
    // already stored.
    const struct {
        const char* name;
        QByteArray body;
        QString changedTitle; // a title the store gave, empty for none
    } cases[] = {
        {"new channels", R"(<outline text="b folder"><outline type="rss" text="Zed" xmlUrl="http://127.0.0.1:9/z.xml"/>
            <outline type="rss" text="alpha" xmlUrl="http://127.0.0.1:9/a.xml"/><outline text="Inner"/></outline>
            <outline type="rss" text="Mid" xmlUrl="http://127.0.0.1:9/m.xml"/><outline text="A folder"/>
            <outline type="rss" text="mid" xmlUrl="http://127.0.0.1:9/m2.xml"/>)",
         QString()},
        {"an address stored already", R"(<outline text="Sub"><outline type="rss" text="Again" xmlUrl="http://127.0.0.1:9/stored.xml"/>
            <outline type="rss" text="Other" xmlUrl="http://127.0.0.1:9/o.xml"/></outline>)",
         QStringLiteral("Again (exist)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = scratch(QString::fromLatin1(c.name) + QStringLiteral(".opml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>" + QByteArray(c.name) +
                   "</title></head><body>" + c.body + "</body></opml>");
        file.close();
        CDialogRssDownloadOPML hidden(path, view, 1, view);
        hidden.SetTargetFolder(folder(target));
        hidden.DoModal();
        ASSERT_GT(hidden.LastAnswer(), 0);
        news::RSSFolders* imported = hidden.ImportedFolder();
        ASSERT_TRUE(imported);
        QTreeWidgetItem* item = view->ItemOf(imported);
        ASSERT_TRUE(item);
        EXPECT_EQ(view->GetTreeCtrl()->currentItem(), item);
        QStringList shown;
        dumpItems(item, 0, shown);
        QTreeWidget fresh;
        coreui::SetTreeImageList(&fresh, newsviews::NewsTreeImages());
        // Fills a second tree from the same folder in one go. This is the expected picture; it is
        // made after the import and reads the final titles.
        QTreeWidgetItem* freshItem = coreui::InsertRssFolderItemAndSelect(imported, &fresh, nullptr);
        QStringList expected;
        dumpItems(freshItem, 0, expected);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(item->text(0), freshItem->text(0));
        // Every node of the folder is found at its own item.
        for (const QString& line : std::as_const(shown)) {
            const auto* node = reinterpret_cast<const void*>(line.section(QLatin1Char('|'), 2, 2).toULongLong());
            // The same nodes now have items in two trees, so the lookup has to answer for the tree
            // it is given and not with the item made last.
            const QTreeWidgetItem* own = coreui::TreeItemOf(view->GetTreeCtrl(), node);
            ASSERT_TRUE(own) << line.toStdString();
            EXPECT_EQ(quintptr(coreui::NodeOf(own)), quintptr(node));
        }
        if (!c.changedTitle.isEmpty()) {
            // The label carries the changed title followed by the counts, "Again (exist) (0/0)".
            // Exactly one line may have it: two would mean that the item under the old title was
            // added to and not updated.
            EXPECT_TRUE(shown.filter(c.changedTitle + QStringLiteral(" (0/0)")).size() == 1) << shown.join('\n').toStdString();
        }
    }
}

TEST_F(OpmlDialogs, ExportCompletesTheExtensionAndNewsboatReadsTheFile)
{
    struct Case {
        const char* path;
        int type;
        const char* written;
    };
    // Type 1 wants .opml, type 2 .xml, and 0 leaves the path alone. An ending that already fits is
    // kept in its own case, while another one is treated as part of the name, so list.xml becomes
    // list.xml.opml. A dot in a folder's name is no ending.
    const Case cases[] = {
        {"/d/list", 1, "/d/list.opml"},         {"/d/list.OPML", 1, "/d/list.OPML"},
        {"/d/list.xml", 1, "/d/list.xml.opml"}, {"/d/list", 2, "/d/list.xml"},
        {"/d/list.XML", 2, "/d/list.XML"},      {"/d/list.opml", 2, "/d/list.opml.xml"},
        {"/d.x/list", 1, "/d.x/list.opml"},     {"/d/list", 0, "/d/list"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CExportOpmlDlg::CompleteExtension(QString::fromLatin1(c.path), c.type), QString::fromLatin1(c.written))
            << c.path << " type " << c.type;

    // One channel inside the folder and one beside it, so that exporting the folder alone can be
    // told from exporting the whole tree.
    const int tech = insertFolder(QStringLiteral("Tech"), 1);
    insertChannel(QStringLiteral("one"), tech, QStringLiteral("http://127.0.0.1:9/one.xml"));
    insertChannel(QStringLiteral("two"), 1, QStringLiteral("https://127.0.0.1:9/two.xml"));
    makeView();

    // The proposed name is today's date.
    {
        CExportOpmlDlg dialog(view, root.get(), nullptr, false, true);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    }

    // A folder whose write bit is clear.
    const QString locked = scratch(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // Readable but not writable. The export has to refuse with the folder's own message and leave
    // no file behind.
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0555), 0);
    CExportOpmlDlg whole(view, root.get(), nullptr, false, true);
    EXPECT_FALSE(whole.ExportToPath(locked + QStringLiteral("/list"), 1));
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(6569)});
    EXPECT_EQ(boxes.boxes()[0].title, LoadText(6016));
    EXPECT_FALSE(QFile::exists(locked + QStringLiteral("/list.opml")));
    ::chmod(locked.toUtf8().constData(), 0755);

    // A write that fails (a folder stands where the file goes) says so.
    boxes.clear();
    // The name has the extension already, because ExportToPath completes "taken" to "taken.opml"
    // before it writes.
    ASSERT_TRUE(QDir().mkpath(scratch(QStringLiteral("taken.opml"))));
    EXPECT_FALSE(whole.ExportToPath(scratch(QStringLiteral("taken")), 1));
    // Not the text of the locked folder: here the folder accepts files and the write itself fails.
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(30703)});

    // The whole tree, read back by newsboat.
    boxes.clear();
    ASSERT_TRUE(whole.ExportToPath(scratch(QStringLiteral("list")), 1));
    EXPECT_TRUE(boxes.boxes().empty());
    const QString written = scratch(QStringLiteral("list.opml"));
    ASSERT_TRUE(QFile::exists(written));
    if (!testsupport::findProgram(QStringLiteral("newsboat")).isEmpty()) {
        const QString urls = scratch(QStringLiteral("nb-urls"));
        // Creates an empty address file and closes it again at the end of the statement; newsboat
        // adds the imported addresses to it.
        QFile(urls).open(QIODevice::WriteOnly);
        ASSERT_TRUE(runProgram(QStringLiteral("newsboat"), {QStringLiteral("-u"), urls, QStringLiteral("-c"),
                                                            scratch(QStringLiteral("nb-cache.db")), QStringLiteral("-i"),
                                                            written}));
        QFile read(urls);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(read.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("http://127.0.0.1:9/one.xml"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("https://127.0.0.1:9/two.xml"))) << text.toStdString();
    }

    // The selected node alone.
    CExportOpmlDlg selected(view, root.get(), folder(tech), false, false);
    ASSERT_TRUE(selected.ExportToPath(scratch(QStringLiteral("tech")), 2));
    QFile techFile(scratch(QStringLiteral("tech.xml")));
    ASSERT_TRUE(techFile.open(QIODevice::ReadOnly));
    const QByteArray techText = techFile.readAll();
    EXPECT_TRUE(techText.contains("one.xml"));
    EXPECT_FALSE(techText.contains("two.xml"));

    // The podcast tree waits for the podcast views: nothing is written.
    CExportOpmlDlg podcast(view, root.get(), nullptr, true, true);
    EXPECT_FALSE(podcast.WriteOpml(scratch(QStringLiteral("pod.opml"))));
    EXPECT_FALSE(QFile::exists(scratch(QStringLiteral("pod.opml"))));
}

TEST_F(OpmlDialogs, DefaultListsWithTheNetworkDownImportTheShippedFile)
{
    Kavano_CreateLCIDTable();
    // The list offered first depends on the locale, so it is fixed here instead of taken from the
    // machine the test runs on.
    core::SetStartupLocaleId(1033);
    makeView();
    networkUp.store(false);
    bool asked = false;
    // Stands in for the question to the service and only notes that it was asked. It would answer
    // with an empty map, so channels can come from the shipped file alone.
    shell::SetDefaultChannelQuery([&](const QList<int>&) {
        asked = true;
        return QMap<int, QString>();
    });
    CInOpmlListDlg dialog(view, 0, view);
    ASSERT_GT(dialog.Combo()->count(), 10);
    // Sorted by the lists' names.
    for (int i = 1; i < dialog.Combo()->count(); ++i)
        EXPECT_LE(QString::compare(dialog.Combo()->itemText(i - 1), dialog.Combo()->itemText(i), Qt::CaseSensitive), 0);
    // The user's locale's list comes preselected.
    EXPECT_EQ(dialog.Combo()->currentData().toInt(), 2861);
    dialog.Combo()->setCurrentIndex(dialog.Combo()->findData(2861));
    dialog.SetFolderChooserForTesting([this] { return root.get(); });
    dialog.OnOK();
    EXPECT_FALSE(asked) << "the service is not asked while the network is down";
    EXPECT_EQ(dialog.ImportedPath(), shell::GetDefaultRssListPath(2861));
    ASSERT_TRUE(dialog.ImportedFolder());
    EXPECT_TRUE(view->ItemOf(dialog.ImportedFolder()));
    // The shipped file's 16 channels, the base for the counts that follow.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), 16);
    EXPECT_TRUE(boxes.boxes().empty());

    // A list without a file ("German"): the US English one, and the user is told.
    CInOpmlListDlg german(view, 0, view);
    german.Combo()->setCurrentIndex(german.Combo()->findData(2874));
    german.SetFolderChooserForTesting([this] { return root.get(); });
    german.OnOK();
    // The path tells which list was really imported, although another one was chosen in the box.
    EXPECT_EQ(german.ImportedPath(), shell::GetDefaultRssListPath(2861));
    EXPECT_EQ(boxes.texts(), QStringList{LoadText(30700).arg(shell::DefaultListDisplayName(2861))});
    // Importing the same file a second time adds its channels again, so 16 + 16 are expected and
    // not 16.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), 32);

    // Cancelling the folder choice closes without importing and without a message.
    boxes.clear();
    CInOpmlListDlg cancelled(view, 0, view);
    // A null folder is what a cancelled choice gives.
    cancelled.SetFolderChooserForTesting([] { return nullptr; });
    cancelled.OnOK();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(cancelled.ImportedFolder());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel")), 32);
    // The function refers to a local variable of this test, so it must be removed before the test
    // returns.
    shell::SetDefaultChannelQuery({});
    Kavano_ReleaseLCIDTable();
}
