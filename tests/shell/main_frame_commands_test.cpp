// The main window's command table, its menus' lifetime and captions, the tip button's place,
// the export question, the member and help pages, the document type registration, and skins.
#include "core/language_manager.h"
#include "newsviews/rss_refresh_button.h"
#include "newsviews/web_status_bar.h"
#include "platform/paths.h"
#include "shell/about_dlg.h"
#include "shell/main_menu_manager.h"
#include "shell/main_window_messages.h"
#include "shell/menu_resources.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/support/fake_program.h"
#include "ui/command_bars.h"
#include "ui/dock_bar.h"

#include <QDialog>
#include <QDir>
#include <QMenuBar>
#include <QProcess>
#include <QStackedWidget>
#include <QTimer>

#include <map>
#include <set>

using namespace shell;
using namespace mainframetest;

namespace {

// Closes the next modal dialog that shows and tells its class.
class ModalCloser {
public:
    // Polls every 10 ms. A modal dialog runs its own event loop, in which the timer keeps firing,
    // so the dialog is rejected while the code that opened it is still blocked. Each entry joins
    // class name and window title with a bar, for example "shell::CAboutDlg|" and the title.
    ModalCloser()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_seen << QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char('|') + modal->windowTitle();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            }
        });
        m_poll.start(10);
    }
    // Hands over the entries and leaves the list empty, so a second call tells only of dialogs
    // seen since the first.
    QStringList take()
    {
        QStringList out;
        out.swap(m_seen);
        return out;
    }

private:
    QTimer m_poll;
    QStringList m_seen;
};

int menuCount(QMenuBar* bar)
{
    // Menus released with deleteLater stay children of the bar until their deferred delete event
    // is handled. Sending those events first keeps menus that are already on their way out from
    // being counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(bar->findChildren<QMenu*>().size());
}

QStringList allMenuTexts(QMenuBar* bar)
{
    QStringList out;
    // Collects captions depth first, a submenu's own caption before its entries, and skips
    // separators, which have none. The lambda is held in a std::function because it calls itself
    // by name.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            out << a->text();
            if (a->menu())
                walk(a->menu()->actions());
        }
    };
    walk(bar->actions());
    return out;
}

} // namespace

TEST_F(MainFrameTest, ModeSwitchesDoNotLeakMenus)
{
    auto w = makeWindow();
    // The baseline for the leak check: after all the switches below the bar must own exactly this
    // many menus again.
    const int afterCreation = menuCount(w->MenuBar());
    // Even steps go to Search and odd ones to News, so the twentieth, with i at 19, ends in News.
    for (int i = 0; i < 20; ++i)
        w->OnCommand(i % 2 ? ID_VIEW_NEWS : ID_VIEW_SEARCH);
    // A switch chosen from the View menu runs inside that menu's own signal.
    QMenu* view = w->MenuBar()->actions().at(2)->menu();
    for (QAction* a : view->actions()) {
        if (a->data().toInt() == ID_VIEW_LIBRARY)
            a->trigger();
    }
    EXPECT_EQ(w->GetActiveModeCode(), 4u);
    w->OnCommand(ID_VIEW_NEWS);
    EXPECT_EQ(menuCount(w->MenuBar()), afterCreation);
}

TEST_F(MainFrameTest, TheTipButtonFollowsTheBannerAndMovesOnlyWhenItsPlaceChanges)
{
    auto w = makeWindow();
    w->resize(900, 600);
    w->show();
    settle(50);
    // Checks the button against the live geometry of the bars, so the same test serves each window
    // width. QRect::right() is left + width - 1, hence the + 1. In a dock bar 900 wide, the button
    // 25 wide starts at 873, right() is 897, and 898 equals 900 - 2.
    const auto expectPlace = [&] {
        const QRect r = w->TipBar()->geometry();
        EXPECT_EQ(r.right() + 1, w->TopDockBar()->width() - 2);
        EXPECT_EQ(r.width(), 25);
        EXPECT_EQ(r.height(), 16);
        EXPECT_EQ(r.top(), w->MenuBar()->y());
    };
    expectPlace();
    w->resize(1200, 600);
    settle(50);
    expectPlace();
    // Taken once the layout has settled. The ten repaints must leave the counter alone: placing
    // the button from a paint callback without a change of place could trigger further paints.
    const int placements = w->TipButtonPlacements();
    for (int i = 0; i < 10; ++i)
        w->TopDockBar()->repaint(); // the theme calls back after every paint
    settle(30);
    EXPECT_EQ(w->TipButtonPlacements(), placements);
}

