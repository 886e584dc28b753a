// The HTML editor in the Library frame: a stored html document is opened from the document
// list with Edit, a word made bold and saved, and the browser pane then shows the stored copy;
// leaving Edit mode asks only when there is something unsaved, and "No" keeps the file.
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/schema_library.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "library/views/view_rpt_report.h"
#include "library/views/view_rpt_tree.h"
#include "library/views/view_web_edit.h"
#include "library/views/web_edit_view.h"
#include "newsviews/html_edit_page.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_status_bar.h"
#include "ui/command_bars.h"
#include "core/language_manager.h"
#include "newsviews/web_view.h"
#include "platform/web/web_view.h"
#include "shell/frames/frame_rpt.h"
#include "tests/shell/frames/frame_fixtures.h"
#include "tests/support/store_test.h"
#include "ui/base_report_control.h"
#include "newsviews/zemtu_scheme_handler.h"
#include "newsviews/browser_controller.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QWebEngineScript>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include <deque>

using namespace shell;
using namespace frametest;
using namespace libraryviews;

namespace {

using testsupport::waitFor;

using testsupport::readFile;

// Stands in for the user at message boxes, so that no test blocks on a modal window. It keeps the
// text of each box passed to showBox, which lets a test prove that a question was asked or that
// none was.
class Boxes : public core::DialogHost {
public:
    int showBox(int style, const QString&, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        // Recorded before the answer is chosen, so a box answered by default is seen as well.
        shown << content;
        // Queued answers are used up from the front, one for each box, and are returned as they
        // are, without a check against the offered buttons. With an empty queue the default button
        // of the box is taken.
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return core::defaultButtonFor(style, buttons);
    }
    // Not recorded, so an empty list of shown texts speaks for showBox alone.
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 0; }
    QStringList shown;
    std::deque<int> answers;
};

// Runs the Library frame against a real store, database thread and web engine. A test normally
// goes through addDocument, openInEditor and boldWord in that order, and then compares the stored
// file with what the editor or the browser pane shows.
class LibraryEditorTest : public FrameStoreTest {
protected:
    void SetUp() override
    {
        FrameStoreTest::SetUp();
        // The database, its operations and its thread have to be ready before the frame is made,
        // as the frame and addDocument work on the store. A fatal failure here skips the test
        // body, but TearDown still runs.
        ASSERT_TRUE(core::CreateRptDb());
        library::RegisterLibraryOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        InstallZemtuSchemeHandler();
        core::setDialogHost(&boxes);
        // Has to precede makeFrame: the frame gets its editor from the installed factory, and the
        // cast below would otherwise find no CViewWebEdit.
        InstallLibraryEditor();
        frame = makeFrame<CFrameRPT>();
        list = frame->GetDocumentListView();
        editor = dynamic_cast<CViewWebEdit*>(frame->GetEditor());
        ASSERT_TRUE(list && editor);
    }
    void TearDown() override
    {
        // The frame goes first, while the dialog host and the database thread it may still use are
        // there. The host pointer is then cleared, because it points into this fixture.
        frame.reset();
        SetLibraryEditorFactory({});
        core::setDialogHost(nullptr);
        storetest::StopDbThread();
        FrameStoreTest::TearDown();
    }

