// The Library frame's views as one group: the library root, the folder tree, the document list,
// the browser pane with its item controllers and the editor. The frame makes it, fills it and
// registers it; the library dialogs reach the tree and the root through Current() (the one
// Library frame of the program). It is also the views' side of the editor link.
#pragma once

#include "library/views/library_editor_link.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

namespace newsviews {
class CViewWebBrowser;
struct BrowserControllerSet;
} // namespace newsviews

namespace libraryviews {

class CViewRptReport;
class CViewRptTree;

// The text with its first "%s" replaced by the value (the texts keep their printf form).
QString FillText(const QString& text, const QString& value);

// How the library's modal dialogs run: exec(), or a runner that tests install (it drives the
// dialog and answers its result). Empty restores exec().
using DialogRunner = std::function<int(QDialog& dialog)>;
void SetDialogRunner(DialogRunner runner);
int RunDialog(QDialog& dialog);
// The export's save-file picker (a QFileDialog); tests install their own. Empty: cancelled.
using SavePathPicker = std::function<QString(QWidget* parent, const QString& initialName)>;
void SetSavePathPicker(SavePathPicker picker);
QString PickSavePath(QWidget* parent, const QString& initialName);

// Writes the folder's row on the database thread and answers the store's verdict (the
// operation's own answer tells only that its handler ran).
bool StoreFolderRow(const library::BMFolders* folder);

class CLibraryViews : public LibraryViewsLink {
public:
    CLibraryViews();
    ~CLibraryViews() override;
    CLibraryViews(const CLibraryViews&) = delete;
    CLibraryViews& operator=(const CLibraryViews&) = delete;

    // The registered group, null when no Library frame exists.
    static CLibraryViews* Current();

    // Set by the frame while it makes its panes.
    library::BMFolders* root = nullptr;
    QPointer<CViewRptTree> tree;
    QPointer<CViewRptReport> list;
    newsviews::CViewWebBrowser* browser = nullptr; // guarded by browserGuard
    QPointer<QWidget> browserGuard;
    newsviews::BrowserControllerSet* controllers = nullptr;
    LibraryEditorLink* editor = nullptr; // owned by the frame
    QPointer<QWidget> frame;
    std::function<void(int command)> paneCommand;
    std::function<bool()> favoritesOpen;
    std::function<void()> rebuildMenu;
    std::function<void()> toggleFullWindow;
    // Forward via Email of a document: its main file, title and file type to the shell's
    // forwarding (a local file).
    std::function<void(const QString& path, const QString& title, const QString& fileType)> forwardDocument;

    newsviews::CViewWebBrowser* Browser() const { return browserGuard ? browser : nullptr; }
    // The editor's edited page address, empty without an editor.
    QString EditedPageAddress() const;

    // LibraryViewsLink
    int PaneState() const override;
    void SetPaneState(int state) override;
    int ViewMode() const override;
    void SetViewMode(int mode) override;
    void BlankBrowser() override;
    void ShowSelectedItem() override;
    int FocusedDocumentId() const override;
    int RowCount() const override;
    void DeselectAllRows() override;
    library::BMFolders* LibraryRoot() const override { return root; }
    library::BMFolders* SelectedTreeFolder() const override;
    QTreeWidget* LibraryTree() const override;
    void DocumentAddedByEditor(library::BMFolders* folder) override;
    void PaneCommand(int command) override;
    bool FavoritesPanelOpen() const override;
    void RebuildMainMenu() override;
    void ToggleFullWindow() override;
    QWidget* Frame() const override { return frame; }
};

} // namespace libraryviews