TEST_F(MainFrameTest, EveryMenuAndTabCaptionComesFromTheLanguagePack)
{
    // A German pack that marks every English text.
    const QString program = home().path(QStringLiteral("program"));
    QFile english(platform::joinPath(platform::programDataFolder(), QStringLiteral("translations/lang_1033.txt")));
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    QByteArray pack = "LangID=1031\n";
    // Keeps the part before the first tab as the key and puts DE: before the translation. A line
    // of key, tab, File becomes key, tab, DE:File. Lines without a tab, or with nothing before it,
    // are left out, so the pack's only language header is the one set above.
    for (const QByteArray& line : english.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            pack += line.left(tab) + "\tDE:" + line.mid(tab + 1) + "\n";
    }
    ASSERT_TRUE(testsupport::writeFile(program + QStringLiteral("/translations/lang_1031.txt"), pack));
    // The folder has to be set before the scan, which looks for the packs there.
    core::GetLanguageManager().SetProgramFolder(program);
    core::GetLanguageManager().ScanTranslations();

    // The language manager is shared by the whole process, so its state is remembered here and put
    // back at the end.
    const bool wasLoaded = core::GetLanguageManager().IsTranslationLoaded();
    const int wasLanguage = core::GetLanguageManager().GetCurrentLanguage();
    // The window is built before the language changes, so the test shows that existing menus and
    // tabs are given new captions. The first loop makes sure the marker was not there already.
    auto w = makeWindow();
    for (const QString& text : allMenuTexts(w->MenuBar()))
        EXPECT_FALSE(text.startsWith(QLatin1String("DE:"))) << text.toStdString();
    w->OnLanguageCommand(35212);
    EXPECT_EQ(core::GetLanguageManager().GetCurrentLanguage(), 1031);
    const QStringList texts = allMenuTexts(w->MenuBar());
    // Guards the loop below, which would pass without checking anything if the list were empty.
    EXPECT_GT(texts.size(), 40);
    for (const QString& text : texts)
        EXPECT_TRUE(text.startsWith(QLatin1String("DE:"))) << text.toStdString();
    for (QAction* tab : w->TabBar()->actions())
        EXPECT_TRUE(tab->text().startsWith(QLatin1String("DE:"))) << tab->text().toStdString();
    // Loads the tray menu anew after the switch, since it is not part of the menu bar walked
    // above. Separators have no caption and are let through.
    auto tray = LoadMenuResource(IDR_MENU_TRAY);
    for (const MenuItem& item : tray->items.first().items)
        EXPECT_TRUE(item.isSeparator() || item.text.startsWith(QLatin1String("DE:"))) << item.text.toStdString();

    // The order matters: the usual folder and a new scan come first, because the path of the
    // earlier translation is looked up afterwards. If none was loaded, an empty path is passed
    // instead.
    core::GetLanguageManager().SetProgramFolder(QString());
    core::GetLanguageManager().ScanTranslations();
    if (!wasLoaded)
        core::GetLanguageManager().LoadTranslation(QString());
    else
        core::GetLanguageManager().LoadTranslation(core::GetLanguageManager().GetTranslationPath(wasLanguage));
    core::GetLanguageManager().SetCurrentLanguage(wasLanguage);
}

