// The editing view of the library's editor pane: a stored page in design mode with its context
// menu (highlight, font colour, clipboard, Undo, Save, Erase), Ctrl+F find without the
// clipboard, the change tracking the pane asks for, and the pane's notices as signals.
#pragma once

#include "newsviews/dialog_web_view_find_next.h"

#include "newsviews/base_html_edit_view.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QMenu;

namespace libraryviews {

class CWebEditView : public newsviews::CBaseHtmlEditView, public newsviews::FindBarOwner {
    Q_OBJECT

public:
    enum ContextCommand : int {
        ID_HIGHLIGHT = 32990,
        ID_FONT_COLOR = 32991,
        ID_CUT = 32992,
        ID_COPY = 32993,
        ID_PASTE = 32994,
        ID_ERASE = 32995,
        ID_UNDO = 32996,
        ID_SAVE = 32997,
    };

    explicit CWebEditView(QWidget* parent = nullptr);
    ~CWebEditView() override;

    // Unsaved edits; after Save As the page counts as modified once while Undo is possible.
    // Never reloads the page.
    bool IsModified();
    void ClearDocument();
    // A page whose address names a review shows, the first time, to be read, not edited; a
    // second one is not opened and editing is back on. ClearDocument starts the rule again.
    bool IsReviewSeen() const { return m_reviewSeen; }

    // Context menu 324 with its states; the pane's tests open it without a mouse.
    QMenu* BuildContextMenu();

    void OnCopy();
    void OnCut();
    void OnPaste();
    void OnErase();
    void OnUndo();
    void OnHighlight();
    void OnFontColor();
    void OnSave();

    void OpenFindDialog(const QString& text);
    newsviews::CDialogWebViewFindNext* FindDialog() const { return m_findDialog; }
    QLineEdit* FindBox() const;
    // FindBarOwner: the engine's find selects the matches; nothing is marked in the edited
    // document, so nothing of a search ends up in the saved page or on the undo stack.
    void FindBarSearch(const QString& text, bool backward, std::function<void(bool found)> done) override;
    void FindBarClear() override;
    void FindBarHighlight(bool) override {}

signals:
    void navigateBegin();
    void documentComplete();
    void statusText(const QString& text);
    void progressChanged(int progress, int maximum);
    void applyFontColor();
    void updateState();

protected:
    void OnUpdateUI() override;
    void OnDocumentComplete(const QUrl& url) override;

private:
    bool onBeforeNavigate(const QUrl& url);
    void setDesignMode(bool on);
    bool m_reviewSeen = false;
    bool m_readOnlyPage = false;
    int m_progress = 0;
    int m_progressMax = 100;
    QPointer<newsviews::CDialogWebViewFindNext> m_findDialog;
};

// "Write document failed." under "Error", with OK.
void ShowWriteFailed();

} // namespace libraryviews
