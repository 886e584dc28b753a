// Renders a main window with the program's bars and each mode frame with its panes offscreen
// into <build>/screenshots/shell_*.png, for a person to look at; the controls' renders are also
// checked (not blank, sized, texts shown whole). Run: ctest -R ShellScreenshots.
#include "core/language_manager.h"
#include "ui/active_mode.h"
#include "ui/aqua_button.h"
#include "ui/custom_pane_theme.h"
#include "ui/dock_bar.h"
#include "ui/get_dir_dlg.h"
#include "ui/grad_dialog.h"
#include "ui/shell_images.h"
#include "ui/theme_images.h"
#include "ui/toolbar_background_theme.h"
#include "ui/tree_combo_box.h"
#include "tests/shell/frames/shell_fixtures.h"
#include "tests/support/render_checks.h"

#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

using namespace shell;
using namespace shelltest;

namespace {

// Other shell tests save into the same folder, so the "shell_" prefix keeps these pictures apart
// from theirs.
QString screenshotPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/shell_") + name + QStringLiteral(".png");
}

// For pictures that only a person judges: the test fails if the file can't be saved, not if the
// picture looks wrong. Use shootChecked where the size and texts are known.
void shoot(QWidget* w, const QString& name)
{
    settle();
    const QString path = screenshotPath(name);
    EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

// Saves the picture and checks it.
void shootChecked(QWidget* w, const QString& name, const testsupport::RenderExpect& expect)
{
    // The folder and the prefix are passed on separately here, so they must be kept in step with
    // screenshotPath.
    settle();
    testsupport::checkRender(w, QStringLiteral(ZEMTU_TEST_BINARY_DIR "/screenshots"), QStringLiteral("shell_") + name, expect);
}

// Takes icons from the application's style, so the demo views need no picture files of their own.
// What they look like depends on the style in use.
QIcon icon(QStyle::StandardPixmap p)
{
    return QApplication::style()->standardIcon(p);
}

// Channel, watch and library trees.
class CViewRssTree : public CCommandBarsView {
    Q_OBJECT
public:
    // Both fields are read once, while CreateCommandBars builds the tree. Set them before the view
    // is created; later changes don't reach the tree.
    QString title;
    QStringList folders;
    void CreateCommandBars() override
    {
        CommandBar* bar = GetCommandBars()->Add(QStringLiteral("Tree"), Qt::TopToolBarArea, 140, BAR_TREE_PANE);
        bar->AddButton(32900, QStringLiteral("Add"), icon(QStyle::SP_FileDialogNewFolder));
        bar->AddButton(32901, QStringLiteral("Refresh"), icon(QStyle::SP_BrowserReload));
        QAction* more = bar->AddButton(32902, QStringLiteral("Tools"), icon(QStyle::SP_FileDialogDetailedView), TAG_DROPDOWN);
        // The bar is the menu's parent and frees it, because QAction::setMenu does not take
        // ownership.
        auto* menu = new QMenu(bar);
        menu->addAction(QStringLiteral("Import OPML..."));
        menu->addAction(QStringLiteral("Export OPML..."));
        more->setMenu(menu);
        // The tool bar makes the button for the action itself, so it has to be looked up.
        // InstantPopup opens the menu on a plain click; the default mode would wait for a long
        // press.
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(more)))
            b->setPopupMode(QToolButton::InstantPopup);
        auto* tree = new CBlackTreeCtrl;
        tree->Create();
        auto* root = new QTreeWidgetItem(tree, {title});
        root->setIcon(0, icon(QStyle::SP_DirHomeIcon));
        for (const QString& f : folders) {
            // Passing the parent item to the constructor both inserts the new item and hands it
            // over to be freed. Each folder gets two feeds, so "World" holds "World feed 1" and
            // "World feed 2".
            auto* item = new QTreeWidgetItem(root, {f});
            item->setIcon(0, icon(QStyle::SP_DirIcon));
            for (int i = 1; i <= 2; ++i)
                (new QTreeWidgetItem(item, {QStringLiteral("%1 feed %2").arg(f).arg(i)}))
                    ->setIcon(0, icon(QStyle::SP_FileIcon));
        }
        tree->expandAll();
        // The first folder is selected so that the picture shows a highlighted row. With no
        // folders child(0) is null and nothing is selected.
        tree->setCurrentItem(root->child(0));
        SetInnerControl(tree);
    }
};