TEST_F(MainFrameTest, EveryCommandOfTheTableReachesItsHandler)
{
    // The pages opened below are built from this address, so it is set before the commands run.
    core::settings().root.GSRVDOMAIN = QStringLiteral("https://srv.example");
    auto w = makeWindow({1, 3, 4}); // no Podcast frame
    // Asks the window afresh on each call, with a new state object, so no earlier answer carries
    // over.
    auto enabled = [&](int id) {
        CommandState s;
        w->UpdateCommand(id, s);
        return s.enabled;
    };

    // Commands whose component comes later: disabled until their entry exists, then it runs.
    // (The channel dialogs' 32777, 32781, 32923, 32924, 33090 and the news store's 32772, 32773, 32778,
    // 32779, 33304 have their handlers; their own program tests cover them.)
    const int later[] = {34517, 34518, 34519, 33079, 3156, 33130, 32776, 33112, 32927, 32780, 33120, 3157,
                         33305, 32782, 33055};
    for (int id : later)
        EXPECT_FALSE(enabled(id)) << id;
    std::vector<int> ran;
    // Each hook keeps its own id by value, because the loop variable changes, and reports to the
    // shared list by reference.
    for (int id : later)
        w->hooks().commands[id] = [&ran, id] { ran.push_back(id); };
    for (int id : later) {
        EXPECT_TRUE(enabled(id)) << id;
        EXPECT_TRUE(w->OnCommand(id)) << id;
    }
    // The list must match in order and length, so each command ran its own entry exactly once.
    EXPECT_EQ(ran, std::vector<int>(std::begin(later), std::end(later)));

    // Pages of the active mode's browser pane and the export dialog.
    std::vector<QString> pane;
    // Both commands depend on hooks that are not set yet, so they must be disabled here and
    // enabled in the table below.
    EXPECT_FALSE(enabled(ID_TIP_BUTTON));
    EXPECT_FALSE(enabled(ID_EXPORT_NEWS));
    w->hooks().showTipsPage = [&](int mode) { pane.push_back(QStringLiteral("tips %1").arg(mode)); };
    w->hooks().openServiceHome = [&](int mode) { pane.push_back(QStringLiteral("home %1").arg(mode)); };
    // Logs mode, address and form body as one text. Address and body go in with a single arg call,
    // so a percent sign followed by a digit in the address is not taken for a marker.
    w->hooks().browse = [&](int mode, const QString& url, const QByteArray& body) {
        pane.push_back(QStringLiteral("%1 %2 %3").arg(mode).arg(url, QString::fromLatin1(body)));
    };
    std::vector<std::pair<bool, int>> exports;
    w->hooks().exportOpml = [&](CMainFrame*, bool whole, int kind) { exports.emplace_back(whole, kind); };

    testsupport::FakeProgram browser(QStringLiteral("xdg-open"));
    // Must be in place before the loop, because some of the commands open modal dialogs that would
    // otherwise block the test.
    ModalCloser modals;
    struct Row {
        int id;
        bool enabled;
    };
    // The rows run in this order on one window, so the effects add up. The window is hidden in the
    // tray before the two mode switches, and the final checks want it still hidden with Library
    // active. The Podcast commands are disabled because this window has no such frame.
    const Row rows[] = {
        {ID_EXPORT_NEWS, true},   {ID_EXPORT_PODCAST, false}, {ID_TIP_BUTTON, true}, {33039, true},
        {ID_CONTACT_US, true},    {ID_USER_GUIDE, true},      {2545, true},          {2547, true},
        {ID_APP_ABOUT, true},     {33326, true},              {ID_LAN_SETTINGS, true}, {ID_PASSWORD_MANAGEMENT, true},
        {ID_LAYOUT_SIMPLE, true}, {ID_LAYOUT_STANDARD, true}, {ID_LAYOUT_SIDE_BY_SIDE, true}, {32926, true},
        {ID_TRAY_HIDE_SHOW, true}, {ID_VIEW_SEARCH, true},    {ID_TAB_LIBRARY, true}, {ID_VIEW_PODCAST, false},
    };
    host.answers = {3005}; // the export question: All
    for (const Row& r : rows) {
        EXPECT_EQ(enabled(r.id), r.enabled) << r.id;
        if (r.enabled) {
            EXPECT_TRUE(w->OnCommand(r.id)) << r.id;
        }
    }
    // The browser runs as a separate process, so its calls arrive later and must be waited for
    // before they are read.
    ASSERT_TRUE(browser.waitForRuns(2));
    EXPECT_EQ(browser.runs().at(0), QStringList{QStringLiteral("https://srv.example/members/")});
    EXPECT_EQ(exports, (std::vector<std::pair<bool, int>>{{true, 0}}));
    // The contact entry ends in a space because its form body is empty and the log format still
    // writes the separator. The user guide sends its field names with empty values.
    const std::vector<QString> expectedPane = {
        QStringLiteral("tips 1"), QStringLiteral("home 1"), QStringLiteral("1 https://srv.example/contact.jsp "),
        QStringLiteral("1 https://srv.example/help/help.jsp internalcode=&language_os=&language_gui="),
    };
    EXPECT_EQ(pane, expectedPane);
    const QStringList dialogs = modals.take();
    EXPECT_TRUE(dialogs.contains(QStringLiteral("shell::CAboutDlg|") + LoadText(6027))) << dialogs.join(',').toStdString();
    EXPECT_EQ(dialogs.size(), 3) << "about, proxy and accounts: " << dialogs.join(',').toStdString();
    EXPECT_EQ(frame(*w, 1)->resets, (std::vector<int>{2, 0, 1, 0}));
    EXPECT_TRUE(w->IsHiddenInTray());
    EXPECT_EQ(w->GetActiveModeCode(), 4u);
}

