/*
 * Hosts a web engine page as an HTML editing pane and passes its load, progress and link-hover
 * events on as its own signals. Navigation goes through onBeforeNavigate, which marks a page as
 * read-only or editable; OnDocumentComplete reads that mark once the page has loaded. Editing
 * commands go to the page either as engine actions or as named HTML commands, and the context menu
 * enables them from the page's current state. One find dialog is made on first use, kept, and told
 * to search again when another document arrives.
 */
#include "library/views/web_edit_view.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "newsviews/html_edit_page.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace libraryviews {

void ShowWriteFailed()
{
    core::dialogHost().showBox(1, LoadText(6001), LoadText(6549), {{3001, LoadText(3001)}});
}

CWebEditView::CWebEditView(QWidget* parent) : newsviews::CBaseHtmlEditView(parent)
{
    QWebEngineView* browser = Browser();
    // Our menu replaces the engine's.
    browser->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is built for each request, so its enabled states are current. popup() returns at
    // once, so the menu must outlive this handler and deletes itself on closing.
    connect(browser, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = BuildContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(Browser()->mapToGlobal(at));
    });
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // Keyboard focus normally sits in the browser child, so the shortcut has to cover child
    // widgets too.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    // The selection is read from the page, the clipboard stays as it is.
    connect(find, &QShortcut::activated, this, [this] { OpenFindDialog(Page()->selectedText()); });
    Page()->beforeNavigate = [this](const QUrl& url) { return onBeforeNavigate(url); };
    // A blank page announces no start here, just as OnDocumentComplete announces no end for it.
    connect(Page(), &QWebEnginePage::loadStarted, this, [this] {
        if (Page()->requestedUrl().toString() != QLatin1String("about:blank"))
            emit navigateBegin();
    });
    connect(Page(), &QWebEnginePage::loadProgress, this, [this](int p) {
        m_progress = p;
        emit progressChanged(p, m_progressMax);
    });
    connect(Page(), &QWebEnginePage::linkHovered, this, [this](const QString& link) {
        if (!WindowText().isEmpty())
            emit statusText(link);
    });
}

CWebEditView::~CWebEditView()
{
    // The dialog is made on first use, so there may be none to delete.
    if (m_findDialog)
        delete m_findDialog.data();
}

bool CWebEditView::IsModified()
{
    // While m_savedAs is set, an available Undo counts as a change. The first such call sets
    // m_modified and drops m_savedAs, so later calls return the stored flag without asking the
    // page, even after everything is undone.
    if (m_savedAs && QueryHtmlCommandEnabled(this, QStringLiteral("Undo"))) {
        m_modified = true;
        m_savedAs = false;
    }
    return m_modified;
}

void CWebEditView::ClearDocument()
{
    // Forgetting the review visit makes the next review address count as a first one again.
    m_reviewSeen = false;
    m_readOnlyPage = false;
    newsviews::ClearHtmlDocument(this);
}

bool CWebEditView::onBeforeNavigate(const QUrl& url)
{
    // The address of a stored document is its file.
    QString address = newsviews::IsEditedDocumentUrl(url) && !WindowText().isEmpty()
                          ? WindowText()
                          : QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
    address.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The match is case-sensitive and must lie past the first character: "C:/news/review.htm"
    // matches at 8, while an address starting with "review" gives 0 and is treated as an ordinary
    // page.
    if (address.indexOf(QLatin1String("review")) > 0) {
        if (!m_reviewSeen) {
            m_reviewSeen = true;
            m_readOnlyPage = true;
            return true;
        }
        // A repeated review address switches the page already shown to editing and returns false
        // instead of true. m_reviewSeen stays set until ClearDocument, so further visits end here
        // as well.
        m_readOnlyPage = false;
        setDesignMode(true);
        return false;
    }
    m_readOnlyPage = false;
    return true;
}

void CWebEditView::setDesignMode(bool on)
{
    // The application world keeps this script apart from the page's own scripts while sharing its
    // document. The call is asynchronous, so the mode has not necessarily changed on return.
    Page()->runJavaScript(on ? QStringLiteral("document.designMode = 'on'") : QStringLiteral("document.designMode = 'off'"),
                          QWebEngineScript::ApplicationWorld);
}