// A news list with made-up articles under a filter bar. The rows vary in title, icon and channel
// and carry a long preview text, so one picture shows how the report draws each of these.
class CViewRssReport : public CCommandBarsView {
    Q_OBJECT
public:
    void CreateCommandBars() override
    {
        CommandBar* bar = GetCommandBars()->Add(QStringLiteral("View Mode"), Qt::TopToolBarArea, 214, BAR_TREE_PANE);
        bar->AddLabel(32950, QStringLiteral("Filter:"));
        // The combo and its place on the bar carry the same id, 32951; change both together.
        auto* filter = new CComboFilterRss(32951);
        filter->setMinimumWidth(160);
        AddComboBoxItemIfAbsent(QStringLiteral("climate"), filter);
        bar->AddWidgetControl(32951, filter);
        bar->AddButton(32952, QStringLiteral("Mark all read"), icon(QStyle::SP_DialogApplyButton));
        auto* report = new BaseReportControl;
        // The report is the model's parent because setModel does not take ownership.
        auto* model = new QStandardItemModel(0, 3, report);
        model->setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Channel"), QStringLiteral("Date")});
        const QStringList titles = {QStringLiteral("Rivers run high after a week of rain"),
                                    QStringLiteral("City council votes on the new tram line"),
                                    QStringLiteral("Local bakery wins the regional prize"),
                                    QStringLiteral("Night trains return to the northern route"),
                                    QStringLiteral("Museum opens a wing for modern design")};
        // Twelve rows share five titles, so rows 0, 5 and 10 start with the same one. Icons change
        // on every third row and channels on every second, which mixes the combinations.
        for (int i = 0; i < 12; ++i) {
            auto* t = new QStandardItem(titles[i % titles.size()]);
            t->setData(QStringLiteral("A short summary of the article, cut to two lines in the list so that the reader "
                                      "sees what it is about before opening it in the browser below."),
                       BaseReportControl::PreviewTextRole);
            t->setIcon(icon(i % 3 ? QStyle::SP_FileIcon : QStyle::SP_MessageBoxInformation));
            // The day counts down from 20 to 9 as the rows go on, so the list is already in the
            // order that the sort arrow below shows.
            model->appendRow({t, new QStandardItem(i % 2 ? QStringLiteral("Daily Post") : QStringLiteral("Town News")),
                              new QStandardItem(QStringLiteral("2024/05/%1 08:%2").arg(20 - i).arg(10 + i))});
        }
        // The model has to be set before the header is touched: until then there are no columns,
        // and the widths below would have no effect.
        report->setModel(model);
        report->EnablePreviewMode(true);
        report->header()->resizeSection(0, 330);
        report->header()->resizeSection(1, 120);
        report->header()->setSortIndicatorShown(true);
        // This marks the date column as sorted downwards. No sort call is made here; the rows were
        // added in that order.
        report->header()->setSortIndicator(2, Qt::DescendingOrder);
        report->setCurrentIndex(model->index(1, 0));
        SetInnerControl(report);
    }
};

