// The program in a pseudo-translation: a pack made from the English one with every text in
// brackets ("[&Open]"), picked by the language setting as a downloaded translation is. Every
// menu of the main window, the panes' context menus, the tray menu and the dialogs that the
// main menus open must show only texts of that pack; renders of two menus go to
// <build>/renders.
#include "core/config_data_manager.h"
#include "core/language_manager.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/settings.h"
#include "library/views/library_editor_link.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "library/views/view_web_edit.h"
#include "library/views/web_edit_view.h"
#include "newsviews/view_rss_report.h"
#include "newsviews/view_rss_tree.h"
#include "newsviews/view_web_browser.h"
#include "news/rss_folders.h"
#include "platform/paths.h"
#include "search/search_request.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/main_frame.h"
#include "shell/menu_resources.h"
#include "shell/vovado_rer.h"
#include "ui/black_tree_ctrl.h"
#include "tests/core/db_files_fixture.h"
#include "tests/shell/quiet_profile.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"
#include "watch/views/view_watch_tree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <set>

namespace {

// Builds a bracketed language pack, runs the program under it in this process, and gathers what
// menus and dialogs show into one list of Seen entries. Collecting and judging are separate:
// MenuTexts and DialogTexts only record, RunAndReadDialogs triggers a command and cancels what
// opens, and FromPack decides at the end whether a text has letters outside brackets. The pack and
// the seeded stores must be in place before InitInstance. TearDown gives the process-wide language
// manager its earlier language back.
constexpr int kPseudoLanguage = 1031;

// The English pack with every text wrapped in brackets; "&" and "%1" stay inside.
QByteArray pseudoPack(int langId)
{
    QFile english(platform::joinPath(platform::programDataFolder(), QStringLiteral("translations/lang_1033.txt")));
    // A failed open gives an empty pack; the test notices when text 3001 does not come back as
    // "[OK]".
    if (!english.open(QIODevice::ReadOnly))
        return {};
    QByteArray pack = "LangID=" + QByteArray::number(langId) + "\n";
    for (const QByteArray& line : english.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        // Only lines with an id before a tab are carried over, so "3001<tab>OK" becomes
        // "3001<tab>[OK]". Comments, blank lines and header lines without a tab are dropped, which
        // leaves the LangID written above as the pack's header.
        if (tab > 0 && !line.startsWith('#'))
            pack += line.left(tab) + "\t[" + line.mid(tab + 1) + "]\n";
    }
    return pack;
}

// Whether a text a person sees came from the pack: every word of it stands inside brackets,
// once the user's own data (channel and folder titles, file names) and web addresses are taken
// out. Numbers, signs and unit signs need no translation.
bool FromPack(QString text, const QStringList& userData)
{
    // A menu entry's shortcut column names keys the way the system does ("Ctrl+Q").
    text = text.section(u'\t', 0, 0);
    // Addresses go before the user data: a title that also occurs inside an address would
    // otherwise break it up, and the pattern might no longer match the rest.
    text.remove(QRegularExpression(QStringLiteral("\\b[a-z]+://\\S*"))); // web addresses
    for (const QString& data : userData)
        text.remove(data);
    QString outside;
    // Depth is counted, not just noted, because a pack text may hold brackets of its own: in
    // "[Name [1] here]" the word "here" is still inside. A stray closing bracket cannot take the
    // depth below zero.
    int depth = 0;
    for (QChar c : text) {
        if (c == u'[')
            ++depth;
        else if (c == u']')
            depth = std::max(0, depth - 1);
        else if (depth == 0)
            outside += c;
    }
    // Units need a word boundary on both sides: "[Size] 12 KB" leaves nothing but digits and
    // passes, while "12KB" would keep its letters and fail.
    outside.remove(QRegularExpression(QStringLiteral("\\b(KB|MB|GB|X)\\b")));
    // The class reads as a word character that is neither digit nor underscore, so one letter is
    // enough to fail. "Open [file]" leaves "Open " and fails; "[&Open]" leaves nothing and passes,
    // as does an empty text, so collectors need not filter those.
    return !outside.contains(QRegularExpression(QStringLiteral("[^\\W\\d_]")));
}

// One recorded text and where it was found; the place only serves the failure message.
struct Seen {
    QString where;
    QString text;
};

// The visible texts of a menu and its sub-menus (filled as they are when they open).
void MenuTexts(QMenu* menu, const QString& where, std::vector<Seen>& out)
{
    // Menus that are filled on opening are empty until this signal, and sending it fills them
    // without putting a popup on the screen.
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        out.push_back({where, a->text()});
        // Without a tooltip of its own an action answers one derived from its text, so only a
        // tooltip that differs from the text, with and without the "&", is recorded separately.
        // Disabled entries are read as well, since the user sees them too.
        if (!a->toolTip().isEmpty() && a->toolTip() != a->text() &&
            a->toolTip() != QString(a->text()).remove(u'&'))
            out.push_back({where + QStringLiteral(" tooltip"), a->toolTip()});
        // The path grows with each level, so a failure deep in a sub-menu names the entries that
        // lead to it.
        if (a->menu())
            MenuTexts(a->menu(), where + QStringLiteral(" > ") + a->text(), out);
    }
}

