/*
 * Shows the favourites folder as a tree and opens the chosen shortcut in the frame's browser pane.
 * One read of the folder yields both the nodes that fill the tree and a flat map from a shortcut's
 * path key to its address. Choosing a row rebuilds that key from the texts of the row and its
 * parents, looks the address up and navigates the pane's view. Open panels register in one shared
 * list, so that a change made through one of them is reread by the others. Button states depend on
 * the pane and its address, so they are recomputed whenever either changes.
 */
#include "newsviews/view_history.h"

#include "core/language_manager.h"
#include "newsviews/base_web_view.h"
#include "newsviews/dialog_add_favorite.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/desktop.h"
#include "ui/command_bars.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

namespace newsviews {

namespace {

// Both roles sit on column 0 of a row: the folder flag is set on folders and shortcuts alike, the
// key on shortcuts only.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

// The open panels, so that Add and Organize can refresh every frame's tree.
QList<QPointer<CViewHistory>>& panels()
{
    // The guarded pointers turn null when a panel is destroyed, so readers must test each entry.
    static QList<QPointer<CViewHistory>> list;
    return list;
}

} // namespace

CViewHistory::CViewHistory(QWidget* parent) : shell::CCommandBarsView(parent)
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("FavoritesTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setMouseTracking(true);
    m_tree->setIconSize(QSize(16, 16));
    setCentralWidget(m_tree);
    SetInnerControl(m_tree);
    // Moving the current row by mouse or keyboard opens the shortcut at once. RefreshFavorites
    // blocks this signal while it rebuilds the tree.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnFavoriteSelected(current); });
    // A second click on the chosen shortcut opens it again.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item == m_tree->currentItem())
            OnFavoriteSelected(item);
    });
    panels().append(this);
}

CViewHistory::~CViewHistory()
{
    // Qt clears guarded pointers only in the base class destructors, so the entry can still be
    // found by this panel's address here.
    panels().removeAll(this);
    panels().removeAll(nullptr);
}