// Shows a fixed page in a QTextBrowser below the browser's tool bar, so the picture needs no
// network or web engine. Set page before CreateCommandBars runs, as it is read only there.
class CViewWebBrowser : public CCommandBarsView {
    Q_OBJECT
public:
    QString page;
    void CreateCommandBars() override
    {
        CommandBar* bar = GetCommandBars()->Add(QStringLiteral("Browser Tools"), Qt::TopToolBarArea, 144, BAR_DARK_PANE);
        bar->AddButton(32840, QStringLiteral("Back"), icon(QStyle::SP_ArrowBack), TAG_NAVIGATION);
        bar->AddButton(32841, QStringLiteral("Forward"), icon(QStyle::SP_ArrowForward), TAG_NAVIGATION);
        bar->AddButton(32833, QStringLiteral("Reload"), icon(QStyle::SP_BrowserReload), TAG_NAVIGATION);
        QAction* stop = bar->AddButton(33017, QStringLiteral("Stop"), icon(QStyle::SP_BrowserStop), TAG_NAVIGATION);
        // Nothing is loading in the demo, so the Stop button is added to the bar but kept out of
        // the picture.
        stop->setVisible(false);
        auto* address = new CComboUrlAddress(32846);
        address->setMinimumWidth(260);
        address->setEditText(QStringLiteral("https://news.example.org/today"));
        address->SetPane(this);
        bar->AddWidgetControl(32846, address, TAG_ADDRESS_BOX);
        bar->AddLabel(32848, QStringLiteral("Go"));
        auto* view = new QTextBrowser;
        view->setHtml(page);
        SetInnerControl(view);
    }
};

class CViewHistory : public CViewPlain {
    Q_OBJECT
public:
    CViewHistory() : CViewPlain(QStringLiteral("Favourites")) {}
};

QString samplePage(const QString& heading)
{
    // The page uses simple tags and inline styles because QTextBrowser draws only a subset of
    // HTML. The heading goes in as markup, so characters such as < need escaping by the caller.
    return QStringLiteral("<h2 style='color:#1d4f91'>%1</h2><p style='color:#555'>Thursday, 16 May</p>"
                          "<p>Heavy rain over the last week has raised the rivers of the region to their highest level "
                          "in ten years. Ferries on the lower river stay in port until the water falls.</p>"
                          "<p><a href='#'>Read the whole article</a></p>")
        .arg(heading);
}

// The main window's look: the banner dock bar with menu bar and mode tabs over a stack of frames.
class DemoMainWindow : public QMainWindow {
public:
    // The stack's pages must be added in the order of the tabs, since setMode uses one index for
    // both. The mode is kept apart from that index and is what the active mode source reports.
    QStackedWidget* stack = new QStackedWidget;
    QToolBar* tabs = nullptr;
    unsigned mode = MODE_NEWS;

    DemoMainWindow()
    {
        // The size given to the theme is the same 169 by 50 that each tab button gets below; keep
        // the two alike.
        auto* theme = new CToolBarBackgroundTheme(169, 50);
        CToolBarBackgroundTheme::SetCurrent(theme);
        LoadThemeResourceLibrary();
        // The lambda holds this window's pointer, so the source must be cleared before the window
        // is destroyed. The test does that in its last line.
        SetActiveModeSource([this] { return mode; });

        auto* dock = new DockBar;
        auto* menu = new QMenuBar;
        menu->setProperty("barId", BAR_MENU);
        // On macOS the menus would otherwise move to the system's menu bar and be missing from the
        // picture.
        menu->setNativeMenuBar(false);
        for (const char* m : {"File", "Edit", "View", "Tools", "Help"})
            menu->addMenu(QString::fromLatin1(m))->addAction(QStringLiteral("Options..."));
        menu->setFixedHeight(22);
        tabs = new QToolBar;
        tabs->setProperty("barId", BAR_TAB_BUTTONS);
        tabs->setIconSize(QSize(32, 32));
        tabs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const QList<QPair<QString, QStyle::StandardPixmap>> modes = {
            {QStringLiteral("News"), QStyle::SP_FileDialogInfoView},
            {QStringLiteral("Podcast"), QStyle::SP_MediaPlay},
            {QStringLiteral("Search"), QStyle::SP_FileDialogContentsView},
            {QStringLiteral("Library"), QStyle::SP_DirOpenIcon}};
        for (int i = 0; i < modes.size(); ++i) {
            QAction* a = tabs->addAction(icon(modes[i].second), modes[i].first);
            a->setCheckable(true);
            // The first tab starts checked, in line with the initial MODE_NEWS and with the stack,
            // which shows its first page.
            a->setChecked(i == 0);
            tabs->widgetForAction(a)->setFixedSize(169, 50);
        }
        // The theme is told the same height of 22 that the menu bar was fixed to above; change
        // both together.
        theme->SetMenuBarHeight(22);
        theme->SetDockBarWindow(dock);
        dock->addBar(menu);
        dock->addBar(tabs, Qt::AlignLeft);
        // The dock bar takes the place of the usual menu bar, across the top above the central
        // widget. The window owns both from here on.
        setMenuWidget(dock);
        setCentralWidget(stack);
        resize(1280, 800);
    }