// The texts a dialog shows: its title, labels, buttons, group boxes, tabs and placeholders.
void DialogTexts(QWidget* dialog, std::vector<Seen>& out)
{
    const QString where = QStringLiteral("dialog \"%1\" (%2)").arg(dialog->windowTitle(), dialog->metaObject()->className());
    out.push_back({where, dialog->windowTitle()});
    // isVisibleTo asks whether a widget would show if the dialog did, so hidden controls are left
    // out. Picture labels have no text to check, and markup is stripped because tag names would
    // count as untranslated letters: "<b>[Name]</b>" becomes "[Name]".
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->isVisibleTo(dialog) && l->pixmap().isNull())
            out.push_back({where + QStringLiteral(" label"), QString(l->text()).remove(QRegularExpression(QStringLiteral("<[^>]*>")))});
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(dialog))
            out.push_back({where + QStringLiteral(" button"), b->text()});
    for (QGroupBox* g : dialog->findChildren<QGroupBox*>())
        if (g->isVisibleTo(dialog))
            out.push_back({where + QStringLiteral(" group"), g->title()});
    // Tab captions are all read at once, whichever page is in front; the contents of pages behind
    // it are not visible to the dialog and need the page switch in RunAndReadDialogs.
    for (QTabBar* t : dialog->findChildren<QTabBar*>())
        for (int i = 0; i < t->count(); ++i)
            out.push_back({where + QStringLiteral(" tab"), t->tabText(i)});
    // Only the placeholder is read: what stands in the field is data, not a text of the program.
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
        if (e->isVisibleTo(dialog))
            out.push_back({where + QStringLiteral(" placeholder"), e->placeholderText()});
}

// Runs a menu command; every dialog it opens (one after the other, the innermost first) is read
// and cancelled, and windows it leaves open are read and closed. The system's file chooser has
// texts of its own and is only cancelled. Answers how many dialogs were read.
int RunAndReadDialogs(QAction* command, QWidget* window, std::vector<Seen>& seen)
{
    int read = 0;
    // Noted before the command runs, so that only windows it opened are closed later. The pointers
    // are compared and never followed, so it does not matter if one of these widgets is deleted
    // meanwhile.
    const QWidgetList before = QApplication::topLevelWidgets();
    QTimer poll;
    // Works inside the event loop of the dialog, because trigger() does not return while a modal
    // dialog is open. Each tick handles the active modal widget, so with nested dialogs the inner
    // one is rejected first and the outer one on a later tick.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (!dialog->inherits("QFileDialog")) {
            // Going from the last page down to 0 leaves the first page in front. The read after
            // the loop covers dialogs without tabs; for the others it only records some texts
            // twice, which does no harm.
            for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>())
                for (int i = tabs->count() - 1; i >= 0; --i) {
                    tabs->setCurrentIndex(i);
                    DialogTexts(dialog, seen);
                }
            DialogTexts(dialog, seen);
            ++read;
        }
        dialog->reject();
    });
    poll.start(30);
    command->trigger();
    // Two poll intervals, so that a dialog opened by a queued call after trigger() returned is
    // still caught.
    QTest::qWait(60);
    poll.stop();
    // What is left are windows that were not modal. Dialogs among them are read and counted like
    // the others; other windows are just closed, so that the next command starts from the main
    // window alone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != window && !before.contains(w) && !qobject_cast<QMenu*>(w)) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && !dialog->inherits("QFileDialog")) {
                DialogTexts(dialog, seen);
                ++read;
            }
            w->close();
        }
    return read;
}

// Makes the folder when needed and builds the full name: "file_menu" ends up as
// renders/pseudo_file_menu.png.
QString RenderPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/pseudo_") + name + QStringLiteral(".png");
}