QMenu* CWebEditView::BuildContextMenu()
{
    // Refresh before the command queries below, which decide what is enabled.
    RefreshStates();
    auto* menu = new QMenu(this);
    auto add = [&](int id, int textId, bool enabled, void (CWebEditView::*slot)()) {
        QAction* a = menu->addAction(LoadText(textId));
        a->setData(id);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
    };
    // Undo also decides Save: with nothing to undo, both are disabled.
    const bool undo = QueryHtmlCommandEnabled(this, QStringLiteral("Undo"));
    add(ID_HIGHLIGHT, 5026, true, &CWebEditView::OnHighlight);
    add(ID_FONT_COLOR, 5049, true, &CWebEditView::OnFontColor);
    // The engine decides the clipboard commands itself; a selection is what they need.
    const bool selection = !Page()->selectedText().isEmpty();
    add(ID_CUT, 31607, selection, &CWebEditView::OnCut);
    add(ID_COPY, 31605, selection, &CWebEditView::OnCopy);
    add(ID_PASTE, 31606, HasDocument(), &CWebEditView::OnPaste);
    add(ID_UNDO, 5028, undo, &CWebEditView::OnUndo);
    add(ID_SAVE, 4234, undo, &CWebEditView::OnSave);
    menu->addSeparator();
    add(ID_ERASE, 31608, QueryHtmlCommandEnabled(this, QStringLiteral("Delete")), &CWebEditView::OnErase);
    return menu;
}

void CWebEditView::OnCopy()
{
    Page()->triggerAction(QWebEnginePage::Copy);
}

void CWebEditView::OnCut()
{
    Page()->triggerAction(QWebEnginePage::Cut);
}

void CWebEditView::OnPaste()
{
    Page()->triggerAction(QWebEnginePage::Paste);
}

void CWebEditView::OnErase()
{
    ExecCommand(QStringLiteral("Delete"));
}

void CWebEditView::OnUndo()
{
    newsviews::ExecUndo(this);
}

void CWebEditView::OnHighlight()
{
    // The colour is passed as text in #rrggbb form, so pure yellow goes out as #ffff00.
    if (QueryHtmlCommandEnabled(this, QStringLiteral("BackColor")))
        ExecCommand(QStringLiteral("BackColor"), m_backColor.name());
}

void CWebEditView::OnFontColor()
{
    // Unlike the highlight, the colour is not applied here; that is left to whoever handles the
    // signal.
    emit applyFontColor();
}

void CWebEditView::OnSave()
{
    // A cancelled save also returns false, but it was the user's choice and shows no error.
    if (!SaveDocument() && !SaveWasCancelled())
        ShowWriteFailed();
}

void CWebEditView::OnUpdateUI()
{
    emit updateState();
}

void CWebEditView::OnDocumentComplete(const QUrl& url)
{
    // The page came up for editing; a review page is for reading.
    if (m_readOnlyPage)
        setDesignMode(false);
    const QString text = url.toString();
    if (!text.isEmpty() && text != QLatin1String("about:blank"))
        emit documentComplete();
    // The find bar searches the new document again.
    if (m_findDialog && m_findDialog->isVisible())
        m_findDialog->ResetSearch();
}

void CWebEditView::OpenFindDialog(const QString& text)
{
    // A dialog already on screen only gets the focus; its search text stays and the passed text is
    // ignored.
    if (m_findDialog && m_findDialog->isVisible()) {
        m_findDialog->activateWindow();
        m_findDialog->FindBox()->setFocus();
        return;
    }
    if (!m_findDialog) {
        m_findDialog = new newsviews::CDialogWebViewFindNext(this, this, nullptr);
        m_findDialog->setWindowFlag(Qt::Tool);
    }
    // Without a selection, the text of the previous search is left in place.
    if (!text.isEmpty())
        m_findDialog->SetSearchText(text);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->FindBox()->setFocus();
}

QLineEdit* CWebEditView::FindBox() const
{
    // Null until the find dialog has been opened once.
    return m_findDialog ? m_findDialog->FindBox() : nullptr;
}

void CWebEditView::FindBarSearch(const QString& text, bool backward, std::function<void(bool found)> done)
{
    // The search runs forward unless told otherwise. The result arrives later through the
    // callback, so done must not rely on the caller's locals; it may also be empty.
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    // The engine wraps around the document by itself.
    Page()->findText(text, flags, [done = std::move(done)](const QWebEngineFindTextResult& result) {
        if (done)
            done(result.numberOfMatches() > 0);
    });
}

void CWebEditView::FindBarClear()
{
    // Searching for an empty string makes the engine drop the current match highlighting.
    Page()->findText(QString());
}

} // namespace libraryviews
