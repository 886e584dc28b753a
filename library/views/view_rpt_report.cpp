/*
 * Runs the document list of the library pane: it builds two toolbars and a sortable report, fills
 * the report from a folder or a text filter, and hands the chosen document to the browser or the
 * editor. A row holds ids and display values, so commands read the document again from the
 * database by its id. Selection changes and double clicks go through one short timer, whose end
 * calls showDocument; m_viewMode and m_paneState then decide where the page goes. Rows are
 * appended unsorted and repopulate sorts them afterwards. CreateCommandBars has to run before rows
 * can be shown.
 */
#include "library/views/view_rpt_report.h"
#include "ui/document_icons.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/dialog_host.h"
#include "core/document_type.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_folder_store.h"
#include "library/rpt_operations.h"
#include "library/views/bm_import_export.h"
#include "library/views/dialog_bm03.h"
#include "library/views/dialog_bm_folders.h"
#include "library/views/library_views.h"
#include "library/views/view_rpt_tree.h"
#include "news/feed_channel.h"
#include "newsviews/browser_controller.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/desktop.h"
#include "ui/base_report_control.h"
#include "ui/command_bar_combo_boxes.h"
#include "ui/command_bars.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>

namespace libraryviews {

using library::BMFolders;

namespace {

// The file types that a mere selection does not show (they open outside the program).
bool isWebPageType(const QString& type) { return news::IsWebPageExtension(type); }

// The text after the path's last "." (cut at a "#") is no document type, or there is no ".".
bool isWebPageFile(const QString& path)
{
    // For "page.html#top" the text after the last "." is "html#top"; the "#" at index 4 cuts it to
    // "html". A "#" before the last "." plays no part, so "a#b.html" gives "html" too.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    QString ext = path.mid(dot + 1);
    const int hash = ext.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        ext.truncate(hash);
    return news::IsWebPageExtension(ext);
}

// Turns the Delete key on the report into the delete command. The view is its QObject parent, so
// the filter is destroyed with the view and m_view stays valid for its whole life.
class KeyFilter : public QObject {
public:
    explicit KeyFilter(CViewRptReport* view) : QObject(view), m_view(view) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            m_view->OnDeleteDocuments();
            // Returning true ends the event here, so the report does not handle the same key press
            // as well.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CViewRptReport* m_view;
};

// One row for each view mode, in the order of m_modeButtons: button i is built, captioned and
// checked from row i. The numbers in caption and tip are text ids for LoadText, and menuItem is
// the drop-down command that means the same mode as the button itself.
const struct {
    int id;
    int mode;
    int caption;
    int tip;
    int menuItem;
} kModeButtons[] = {{ID_RPT_VIEW_FULL_PAGE, VIEW_MODE_FULL_PAGE, 3018, 5014, ID_RPT_MENU_FULL_PAGE},
                    {ID_RPT_VIEW_SUMMARY, VIEW_MODE_SUMMARY, 3019, 5015, ID_RPT_MENU_SUMMARY},
                    {ID_RPT_VIEW_EDIT, VIEW_MODE_EDIT, 3039, 5025, ID_RPT_MENU_EDIT}};

} // namespace

CViewRptReport::CViewRptReport(CLibraryViews& views, QWidget* parent) : CCommandBarsView(parent), m_views(views)
{
    setObjectName(QStringLiteral("CViewRptReport"));
    // Single shot: each armTimer leads to at most one FireSelectionTimer.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { FireSelectionTimer(); });
}

// The report is a child widget and is destroyed only after this body. Stopping the timer and
// cutting the selection signals first keeps both from calling into a view that is already half
// destroyed.
CViewRptReport::~CViewRptReport()
{
    m_timer.stop();
    if (m_report && m_report->selectionModel())
        m_report->selectionModel()->disconnect(this);
}

// Builds the toolbars first, then the model and the report, and last fills in captions and check
// states, because those three calls at the end work on the finished controls.
void CViewRptReport::CreateCommandBars()
{
    shell::CommandBars* bars = GetCommandBars();
    m_modeBar = bars->Add(LoadText(1071), Qt::TopToolBarArea, kViewModeToolbar);
    m_modeBar->setIconSize(QSize(16, 16));
    m_modeBar->AddLabel(ID_RPT_VIEW_MODE_LABEL, LoadText(1003));
    for (int i = 0; i < 3; ++i) {
        const auto& b = kModeButtons[i];
        auto* button = new QToolButton(m_modeBar);
        button->setObjectName(QString::number(b.id));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(button);
        // The drop-down offers the two other modes (never Text-only).
        const std::pair<int, int> entries[] = {
            {ID_RPT_MENU_FULL_PAGE, 5075}, {ID_RPT_MENU_SUMMARY, 5076}, {ID_RPT_MENU_EDIT, 5078}};
        for (const auto& [id, text] : entries)
            if (id != b.menuItem) {
                // The Full page button, for instance, skips ID_RPT_MENU_FULL_PAGE and offers
                // Summary and Edit.
                QAction* a = menu->addAction(LoadText(text));
                a->setData(id);
                // The init-capture copies the id, since C++17 does not allow a structured binding
                // to be captured by its plain name; the copy also outlives the loop.
                connect(a, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
            }
        button->setMenu(menu);
        connect(button, &QToolButton::clicked, this, [this, id = b.id] { OnCommand(id); });
        m_modeBar->AddWidgetControl(b.id, button);
        m_modeButtons[i] = button;
    }
    QAction* lines = m_modeBar->AddButton(ID_RPT_MULTI_LINES, LoadText(5043));
    lines->setCheckable(true);

    m_filterBar = bars->Add(LoadText(1072), Qt::TopToolBarArea, kDocumentFilterToolbar);
    m_filterBar->AddLabel(ID_RPT_FILTER_LABEL, QString());
    m_filter = new shell::CComboFilterRss(ID_RPT_FILTER_BOX, m_filterBar);
    m_filter->setMinimumWidth(130);
    m_filter->setMaximumWidth(130);
    m_filterBar->AddWidgetControl(ID_RPT_FILTER_BOX, m_filter);
    m_filterBar->AddButton(ID_RPT_FILTER_START, LoadText(5050));
    connect(m_filter, &shell::CommandBarComboBox::executed, this, [this](int) { OnStartFilter(); });
    // The filter box announces its entry through its own executed signal, connected above. Its id
    // is left out here so that one entry does not start the filter twice.
    connect(bars, &shell::CommandBars::commandExecuted, this, [this](int id) {
        if (id != ID_RPT_FILTER_BOX)
            OnCommand(id);
    });

    m_report = new shell::BaseReportControl(this);
    m_report->setObjectName(QStringLiteral("LibraryReport"));
    m_report->SetReportName(QStringLiteral("Library"));
    m_model = new QStandardItemModel(0, COL_COUNT, m_report);
    // Sorting uses the values stored under this role instead of the visible text, so dates compare
    // as numbers and titles without regard to case.
    m_model->setSortRole(kSortRole);
    m_report->setModel(m_model);
    m_report->setRootIsDecorated(false);
    m_report->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_report->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_report->setContextMenuPolicy(Qt::CustomContextMenu);
    m_report->setSortingEnabled(true);
    m_report->header()->resizeSection(COL_ICON, 20);
    m_report->header()->resizeSection(COL_TITLE, 300);
    m_report->header()->resizeSection(COL_DATE, 80);
    m_report->header()->resizeSection(COL_TYPE, 40);
    m_report->header()->resizeSection(COL_SOURCE, 80);
    m_report->header()->resizeSection(COL_FOLDER, 120);
    // The folder column is of use only when rows come from several folders, so it stays hidden
    // until OnStartFilter shows it.
    m_report->setColumnHidden(COL_FOLDER, true);
    m_report->SetFitColumnsOnFirstShow(COL_TITLE);
    m_report->sortByColumn(COL_DATE, Qt::DescendingOrder);
    m_report->installEventFilter(new KeyFilter(this));
    // setModel gives the report a new selection model, so these connections must come after it.
    // Both signals are needed because the current row can move without a change of selection; when
    // both fire, the second just restarts the timer.
    connect(m_report->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { onSelectionChanged(); });
    connect(m_report->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { onSelectionChanged(); });
    connect(m_report, &QAbstractItemView::doubleClicked, this, [this] { OnRowDoubleClick(); });
    connect(m_report, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { onContextMenu(pos); });
    SetInnerControl(m_report);
    ReloadRptPaneCaptions();
    applyMultiLines();
    updateViewModeChecks();
}

// Sets all texts of the pane again from the text table. Each control is tested first, so the call
// also works before CreateCommandBars has made them.
int CViewRptReport::ReloadRptPaneCaptions()
{
    if (m_modeBar) {
        m_modeBar->setWindowTitle(LoadText(1071));
        if (QAction* label = m_modeBar->FindControl(ID_RPT_VIEW_MODE_LABEL))
            label->setText(LoadText(1003));
        for (int i = 0; i < 3; ++i)
            if (m_modeButtons[i]) {
                m_modeButtons[i]->setText(LoadText(kModeButtons[i].caption));
                m_modeButtons[i]->setToolTip(LoadText(kModeButtons[i].tip));
            }
        if (QAction* lines = m_modeBar->FindControl(ID_RPT_MULTI_LINES)) {
            lines->setText(LoadText(5043));
            lines->setToolTip(LoadText(5043));
        }
    }
    if (m_filterBar) {
        m_filterBar->setWindowTitle(LoadText(1072));
        if (QAction* start = m_filterBar->FindControl(ID_RPT_FILTER_START))
            start->setToolTip(LoadText(5050));
    }
    if (m_filter) {
        if (m_filter->lineEdit())
            m_filter->lineEdit()->setPlaceholderText(LoadText(1010));
        m_filter->setToolTip(LoadText(5011));
    }
    if (m_model) {
        // The labels follow the order in which addRow lists its items: picture, title, date, type,
        // source, folder. The picture and type columns share text 1308.
        m_model->setHorizontalHeaderLabels(
            {LoadText(1308), LoadText(1301), LoadText(1302), LoadText(1308), LoadText(1303), LoadText(1309)});
        // The type column is as narrow as its pictures: its header shows a picture, its caption
        // as the tooltip.
        if (QStandardItem* header = m_model->horizontalHeaderItem(COL_ICON)) {
            // This must follow setHorizontalHeaderLabels, which has just put a caption here that
            // would not fit the narrow column.
            header->setText(QString());
            header->setIcon(QIcon(shell::DocumentTypePicture(shell::kDocumentHeaderPicture)));
            header->setToolTip(LoadText(1308));
        }
    }
    // The text for an empty list depends on why it is empty: no match for a filter, or a folder
    // without documents.
    m_emptyText = LoadText(m_listMode == LIST_MODE_FILTER ? 1313 : 1312);
    OnShowNodeItems(m_filterFolder);
    return 1;
}

bool CViewRptReport::IsFoldersColumnShown() const { return m_report && !m_report->isColumnHidden(COL_FOLDER); }

// Appends one row at the end without sorting it; the caller runs repopulate once after its last
// row. The document and folder ids are stored on the picture item, which is where DocIdOfRow and
// FolderIdOfRow look for them.
void CViewRptReport::addRow(const news::RSSNews& document, bool withFolder)
{
    QList<QStandardItem*> items;
    const QString type = document.FileType().toLower();
    // A negative result for an unknown type becomes 0, so the row still gets a picture and a sort
    // value.
    const int icon = std::max(0, core::GetDocumentType(type));
    auto* iconItem = new QStandardItem();
    iconItem->setData(icon, kSortRole);
    iconItem->setData(document.id, kDocIdRole);
    // The folder by its id: a folder deleted later must not be reached through a row.
    iconItem->setData(document.libraryFolder ? document.libraryFolder->folderId : 0, kFolderIdRole);
    iconItem->setToolTip(type);
    iconItem->setIcon(QIcon(shell::DocumentTypePicture(icon)));
    auto* title = new QStandardItem(document.title);
    title->setData(document.title.toLower(), kSortRole);
    title->setData(document.title.toString(), shell::BaseReportControl::PreviewTextRole);
    // updateTime counts seconds since 1970 and is shown in local time: 3600 reads "1970/01/01
    // 01:00" on a machine set to UTC. The raw number is the sort key.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(document.updateTime);
    auto* date = new QStandardItem(when.isValid() ? when.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString());
    date->setData(qlonglong(document.updateTime), kSortRole);
    auto* typeItem = new QStandardItem(document.FileType().toUpper());
    typeItem->setData(document.FileType().toUpper(), kSortRole);
    auto* source = new QStandardItem(document.source);
    source->setData(document.source.toLower(), kSortRole);
    // Without withFolder the cell stays empty, but the row still carries the folder id for the
    // delete and folder removal code.
    const QString folderTitle = withFolder && document.libraryFolder ? document.libraryFolder->title : QString();
    auto* folder = new QStandardItem(folderTitle);
    folder->setData(folderTitle.toLower(), kSortRole);
    items << iconItem << title << date << typeItem << source << folder;
    m_model->appendRow(items);
}

// Brings the rows back into the order chosen in the header and refreshes the report.
// QStandardItemModel does not keep appended or changed rows sorted by itself, so this follows each
// batch of changes.
void CViewRptReport::repopulate()
{
    if (!m_report)
        return;
    m_model->sort(m_report->header()->sortIndicatorSection(), m_report->header()->sortIndicatorOrder());
    m_report->Populate();
}

void CViewRptReport::ShowFolderRows(const news::RSSNewsList& documents)
{
    if (!m_model)
        return;
    // Removing rows can move the current index to a neighbour. With the signals blocked this does
    // not arm the timer for a document nobody chose.
    const QSignalBlocker block(m_report->selectionModel());
    m_emptyText = LoadText(1312);
    m_model->removeRows(0, m_model->rowCount());
    m_report->setColumnHidden(COL_FOLDER, true);
    for (const news::RSSNews& document : documents)
        addRow(document, false);
    repopulate();
    if (m_model->rowCount() > 0)
        m_listMode = LIST_MODE_FOLDER;
}

// Runs the filter in the database and appends the matches; a null folder means the whole library
// from the root. It does not clear old rows or show the folder column, which OnStartFilter does
// before calling it.
void CViewRptReport::ShowFilterResult(const QString& text, BMFolders* folder)
{
    m_emptyText = LoadText(1313);
    library::RptFolderFilterRecord record;
    record.folder = folder ? folder : m_views.root;
    record.text = text;
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_FOLDER_FILTER_DOC, &record);
    // Set even when nothing matches, so OnDocumentAdded keeps new documents out of the result and
    // a caption reload picks the filter's empty text.
    m_listMode = LIST_MODE_FILTER;
    for (const news::RSSNews& document : record.list)
        addRow(document, true);
    if (!record.list.isEmpty())
        repopulate();
}

void CViewRptReport::RemoveAllRows()
{
    if (!m_model)
        return;
    m_model->removeRows(0, m_model->rowCount());
    repopulate();
}

// clear() drops the current index along with the selection, so FocusedDocumentId returns 0
// afterwards. The signals are blocked, hence a load that is already waiting on the timer is not
// touched.
void CViewRptReport::ClearSelection()
{
    if (!m_report)
        return;
    const QSignalBlocker block(m_report->selectionModel());
    m_report->selectionModel()->clear();
}

// Returns 0 without a model or for a row out of range. Callers take ids of 0 or less as "no
// document".
int CViewRptReport::DocIdOfRow(int row) const
{
    return m_model && row >= 0 && row < m_model->rowCount() ? m_model->item(row, COL_ICON)->data(kDocIdRole).toInt() : 0;
}

// Also 0 for a row whose document had no folder when the row was made.
int CViewRptReport::FolderIdOfRow(int row) const
{
    return m_model && row >= 0 && row < m_model->rowCount() ? m_model->item(row, COL_ICON)->data(kFolderIdRole).toInt() : 0;
}

// Forgets a folder that is about to go away, so that neither pointer is left dangling. Only the
// address is compared, and subfolders are not looked at, so each folder of a removed sub-tree
// needs its own call.
void CViewRptReport::ReleaseFolder(const BMFolders* folder)
{
    if (m_listedFolder == folder)
        m_listedFolder = nullptr;
    if (m_filterFolder == folder)
        m_filterFolder = nullptr;
}

// Takes out the rows of one folder, which may be scattered through a filter result. Ids of 0 or
// less are refused, since 0 marks rows without a folder.
void CViewRptReport::RemoveFolderRows(int folderId)
{
    if (!m_model || folderId <= 0)
        return;
    // Read before the loop, because removing rows moves the current index.
    const int focused = FocusedDocumentId();
    bool focusedGone = false;
    {
        const QSignalBlocker block(m_report->selectionModel());
        // Going from the bottom up keeps the numbers of the rows still to be checked: with matches
        // at 2 and 4, removing 4 leaves 2 in place.
        for (int row = m_model->rowCount() - 1; row >= 0; --row)
            if (FolderIdOfRow(row) == folderId) {
                const int docId = DocIdOfRow(row);
                focusedGone = focusedGone || docId == focused;
                // A load still waiting for this document is dropped, otherwise the timer would ask
                // for it after its row has gone.
                if (docId == m_timerDocId) {
                    m_timer.stop();
                    m_timerDocId = 0;
                }
                m_model->removeRow(row);
            }
    }
    repopulate();
    // The page shown was one of the folder's documents, whose files are gone now.
    if (focusedGone && m_paneState == PANE_STATE_BROWSER) {
        ClearSelection();
        OnBlankBrowser();
    }
}

int CViewRptReport::RowCount() const { return m_model ? m_model->rowCount() : 0; }

// The focused document is the one at the current index, which is a single row even when several
// are selected.
int CViewRptReport::FocusedDocumentId() const
{
    if (!m_report)
        return 0;
    const QModelIndex current = m_report->selectionModel()->currentIndex();
    return current.isValid() ? DocIdOfRow(current.row()) : 0;
}

// The rows come back in ascending order; OnDeleteDocuments relies on this when it takes the last
// one and walks backwards.
QList<int> CViewRptReport::SelectedRows() const
{
    QList<int> rows;
    if (!m_report)
        return rows;
    for (const QModelIndex& index : m_report->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Leaves the selection signals on, so choosing a row this way also arms the timer and shows a web
// page document. FocusDocument is the silent counterpart.
void CViewRptReport::SelectRow(int row)
{
    if (!m_report || row < 0 || row >= RowCount())
        return;
    m_report->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Selects the document's row without loading it again. If the document is not in the list, the
// selection stays as it was.
void CViewRptReport::FocusDocument(int docId)
{
    for (int row = 0; row < RowCount(); ++row)
        if (DocIdOfRow(row) == docId) {
            const QSignalBlocker block(m_report->selectionModel());
            m_report->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
}

// Fills out in place and returns true only when the action ran, reported a result and delivered
// the id that was asked for.
bool CViewRptReport::loadDocument(int docId, news::RSSNews& out) const
{
    library::RptGetNewsItemRecord record;
    record.docId = docId;
    record.item = &out;
    return core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_GET_NEWS_ITEM, &record) == 1 && record.result &&
           out.id == docId;
}

// ---- showing the selected document ----

void CViewRptReport::armTimer(int docId)
{
    // Each call replaces the waiting document and starts the 300 ms again. Moving through five
    // rows at 100 ms each therefore loads only the fifth.
    m_timer.stop();
    m_timerDocId = docId;
    m_timer.start(300);
}

// Selection alone shows only web page types; others wait for OnRowDoubleClick, so that passing
// over them with the arrow keys does not start another program.
void CViewRptReport::onSelectionChanged()
{
    const QModelIndex current = m_report->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    if (isWebPageType(m_model->item(current.row(), COL_TYPE)->text()))
        armTimer(DocIdOfRow(current.row()));
}

void CViewRptReport::OnShowSelectedItem() { onSelectionChanged(); }

// Does not test the type. It uses the same timer as the selection, so the load armed by the first
// click and the one from the double click merge into one.
void CViewRptReport::OnRowDoubleClick()
{
    const int id = FocusedDocumentId();
    if (id > 0)
        armTimer(id);
}

void CViewRptReport::FireSelectionTimer()
{
    m_timer.stop();
    // The id is taken and reset before the document is shown. Showing can ask about unsaved edits,
    // and a request armed in the meantime must not be wiped afterwards.
    const int id = m_timerDocId;
    m_timerDocId = 0;
    if (id > 0)
        showDocument(id);
}

// Sends the document to the editor in Edit mode and otherwise to the current browser controller.
// The question about unsaved edits is asked here only for types other than "html" while the editor
// pane is open.
void CViewRptReport::showDocument(int docId)
{
    news::RSSNews document;
    loadDocument(docId, document);
    // Edits that could not be saved keep the editor and its page.
    if (document.FileType() != QLatin1String("html") && m_views.editor && m_paneState == PANE_STATE_EDITOR &&
        !m_views.editor->ConfirmSaveChanges())
        return;
    if (m_viewMode == VIEW_MODE_EDIT) {
        loadIntoEditor(document);
        return;
    }
    newsviews::CViewWebBrowser* browser = m_views.Browser();
    if (browser && browser->GetWebView()) {
        // The previous page's text and template flag are reset before the controller shows the new
        // item.
        browser->GetWebView()->SetWindowText(QString());
        browser->GetWebView()->templateData = false;
    }
    if (m_views.controllers && m_views.controllers->current)
        m_views.controllers->current->ShowItem(document);
}

// Does nothing unless the editor pane is open, so callers must set m_paneState first. Web page
// files go into the editor; for other files the edits are saved, the editor is emptied and the
// file opens outside. An empty path takes that second route too, and OnOpenExternal then ignores
// it.
void CViewRptReport::loadIntoEditor(const news::RSSNews& document)
{
    if (m_paneState != PANE_STATE_EDITOR || !m_views.editor)
        return;
    const QString path = library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType()).mainFile;
    if (!path.isEmpty() && isWebPageFile(path)) {
        m_views.editor->LoadDocument(document);
        return;
    }
    // If the edits cannot be saved, the editor keeps its page and the other document is not
    // opened.
    if (!m_views.editor->SaveEditedDocumentFirst())
        return;
    m_views.editor->ClearDocument();
    OnOpenExternal(document);
}

void CViewRptReport::OnOpenExternal(const news::RSSNews& document)
{
    const QString path = library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType()).mainFile;
    // Only a stored file inside the library, never a shell string.
    if (!path.isEmpty())
        platform::desktop::openLocalFile(path);
}

// Only remembers the folder that the next filter will search; it shows no rows. Null keeps the
// earlier folder, so clearing it is left to ReleaseFolder.
void CViewRptReport::OnShowNodeItems(BMFolders* folder)
{
    if (folder)
        m_filterFolder = folder;
}

void CViewRptReport::OnBlankBrowser()
{
    if (newsviews::CViewWebBrowser* browser = m_views.Browser())
        if (newsviews::CWebView* view = browser->GetWebView())
        {
            newsviews::NavigateRequest blank;
            blank.url = QStringLiteral("about:blank");
            view->Navigate(blank);
        }
}

// ---- view modes ----

void CViewRptReport::SetViewMode(int mode)
{
    // Changes the mode and the buttons but neither switches panes nor loads a page, unlike the
    // OnView methods.
    m_viewMode = mode;
    updateViewModeChecks();
}

// Checks the button of the current mode and unchecks the others. A checkable button flips itself
// when clicked, so this puts the row right again; setChecked does not emit clicked and so starts
// no command.
void CViewRptReport::updateViewModeChecks()
{
    for (int i = 0; i < 3; ++i)
        if (m_modeButtons[i])
            m_modeButtons[i]->setChecked(kModeButtons[i].mode == m_viewMode);
}

// Choosing the mode that is already active moves on to the next: Full page goes to Summary,
// Summary to Edit, and Edit back to Full page through EnterEditMode(true).
void CViewRptReport::OnViewFullPage()
{
    if (m_viewMode == VIEW_MODE_FULL_PAGE) {
        OnViewSummary();
        return;
    }
    showInBrowser(VIEW_MODE_FULL_PAGE, newsviews::BROWSER_MODE_FULL_PAGE);
}

void CViewRptReport::OnViewSummary()
{
    if (m_viewMode == VIEW_MODE_SUMMARY) {
        EnterEditMode(true);
        return;
    }
    showInBrowser(VIEW_MODE_SUMMARY, newsviews::BROWSER_MODE_DESCRIPTION);
}

// Common path into both browser modes. The editor is left before m_viewMode changes, so if it has
// to stay because of unsaved edits, the mode remains Edit.
void CViewRptReport::showInBrowser(int viewMode, int browserMode)
{
    if (m_paneState == PANE_STATE_EDITOR) {
        OnBlankBrowser();
        if (!leaveEditorPane())
            return;
    }
    m_viewMode = viewMode;
    // This only arms the timer, so the browser mode selected next is set before the document is
    // shown.
    OnShowSelectedItem();
    if (m_views.controllers)
        newsviews::SelectBrowserMode(browserMode, *m_views.controllers);
    if (m_report)
        m_report->setFocus();
    updateViewModeChecks();
    if (m_views.editor)
        m_views.editor->ShowWebWindow(false);
    m_views.RebuildMainMenu();
}

// Opens the editor pane for a new page held by the editor or for the focused "html" document. When
// the pane is already open, cycle decides: true goes on to Full page, false changes nothing.
void CViewRptReport::EnterEditMode(bool cycle)
{
    // Without an editor there is no Edit mode.
    if (!m_views.editor)
        return;
    // A new page has no row in the list, so this case comes before the test for a focused
    // document.
    if (m_views.editor->HoldsNewPage()) {
        if (m_paneState != PANE_STATE_EDITOR) {
            m_paneState = PANE_STATE_EDITOR;
            m_viewMode = VIEW_MODE_EDIT;
            showEditorPane();
        } else if (cycle) {
            OnViewFullPage();
        }
        return;
    }
    const int id = FocusedDocumentId();
    if (id <= 0)
        return;
    news::RSSNews document;
    loadDocument(id, document);
    if (document.FileType() != QLatin1String("html"))
        return;
    if (m_paneState != PANE_STATE_EDITOR) {
        // Both states are set before the load is requested: showDocument reads m_viewMode to
        // choose the editor, and loadIntoEditor returns at once unless the pane state is already
        // the editor's.
        m_paneState = PANE_STATE_EDITOR;
        m_viewMode = VIEW_MODE_EDIT;
        showEditorPane();
        OnShowSelectedItem();
        FocusDocument(id);
        if (m_report)
            m_report->setFocus();
    } else if (cycle) {
        OnViewFullPage();
    }
}

// Expects m_viewMode to be set by the caller, since the button checks at the end are taken from
// it.
void CViewRptReport::showEditorPane()
{
    m_views.RebuildMainMenu();
    m_views.PaneCommand(PANE_COMMAND_EDIT);
    if (m_views.editor)
        m_views.editor->ShowWebWindow(true);
    updateViewModeChecks();
}

// Returns false when the editor refuses to close, which shows in m_paneState still being the
// editor's after ExitEditMode. The caller must then stop, or the list and the pane would disagree
// about the mode.
bool CViewRptReport::leaveEditorPane()
{
    const int id = FocusedDocumentId();
    if (id > 0)
        FocusDocument(id);
    if (m_report)
        m_report->setFocus();
    if (m_views.editor) {
        m_views.editor->ExitEditMode();
        // The editor stays when the edits could not be saved.
        if (m_paneState == PANE_STATE_EDITOR)
            return false;
    }
    // The editor puts the state back; without one the list does.
    m_paneState = PANE_STATE_BROWSER;
    m_views.PaneCommand(PANE_COMMAND_BROWSE);
    return true;
}

// Copies the setting to the report's preview lines and to the check mark, so the stored value is
// the single source for both.
void CViewRptReport::applyMultiLines()
{
    const bool multi = int(core::settings().general.RPTMRows) != 0;
    if (m_report)
        m_report->EnablePreviewMode(multi);
    if (m_modeBar)
        if (QAction* lines = m_modeBar->FindControl(ID_RPT_MULTI_LINES))
            lines->setChecked(multi);
}

void CViewRptReport::OnToggleMultiLines()
{
    auto& rows = core::settings().general.RPTMRows;
    // Any value other than 0 counts as on, so 2 turns into 0 and the next toggle gives 1.
    rows = int(rows) != 0 ? 0 : 1;
    applyMultiLines();
}

// ---- filter ----

void CViewRptReport::OnStartFilter()
{
    // Blanks alone count as no text: the list then returns to the remembered folder's own
    // documents, or the root's, through the tree.
    const QString text = m_filter ? m_filter->currentText().trimmed() : QString();
    if (text.isEmpty()) {
        if (m_views.tree)
            if (QTreeWidgetItem* item = m_views.tree->ItemOf(m_filterFolder ? m_filterFolder : m_views.root))
                m_views.tree->ShowFolderDocuments(item);
        return;
    }
    const QSignalBlocker block(m_report->selectionModel());
    // Old rows have to go first, because ShowFilterResult only appends.
    m_model->removeRows(0, m_model->rowCount());
    m_report->setColumnHidden(COL_FOLDER, false);
    shell::AddComboBoxItemIfAbsent(text, m_filter);
    ShowFilterResult(text, m_filterFolder);
    // Needed for an empty result as well, since ShowFilterResult refreshes the report only when it
    // found something.
    repopulate();
}

// ---- new documents ----

void CViewRptReport::OnDocumentAdded(const news::RSSNews& document)
{
    // Only the folder on display gets the new row, and a filter result is left alone. The null
    // test comes first, so a document without a folder cannot match when no folder is listed
    // either.
    if (!document.libraryFolder || document.libraryFolder != m_listedFolder || m_listMode == LIST_MODE_FILTER)
        return;
    // Remembered so that a list without a selection still has none after the new row is sorted in.
    const bool hadSelection = m_report && m_report->selectionModel()->hasSelection();
    addRow(document, false);
    repopulate();
    if (!hadSelection)
        ClearSelection();
}

// Common entry for the toolbars, the drop-down menus and the context menu. True means the id
// belongs to this view, even if the command found nothing to do; false lets the caller try
// elsewhere.
bool CViewRptReport::OnCommand(int id)
{
    switch (id) {
    case ID_RPT_VIEW_FULL_PAGE:
    case ID_RPT_MENU_FULL_PAGE: OnViewFullPage(); return true;
    case ID_RPT_VIEW_SUMMARY:
    case ID_RPT_MENU_SUMMARY: OnViewSummary(); return true;
    case ID_RPT_VIEW_EDIT:
    case ID_RPT_MENU_EDIT: EnterEditMode(true); return true;
    case ID_RPT_MULTI_LINES: OnToggleMultiLines(); return true;
    case ID_RPT_FILTER_BOX:
    case ID_RPT_FILTER_START: OnStartFilter(); return true;
    case ID_RPT_EXPORT: OnExportDocuments(); return true;
    case ID_RPT_MOVE: OnMoveDocument(); return true;
    case ID_RPT_OPEN_EXTERNAL: OnOpenWithExternalProgram(); return true;
    case ID_RPT_MODIFY: OnModifyDocument(); return true;
    case ID_RPT_DELETE: OnDeleteDocuments(); return true;
    case ID_RPT_IMPORT: OnImportFileToLibrary(); return true;
    case ID_RPT_FORWARD: OnForwardDocument(); return true;
    case ID_RPT_VIEW_MODE_LABEL:
    case ID_RPT_FILTER_LABEL: return true;
    default: return false;
    }
}

// ---- document commands ----

QMenu* CViewRptReport::BuildContextMenu()
{
    // Null without a focused document. The caller shows the menu and arranges for its deletion.
    if (FocusedDocumentId() <= 0)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu323"));
    auto add = [&](int id, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        // The id is captured by value because the connection outlives this call; the outer lambda
        // may capture by reference since it is used only here.
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return a;
    };
    add(ID_RPT_EXPORT, LoadText(31603));
    add(ID_RPT_MOVE, LoadText(3010));
    // Forwarding depends on a callback set from outside; without it the entry stays visible but
    // disabled.
    add(ID_RPT_FORWARD, LoadText(5018))->setEnabled(bool(m_views.forwardDocument));
    add(ID_RPT_OPEN_EXTERNAL, LoadText(99));
    menu->addSeparator();
    add(ID_RPT_MODIFY, LoadText(3038));
    menu->addSeparator();
    add(ID_RPT_DELETE, shell::CommandBars::TextWithStandardKey(ID_RPT_DELETE, LoadText(3011)));
    return menu;
}

void CViewRptReport::onContextMenu(const QPoint& pos)
{
    m_report->setFocus();
    const QList<int> rows = SelectedRows();
    const QModelIndex hit = m_report->indexAt(pos);
    // With at most one row selected, the row under the pointer becomes the target. A selection of
    // several rows is kept, so that export, open and delete can act on all of them.
    if (rows.size() <= 1 && hit.isValid())
        SelectRow(hit.row());
    QMenu* menu = BuildContextMenu();
    if (!menu)
        return;
    // popup returns at once, so the menu cannot be deleted here and removes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_report->viewport()->mapToGlobal(pos));
}

// Compares by file name: a selected document counts as being edited when its name occurs in the
// address of the edited page. Empty names are skipped, because each string contains the empty one.
bool CViewRptReport::IsSelectedDocumentInEditor() const
{
    if (m_viewMode != VIEW_MODE_EDIT)
        return false;
    const QString address = m_views.EditedPageAddress();
    if (address.isEmpty())
        return false;
    for (int row : SelectedRows()) {
        news::RSSNews document;
        if (loadDocument(DocIdOfRow(row), document) && !document.FileName().isEmpty() && address.contains(document.FileName()))
            return true;
    }
    return false;
}

// Deletes the selected documents from the database first and touches the list only when that
// worked, so a failure leaves rows and counts as they were. One selected document open in the
// editor stops the whole batch.
void CViewRptReport::OnDeleteDocuments()
{
    // 1.
    if (IsSelectedDocumentInEditor()) {
        core::dialogHost().showBox(1, LoadText(6016), LoadText(4277));
        return;
    }
    // 2-3.
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    // The number that the row after the last selected one will have once the deleted rows are
    // gone. Rows 3, 4 and 5 give 5 + 1 - 3 = 3; rows 1 and 4 give 4 + 1 - 2 = 3, where the old row
    // 5 ends up.
    const int first = rows.last() + 1 - int(rows.size());
    // 4.
    library::RptRemoveNewsItemsRecord record;
    QList<int> folderIds;
    // Ids are collected in the same backward order as the removal loop below, so that index there
    // pairs each row with its folder. They must be read now, while the rows still exist.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        record.docIds.append(DocIdOfRow(*it));
        folderIds.append(FolderIdOfRow(*it));
    }
    core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_REMOVE_NEWS_ITEMS, &record);
    // 6.
    if (!record.result) {
        core::dialogHost().showBox(0, LoadText(6001), QStringLiteral("%1\n").arg(LoadText(6563)));
        return;
    }
    // 5.
    int index = 0;
    // From the bottom up, so that each removal leaves the smaller row numbers valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it, ++index) {
        m_model->removeRow(*it);
        // Looked up by id for each row, since the folder may no longer exist; then only the row is
        // removed. A folder found has its count lowered, not below 0, and its tree label refreshed
        // because the label shows the count.
        BMFolders* folder = library::FindRptFolderUnder(folderIds.at(index), m_views.root);
        if (!folder)
            continue;
        folder->docCount = std::max(0, folder->docCount - 1);
        if (m_views.tree)
            m_views.tree->OnFolderRelabel(folder);
        StoreFolderRow(folder);
    }
    repopulate();
    if (RowCount() > 0) {
        if (first < RowCount()) {
            // The following row is selected silently, so deleting does not by itself load the next
            // document.
            const QSignalBlocker block(m_report->selectionModel());
            m_report->selectionModel()->setCurrentIndex(m_model->index(first, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            ClearSelection();
        }
    } else {
        OnBlankBrowser();
    }
}

// Shows one dialog per selected document. A document that cannot be read, or a cancelled dialog,
// skips just that one and the loop goes on.
void CViewRptReport::OnExportDocuments()
{
    for (int row : SelectedRows()) {
        news::RSSNews document;
        if (!loadDocument(DocIdOfRow(row), document))
            continue;
        CBMExportDlg dialog(SafeExportName(document.title), this);
        const library::RptDocumentFiles files =
            library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType());
        dialog.documentPath = files.mainFile;
        dialog.resourceFolder = files.resourceFolder;
        dialog.storedFileName = document.FileName();
        dialog.fileType = document.FileType().toLower();
        if (dialog.DoModal() == QDialog::Accepted)
            dialog.ExportDocument();
    }
}