    // Stores a page in the root folder of the library and lists that folder, returning the new
    // document's id. The member path is overwritten on each call, so after two calls it names the
    // second file.
    int addDocument(const QByteArray& body)
    {
        library::BMFolders* root = frame->GetLibraryRoot();
        news::RSSNews r;
        r.storeKind = news::RSS_STORE_LIBRARY;
        // This settles the folder, name and type of the file, from which the path is worked out
        // next. The file is then written with the test's own body before the record is added.
        r.SaveContentAsFile(QStringLiteral("http://example.com/page.html"), QStringLiteral("html"));
        r.title = QStringLiteral("page");
        path = library::RptDocumentFilesOf(r.FileFolder(), r.FileName(), r.FileType()).mainFile;
        EXPECT_TRUE(testsupport::writeFile(path, body));
        library::RptAddNewsItemRecord add{root, &r, false};
        // The record points at local variables, and its result is read directly afterwards, so the
        // action has to be finished when this call returns.
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add);
        EXPECT_TRUE(add.result);
        CViewRptTree* tree = frame->GetLibraryTreeView();
        tree->Tree()->setCurrentItem(tree->ItemOf(root));
        // The folder is listed explicitly so that the new row is there when the helper returns.
        tree->ShowFolderDocuments(tree->ItemOf(root));
        return r.id;
    }

    // Edit on the focused document, and the editor has it loaded.
    bool openInEditor()
    {
        bool loaded = false;
        // Connected before Edit is sent, so that a fast load is not missed. The flag stays true
        // once set, even if a later signal reports a failure.
        auto c = QObject::connect(editor->GetEditView(), &newsviews::CBaseHtmlEditView::documentLoaded,
                                  [&](bool ok) { loaded = loaded || ok; });
        list->SelectRow(0);
        list->OnCommand(ID_RPT_VIEW_EDIT);
        // Runs the delayed selection step at once instead of waiting for its timer; this is what
        // brings the chosen document into the pane.
        list->FireSelectionTimer();
        const bool ok = waitFor([&] { return loaded; });
        // The slot refers to a local variable and must be gone before this function returns.
        QObject::disconnect(c);
        // The helper opens row 0 and expects it to be the sole document, so it does not suit a
        // test that has added two.
        EXPECT_EQ(list->RowCount(), 1);
        EXPECT_EQ(list->PaneState(), PANE_STATE_EDITOR);
        return ok && list->PaneState() == PANE_STATE_EDITOR;
    }

    // Selects the word inside the first text node of the first paragraph and sends the Bold
    // command. In "one word two" the word starts at 4, so the range is 4 to 8. A word that is not
    // there gives -1, the range call throws, and the assertion fails. That assertion leaves this
    // helper, not the calling test.
    void boldWord(const QString& word)
    {
        ASSERT_TRUE(editor->GetEditView()
                        ->RunScript(QStringLiteral(
                            "(function(w){var t=document.body.querySelector('p').firstChild;var at=t.nodeValue.indexOf(w);"
                            "var r=document.createRange();r.setStart(t,at);r.setEnd(t,at+w.length);"
                            "var s=getSelection();s.removeAllRanges();s.addRange(r);return true;})('%1')")
                                        .arg(word))
                        .toBool());
        editor->OnFormatCommand(CViewWebEdit::ID_BOLD);
    }

    Boxes boxes;
    std::unique_ptr<CFrameRPT> frame;
    CViewRptReport* list = nullptr;
    CViewWebEdit* editor = nullptr;
    QString path;
};

TEST_F(LibraryEditorTest, BoldSavedShowsInTheBrowserAndInTheEditorAgain)
{
    const int docId = addDocument("<html><head><title>page</title></head><body><p>one word two</p></body></html>");
    ASSERT_TRUE(openInEditor());
    EXPECT_TRUE(editor->PaneWidget()->isVisible());
    boldWord(QStringLiteral("word"));
    editor->OnSave();
    // Read without waiting: the save has to be complete when OnSave returns.
    EXPECT_TRUE(readFile(path).contains("<b>word</b>"));

    editor->OnExitEditMode();
    // Saving cleared the unsaved state, so leaving Edit mode must not ask.
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(list->PaneState(), PANE_STATE_BROWSER);
    EXPECT_EQ(list->ViewMode(), VIEW_MODE_FULL_PAGE);
    list->FireSelectionTimer();
    // The browser pane goes to the stored copy, which our scheme serves with the word bold.
    platform::web::WebView* browser = frame->GetBrowserPane()->GetWebView()->Browser();
    ASSERT_TRUE(waitFor([&] { return browser->url().toString().startsWith(QStringLiteral("zemtu://store/library/")); }));
    EXPECT_TRUE(browser->url().toString().startsWith(QStringLiteral("zemtu://store/library/%1").arg(docId)));
    EXPECT_TRUE(readFile(path).contains("<b>word</b>"));
    // The engine hands the HTML to a callback later on, so the lambda waits up to five seconds for
    // it and returns an empty string if it does not come.
    auto shownHtml = [&] {
        QString html;
        bool done = false;
        browser->outerHtml([&](const QString& h) {
            html = h;
            done = true;
        });
        waitFor([&] { return done; }, 5000);
        return html;
    };
    // Asked repeatedly, because the address can change before the new page has its content.
    EXPECT_TRUE(waitFor([&] { return shownHtml().contains(QStringLiteral("<b>word</b>")); }));

    ASSERT_TRUE(openInEditor());
    // Opening the document again proves that the bold text was read back from the store and is not
    // left over from the first session.
    EXPECT_TRUE(editor->GetEditView()->SerializeDocument().contains(QStringLiteral("<b>word</b>")));
}