TEST_F(MainFrameTest, TheExportQuestionCancelsOrExportsTheSelection)
{
    auto w = makeWindow();
    std::vector<std::pair<bool, int>> exports;
    w->hooks().exportOpml = [&](CMainFrame*, bool whole, int kind) { exports.emplace_back(whole, kind); };
    // One answer is used for each question: 2 cancels the first, 3006 exports only the selection
    // in the second.
    host.answers = {2, 3006};
    w->OnCommand(ID_EXPORT_NEWS);
    EXPECT_TRUE(exports.empty()) << "Cancel: no save dialog";
    w->OnCommand(ID_EXPORT_NEWS);
    EXPECT_EQ(exports, (std::vector<std::pair<bool, int>>{{false, 0}}));
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].title, LoadText(2505));
    ASSERT_EQ(host.boxes[0].buttons.size(), 3u);
    EXPECT_EQ(host.boxes[0].buttons[2].id, 2);
    // Button ids and text ids are separate sets of numbers. The button with id 2 takes its caption
    // from text 3005, while 3005 as an answer stands for All.
    EXPECT_EQ(host.boxes[0].buttons[2].text, LoadText(3005));
}

// The form carries its codes only when both conditions hold: usage data is allowed and the address
// is https. Otherwise the same three field names are sent with empty values, as the first case (no
// consent) and the last (consent but http) show.
TEST(UserGuideForm, CodesOnlyWithConsentAndOverHttps)
{
    core::settings().general.SendUsageData = 0;
    EXPECT_EQ(CMainFrame::UserGuideFormBody(QStringLiteral("https://s/help/help.jsp")),
              QByteArray("internalcode=&language_os=&language_gui="));
    core::settings().general.SendUsageData = 1;
    const QByteArray withConsent = CMainFrame::UserGuideFormBody(QStringLiteral("https://s/help/help.jsp"));
    EXPECT_TRUE(withConsent.contains("&language_os=" + QByteArray::number(core::StartupLocaleId())));
    EXPECT_EQ(CMainFrame::UserGuideFormBody(QStringLiteral("http://s/help/help.jsp")),
              QByteArray("internalcode=&language_os=&language_gui="));
    // The settings object outlives this test, so the consent is taken back.
    core::settings().general.SendUsageData = 0;
}

