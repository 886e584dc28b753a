// The favourites folder: the shortcut reader over hand-made files and files the Add dialog
// wrote, the tree's order and what it leaves out, the names and modes Add writes, and the panel
// over a browser pane: a shortcut to a loopback page opens there, other schemes open nothing.
#include "newsviews/dialog_add_favorite.h"
#include "newsviews/favorites_folder.h"
#include "newsviews/view_history.h"
#include "core/dialog_host.h"
#include "platform/paths.h"
#include "tests/newsviews/item_view_fixture.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_home.h"
#include "ui/command_bars.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace newsviews;

namespace {

// Gives the permission bits of the path itself: lstat does not follow a symbolic link. A failed
// call gives -1, which no expected mode equals, so a missing file fails the comparison instead of
// passing as mode 0.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and the set-id and sticky bits, so a regular file of 0100600
    // compares as 0600 and a folder of 040700 as 0700.
    return int(st.st_mode & 0777);
}

// Answers the questions in turn (Cancel when none is left) and keeps what they asked.
struct AnswerHost : core::DialogHost {
    // The text is recorded before the answers are looked at, so a question that falls back to
    // Cancel is counted in asked too. The empty check has to come first because takeFirst needs a
    // non-empty list.
    int showBox(int, const QString&, const QString& content, const std::vector<core::DialogButton>&) override
    {
        asked << content;
        if (answers.isEmpty())
            return core::IDC_BASICDIALOG_CANCEL;
        return answers.takeFirst();
    }
    // Plain messages are dropped without a record, so the size of asked counts only questions put
    // through showBox.
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 0; }
    QList<int> answers;
    QStringList asked;
};

// Flattens one level of the tree for comparison, without going into children. The slash after a
// folder keeps a folder A apart from a shortcut A in the expected lists.
QStringList names(const std::vector<FavoriteNode>& nodes)
{
    QStringList out;
    for (const FavoriteNode& n : nodes)
        out << (n.isFolder ? n.name + QLatin1Char('/') : n.name);
    return out;
}

} // namespace

// Each case feeds raw bytes straight to the parser, with no file involved. An empty expected
// address means the parser found nothing to open.
TEST(InternetShortcut, ReadsTheFirstUrlOfItsSectionWhateverTheFileLooksLike)
{
    // Nine characters of prefix and 3000 letters make 3009 UTF-16 units, and the long case expects
    // the first 2047 back. The next string puts 9 + 2037 = 2046 units before a two-unit surrogate
    // pair, so a plain cut at 2047 would keep half a character; 2046 units are expected.
    const QString longUrl = QStringLiteral("http://h/") + QString(3000, QLatin1Char('a'));
    // A non-BMP character straddling the bound is dropped whole.
    const QString straddle = QStringLiteral("http://h/") + QString(2047 - 9 - 1, QLatin1Char('b')) + QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        // Bytes holding a NUL need an explicit length, as the binary case gives with 4: a
        // QByteArray built from a bare literal ends at the first NUL.
        QByteArray bytes;
        // QString compares null and empty as equal, so the cases do not tell a missing URL line
        // from one with an empty value.
        QString url;
    } cases[] = {
        {"crlf", "[InternetShortcut]\r\nURL=http://a.example/\r\n", QStringLiteral("http://a.example/")},
        {"lf", "[InternetShortcut]\nURL=http://a.example/\n", QStringLiteral("http://a.example/")},
        {"bom", "\xEF\xBB\xBF[InternetShortcut]\r\nURL=http://a.example/", QStringLiteral("http://a.example/")},
        {"letter case", "[internetSHORTCUT]\nurl=https://b.example/x", QStringLiteral("https://b.example/x")},
        {"blanks", "  [ InternetShortcut ]  \n  URL  =  http://c.example/  \n", QStringLiteral("http://c.example/")},
        {"other section first", "[DEFAULT]\nBASEURL=http://no/\nURL=http://no/\n[InternetShortcut]\nURL=http://yes/",
         QStringLiteral("http://yes/")},
        {"other keys", "[InternetShortcut]\nIconFile=x\nURLX=http://no/\nWorkingDirectory=C:\\\nURL=http://yes/",
         QStringLiteral("http://yes/")},
        {"first url kept", "[InternetShortcut]\nURL=http://one/\nURL=http://two/\n[InternetShortcut]\nURL=http://three/",
         QStringLiteral("http://one/")},
        {"section after", "[InternetShortcut]\nIconIndex=1\n[Other]\nURL=http://no/", QString()},
        {"value keeps =", "[InternetShortcut]\nURL=http://q/?a=1&b=2", QStringLiteral("http://q/?a=1&b=2")},
        {"no section", "URL=http://no/\n", QString()},
        {"empty value", "[InternetShortcut]\nURL=\n", QString()},
        {"empty file", "", QString()},
        {"binary", QByteArray("\x00\x01[\x02", 4), QString()},
        {"invalid bytes", "[InternetShortcut]\nURL=http://x/\xff\xfe", QStringLiteral("http://x/\uFFFD\uFFFD")},
        {"utf-8", "[InternetShortcut]\nURL=http://x/\xc3\xa9", QStringLiteral("http://x/\u00e9")},
        {"long", "[InternetShortcut]\nURL=" + longUrl.toUtf8(), longUrl.left(2047)},
        {"straddle", "[InternetShortcut]\nURL=" + straddle.toUtf8(), straddle.left(2046)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInternetShortcut(c.bytes), c.url) << c.name;
}