// A menu as it shows, on its own.
void RenderMenu(QMenu* menu, const QString& name)
{
    // popup() returns at once where exec() would block; the short wait lets the menu be laid out
    // and painted before it is grabbed. Only the saving is checked, the picture is compared with
    // nothing.
    menu->popup(QPoint(0, 0));
    QTest::qWait(50);
    EXPECT_TRUE(menu->grab().save(RenderPath(name)));
    menu->hide();
}

// The fixture's process-wide concern is the language manager: SetUp notes its state before
// changing it, and the two members carry that state to TearDown.
class PseudoTranslation : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testsupport::MakeQuietProfile());
        // A downloaded translation, chosen in the language setting.
        const QString folder = platform::fromStoredPath(core::settings().translationsFolder);
        ASSERT_FALSE(folder.isEmpty());
        // The number in the file name, the LangID inside the pack and the language setting have to
        // agree; change kPseudoLanguage and this name together.
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/lang_1031.txt"), pseudoPack(kPseudoLanguage)));
        core::settings().general.CurrentLanguage = kPseudoLanguage;
        ASSERT_TRUE(core::GetConfigDataManager()->SaveAll());
        // A process that started now would make the manager from the setting; this one may
        // have made it already.
        m_wasLoaded = core::HasLanguageManager() && core::GetLanguageManager().IsTranslationLoaded();
        // Both values must be read before the switch below, otherwise TearDown would restore the
        // pseudo-language itself.
        m_wasLanguage = core::HasLanguageManager() ? core::GetLanguageManager().GetCurrentLanguage() : 0;
        if (core::HasLanguageManager()) {
            core::GetLanguageManager().SetCurrentLanguage(kPseudoLanguage);
            // Scanned again because the pack was written only just now, after any scan the manager
            // made earlier.
            core::GetLanguageManager().ScanTranslations();
        }
        // The rows go in before the test calls InitInstance, so the program finds them when it
        // loads its stores.
        seedStores();
    }
    void TearDown() override
    {
        search::GetSearchRequest().Clear();
        core::FreeSettingsPaths();
        // This state belongs to the process and not to the fixture: left alone, later tests in the
        // same process would run with bracketed texts. The scan comes before the path of the
        // earlier language is asked for.
        core::CLanguageManger& manager = core::GetLanguageManager();
        manager.ScanTranslations();
        manager.LoadTranslation(m_wasLoaded ? manager.GetTranslationPath(m_wasLanguage) : QString());
        manager.SetCurrentLanguage(m_wasLanguage);
        core::ReleaseConfigDataManager();
        TempHomeTest::TearDown();
    }

    // A folder with a channel and its item, a watch, and a library folder with a document.
    void seedStores()
    {
        // The ids are used again by the test: folder 2 holds channel 5, which holds item 7. Each
        // title added here must also stand in the test's userData list, or it is reported as
        // untranslated. The addresses are loopback ones, so a fetch does not leave the machine.
        const QString rss = core::RssDbPath();
        ASSERT_EQ(dbtest::rawExec(rss, QStringLiteral("INSERT INTO RSSFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, "
                                                      "folder_expand, folder_parentid, folder_type) VALUES (2, 'Tech', 0, 1, 1, 1, 1)")),
                  0);
        ASSERT_EQ(dbtest::rawExec(rss, QStringLiteral("INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, "
                                                      "channel_xmlURL, channel_htmlURL, channel_pubDate, channel_lastUpdateTime, "
                                                      "channel_lastPNewsTime, channel_parentid, channel_setUtime, channel_desc, "
                                                      "channel_kind) VALUES (5, 'Daily Feed', 0, 1, 'http://127.0.0.1:9/feed.xml', "
                                                      "'', 0, 0, 0, 2, 0, '', 0)")),
                  0);
        ASSERT_EQ(dbtest::rawExec(rss, QStringLiteral("INSERT INTO RSSNews(news_id, news_title, news_htmlURL, news_lastUpdateTime, "
                                                      "news_createTime, news_desc, news_channelid, news_isRead, news_isPreload) "
                                                      "VALUES (7, 'Morning item', 'http://127.0.0.1:9/a', 1000, 1000, '', 5, 0, 0)")),
                  0);
        // Watch 3 needs both its row and its keyword; the test asks for its context menu by this
        // id.
        ASSERT_EQ(dbtest::rawExec(core::WatchDbPath(), QStringLiteral("INSERT INTO WatchChannel(channel_id, channel_title, channel_rcnt, "
                                                                      "channel_tcnt, channel_crtDate, channel_parentid) "
                                                                      "VALUES (3, 'solar', 0, 0, 1000, 1)")),
                  0);
        ASSERT_EQ(dbtest::rawExec(core::WatchDbPath(), QStringLiteral("INSERT INTO WatchKeys(channel_id, keyword) VALUES (3, 'solar')")), 0);
        // Folder 4 is the single child the library root is expected to have, and document 8 the
        // only row in its list, so the test can select row 0.
        const QString rpt = core::RptDbPath();
        ASSERT_EQ(dbtest::rawExec(rpt, QStringLiteral("INSERT INTO RPTFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, "
                                                      "folder_expand, folder_parentid, folder_type) VALUES (4, 'Papers', 0, 1, 1, 1, 1)")),
                  0);
        ASSERT_EQ(dbtest::rawExec(rpt, QStringLiteral("INSERT INTO RPTDocument(doc_id, doc_title, doc_htmlURL, doc_lastUpdateTime, "
                                                      "doc_createTime, doc_desc, doc_folderid, doc_isRead, doc_Filetype, doc_Filepath, "
                                                      "doc_Filename, doc_Source, doc_type) VALUES (8, 'Kept page', "
                                                      "'http://127.0.0.1:9/k', 5, 7, '', 4, 0, 'html', '\\Documents', 'kept.html', "
                                                      "'src', 0)")),
                  0);
    }

    bool m_wasLoaded = false;
    int m_wasLanguage = 0;
};

} // namespace