// Moves only the focused document, not the whole selection. Once the dialog is accepted the row
// leaves the list, and the row that takes its place is selected.
void CViewRptReport::OnMoveDocument()
{
    const int id = FocusedDocumentId();
    if (id <= 0)
        return;
    news::RSSNews document;
    if (!loadDocument(id, document))
        return;
    CDialogBM05 dialog(&document, this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // 1.
    const int row = m_report->selectionModel()->currentIndex().row();
    {
        const QSignalBlocker block(m_report->selectionModel());
        // Removing row 2 of five leaves rows 0 to 3, and row 2 is now the following document.
        // After removing row 4 the test 4 < 4 fails, so no row is picked here unless just one is
        // left.
        m_model->removeRow(row);
        repopulate();
        if (row < RowCount())
            m_report->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (RowCount() == 1)
            m_report->selectionModel()->setCurrentIndex(m_model->index(0, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // 2.
    if (RowCount() == 0) {
        if (m_paneState == PANE_STATE_EDITOR && m_views.editor) {
            // The modified mark is cleared first, so that emptying and closing the editor find no
            // edits to save for a document that has just moved.
            m_views.editor->ClearModified();
            m_views.editor->ClearDocument();
            m_views.editor->ExitEditMode();
        } else {
            OnBlankBrowser();
        }
    }
}

void CViewRptReport::OnForwardDocument()
{
    const int docId = FocusedDocumentId();
    news::RSSNews document;
    // The cheap tests come first, so the database is read only when there is a document and a
    // callback to pass it to.
    if (docId <= 0 || !m_views.forwardDocument || !loadDocument(docId, document))
        return;
    // The stored main file inside the library, attached from its place.
    const QString path = library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType()).mainFile;
    if (!path.isEmpty())
        m_views.forwardDocument(path, document.title, document.FileType());
}

// Acts on all selected rows, whatever their type, and goes to OnOpenExternal directly without the
// timer or the view mode.
void CViewRptReport::OnOpenWithExternalProgram()
{
    for (int row : SelectedRows()) {
        news::RSSNews document;
        if (loadDocument(DocIdOfRow(row), document))
            OnOpenExternal(document);
    }
}

void CViewRptReport::OnModifyDocument()
{
    const int id = FocusedDocumentId();
    if (id <= 0)
        return;
    news::RSSNews document;
    if (!loadDocument(id, document))
        return;
    // The dialog works on the local document through its pointer, and after acceptance the new
    // title is taken from it rather than read again.
    CDialogBM03 dialog(&document, this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    const int row = m_report->selectionModel()->currentIndex().row();
    if (QStandardItem* title = m_model->item(row, COL_TITLE)) {
        title->setText(document.title);
        // Text, sort key and preview text are separate copies made by addRow, so all three have to
        // change together or sorting and preview would keep the old title.
        title->setData(document.title.toLower(), kSortRole);
        title->setData(document.title.toString(), shell::BaseReportControl::PreviewTextRole);
    }
    // A new title can change the row's place when the list is sorted by title.
    repopulate();
}

// Gives the dialog the library frame before running it. The result is not used, and the list is
// not changed here.
void CViewRptReport::OnImportFileToLibrary()
{
    CBMImportFileDlg dialog(this);
    dialog.SetLibraryFrame(m_views.frame);
    dialog.DoModal();
}

} // namespace libraryviews