    // The caller passes the mode and the tab index separately and must keep them matched, such as
    // MODE_SEARCH with 2. The tabs are in no action group, so each one is checked or unchecked by
    // hand.
    void setMode(unsigned m, int index)
    {
        mode = m;
        const QList<QAction*> acts = tabs->actions();
        for (int i = 0; i < acts.size(); ++i)
            acts[i]->setChecked(i == index);
        stack->setCurrentIndex(index);
        // The mode is a plain variable that sends no signal when it changes, so the bars are asked
        // to repaint.
        menuWidget()->update();
        tabs->update();
    }
};

// Builds a frame owned by its parent and gives its pane manager the custom theme. Create is left
// to the caller, so that content can be set up in between, as the News frame does.
template <class Frame>
Frame* makeFrame(QWidget* parent)
{
    auto* frame = new Frame(parent);
    frame->GetDockingPaneManager()->setTheme(std::make_unique<CCustomPaneTheme>());
    return frame;
}

// Call this after the frame's Create, when its panes exist. An id without a pane is skipped
// silently, so a mistyped id shows up only as a wrong title in the picture.
void titlePanes(BaseFrame* frame, const QMap<int, QString>& titles)
{
    for (auto it = titles.begin(); it != titles.end(); ++it)
        if (DockingPane* p = frame->GetDockingPaneManager()->findPane(it.key()))
            p->setTitle(it.value());
}

} // namespace