TEST_F(LibraryEditorTest, UndoneEditsAskNothingAndNoKeepsTheFile)
{
    const QByteArray page = "<html><head><title>page</title></head><body><p>one word two</p></body></html>";
    addDocument(page);
    ASSERT_TRUE(openInEditor());
    boldWord(QStringLiteral("word"));
    // Undo takes the document back to its stored state, so the question depends on a real
    // difference and not on whether something was ever edited.
    editor->OnUndo();
    editor->OnExitEditMode();
    EXPECT_TRUE(boxes.shown.isEmpty());

    ASSERT_TRUE(openInEditor());
    boldWord(QStringLiteral("two"));
    // This queues the No answer for the one box expected on leaving.
    boxes.answers = {7};
    editor->OnExitEditMode();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("Do you want to save your change?")});
    // The whole file is compared, so even a rewrite that changed nothing but the formatting would
    // fail.
    EXPECT_EQ(readFile(path), page);
    EXPECT_EQ(list->PaneState(), PANE_STATE_BROWSER);
}

// The format buttons follow the selection from the start of Edit mode: a word chosen with the
// mouse enables Bold and the font boxes, and the button's click makes it bold.
TEST_F(LibraryEditorTest, FormatButtonsFollowAMouseSelectionAndBoldClickedIsSaved)
{
    addDocument("<html><head><title>page</title></head><body><p>one word two</p></body></html>");
    ASSERT_TRUE(openInEditor());
    newsviews::CBaseHtmlEditView* view = editor->GetEditView();
    shell::CommandBar* bar = editor->GetEditBar();
    // Looks the button up afresh on each call and gives null if the control has no tool button,
    // which the assertion below catches for Bold and Save.
    auto button = [&](int id) { return qobject_cast<QToolButton*>(bar->widgetForAction(bar->FindControl(id))); };
    ASSERT_TRUE(button(CViewWebEdit::ID_BOLD) && button(CViewWebEdit::ID_SAVE));
    // Where the word starts on the screen: a click there and four Shift+Right select it.
    const QVariantList box = view->RunScript(QStringLiteral(
        "(function(){var t=document.querySelector('p').firstChild;var at=t.nodeValue.indexOf('word');"
        "var r=document.createRange();r.setStart(t,at);r.setEnd(t,at+4);var b=r.getBoundingClientRect();"
        "return [b.left+1,b.top+b.height/2];})()")).toList();
    // Two numbers come back: one pixel inside the left edge of the word and half way down its
    // height. A click there puts the caret in front of the "w", and four steps to the right then
    // cover "word".
    ASSERT_EQ(box.size(), 2);
    // QWebEngineView takes mouse and key input through a child widget, its focus proxy, so events
    // sent to the view itself would not reach the page.
    QWidget* surface = view->Browser()->focusProxy();
    ASSERT_TRUE(surface);
    const QPoint at(int(box[0].toDouble()), int(box[1].toDouble()));
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(surface, Qt::Key_Right, Qt::ShiftModifier);
    // Input is handled in the engine's own process, so the selection has to be awaited before the
    // buttons are judged.
    ASSERT_TRUE(waitFor([&] { return view->Browser()->page()->selectedText() == QLatin1String("word"); }));
    EXPECT_TRUE(waitFor([&] { return button(CViewWebEdit::ID_BOLD)->isEnabled(); }, 3000));
    EXPECT_TRUE(button(CViewWebEdit::ID_ITALIC)->isEnabled());
    EXPECT_TRUE(button(CViewWebEdit::ID_UNDERLINE)->isEnabled());
    EXPECT_TRUE(bar->FindControl(CViewWebEdit::ID_FONT_NAME)->isEnabled());
    EXPECT_TRUE(bar->FindControl(CViewWebEdit::ID_FONT_SIZE)->isEnabled());

    QTest::mouseClick(button(CViewWebEdit::ID_BOLD), Qt::LeftButton);
    // The button shows as pressed once the page reports bold at the selection. Waiting for that
    // also makes sure that the edit is done before Save is clicked.
    EXPECT_TRUE(waitFor([&] { return button(CViewWebEdit::ID_BOLD)->isChecked(); }, 3000));
    QTest::mouseClick(button(CViewWebEdit::ID_SAVE), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return readFile(path).contains("<b>word</b>"); }, 3000)) << readFile(path).constData();
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// The document list's mode buttons: the pressed one is the mode the next chosen document opens in.
TEST_F(LibraryEditorTest, ThePressedModeButtonIsTheModeTheNextDocumentOpensIn)
{
    QList<int> ids;
    ids << addDocument("<html><body><p>first</p></body></html>") << addDocument("<html><body><p>second</p></body></html>");
    ASSERT_EQ(list->RowCount(), 2);
    platform::web::WebView* browser = frame->GetBrowserPane()->GetWebView()->Browser();
    // The buttons carry their command id as object name, which is how they are found here.
    auto modeButton = [&](int id) { return list->findChild<QToolButton*>(QString::number(id)); };
    // Gathers the pressed buttons into a list, so that a comparison with one id also proves that
    // the other two are not pressed.
    auto pressed = [&] {
        QList<int> out;
        for (int id : {int(ID_RPT_VIEW_FULL_PAGE), int(ID_RPT_VIEW_SUMMARY), int(ID_RPT_VIEW_EDIT)})
            if (modeButton(id) && modeButton(id)->isChecked())
                out << id;
        return out;
    };
    auto clickRow = [&](int row) {
        shell::BaseReportControl* report = list->Report();
        // The rectangle is in viewport coordinates, so the click has to go to the viewport and not
        // to the report itself.
        const QRect r = report->visualRect(report->model()->index(row, 0));
        QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, r.center());
    };
    // Reading the id moves the selection to that row as a side effect. The ids are read this way
    // because the order of the rows need not be the order of adding.
    auto docAt = [&](int row) {
        list->SelectRow(row);
        return list->FocusedDocumentId();
    };
    auto shows = [&](int mode, int id) {
        return waitFor([&] {
            const QString at = browser->url().toString();
            if (mode == VIEW_MODE_SUMMARY)
                return newsviews::IsTemplatePageUrl(at, newsviews::kDescriptionPage) && at.endsWith(QStringLiteral("newsid=%1").arg(id));
            // The closing slash matters: without it, document 1 would also match the address of
            // document 12.
            return at.startsWith(QStringLiteral("zemtu://store/library/%1/").arg(id));
        });
    };
    // The second call leaves row 1 selected, so the click on row 0 that follows is a real change
    // of document.
    const int first = docAt(0), second = docAt(1);
    clickRow(0);
    ASSERT_TRUE(shows(VIEW_MODE_FULL_PAGE, first));
    EXPECT_EQ(pressed(), QList<int>{ID_RPT_VIEW_FULL_PAGE});
    // Summary comes first because the list starts in full page mode, so each case really switches
    // the mode.
    struct Case {
        const char* name;
        int button;
        int mode;
    } const cases[] = {{"summary", ID_RPT_VIEW_SUMMARY, VIEW_MODE_SUMMARY}, {"full page", ID_RPT_VIEW_FULL_PAGE, VIEW_MODE_FULL_PAGE}};
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(modeButton(c.button), Qt::LeftButton);
        ASSERT_TRUE(shows(c.mode, row == 0 ? first : second));
        EXPECT_EQ(pressed(), QList<int>{c.button});
        // Flips between rows 0 and 1. The summary case starts on row 0 and ends on row 1; the full
        // page case starts there and returns to row 0.
        row = 1 - row;
        clickRow(row);
        ASSERT_TRUE(shows(c.mode, row == 0 ? first : second));
        EXPECT_EQ(pressed(), QList<int>{c.button});
        EXPECT_EQ(list->ViewMode(), c.mode);
    }
    // Back from the summary shows the document's page again: Full Page is pressed, and the next
    // document opens as its page.
    QTest::mouseClick(modeButton(ID_RPT_VIEW_SUMMARY), Qt::LeftButton);
    ASSERT_TRUE(shows(VIEW_MODE_SUMMARY, row == 0 ? first : second));
    shell::CommandBar* bar = frame->GetBrowserPane()->GetToolBar();
    auto* back = qobject_cast<QToolButton*>(bar->widgetForAction(bar->FindControl(newsviews::CViewWebBrowser::ID_BACK)));
    ASSERT_TRUE(back);
    // The back button follows the browser's history, which is updated after the page has changed,
    // so a click sent too early would be lost.
    ASSERT_TRUE(waitFor([&] { return back->isEnabled(); }));
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(shows(VIEW_MODE_FULL_PAGE, row == 0 ? first : second));
    // Going back changes the list's mode as well as the page, and the click on the other row below
    // shows that the new mode is kept.
    EXPECT_EQ(pressed(), QList<int>{ID_RPT_VIEW_FULL_PAGE});
    row = 1 - row;
    clickRow(row);
    ASSERT_TRUE(shows(VIEW_MODE_FULL_PAGE, row == 0 ? first : second));
    EXPECT_EQ(pressed(), QList<int>{ID_RPT_VIEW_FULL_PAGE});
}

} // namespace

