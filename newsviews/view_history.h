// The favourites panel of the News, Search and Library frames: a tree of the shortcuts in our
// favourites folder with a small bar (Add to Favorites, Organize Favorites, Close). Choosing a
// shortcut opens its page in the frame's browser pane.
#pragma once

#include "newsviews/favorites_folder.h"
#include "ui/command_bars_view.h"

#include <QMap>
#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;

namespace shell {
class CommandBar;
}

namespace newsviews {

class CViewWebBrowser;

class CViewHistory : public shell::CCommandBarsView {
    Q_OBJECT

public:
    enum Command : int {
        ID_ORGANIZE_FAVORITES = 33081,
        ID_ADD_TO_FAVORITES = 33082,
        ID_CLOSE_PANEL = 1156,
    };
    enum ToolbarId : int { ID_TOOLBAR_FAVORITES = 409, ID_TOOLBAR_CLOSE = 562 };
    enum ImageIndex : int { IMAGE_SHORTCUT = 0, IMAGE_FOLDER = 1 };

    explicit CViewHistory(QWidget* parent = nullptr);
    ~CViewHistory() override;

    void CreateCommandBars() override;
    bool LoadToolbarCaptions();
    // Reads the favourites folder again into the tree and the map (made on first use).
    void RefreshFavorites();
    // Every open favourites panel (after Add and Organize).
    static void RefreshAllPanels();

    // The browser pane of the frame that holds the panel.
    void SetBrowserPane(CViewWebBrowser* pane);
    CViewWebBrowser* GetBrowserPane() const { return m_browser; }

    QTreeWidget* GetTreeCtrl() const { return m_tree; }
    // Shortcut key ("A/B/" + name) -> address.
    const QMap<QString, QString>& Shortcuts() const { return m_shortcuts; }
    QString FavoritesRoot() const { return m_root; }
    // The folder path of an item's parent chain ("A/B"); empty for top-level items.
    QString GetItemFolderPath(QTreeWidgetItem* item) const;
    // The item of a key, or null.
    QTreeWidgetItem* FindItem(const QString& key) const;

    bool IsCommandEnabled(int id) const;
    void OnFavoriteSelected(QTreeWidgetItem* item);
    void OnAddToFavorites();
    void OnOrganizeFavorites();
    void OnClosePanel();

private:
    void fill(QTreeWidgetItem* parent, const std::vector<FavoriteNode>& nodes);
    void updateCommandStates();

    QTreeWidget* m_tree = nullptr;
    shell::CommandBar* m_favoritesBar = nullptr;
    shell::CommandBar* m_closeBar = nullptr;
    QPointer<CViewWebBrowser> m_browser;
    bool m_organizeEnabled = true;
    QMap<QString, QString> m_shortcuts;
    QString m_root;
};

} // namespace newsviews