TEST(ShellScreenshots, MainWindowWithModeFrames)
{
    // The window comes first because its constructor sets the current theme, loads the theme
    // resources and sets the mode source, all before any frame is built.
    DemoMainWindow main;

    // News frame with real-looking views.
    auto* news = makeFrame<CFrameRSS>(main.stack);
    auto* channels = new CViewRssTree;
    channels->title = QStringLiteral("My Subscribed Channels");
    channels->folders = {QStringLiteral("World"), QStringLiteral("Science"), QStringLiteral("Sports")};
    auto* watches = new CViewRssTree;
    watches->title = QStringLiteral("My Monitored Channels");
    watches->folders = {QStringLiteral("Climate")};
    auto* list = new CViewRssReport;
    auto* browser = new CViewWebBrowser;
    browser->page = samplePage(QStringLiteral("Rivers run high after a week of rain"));
    // Set before Create, so the frame has its content at hand when it builds the panes. The views
    // are matched by pane id, and null is returned for panes that have no demo view. The lambda
    // copies the pointers, not the views.
    news->makeContent = [=](DockingPane* p) -> QWidget* {
        switch (p->id()) {
        case RssLayoutManager::PANE_CHANNEL_TREE: return channels;
        case RssLayoutManager::PANE_WATCH_TREE: return watches;
        case RssLayoutManager::PANE_NEWS_LIST: return list;
        case RssLayoutManager::PANE_BROWSER: return browser;
        default: return nullptr;
        }
    };
    ASSERT_TRUE(news->Create());
    // The casts give the list one element type, as the four pointers have different classes. The
    // views are set up only after Create has succeeded.
    for (CCommandBarsView* v : {static_cast<CCommandBarsView*>(channels), static_cast<CCommandBarsView*>(watches),
                                static_cast<CCommandBarsView*>(list), static_cast<CCommandBarsView*>(browser)})
        CreatePaneView(v, news);
    titlePanes(news, {{1101, QStringLiteral("Channel Subscription")}, {1102, QStringLiteral("Channel Watch")}});
    news->GetDockingPaneManager()->setPaneIcons({106, 1101, 1102, 145}, LoadImageResource(IDB_PANE_ICONS_NEWS),
                                                QColor(255, 0, 255));
    // News is added first and gets index 0; podcast, search and library follow as 1, 2 and 3. The
    // setMode calls below rely on this order.
    main.stack->addWidget(news);

    auto* podcast = makeFrame<CFramePodcast>(main.stack);
    ASSERT_TRUE(podcast->Create());
    titlePanes(podcast, {{501, QStringLiteral("Podcast")}, {591, QStringLiteral("Playlist")}});
    main.stack->addWidget(podcast);

    auto* search = makeFrame<CFrameSEARCH>(main.stack);
    ASSERT_TRUE(search->Create());
    titlePanes(search, {{1105, QStringLiteral("Smart Search")}, {1108, QStringLiteral("Search History")},
                        {1107, QStringLiteral("Keyword Proposition")}, {5, QStringLiteral("Try others")}});
    search->GetLayoutManager()->OnPaneCommand(SearchLayoutManager::ACTION_PANE_ICONS, 1105);
    main.stack->addWidget(search);

    auto* library = makeFrame<CFrameRPT>(main.stack);
    ASSERT_TRUE(library->Create());
    titlePanes(library, {{1103, QStringLiteral("Scrapbook")}});
    library->GetLayoutManager()->OnPaneCommand(LibraryLayoutManager::ACTION_PANE_ICONS, 147);
    main.stack->addWidget(library);

    main.show();
    settle();
    shoot(&main, QStringLiteral("main_news"));

    main.setMode(MODE_PODCAST, 1);
    shoot(&main, QStringLiteral("main_podcast"));
    main.setMode(MODE_SEARCH, 2);
    shoot(&main, QStringLiteral("main_search"));
    main.setMode(MODE_LIBRARY, 3);
    shoot(&main, QStringLiteral("main_library"));

    // The presets of the News frame, and a pane hidden to its strip and slid out.
    main.setMode(MODE_NEWS, 0);
    // Despite its name, this call is what changes the layout: nothing else happens between the
    // pictures. A false result ends the test, so no picture is saved under the wrong layout's
    // name.
    ASSERT_TRUE(news->GetLayoutFilePath(LayoutManager::PANE_MODE_SIDE_BY_SIDE));
    shoot(&main, QStringLiteral("news_side_by_side"));
    ASSERT_TRUE(news->GetLayoutFilePath(LayoutManager::PANE_MODE_SIMPLE));
    shoot(&main, QStringLiteral("news_simple"));
    // Back to the standard layout first, so the hidden pane is shown against the usual arrangement
    // and not against the simple one.
    ASSERT_TRUE(news->GetLayoutFilePath(LayoutManager::PANE_MODE_STANDARD));
    news->GetLayoutManager()->OnPaneCommand(RssLayoutManager::ACTION_SHOW_FAVORITES, 0);
    news->GetDockingPaneManager()->hidePane(news->GetDockingPaneManager()->findPane(1102));
    shoot(&main, QStringLiteral("news_favorites_autohide"));
    // Showing the pane only slides it out because it was hidden to its strip just before; keep
    // these two steps in this order.
    news->GetDockingPaneManager()->showPane(news->GetDockingPaneManager()->findPane(1102));
    shoot(&main, QStringLiteral("news_slid_out"));
    // The mode source still points into the local window, so it is cleared before the window goes
    // out of scope.
    SetActiveModeSource({});
}