TEST_F(LibraryEditorTest, StatusBarPanesAndALanguageChangeSettingTheEditBarsTextsAgain)
{
    newsviews::CWebStatusBar* bar = editor->GetStatusBar();
    ASSERT_TRUE(bar);
    // A width is set so that the pane sizes can be worked out: the two fixed panes take 30 and
    // 100, which leaves 590 of 720 for the text pane.
    bar->resize(720, 18);
    ASSERT_EQ(bar->PaneCount(), 3);
    EXPECT_EQ(bar->IndicatorId(1), CViewWebEdit::ID_INDICATOR_EDITOR);
    EXPECT_EQ(bar->IndicatorId(2), int(newsviews::CWebStatusBar::ID_INDICATOR_PROGRESS));
    EXPECT_EQ(bar->PaneRect(1).width(), 30);
    EXPECT_EQ(bar->PaneRect(2).width(), 100);
    EXPECT_EQ(bar->PaneRect(0).width(), 720 - 130);

    shell::CommandBar* editBar = editor->GetEditBar();
    ASSERT_TRUE(editBar && editBar->FindControl(CViewWebEdit::ID_SAVE));
    // False texts are planted first; otherwise the checks would pass on the texts set when the bar
    // was built, even if the reload did nothing.
    editBar->setWindowTitle(QStringLiteral("stale"));
    editBar->FindControl(CViewWebEdit::ID_SAVE)->setToolTip(QStringLiteral("stale"));
    static_cast<shell::ModeFrame*>(frame.get())->ReloadCaptions(); // as the main window does
    EXPECT_EQ(editBar->windowTitle(), LoadText(1084));
    EXPECT_EQ(editBar->FindControl(CViewWebEdit::ID_SAVE)->toolTip(), LoadText(5029));
}