TEST_F(PseudoTranslation, EveryMenuDialogAndTrayEntryShowsTheChosenPack)
{
    shell::VovadoRer app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("zemtu")}));
    ASSERT_EQ(core::GetLanguageManager().GetCurrentLanguage(), kPseudoLanguage);
    // Checks the bracketed pack is really in use before anything is collected; under another
    // language each later failure would only be a result of that.
    ASSERT_EQ(LoadText(3001), QStringLiteral("[OK]"));
    shell::CMainFrame* window = app.GetMainWnd();
    ASSERT_TRUE(window);
    // Texts that may stand outside brackets: the titles from seedStores, and the data folder's
    // path, which dialogs may show.
    const QStringList userData = {QStringLiteral("Tech"), QStringLiteral("Daily Feed"), QStringLiteral("solar"),
                                  QStringLiteral("Papers"), QStringLiteral("Kept page"), QStringLiteral("Morning item"),
                                  QStringLiteral("kept.html"), core::settings().root.GGLOBALPATH.get()};
    std::vector<Seen> seen;

    // The menu bar of each mode, and the tray menu.
    const std::pair<int, void (shell::CMainFrame::*)()> modes[] = {
        {1, &shell::CMainFrame::OnModeNews}, {3, &shell::CMainFrame::OnModeSearch}, {4, &shell::CMainFrame::OnModeLibrary}};
    // The numbers are the ones GetFrame takes. Showing each mode here also means its frame exists
    // when the drop-down loop asks for it. The bar is read after the switch because each mode
    // builds its own.
    for (const auto& [mode, show] : modes) {
        (window->*show)();
        QTest::qWait(20);
        for (QAction* top : window->MenuBar()->actions())
            if (top->menu())
                MenuTexts(top->menu(), QStringLiteral("mode %1: %2").arg(mode).arg(top->text()), seen);
    }
    // A lower bound, so that menus which stay empty cannot let the test pass with nothing to
    // check. The counts of drop-downs and dialogs further down serve the same end.
    ASSERT_GT(seen.size(), 60u);
    // The drop-down menus of the panes' bars (view modes, colours).
    int dropDowns = 0;
    for (int mode : {1, 3, 4}) {
        ASSERT_TRUE(window->GetFrame(mode)) << mode;
        // Found by walking the frame's children, so a new bar button with a menu is covered
        // without a change here.
        for (QToolButton* button : window->GetFrame(mode)->findChildren<QToolButton*>())
            if (button->menu()) {
                MenuTexts(button->menu(), QStringLiteral("mode %1 bar button %2").arg(mode).arg(button->objectName()), seen);
                ++dropDowns;
            }
    }
    EXPECT_GE(dropDowns, 4);
    if (QMenu* tray = window->TrayIcon().ContextMenu())
        MenuTexts(tray, QStringLiteral("tray"), seen);
    else
        ADD_FAILURE() << "no tray menu";

    // The panes' context menus, on the stores' folder, channel, item, watch and document.
    {
        // The views own these menus: they go before the window does.
        window->OnModeNews();
        auto* news = qobject_cast<shell::CFrameRSS*>(window->GetFrame(1));
        ASSERT_TRUE(news && news->GetNewsTreeView() && news->GetNewsListView() && news->GetWatchTreeView());
        newsviews::CViewRssTree* newsTree = news->GetNewsTreeView();
        news::RSSFolders* newsRoot = news->GetNewsRoot();
        ASSERT_TRUE(newsRoot && newsRoot->folderMap().count(2) && newsRoot->FindChannel(5));
        news::RSSChannels* channel = newsRoot->FindChannel(5);
        // Kept apart from the array below because it is also rendered at the end of this block.
        std::unique_ptr<QMenu> channelMenu(newsTree->CreateContextMenu(channel));
        // The views hand over menus that the caller owns, hence the wrapping. A missing news
        // browser pane gives a null entry, which the loop reports as a failure and then steps
        // over.
        const std::pair<const char*, std::unique_ptr<QMenu>> paneMenus[] = {
            {"news tree root", std::unique_ptr<QMenu>(newsTree->CreateContextMenu(newsRoot))},
            {"news tree folder", std::unique_ptr<QMenu>(newsTree->CreateContextMenu(newsRoot->folderMap().at(2).get()))},
            {"watch tree root", std::unique_ptr<QMenu>(news->GetWatchTreeView()->CreateContextMenu(watchviews::kRootNode))},
            {"watch tree watch", std::unique_ptr<QMenu>(news->GetWatchTreeView()->CreateContextMenu(3))},
            {"news browser address", news->GetBrowserPane() ? news->GetBrowserPane()->BuildAddressMenu() : nullptr},
        };
        MenuTexts(channelMenu.get(), QStringLiteral("news tree channel"), seen);
        for (const auto& [where, menu] : paneMenus) {
            EXPECT_TRUE(menu) << where;
            if (menu)
                MenuTexts(menu.get(), QString::fromLatin1(where), seen);
        }
        // The list shows the items of the selected tree node, so the channel has to be shown
        // before item 7 can be selected, and the selection made before the list's menu is built.
        newsTree->ShowSelectedNode(newsTree->ItemOf(channel));
        ASSERT_TRUE(news->GetNewsListView()->SelectItem(7));
        std::unique_ptr<QMenu> itemMenu = news->GetNewsListView()->BuildContextMenu();
        ASSERT_TRUE(itemMenu);
        MenuTexts(itemMenu.get(), QStringLiteral("news list"), seen);

        window->OnModeLibrary();
        auto* library = qobject_cast<shell::CFrameRPT*>(window->GetFrame(4));
        ASSERT_TRUE(library && library->GetLibraryTreeView() && library->GetDocumentListView());
        libraryviews::CViewRptTree* libraryTree = library->GetLibraryTreeView();
        QTreeWidgetItem* libraryRoot = libraryTree->Tree()->topLevelItem(0);
        ASSERT_TRUE(libraryRoot && libraryRoot->childCount() == 1);
        std::unique_ptr<QMenu> libraryRootMenu(libraryTree->BuildContextMenu(libraryRoot));
        std::unique_ptr<QMenu> libraryFolderMenu(libraryTree->BuildContextMenu(libraryRoot->child(0)));
        ASSERT_TRUE(libraryRootMenu && libraryFolderMenu);
        MenuTexts(libraryRootMenu.get(), QStringLiteral("library tree root"), seen);
        MenuTexts(libraryFolderMenu.get(), QStringLiteral("library tree folder"), seen);
        // The same order as in the news pane: folder first, then its documents, then the row, so
        // that the menu is built for a selected document.
        libraryTree->Tree()->setCurrentItem(libraryRoot->child(0));
        libraryTree->ShowFolderDocuments(libraryRoot->child(0));
        library->GetDocumentListView()->SelectRow(0);
        std::unique_ptr<QMenu> documentMenu(library->GetDocumentListView()->BuildContextMenu());
        ASSERT_TRUE(documentMenu);
        MenuTexts(documentMenu.get(), QStringLiteral("library list"), seen);
        auto* editor = dynamic_cast<libraryviews::CViewWebEdit*>(library->GetEditor());
        ASSERT_TRUE(editor && editor->GetEditView());
        std::unique_ptr<QMenu> editorMenu(editor->GetEditView()->BuildContextMenu());
        MenuTexts(editorMenu.get(), QStringLiteral("editor"), seen);
        // Unlike in News, a missing browser pane is passed over here. The menu is released from
        // its owner to fit the condition, so it is deleted by hand below.
        if (QMenu* browserMenu = library->GetBrowserPane() ? library->GetBrowserPane()->BuildAddressMenu().release() : nullptr) {
            MenuTexts(browserMenu, QStringLiteral("library browser address"), seen);
            delete browserMenu;
        }

        RenderMenu(channelMenu.get(), QStringLiteral("news_channel_menu"));
        // The menu bar is rebuilt by a mode switch, so the File menu is fetched only after
        // returning to News.
        window->OnModeNews();
        QMenu* fileMenu = window->MenuBar()->actions().value(0)->menu();
        ASSERT_TRUE(fileMenu);
        RenderMenu(fileMenu, QStringLiteral("file_menu"));
    }

    // The dialogs of the main menus, in every mode. Commands that end the program, switch the
    // language or leave it for the web browser do not run.
    const std::set<int> notRun = {shell::ID_APP_EXIT, shell::ID_USER_GUIDE, shell::ID_CONTACT_US};
    // Entries by command id: a mode switch builds the menu bar anew.
    std::function<QAction*(const QList<QAction*>&, int)> find = [&](const QList<QAction*>& actions, int id) -> QAction* {
        // Searches depth first and fills each sub-menu before looking into it, since an entry that
        // appears on opening could not be found otherwise. Only leaves are compared, by the
        // command id in their data; null means this mode has no such entry.
        for (QAction* a : actions) {
            if (a->menu()) {
                emit a->menu()->aboutToShow();
                if (QAction* found = find(a->menu()->actions(), id))
                    return found;
            } else if (!a->isSeparator() && a->data().toInt() == id) {
                return a;
            }
        }
        return nullptr;
    };
    // Gathers the ids of the leaves that can be used now. An action without data gives 0, so all
    // such entries share one id and at most one of them is run. Ids are kept instead of pointers
    // because the actions do not survive a rebuild of the bar.
    std::function<void(const QList<QAction*>&, std::vector<int>&)> leaves = [&](const QList<QAction*>& actions,
                                                                              std::vector<int>& ids) {
        for (QAction* a : actions) {
            if (a->menu()) {
                emit a->menu()->aboutToShow();
                leaves(a->menu()->actions(), ids);
            } else if (!a->isSeparator() && a->isEnabled() && a->isVisible()) {
                ids.push_back(a->data().toInt());
            }
        }
    };
    int dialogsSeen = 0;
    // Shared by all modes: a command offered in several of them runs once, in the first mode that
    // lists it.
    std::set<int> ran;
    for (const auto& [mode, show] : modes) {
        (window->*show)();
        std::vector<int> ids;
        leaves(window->MenuBar()->actions(), ids);
        for (int id : ids) {
            // The insert stands last, so an excluded id is never noted as run; it fails for an id
            // that is already there, which skips the repeat. Both ends of the language range are
            // excluded.
            if (notRun.count(id) || (id >= shell::ID_LANGUAGE_FIRST && id <= shell::ID_LANGUAGE_LAST) ||
                !ran.insert(id).second)
                continue;
            (window->*show)();
            // Looked up afresh after the mode is shown again, because the previous command may
            // have switched modes or rebuilt the bar. It may also have disabled this entry or
            // taken it away, hence the test before running it.
            QAction* command = find(window->MenuBar()->actions(), id);
            if (command && command->isEnabled())
                dialogsSeen += RunAndReadDialogs(command, window, seen);
        }
    }
    EXPECT_GE(dialogsSeen, 12);

    // Judged only now, from copied strings that outlive their menus and dialogs. EXPECT lets the
    // loop go on, so one run lists every untranslated text together with its place.
    for (const Seen& s : seen)
        EXPECT_TRUE(FromPack(s.text, userData)) << qPrintable(s.where) << ": \"" << qPrintable(s.text) << "\"";

    // The close runs within the event loop, whose exit code has to be 0; the instance is shut down
    // only after that loop has ended.
    EXPECT_EQ(testsupport::runApplicationLoop([window] { window->close(); }), 0);
    EXPECT_EQ(app.ExitInstance(0), 0);
}