TEST(ShellScreenshots, Controls)
{
    // This test has no DemoMainWindow to set the theme up, so it does so itself and can also run
    // alone.
    auto* theme = new CToolBarBackgroundTheme(169, 50);
    CToolBarBackgroundTheme::SetCurrent(theme);
    LoadThemeResourceLibrary();

    // A wizard-like page on the gradient with aqua buttons.
    CGradDialog page;
    page.setWindowTitle(LoadText(4401));
    auto* layout = new QVBoxLayout(&page);
    auto* heading = new QLabel(QStringLiteral("<b>Welcome to Zemtu</b>"));
    layout->addWidget(heading);
    layout->addWidget(new QLabel(QStringLiteral("Choose how to set the program up.")));
    // The group box is an aqua button of another kind that serves as a container: the radio
    // buttons go into a layout placed on it.
    auto* group = new CAquaButton(QStringLiteral("Setup"), nullptr, CAquaButton::Kind::GroupBox);
    group->setMinimumHeight(90);
    auto* g = new QVBoxLayout(group);
    // The larger top margin of 22 keeps the radio buttons clear of the group's caption.
    g->setContentsMargins(12, 22, 12, 8);
    auto* r1 = new CAquaButton(LoadText(9996), nullptr, CAquaButton::Kind::RadioButton);
    auto* r2 = new CAquaButton(LoadText(9997), nullptr, CAquaButton::Kind::RadioButton);
    r1->setChecked(true);
    g->addWidget(r1);
    g->addWidget(r2);
    layout->addWidget(group);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int text : {3016, 3015, 3005}) {
        auto* b = new CAquaButton(LoadText(text));
        b->ApplyTheme(page.GetButtonTheme(), QColor(60, 90, 140));
        row->addWidget(b);
    }
    layout->addLayout(row);
    // The group and the radio buttons get the same theme and colour as the row of buttons, which
    // were themed as they were made.
    for (CAquaButton* b : {group, r1, r2})
        b->ApplyTheme(page.GetButtonTheme(), QColor(60, 90, 140));
    page.resize(480, 260);
    page.show();
    testsupport::RenderExpect wizard;
    wizard.title = LoadText(4401);
    wizard.size = QSize(480, 260);
    // The expected texts are loaded by the same ids as the controls, so the check holds in
    // whichever language is loaded. A control added above is checked only if its text is added
    // here too.
    wizard.texts = QStringList{QStringLiteral("Setup")} << LoadText(9996) << LoadText(9997) << LoadText(3016) << LoadText(3015)
                                                        << LoadText(3005);
    shootChecked(&page, QStringLiteral("grad_dialog"), wizard);

    // The tree combo dropped down in a small dialog.
    QDialog dialog;
    auto* form = new QVBoxLayout(&dialog);
    form->addWidget(new QLabel(QStringLiteral("Folder:")));
    auto* combo = new CTreeComboBox(&dialog, 22);
    auto* root = new QTreeWidgetItem(combo->GetTree(), {QStringLiteral("My Subscribed Channels")});
    root->setIcon(0, icon(QStyle::SP_DirHomeIcon));
    for (const char* f : {"News", "Science", "Sports"})
        (new QTreeWidgetItem(root, {QString::fromLatin1(f)}))->setIcon(0, icon(QStyle::SP_DirIcon));
    combo->GetTree()->expandAll();
    // Child 1 is "Science". Setting it in code is followed by UpdateText, so that the closed box
    // can show the choice.
    combo->GetTree()->setCurrentItem(root->child(1));
    combo->UpdateText();
    form->addWidget(combo);
    form->addWidget(new QLabel(QStringLiteral("Folders:")));
    // The second combo gets its text directly and its tree stays empty, which shows the box with
    // several folders named at once.
    auto* multi = new CTreeComboBox(&dialog, 60, QStringLiteral("News, Sports"));
    form->addWidget(multi);
    form->addStretch();
    dialog.resize(320, 200);
    dialog.show();
    testsupport::RenderExpect trees;
    // The dialog is given no window title, so the title check is turned off. Only the two labels
    // are expected as texts; what the combos show is left to the person looking.
    trees.needsTitle = false;
    trees.size = QSize(320, 200);
    trees.texts = {QStringLiteral("Folder:"), QStringLiteral("Folders:")};
    shootChecked(&dialog, QStringLiteral("tree_combo"), trees);

    // The folder chooser with its confirm button in place of OK.
    const QString start = QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/resources");
    CGetDirDlg chooser(QStringLiteral("*.*|All Files (*.*)||"), start);
    chooser.resize(640, 400);
    chooser.show();
    testsupport::RenderExpect folders;
    folders.size = QSize(640, 400);
    // The label is expected with a space and a colon after the loaded text, so the check covers
    // the whole caption as shown.
    folders.texts = {LoadText(3001), LoadText(4022) + QStringLiteral(" :")};
    shootChecked(&chooser, QStringLiteral("folder_chooser"), folders);
}

#include "screenshots_test.moc"
