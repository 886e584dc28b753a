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
#include "newsviews/web_view.h"
#include "platform/web/web_view.h"
#include "shell/frames/frame_rpt.h"
#include "tests/shell/frames/frame_fixtures.h"
#include "tests/support/store_test.h"
#include "ui/zemtu_scheme_handler.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"

#include <QElapsedTimer>

#include <deque>

using namespace shell;
using namespace frametest;
using namespace libraryviews;

namespace {

using testsupport::waitFor;

using testsupport::readFile;

class Boxes : public core::DialogHost {
public:
    int showBox(int style, const QString&, const QString& content,
                const std::vector<core::DialogButton>& buttons) override
    {
        shown << content;
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return core::defaultButtonFor(style, buttons);
    }
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 0; }
    QStringList shown;
    std::deque<int> answers;
};

class LibraryEditorTest : public FrameStoreTest {
protected:
    void SetUp() override
    {
        FrameStoreTest::SetUp();
        ASSERT_TRUE(core::CreateRptDb());
        library::RegisterLibraryOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        InstallZemtuSchemeHandler();
        core::setDialogHost(&boxes);
        InstallLibraryEditor();
        frame = makeFrame<CFrameRPT>();
        list = frame->GetDocumentListView();
        editor = dynamic_cast<CViewWebEdit*>(frame->GetEditor());
        ASSERT_TRUE(list && editor);
    }
    void TearDown() override
    {
        frame.reset();
        SetLibraryEditorFactory({});
        core::setDialogHost(nullptr);
        storetest::StopDbThread();
        FrameStoreTest::TearDown();
    }

    int addDocument(const QByteArray& body)
    {
        library::BMFolders* root = frame->GetLibraryRoot();
        news::RSSNews r;
        r.storeKind = news::RSS_STORE_LIBRARY;
        r.SaveContentAsFile(QStringLiteral("http://example.com/page.html"), QStringLiteral("html"));
        r.title = QStringLiteral("page");
        path = library::RptDocumentFilesOf(r.FileFolder(), r.FileName(), r.FileType()).mainFile;
        EXPECT_TRUE(testsupport::writeFile(path, body));
        library::RptAddNewsItemRecord add{root, &r, false};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add);
        EXPECT_TRUE(add.result);
        CViewRptTree* tree = frame->GetLibraryTreeView();
        tree->Tree()->setCurrentItem(tree->ItemOf(root));
        tree->ShowFolderDocuments(tree->ItemOf(root));
        return r.id;
    }

    // Edit on the focused document, and the editor has it loaded.
    bool openInEditor()
    {
        bool loaded = false;
        auto c = QObject::connect(editor->GetEditView(), &newsviews::CBaseHtmlEditView::documentLoaded,
                                  [&](bool ok) { loaded = loaded || ok; });
        list->SelectRow(0);
        list->OnCommand(ID_RPT_VIEW_EDIT);
        list->FireSelectionTimer();
        const bool ok = waitFor([&] { return loaded; });
        QObject::disconnect(c);
        EXPECT_EQ(list->RowCount(), 1);
        EXPECT_EQ(list->PaneState(), PANE_STATE_EDITOR);
        return ok && list->PaneState() == PANE_STATE_EDITOR;
    }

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
    EXPECT_TRUE(readFile(path).contains("<b>word</b>"));

    editor->OnExitEditMode();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(list->PaneState(), PANE_STATE_BROWSER);
    EXPECT_EQ(list->ViewMode(), VIEW_MODE_FULL_PAGE);
    list->FireSelectionTimer();
    // The browser pane goes to the stored copy, which our scheme serves with the word bold.
    platform::web::WebView* browser = frame->GetBrowserPane()->GetWebView()->Browser();
    ASSERT_TRUE(waitFor([&] { return browser->url().toString().startsWith(QStringLiteral("zemtu://store/library/")); }));
    EXPECT_TRUE(browser->url().toString().startsWith(QStringLiteral("zemtu://store/library/%1").arg(docId)));
    EXPECT_TRUE(readFile(path).contains("<b>word</b>"));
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
    EXPECT_TRUE(waitFor([&] { return shownHtml().contains(QStringLiteral("<b>word</b>")); }));

    ASSERT_TRUE(openInEditor());
    EXPECT_TRUE(editor->GetEditView()->SerializeDocument().contains(QStringLiteral("<b>word</b>")));
}

TEST_F(LibraryEditorTest, UndoneEditsAskNothingAndNoKeepsTheFile)
{
    const QByteArray page = "<html><head><title>page</title></head><body><p>one word two</p></body></html>";
    addDocument(page);
    ASSERT_TRUE(openInEditor());
    boldWord(QStringLiteral("word"));
    editor->OnUndo();
    editor->OnExitEditMode();
    EXPECT_TRUE(boxes.shown.isEmpty());

    ASSERT_TRUE(openInEditor());
    boldWord(QStringLiteral("two"));
    boxes.answers = {7};
    editor->OnExitEditMode();
    EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("Do you want to save your change?")});
    EXPECT_EQ(readFile(path), page);
    EXPECT_EQ(list->PaneState(), PANE_STATE_BROWSER);
}

} // namespace