TEST_F(MainFrameTest, AboutLinksOpenInTheDesktopsBrowserAndAFailureIsShown)
{
    core::settings().root.GSRVDOMAIN = QStringLiteral("https://srv.example");
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), LoadText(6027));
    EXPECT_TRUE(about.NameLine()->font().bold());
    EXPECT_TRUE(about.NameLine()->text().startsWith(QLatin1String("Zemtu v")));
    {
        // Each part has its own fake browser in its own block, so one is gone before the next is
        // made and no run is counted twice.
        testsupport::FakeProgram browser(QStringLiteral("xdg-open"));
        about.SupportLink()->Open();
        ASSERT_TRUE(browser.waitForRuns(1));
        EXPECT_EQ(browser.runs().at(0), QStringList{QStringLiteral("https://srv.example/en/contact/support.jsp")});
        EXPECT_TRUE(host.boxes.empty());
    }
    {
        // The IPR link opens the notice and no browser.
        testsupport::FakeProgram browser(QStringLiteral("xdg-open"));
        ModalCloser modals;
        // Blocks until the closer has rejected the notice, so the entry is already in the list
        // when take() reads it.
        about.IprLink()->Open();
        EXPECT_EQ(modals.take(), QStringList{QStringLiteral("shell::CIPRDlg|") + LoadText(30891)});
        // A wait that is meant to run out: it spends the full 300 ms to show that no browser was
        // started.
        EXPECT_FALSE(browser.waitForRuns(1, std::chrono::milliseconds(300)));
    }
    {
        // No program for web addresses: the alert.
        testsupport::FakeProgram failing(QStringLiteral("xdg-open"), 3);
        // The fake program ends with an error here, which the dialog has to report in a message
        // box.
        about.WebSiteLink()->Open();
        failing.waitForRuns(1);
    }
    // Runs the event loop a little longer, because the failure is noticed only after the other
    // process has ended.
    QTest::qWait(200);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(6001));
    EXPECT_EQ(host.boxes[0].content, LoadText(6576));
}

TEST_F(MainFrameTest, SkinsComeFromTheStylesFoldersByBaseName)
{
    const QString styles = home().path(QStringLiteral("downloaded/styles"));
    testsupport::writeFile(styles + QStringLiteral("/blue.qss"), "QWidget { color: blue; }");
    testsupport::writeFile(styles + QStringLiteral("/notes.txt"), "not a skin");
    // The file really exists, so when its full path is refused below, the cause is where it lies
    // and not that it is missing.
    testsupport::writeFile(home().path(QStringLiteral("outside.qss")), "QWidget { color: red; }");
    core::settings().stylesFolder = styles;
    auto w = makeWindow();

    EXPECT_TRUE(CMainFrame::ScanSkins().contains(QStringLiteral("blue.qss")));
    EXPECT_FALSE(CMainFrame::ScanSkins().contains(QStringLiteral("notes.txt")));

    QMenu popup;
    popup.addAction(QStringLiteral("Skin_000"))->setData(int(ID_SKIN_FIRST));
    // Opening the popup fills the window's skin list. Command ids are the first skin id plus the
    // position in that list, so the index is looked up only afterwards.
    w->OnInitCommandsPopup(&popup);
    const int index = int(w->SkinList().indexOf(QStringLiteral("blue.qss")));
    ASSERT_GE(index, 0);
    w->OnCommand(ID_SKIN_FIRST + index);
    // Choosing a skin has three effects to check: the name is stored in the settings, the style
    // sheet of the whole application changes, and the menu entry is ticked.
    EXPECT_EQ(core::settings().general.GCurrentSkin.get(), QStringLiteral("blue.qss"));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget { color: blue; }"));
    CommandState state;
    w->UpdateCommand(ID_SKIN_FIRST + index, state);
    EXPECT_TRUE(state.checked);

    // The skin dialog's name: base names of a styles folder only.
    qApp->setStyleSheet(QString());
    // The message returns 1 for a refused name as well as for a good one, so only the style sheet
    // tells whether a skin was applied. It was cleared just before for that reason.
    EXPECT_EQ(w->OnMessage({WM_COPYDATA, 0, 0, std::make_shared<QString>(QStringLiteral("../outside.qss"))}), 1);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_FALSE(w->LoadSkin(home().path(QStringLiteral("outside.qss")), true));
    EXPECT_EQ(w->OnMessage({WM_COPYDATA, 0, 0, std::make_shared<QString>(QStringLiteral("blue.qss"))}), 1);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    // The style sheet belongs to the application object, which later tests share.
    qApp->setStyleSheet(QString());
    core::settings().stylesFolder = QString();
}