// Writer and reader are checked against each other, and the raw bytes separately, because the
// reader also takes forms that the writer must not produce.
TEST(InternetShortcut, FilesTheAddDialogWritesReadBackAndArePrivate)
{
    testsupport::TempHome home;
    const QString folder = home.path(QStringLiteral("fav"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The first address carries a port, a space, a query, a non-ASCII letter and a fragment, the
    // parts most easily lost or escaped differently on the way through the file.
    const QUrl urls[] = {QUrl(QStringLiteral("http://127.0.0.1:8080/a b?x=1&y=\u00e9#f")),
                         QUrl(QStringLiteral("https://example.com/")), QUrl(QStringLiteral("ftp://h.example/f.txt"))};
    for (const QUrl& url : urls) {
        // All three addresses use the same name, so the second and third writes land on an
        // existing file and must still succeed and leave mode 0600.
        const QString path = folder + QStringLiteral("/s.url");
        ASSERT_TRUE(WriteInternetShortcut(path, url)) << url.toString().toStdString();
        EXPECT_EQ(modeOf(path), 0600);
        // Compared as QUrl and not as text, so a different but equivalent escaping of the space or
        // the accented letter does not count as a difference.
        EXPECT_EQ(QUrl(ReadInternetShortcutFile(path)), url);
        // The parser accepts a bare line feed as well, so only the raw bytes can show that the
        // file starts with the CRLF form.
        EXPECT_TRUE(testsupport::readFile(path).startsWith("[InternetShortcut]\r\nURL="));
    }
    // Only web addresses are written.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "zemtu://config/ad.htm", "mailto:a@b"})
        EXPECT_FALSE(WriteInternetShortcut(folder + QStringLiteral("/bad.url"), QUrl(QString::fromLatin1(bad)))) << bad;
    // A refused address must leave no file behind, not even an empty one, as the tree picks up
    // files by their .url suffix.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/bad.url")));
}

// Slash, backslash and colon each become an underscore, and line breaks and tabs become spaces. A
// leading dot is replaced because the tree leaves hidden files out, so a favourite saved under
// such a name would not show up. A title with nothing usable falls back to Favorite.
TEST(InternetShortcut, NamesFromTitlesAreSafeVisibleAndBounded)
{
    struct Case {
        QString title;
        QString name;
    } cases[] = {
        {QStringLiteral("Daily News"), QStringLiteral("Daily News.url")},
        {QStringLiteral("a/b\\c:d"), QStringLiteral("a_b_c_d.url")},
        {QStringLiteral(".profile"), QStringLiteral("_profile.url")},
        {QStringLiteral(".."), QStringLiteral("Favorite.url")},
        {QString(), QStringLiteral("Favorite.url")},
        {QStringLiteral("line\nbreak\ttab"), QStringLiteral("line break tab.url")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutFileName(c.title), c.name) << c.title.toStdString();
    // The letter takes two bytes in UTF-8, so 300 of them are 600 bytes. The limit on a file name
    // is 255 bytes, not characters: cutting at 255 characters would still leave 510.
    const QString longName = ShortcutFileName(QString(300, QChar(0x00e9)));
    EXPECT_LE(longName.toUtf8().size(), 255);
    // Shortening has to cut the title and not the suffix, since a file without .url is not listed
    // in the tree.
    EXPECT_TRUE(longName.endsWith(QLatin1String(".url")));
}

// Builds one folder holding each kind of entry, loads it once, then checks the three results
// separately: the returned count, the order of the top level, and the map from key to address.
TEST(FavoritesTree, OrdersFoldersAndShortcutsAndLeavesOutWhatIsNotAShortcut)
{
    testsupport::TempHome home;
    const QString root = home.path(QStringLiteral("Favorites"));
    // The relative path may name folders that do not exist yet; writeFile is relied on to make
    // them. A failed ASSERT leaves only this lambda, not the test.
    const auto shortcut = [&](const QString& rel, const QString& url) {
        ASSERT_TRUE(testsupport::writeFile(root + QLatin1Char('/') + rel, "[InternetShortcut]\r\nURL=" + url.toUtf8() + "\r\n"));
    };
    // These two names differ only in case, so they tie in the case-blind order and plain name
    // order decides: B comes before b. They need a file system that tells case apart.
    shortcut(QStringLiteral("b.url"), QStringLiteral("http://b/"));
    shortcut(QStringLiteral("B.url"), QStringLiteral("http://B/"));
    shortcut(QStringLiteral("a.url"), QStringLiteral("http://a/"));
    // The suffix is matched exactly, so .URL in capitals is expected to be left out.
    shortcut(QStringLiteral("Upper.URL"), QStringLiteral("http://upper/"));
    shortcut(QStringLiteral(".hidden.url"), QStringLiteral("http://hidden/"));
    // The content is a valid shortcut, so only the file's name can be the reason it is left out.
    shortcut(QStringLiteral("notes.txt"), QStringLiteral("http://txt/"));
    // The same file name in two folders shows that map keys carry the folder path: A/same and
    // B2/same would otherwise overwrite each other.
    shortcut(QStringLiteral("A/same.url"), QStringLiteral("http://in-a/"));
    shortcut(QStringLiteral("B2/same.url"), QStringLiteral("http://in-b/"));
    // A hidden folder is read although a hidden file is not, so this shortcut counts and .hid
    // appears among the folders.
    shortcut(QStringLiteral(".hid/inside.url"), QStringLiteral("http://hid/"));
    // Lies outside the root and is reachable only through the two links made next. If either link
    // were followed, its address would turn up in the map and the count would rise above 6.
    ASSERT_TRUE(testsupport::writeFile(home.path(QStringLiteral("outside/secret.url")), "[InternetShortcut]\nURL=http://out/"));
    ASSERT_TRUE(QFile::link(home.path(QStringLiteral("outside")), root + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(home.path(QStringLiteral("outside/secret.url")), root + QStringLiteral("/link.url")));
    // A folder whose name ends in .url is still a folder: it is listed under its full name and
    // adds nothing to the count.
    ASSERT_TRUE(QDir().mkdir(root + QStringLiteral("/folder.url")));

    std::vector<FavoriteNode> nodes;
    QMap<QString, QString> map;
    // The six are a, B, b, A/same, B2/same and .hid/inside; folders are not counted.
    EXPECT_EQ(LoadFavoritesFolder(root, root, nodes, map), 6);
    // Folders above the shortcuts, in reverse name order; shortcuts by name ignoring case,
    // equal names in name order.
    EXPECT_EQ(names(nodes), (QStringList{QStringLiteral("folder.url/"), QStringLiteral("B2/"), QStringLiteral("A/"),
                                         QStringLiteral(".hid/"), QStringLiteral("a"), QStringLiteral("B"),
                                         QStringLiteral("b")}));
    EXPECT_EQ(map.value(QStringLiteral("A/same")), QStringLiteral("http://in-a/"));
    EXPECT_EQ(map.value(QStringLiteral("B2/same")), QStringLiteral("http://in-b/"));
    EXPECT_EQ(map.value(QStringLiteral(".hid/inside")), QStringLiteral("http://hid/"));
    EXPECT_EQ(map.value(QStringLiteral("B")), QStringLiteral("http://B/"));
    // Looks at the addresses in the whole map, because an entry that was wrongly read could be
    // there without showing in the top-level list.
    for (const QString& key : map.keys())
        EXPECT_FALSE(map.value(key).contains(QLatin1String("out")) || map.value(key).contains(QLatin1String("upper"))
                     || map.value(key).contains(QLatin1String("hidden/")) || map.value(key).contains(QLatin1String("txt")))
            << key.toStdString();
}

// Each nested folder holds one shortcut and the root holds none, so the count equals the number of
// levels read below the root. Four levels more than the bound exist on disk and must be left
// unread; with a bound of 8, 12 would be made and 8 counted.
TEST(FavoritesTree, TheWalkIsBoundedInDepth)
{
    testsupport::TempHome home;
    const QString root = home.path(QStringLiteral("Favorites"));
    QString deep = root;
    for (int i = 0; i < kFavoritesMaxDepth + 4; ++i) {
        deep += QStringLiteral("/d");
        ASSERT_TRUE(testsupport::writeFile(deep + QStringLiteral("/s.url"), "[InternetShortcut]\nURL=http://s/"));
    }
    std::vector<FavoriteNode> nodes;
    QMap<QString, QString> map;
    EXPECT_EQ(LoadFavoritesFolder(root, root, nodes, map), kFavoritesMaxDepth);
}

// ---- the panel over the browser pane ----

namespace {

// Adds a favourites panel to the frame and browser pane of the base fixture, with a page served
// over loopback for shortcuts to open.
class FavoritesPanelTest : public itemviewtest::ItemViewTest {
protected:
    void SetUp() override
    {
        ItemViewTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it is checked here
        // before the frame and the browser are used.
        if (IsSkipped())
            return;
        core::settings().root.GGLOBALPATH = home().path(QStringLiteral("data/Zemtu"));
        // Both strings matter later: the title is the name the Add dialog proposes, and the body
        // text is what the opening test waits for.
        ASSERT_TRUE(site.write(QStringLiteral("site/page.html"), "<html><head><title>Loopback Page</title></head><body>fav</body></html>"));
        ASSERT_TRUE(startServer());
        // The frame becomes the panel's Qt parent and deletes it, so the fixture keeps a plain
        // pointer and does not free it.
        panel = new CViewHistory(frame.get());
        shell::CreatePaneView(panel, frame.get());
        panel->SetBrowserPane(browser);
        frame->layout()->addWidget(panel);
    }
    QString favorites() const { return FavoritesFolderPath(); }
    // Writes the file only. A test that wants the shortcut in the tree calls RefreshFavorites
    // afterwards.
    void addShortcut(const QString& rel, const QString& url)
    {
        ASSERT_TRUE(testsupport::writeFile(favorites() + QLatin1Char('/') + rel,
                                           "[InternetShortcut]\r\nURL=" + url.toUtf8() + "\r\n"));
    }
    CViewHistory* panel = nullptr;
};

} // namespace

TEST_F(FavoritesPanelTest, TheFolderIsMadePrivateAndAShortcutOpensItsPageInThePane)
{
    // The folder must exist before any shortcut is written, as modeOf would answer -1 for a
    // missing one.
    EXPECT_EQ(modeOf(favorites()), 0700);
    addShortcut(QStringLiteral("Loopback.url"), url(QStringLiteral("page.html")));
    addShortcut(QStringLiteral("Sub/Script.url"), QStringLiteral("javascript:document.title='ran'"));
    addShortcut(QStringLiteral("Sub/File.url"), QStringLiteral("file:///etc/hostname"));
    addShortcut(QStringLiteral("Sub/Ours.url"), QStringLiteral("zemtu://config/ad.htm"));
    panel->RefreshFavorites();
    QTreeWidget* tree = panel->GetTreeCtrl();
    // Two top-level items: the folder Sub, which comes first because folders precede shortcuts,
    // and Loopback. The three other shortcuts lie inside Sub.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Sub"));
    // A folder opens nothing; nor do the shortcuts of other schemes.
    tree->setCurrentItem(tree->topLevelItem(0));
    for (const QString& key : {QStringLiteral("Sub/Script"), QStringLiteral("Sub/File"), QStringLiteral("Sub/Ours")}) {
        QTreeWidgetItem* item = panel->FindItem(key);
        ASSERT_TRUE(item) << key.toStdString();
        tree->setCurrentItem(item);
    }
    // No signal tells that nothing happened, so a wrongly started navigation gets half a second to
    // show in the page's address.
    itemviewtest::settleFor(500);
    EXPECT_EQ(page()->url().toString(), QStringLiteral("about:blank"));
    // Starts from a mode other than the expected 1, so the later check proves that opening the
    // shortcut switched it.
    viewMode = 3;
    tree->setCurrentItem(panel->FindItem(QStringLiteral("Loopback")));
    // Navigation is asynchronous; the address, the mode and the server's log are read only once
    // the body has arrived.
    ASSERT_TRUE(itemviewtest::waitFor([this] { return bodyText().contains(QLatin1String("fav")); }));
    EXPECT_EQ(page()->url().toString(), url(QStringLiteral("page.html")));
    EXPECT_EQ(viewMode, 1); // full page
    EXPECT_TRUE(accessLog().contains(QLatin1String("GET /page.html")));
    render(QStringLiteral("favorites_panel_news"));
}

TEST_F(FavoritesPanelTest, AddWritesTheShortcutIntoTheChosenFolderAndAsksBeforeReplacing)
{
    QDir().mkpath(favorites() + QStringLiteral("/Work"));
    view()->Browser()->navigate(QUrl(url(QStringLiteral("page.html"))));
    // The dialog takes its proposed name from the page title, so the title must have arrived as
    // well as the load have ended.
    ASSERT_TRUE(itemviewtest::waitFor([this] { return !page()->isLoading() && page()->title() == QLatin1String("Loopback Page"); }));
    // The Add command returns only after its dialog closes, so the action is queued first and runs
    // inside the dialog's own event loop. It acts only on a visible dialog, and it is captured by
    // value so the timer holds its own copy.
    const auto runDialog = [this](const std::function<void(CDialogAddFavorite*)>& act) {
        QTimer::singleShot(200, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CDialogAddFavorite*>(w); d && d->isVisible())
                    act(d);
        });
        panel->OnAddToFavorites();
    };
    runDialog([](CDialogAddFavorite* d) {
        EXPECT_EQ(d->NameEdit()->text(), QStringLiteral("Loopback Page"));
        EXPECT_TRUE(d->SelectFolder(QStringLiteral("Work")));
        itemviewtest::ItemViewTest::renderWidget(d, QStringLiteral("favorites_add_dialog"));
        d->accept();
    });
    const QString written = favorites() + QStringLiteral("/Work/Loopback Page.url");
    ASSERT_TRUE(QFileInfo::exists(written));
    EXPECT_EQ(modeOf(written), 0600);
    EXPECT_EQ(ReadInternetShortcutFile(written), url(QStringLiteral("page.html")));
    // The panel was not told to refresh, so finding the item shows that Add updates the tree by
    // itself.
    EXPECT_TRUE(panel->FindItem(QStringLiteral("Work/Loopback Page")));

    // Same name again: asked; Cancel keeps the old file, OK replaces it.
    AnswerHost answers;
    core::setDialogHost(&answers);
    // A different address in the file lets each later read tell whether the old shortcut was kept
    // or replaced.
    ASSERT_TRUE(testsupport::writeFile(written, "[InternetShortcut]\nURL=http://old.example/\n"));
    // A cancelled replacement can leave the dialog open; reject then closes it, or runDialog would
    // not return.
    const auto again = [&](CDialogAddFavorite* d) {
        d->SelectFolder(QStringLiteral("Work"));
        d->accept();
        if (d->isVisible())
            d->reject();
    };
    answers.answers = {core::IDC_BASICDIALOG_CANCEL};
    runDialog(again);
    EXPECT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(ReadInternetShortcutFile(written), QStringLiteral("http://old.example/"));
    answers.answers = {core::IDC_BASICDIALOG_OK};
    runDialog(again);
    // The list is not cleared between runs, so 2 means exactly one more question.
    EXPECT_EQ(answers.asked.size(), 2);
    EXPECT_EQ(ReadInternetShortcutFile(written), url(QStringLiteral("page.html")));
    // The answering host is a local of this test, so the fixture's host is put back before it is
    // destroyed.
    core::setDialogHost(&host);
}

TEST_F(FavoritesPanelTest, OrganizeOpensTheFolderInTheDesktopsFileManager)
{
    testsupport::FakeProgram opener(QStringLiteral("xdg-open"));
    QAction* organize = panel->GetCommandBars()->FindControl(CViewHistory::ID_ORGANIZE_FAVORITES);
    ASSERT_TRUE(organize);
    EXPECT_TRUE(organize->isEnabled());
    panel->GetCommandBars()->Execute(CViewHistory::ID_ORGANIZE_FAVORITES);
    // The opener runs as a separate process; its first run can be read only after it has been
    // recorded.
    ASSERT_TRUE(opener.waitForRuns(1));
    // The folder is passed as a single file URL, not as a plain path.
    EXPECT_EQ(opener.runs().at(0), QStringList{QUrl::fromLocalFile(favorites()).toString()});
}