void CViewHistory::CreateCommandBars()
{
    shell::CommandBars* bars = GetCommandBars();
    // 1. The bar of the two commands, and the Close button at the right end of the same row.
    m_favoritesBar = bars->Add(LoadText(5072), Qt::TopToolBarArea, ID_TOOLBAR_FAVORITES);
    m_favoritesBar->setObjectName(QStringLiteral("My Favorite BAR"));
    m_favoritesBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_favoritesBar->AddButton(ID_ADD_TO_FAVORITES, LoadText(5045), style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_favoritesBar->AddButton(ID_ORGANIZE_FAVORITES, LoadText(5046), style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_closeBar = bars->Add(QString(), Qt::TopToolBarArea, ID_TOOLBAR_CLOSE);
    m_closeBar->AddButton(ID_CLOSE_PANEL, LoadText(5005), style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(bars, &shell::CommandBars::commandExecuted, this, [this](int id) {
        switch (id) {
        case ID_ADD_TO_FAVORITES: OnAddToFavorites(); break;
        case ID_ORGANIZE_FAVORITES: OnOrganizeFavorites(); break;
        case ID_CLOSE_PANEL: OnClosePanel(); break;
        default: break;
        }
    });
    // Needed before the refresh below, which returns without touching the states when there is no
    // folder.
    updateCommandStates();
    // 5.
    RefreshFavorites();
}

// Finds the existing controls by id and sets their texts again. Before CreateCommandBars both bars
// are null and nothing happens; the result is true either way.
bool CViewHistory::LoadToolbarCaptions()
{
    if (m_favoritesBar) {
        m_favoritesBar->setWindowTitle(LoadText(5072));
        if (QAction* a = m_favoritesBar->FindControl(ID_ADD_TO_FAVORITES))
            a->setText(LoadText(5045));
        if (QAction* a = m_favoritesBar->FindControl(ID_ORGANIZE_FAVORITES))
            a->setText(LoadText(5046));
    }
    if (m_closeBar)
        if (QAction* a = m_closeBar->FindControl(ID_CLOSE_PANEL))
            a->setText(LoadText(5005));
    return true;
}

void CViewHistory::RefreshFavorites()
{
    // 1. Without the folder the tree stays as it was.
    const QString path = EnsureFavoritesFolder();
    if (path.isEmpty())
        return;
    // 2-3.
    m_root = path;
    // The map and the nodes are filled by the same read, so each must be replaced together with
    // the other for the rows to find their addresses.
    m_shortcuts.clear();
    std::vector<FavoriteNode> nodes;
    LoadFavoritesFolder(path, path, nodes, m_shortcuts);
    m_tree->setUpdatesEnabled(false);
    // Holds until the method ends, so that emptying and refilling the tree isn't taken as the user
    // choosing a row.
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    fill(nullptr, nodes);
    m_tree->setUpdatesEnabled(true);
    updateCommandStates();
}

// Adds the nodes below the given row, or at the top level when it is null, and calls itself for
// the children of a folder.
void CViewHistory::fill(QTreeWidgetItem* parent, const std::vector<FavoriteNode>& nodes)
{
    const QIcon shortcut = style()->standardIcon(QStyle::SP_FileLinkIcon);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    for (const FavoriteNode& node : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, node.name);
        item->setIcon(0, node.isFolder ? folder : shortcut);
        item->setData(0, kFolderRole, node.isFolder);
        if (node.isFolder)
            fill(item, node.children);
        else {
            item->setData(0, kKeyRole, node.key);
            item->setToolTip(0, node.url);
        }
    }
}

void CViewHistory::RefreshAllPanels()
{
    // A copy, so that a panel opened or closed during the refreshes doesn't disturb the loop.
    const QList<QPointer<CViewHistory>> open = panels();
    for (const QPointer<CViewHistory>& p : open)
        if (p)
            p->RefreshFavorites();
}

void CViewHistory::SetBrowserPane(CViewWebBrowser* pane)
{
    m_browser = pane;
    // Add is for web pages: its state follows what the pane shows.
    if (pane && pane->GetWebView())
        connect(pane->GetWebView(), &CWebView::navigationDone, this, [this] { updateCommandStates(); });
    // Runs for a null pane too, which leaves Add disabled.
    updateCommandStates();
}

QString CViewHistory::GetItemFolderPath(QTreeWidgetItem* item) const
{
    QStringList parts;
    // The walk goes upwards, so each name is put in front: for a shortcut in B inside A it meets
    // B, then A, and gives "A/B".
    for (QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        parts.prepend(p->text(0));
    return parts.join(QLatin1Char('/'));
}

QTreeWidgetItem* CViewHistory::FindItem(const QString& key) const
{
    // The iterator visits nested rows as well, in tree order. Folders carry no key and are passed
    // over.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (!(*it)->data(0, kFolderRole).toBool() && (*it)->data(0, kKeyRole).toString() == key)
            return *it;
    return nullptr;
}

bool CViewHistory::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_ADD_TO_FAVORITES: {
        CWebView* view = m_browser ? m_browser->GetWebView() : nullptr;
        return view && IsOpenableFavoriteUrl(QUrl(view->LocationUrl())) && !FavoritesFolderPath().isEmpty();
    }
    case ID_ORGANIZE_FAVORITES: return m_organizeEnabled && !FavoritesFolderPath().isEmpty();
    case ID_CLOSE_PANEL: return true;
    default: return false;
    }
}

void CViewHistory::updateCommandStates()
{
    for (shell::CommandBar* bar : {m_favoritesBar, m_closeBar}) {
        if (!bar)
            continue;
        for (QAction* a : bar->actions()) {
            const int id = shell::CommandBar::ControlId(a);
            // Actions without a control id keep their state.
            if (id != 0)
                a->setEnabled(IsCommandEnabled(id));
        }
    }
}

void CViewHistory::OnFavoriteSelected(QTreeWidgetItem* item)
{
    updateCommandStates();
    if (!item || item->data(0, kFolderRole).toBool())
        return;
    // 1.
    const QString folder = GetItemFolderPath(item);
    // A row "Daily" in "A/B" gives "A/B/Daily", and at the top level just "Daily". This must stay
    // the form of the map's keys, or the lookup below finds nothing.
    const QString key = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + item->text(0);
    const auto found = m_shortcuts.constFind(key);
    if (found == m_shortcuts.constEnd())
        return;
    // A shortcut may hold anything: only web addresses are opened.
    const QUrl url(found.value());
    if (!IsOpenableFavoriteUrl(url) || !m_browser || !m_browser->GetWebView())
        return;
    // 2.
    m_browser->EnterFullPageMode();
    CWebView* view = m_browser->GetWebView();
    // Only the library frame's view has this flag cleared; in the other frames it stays as it was.
    if (m_browser->FrameKind() == FRAME_LIBRARY)
        view->paneNavigation = false;
    view->refreshEnabled = true;
    view->itemShown = true;
    view->SetWindowText(url.toString());
    view->Browser()->navigate(url);
}

void CViewHistory::OnAddToFavorites()
{
    CWebView* view = m_browser ? m_browser->GetWebView() : nullptr;
    const QString root = EnsureFavoritesFolder();
    if (view && !root.isEmpty()) {
        const QUrl url(view->LocationUrl());
        if (IsOpenableFavoriteUrl(url)) {
            QString title = GetDocumentTitle(view);
            if (title.isEmpty())
                title = url.host();
            CDialogAddFavorite dialog(url, title, root, window());
            // The dialog's result isn't examined, so the panels reread the folder after a cancel
            // as well.
            dialog.exec();
        }
    }
    // 4.
    RefreshAllPanels();
}

void CViewHistory::OnOrganizeFavorites()
{
    const QString root = EnsureFavoritesFolder();
    if (root.isEmpty())
        return;
    platform::desktop::openLocalFile(root);
    RefreshAllPanels();
}

void CViewHistory::OnClosePanel()
{
    if (m_browser)
        m_browser->OnFavoritesCenter();
}

} // namespace newsviews