TEST_F(MainFrameTest, ANewSkinMakesTheStatusBarButtonsAnewInTheirPanes)
{
    auto w = makeWindow();
    // A browser pane's bar (detect button and notice button) and one with the detect button only.
    auto* news = new newsviews::CWebStatusBar(w.get());
    // The first bar gets both buttons and the second only one, so the redraw must remember which
    // bar had which.
    news->CreateDetectRssButton();
    news->CreateRefreshButton();
    news->CreateProgressPane();
    auto* search = new newsviews::CWebStatusBar(w.get());
    search->CreateDetectRssButton();
    search->CreateProgressPane();
    for (newsviews::CWebStatusBar* bar : {news, search})
        bar->resize(400, 22);
    // A QPointer turns null when its widget is deleted. That proves the old buttons were
    // destroyed, where a plain pointer would just dangle.
    const QPointer<QWidget> oldDetect(news->DetectButton());
    const QPointer<QWidget> oldNotice(news->RefreshButton());
    const int detectPane = 1; // the first indicator
    ASSERT_EQ(news->IndicatorId(detectPane), int(newsviews::CWebStatusBar::ID_INDICATOR_DETECT));

    // Changing the skin only removes the buttons; the new ones appear with the redraw message that
    // follows. Between the two messages the accessors return null.
    EXPECT_EQ(w->OnMessage({WM_COPYDATA, 0, 0, std::make_shared<QString>(QStringLiteral("none.qss"))}), 1);
    EXPECT_FALSE(oldDetect);
    EXPECT_FALSE(oldNotice);
    EXPECT_EQ(news->DetectButton(), nullptr);
    EXPECT_EQ(search->DetectButton(), nullptr);

    w->OnMessage({WM_REDRAW_ALL, 0, 0, {}});
    ASSERT_TRUE(news->DetectButton() && news->RefreshButton() && search->DetectButton());
    EXPECT_EQ(search->RefreshButton(), nullptr); // it had none
    EXPECT_EQ(news->PaneCount(), 3);             // the new button takes the old pane
    EXPECT_EQ(news->IndicatorId(detectPane), int(newsviews::CWebStatusBar::ID_INDICATOR_DETECT));
    // A redraw without a new skin makes nothing twice.
    QWidget* detect = news->DetectButton();
    // The pointer taken before this second redraw must still be the current button, since no skin
    // change came between.
    w->OnMessage({WM_REDRAW_ALL, 0, 0, {}});
    EXPECT_EQ(news->DetectButton(), detect);
}

TEST_F(MainFrameTest, RegisteringTheDocumentTypeMakesTheProgramItsHandler)
{
    auto w = makeWindow();
    const QString document = home().path(QStringLiteral("feeds.zemtu"));
    testsupport::writeFile(document, "<?xml version=\"1.0\"?><zemtuml xsdVersion=\"1.0\"/>\n");
    // Runs the registration and reports through one message box. If the title is not the expected
    // one, the box's own text is printed as the reason.
    w->OnCommand(33159);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].title, LoadText(4164)) << host.boxes[0].content.toStdString();
    // Asks xdg-mime in a separate process, so the answer comes from the desktop's own records and
    // not from anything the program keeps in memory.
    const auto query = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(query({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-zemtu")}),
              QStringLiteral("zemtu.desktop"));
    // Checks the other half of the registration: a file with this extension must be recognised as
    // the new type, or the default handler set for the type would never be used for it.
    EXPECT_EQ(query({QStringLiteral("query"), QStringLiteral("filetype"), document}), QStringLiteral("application/x-zemtu"));
}
