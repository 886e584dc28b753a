// How the Library frame's HTML editor pane (148) and the library views reach each other.
//
// LibraryEditorLink is the editor's side: the document list loads documents into it, asks it to
// leave Edit mode and reads the edited page's address. LibraryViewsLink is the views' side: the
// editor reads and resets the list's view-mode state and refreshes the list and the tree after
// Save As and new documents. The frame owns both: it makes the editor through the installed
// factory (none installed: no editor pane, and Edit does nothing) and hands it the views' side.
// UI thread only.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QTreeWidget;
class QWidget;

namespace library {
class BMFolders;
}
namespace news {
class RSSNews;
}

namespace libraryviews {

// The document list's pane state and view mode.
enum LibraryPaneState : int { PANE_STATE_BROWSER = 1, PANE_STATE_EDITOR = 2 };
enum LibraryViewMode : int { VIEW_MODE_FULL_PAGE = 1, VIEW_MODE_SUMMARY = 3, VIEW_MODE_EDIT = 5 };

// Pane commands of the library layout (LibraryLayoutManager::OnPaneCommand).
enum LibraryPaneCommand : int {
    PANE_COMMAND_SHOW_FAVORITES = 101,
    PANE_COMMAND_EDIT = 105,   // editor shown, browser and favourites closed
    PANE_COMMAND_BROWSE = 106, // browser shown, editor closed
};

// What the library views offer the editor.
class LibraryViewsLink {
public:
    virtual ~LibraryViewsLink() = default;

    // The document list's view-mode state; only the editor sets it back to browser/Full Page.
    virtual int PaneState() const = 0;
    virtual void SetPaneState(int state) = 0;
    virtual int ViewMode() const = 0;
    virtual void SetViewMode(int mode) = 0;

    // WM_RPT_BLANK_BROWSER: the browser pane shows "about:blank".
    virtual void BlankBrowser() = 0;
    // WM_SHOW_SELECTED_ITEM: the focused document is shown again (after 300 ms).
    virtual void ShowSelectedItem() = 0;
    // The focused row's document id, 0 when no row is focused; the number of rows.
    virtual int FocusedDocumentId() const = 0;
    virtual int RowCount() const = 0;
    // Deselects every row (a new editor page belongs to no row).
    virtual void DeselectAllRows() = 0;

    // The library root, the folder selected in the library tree (the root when none), the
    // library tree control (its icons serve the dialogs' folder pickers).
    virtual library::BMFolders* LibraryRoot() const = 0;
    virtual library::BMFolders* SelectedTreeFolder() const = 0;
    virtual QTreeWidget* LibraryTree() const = 0;
    // After a document was added to `folder` by the editor (Save As, new document): the tree
    // forgets its Remove All folder, relabels the folder's item and, when `folder` is the one
    // listed, lists it again with the focused document focused again.
    virtual void DocumentAddedByEditor(library::BMFolders* folder) = 0;

    // The frame's layout pane commands (LibraryPaneCommand); whether the favourites panel of
    // the browser pane was open; the main menu bar rebuilt for the library frame.
    virtual void PaneCommand(int command) = 0;
    virtual bool FavoritesPanelOpen() const = 0;
    virtual void RebuildMainMenu() = 0;
    // The frame's full-window toggle (command 32847); the editor stores RPTWebViewMax itself.
    virtual void ToggleFullWindow() = 0;
    // The frame that owns the panes (parent of the editor's dialogs).
    virtual QWidget* Frame() const = 0;
};

// What the editor pane offers the library views.
class LibraryEditorLink {
public:
    virtual ~LibraryEditorLink() = default;

    // The pane's widget, which the frame docks as pane 148.
    virtual QWidget* PaneWidget() = 0;

    // Loads a stored "html" document: first the save question when the page is modified
    // (SaveEditedDocumentFirst below), then the page is cleared and the document's main file
    // is loaded for editing. `document` is a record read with WM_DB_RPT_GET_NEWS_ITEM.
    virtual void LoadDocument(const news::RSSNews& document) = 0;
    // "Do you want to save your change?" when modified (Yes saves); then the page is reloaded
    // from its file, the modified and new-page flags cleared. False when Yes could not store
    // the edits: the page keeps them.
    virtual bool SaveEditedDocumentFirst() = 0;
    // WM_EDITOR_EXIT (CViewWebEdit::OnExitEditMode): leaves Edit mode, asking to save first.
    // When the save fails, Edit mode stays (the pane state stays 2) with the edits.
    virtual void ExitEditMode() = 0;
    // CViewWebEdit::ConfirmSaveChanges: the save question, then back to the browser pane.
    // False when the save failed: Edit mode and the edits stay.
    virtual bool ConfirmSaveChanges() = 0;
    // The address of the page in the editing view; empty when none. The views test whether it
    // contains a document's stored-file name.
    virtual QString EditedPageAddress() const = 0;
    // True while the view holds a new page that is not a library document yet.
    virtual bool HoldsNewPage() const = 0;
    virtual bool IsModified() const = 0;
    // Drops the edits' mark, empties the editing view and shows "about:blank" (ClearHtmlDocument
    // and the navigation to "about:blank").
    virtual void ClearModified() = 0;
    virtual void ClearDocument() = 0;
    // Shows or hides the editing view's web window (the list does so when the mode changes).
    virtual void ShowWebWindow(bool shown) = 0;
    // The user-interface language changed: the pane's texts are set again.
    virtual void ReloadCaptions() {}
};

// The editor's factory, installed once by the program before the Library frame is made;
// `views` outlives the editor, `frame` is the parent of the pane.
using LibraryEditorFactory =
    std::function<std::unique_ptr<LibraryEditorLink>(LibraryViewsLink& views, QWidget* frame)>;
void SetLibraryEditorFactory(LibraryEditorFactory factory);
const LibraryEditorFactory& GetLibraryEditorFactory();

} // namespace libraryviews