TEST_F(LibraryEditorTest, AReviewPageIsReadTheFirstTimeAndRefusedTheSecond)
{
    CWebEditView* view = editor->GetEditView();
    // The folder name has a space in it, so loading has to cope with a path that needs escaping in
    // a URL.
    const QString folder = home().path(QStringLiteral("my reviews"));
    QDir().mkpath(folder);
    const QString page = folder + QStringLiteral("/page.html");
    ASSERT_TRUE(testsupport::writeFile(page, "<html><body><p>a review</p></body></html>"));
    const auto designMode = [&] {
        QString mode;
        bool done = false;
        // The application world keeps the script apart from the page's own variables but works on
        // the same document, so it reads the real designMode.
        view->Page()->runJavaScript(QStringLiteral("document.designMode"), QWebEngineScript::ApplicationWorld,
                                    [&](const QVariant& v) {
                                        mode = v.toString();
                                        done = true;
                                    });
        waitFor([&] { return done; }, 5000);
        return mode;
    };
    // Tells whether the page finished loading within the given time. A refused page sends no
    // successful load signal, so that case runs to the end of the wait.
    const auto load = [&](int waitMs = 10000) {
        bool loaded = false;
        auto c = QObject::connect(view, &newsviews::CBaseHtmlEditView::documentLoaded, [&](bool ok) { loaded = ok; });
        view->LoadFile(page, folder);
        const bool ok = waitFor([&] { return loaded; }, waitMs);
        QObject::disconnect(c);
        return ok;
    };
    ASSERT_TRUE(load());
    EXPECT_TRUE(view->IsReviewSeen());
    // Read-only mode may set in a little after the load signal, so it is polled.
    EXPECT_TRUE(waitFor([&] { return designMode() == QLatin1String("off"); }, 5000)) << designMode().toStdString();
    // The second is not opened, and editing is on again.
    EXPECT_FALSE(load(1500));
    EXPECT_EQ(designMode(), QStringLiteral("on"));
    // A cleared document starts the rule again.
    view->ClearDocument();
    EXPECT_FALSE(view->IsReviewSeen());
    // The same file loads once more, so the refusal came from the seen flag and not from the file.
    ASSERT_TRUE(load());
    EXPECT_TRUE(waitFor([&] { return designMode() == QLatin1String("off"); }, 5000));
}
