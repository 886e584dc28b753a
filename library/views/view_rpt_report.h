// The document list of the Library frame: the documents of the folder chosen in the folder tree
// or of a filter, one row each (type icon, title, date, type, source, and the folder of a filter
// result). A selected document is shown 300 ms later in the browser pane, as the stored page
// (Full Page) or its description page (Summary), or loaded into the editor (Edit). The list owns
// the view-mode state; its context menu deletes, exports, moves, forwards, opens and modifies
// documents.
// UI thread only.
#pragma once

#include "news/rss_news.h"
#include "ui/command_bars_view.h"

#include <QTimer>

class QStandardItemModel;
class QToolButton;

namespace library {
class BMFolders;
}
namespace shell {
class BaseReportControl;
class CComboFilterRss;
class CommandBar;
} // namespace shell

namespace libraryviews {

class CLibraryViews;

enum LibraryListMode : int { LIST_MODE_FOLDER = 3, LIST_MODE_FILTER = 4 };

enum LibraryListCommand : int {
    ID_RPT_VIEW_MODE_LABEL = 32878,
    ID_RPT_VIEW_FULL_PAGE = 32879,
    ID_RPT_VIEW_SUMMARY = 32885,
    ID_RPT_VIEW_EDIT = 32917,
    ID_RPT_MENU_FULL_PAGE = 5075,
    ID_RPT_MENU_SUMMARY = 5076,
    ID_RPT_MENU_EDIT = 5078,
    ID_RPT_MULTI_LINES = 35267,
    ID_RPT_FILTER_LABEL = 32882,
    ID_RPT_FILTER_BOX = 32883,
    ID_RPT_FILTER_START = 32884,
    ID_RPT_EXPORT = 32986,
    ID_RPT_MOVE = 32987,
    ID_RPT_FORWARD = 32988,
    ID_RPT_OPEN_EXTERNAL = 32989,
    ID_RPT_MODIFY = 33056,
    ID_RPT_DELETE = 32985,
    ID_RPT_IMPORT = 33079,
};

inline constexpr int kViewModeToolbar = 221;
inline constexpr int kDocumentFilterToolbar = 223;

class CViewRptReport : public shell::CCommandBarsView {
    Q_OBJECT

public:
    // Columns of the report.
    enum Column : int { COL_ICON = 0, COL_TITLE, COL_DATE, COL_TYPE, COL_SOURCE, COL_FOLDER, COL_COUNT };
    static constexpr int kDocIdRole = Qt::UserRole + 1;
    static constexpr int kSortRole = Qt::UserRole + 2;
    static constexpr int kFolderIdRole = Qt::UserRole + 3;

    explicit CViewRptReport(CLibraryViews& views, QWidget* parent = nullptr);
    ~CViewRptReport() override;

    void CreateCommandBars() override;
    int ReloadRptPaneCaptions();

    shell::BaseReportControl* Report() const { return m_report; }
    QStandardItemModel* Model() const { return m_model; }
    shell::CComboFilterRss* FilterBox() const { return m_filter; }

    // The view-mode state.
    int PaneState() const { return m_paneState; }
    void SetPaneState(int state) { m_paneState = state; }
    int ViewMode() const { return m_viewMode; }
    // Also the mode a page shown in the pane switched to: the buttons show it.
    void SetViewMode(int mode);
    int ListMode() const { return m_listMode; }
    // "There is no document." or "There is no matched document."
    QString EmptyText() const { return m_emptyText; }
    bool IsFoldersColumnShown() const;

    library::BMFolders* ListedFolder() const { return m_listedFolder; }
    void SetListedFolder(library::BMFolders* folder) { m_listedFolder = folder; }
    library::BMFolders* FilterFolder() const { return m_filterFolder; }

    // Rows of a folder listing (the tree's ShowFolderDocuments steps 2-4).
    void ShowFolderRows(const news::RSSNewsList& documents);
    void ShowFilterResult(const QString& text, library::BMFolders* folder);
    void RemoveAllRows();
    void ClearSelection();
    void FocusDocument(int docId);
    int FocusedDocumentId() const;
    int RowCount() const;
    QList<int> SelectedRows() const;
    int DocIdOfRow(int row) const;
    // The id of the row's folder (RPTFolder.folder_id), 0 when unknown.
    int FolderIdOfRow(int row) const;
    // A folder about to be deleted: the list keeps no pointer to it.
    void ReleaseFolder(const library::BMFolders* folder);
    // The rows of a deleted folder's documents leave the list.
    void RemoveFolderRows(int folderId);
    // Makes the row the focused and only selected row.
    void SelectRow(int row);

    // Messages of the list.
    void OnDocumentAdded(const news::RSSNews& document); // WM_RPT_DOCUMENT_ADDED
    void OnOpenExternal(const news::RSSNews& document);  // WM_RPT_OPEN_EXTERNAL
    void OnShowSelectedItem();                            // WM_SHOW_SELECTED_ITEM
    void OnShowNodeItems(library::BMFolders* folder);     // WM_SHOW_NODE_ITEMS
    void OnBlankBrowser();                                // WM_RPT_BLANK_BROWSER

    // Commands.
    bool OnCommand(int id);
    void OnViewFullPage();
    void OnViewSummary();
    void EnterEditMode(bool cycle);
    void OnToggleMultiLines();
    void OnStartFilter();
    void OnRowDoubleClick();
    void OnDeleteDocuments();
    void OnExportDocuments();
    void OnMoveDocument();
    void OnForwardDocument();
    void OnOpenWithExternalProgram();
    void OnModifyDocument();
    void OnImportFileToLibrary();
    bool IsSelectedDocumentInEditor() const;
    // The context menu 323 (with a focused row), for tests and the right-click.
    QMenu* BuildContextMenu();

    // The pending selection timer's document id, 0 when none; fires it at once (tests).
    int PendingDocumentId() const { return m_timerDocId; }
    void FireSelectionTimer();

private:
    void addRow(const news::RSSNews& document, bool withFolder);
    void onSelectionChanged();
    void armTimer(int docId);
    void showDocument(int docId);
    void loadIntoEditor(const news::RSSNews& document);
    void showEditorPane();
    // False when the editor kept Edit mode (its edits could not be saved).
    bool leaveEditorPane();
    // Leaves the editor if it is shown and shows the focused document in the browser pane.
    void showInBrowser(int viewMode, int browserMode);
    void updateViewModeChecks();
    void applyMultiLines();
    void repopulate();
    void onContextMenu(const QPoint& pos);
    bool loadDocument(int docId, news::RSSNews& out) const;

    CLibraryViews& m_views;
    shell::BaseReportControl* m_report = nullptr;
    QStandardItemModel* m_model = nullptr;
    shell::CommandBar* m_modeBar = nullptr;
    shell::CommandBar* m_filterBar = nullptr;
    shell::CComboFilterRss* m_filter = nullptr;
    QToolButton* m_modeButtons[3] = {};
    library::BMFolders* m_filterFolder = nullptr;
    library::BMFolders* m_listedFolder = nullptr;
    int m_listMode = LIST_MODE_FOLDER;
    int m_paneState = 1;
    int m_viewMode = 1;
    QTimer m_timer;
    int m_timerDocId = 0;
    QString m_emptyText;
};

} // namespace libraryviews
