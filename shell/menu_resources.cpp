/*
 * Builds the program's menus as plain value trees of MenuItem, with no Qt widget involved;
 * PopulateMenu later turns such a tree into actions. LoadMenuResource picks the id, frameMenu
 * assembles the six top-level menus around a frame's ViewPart, and the helper functions supply the
 * entries. Texts are read through LoadText while a tree is built, so a change of language shows
 * only in a tree built afterwards. The order of entries is part of the contract, because
 * MainMenuManager finds several of them by position.
 */
#include "shell/menu_resources.h"

#include "core/language_manager.h"

namespace shell {

namespace {

using M = MenuItem;

// The news and podcast import pop-ups share their texts (31201, 30860, 30861) but not their ids,
// so handlers have to tell the entries apart by id.
QList<MenuItem> fileMenu()
{
    return {
        M::popup(LoadText(31200), {
            M::command(ID_IMPORT_NEWS_DEFAULT, LoadText(31201)),
            M::command(ID_IMPORT_NEWS_OPML_FILE, LoadText(30860)),
            M::command(ID_IMPORT_NEWS_OPML_URL, LoadText(30861)),
        }),
        M::command(ID_EXPORT_NEWS, LoadText(31202)),
        M::separator(),
        M::popup(LoadText(30862), {
            M::command(ID_IMPORT_PODCAST_DEFAULT, LoadText(31201)),
            M::command(ID_IMPORT_PODCAST_OPML_FILE, LoadText(30860)),
            M::command(ID_IMPORT_PODCAST_OPML_URL, LoadText(30861)),
        }),
        M::command(ID_EXPORT_PODCAST, LoadText(31203)),
        M::separator(),
        M::command(ID_IMPORT_FILE_TO_LIBRARY, LoadText(31204)),
        M::separator(),
        M::command(ID_SYNC_TO_MOBILE, LoadText(31205)),
        M::separator(),
        M::command(ID_APP_EXIT, LoadText(31206)),
    };
}

QList<MenuItem> editMenu()
{
    return {
        M::popup(LoadText(31207), {
            M::command(ID_EDIT_SUBSCRIBED_CHANNELS, LoadText(31210)),
            M::command(ID_EDIT_MONITORED_CHANNELS, LoadText(31211)),
        }),
        M::popup(LoadText(31208), {M::command(ID_EDIT_PODCAST_CHANNELS, LoadText(31212))}),
        M::popup(LoadText(31209), {M::command(ID_EDIT_CLIPPED_DOCUMENTS, LoadText(31213))}),
    };
}

// The frame's own entries between the mode switches and the Skins and Language pop-ups.
struct ViewPart {
    // Listed directly in the View menu, after a separator.
    QList<MenuItem> panes;
    // Gathered in a pop-up of their own below the panes.
    QList<MenuItem> toolbars;
};

// Lists more toolbars than the News frame's menu bar ends up with: MainMenuManager::AdjustMenu
// removes 32829 and 32866 for mode 1, which leaves five of the seven.
ViewPart newsView()
{
    return {
        {
            M::command(32786, LoadText(31215)),
            M::command(32787, LoadText(31216)),
            M::command(32789, LoadText(31217)),
            M::command(32850, LoadText(31218)),
        },
        {
            M::command(32825, LoadText(31215)),
            M::command(32826, LoadText(31216)),
            M::command(32827, LoadText(31226)),
            M::command(32828, LoadText(31227)),
            M::command(32829, LoadText(30864)),
            M::command(32866, LoadText(31228)),
            M::command(32865, LoadText(30865)),
        },
    };
}

// For mode 3 AdjustMenu takes out 32869 and 32871, so 32867, 32868 and 32870 remain in the toolbar
// pop-up.
ViewPart searchView()
{
    return {
        {
            M::command(32794, LoadText(31219)),
            M::command(32790, LoadText(31220)),
            M::command(32792, LoadText(31221)),
            M::command(35262, LoadText(31222)),
            M::command(32811, LoadText(31223)),
            M::command(32850, LoadText(31218)),
        },
        {
            M::command(32867, LoadText(31229)),
            M::command(32868, LoadText(31230)),
            M::command(32869, LoadText(30864)),
            M::command(32871, LoadText(31228)),
            M::command(32870, LoadText(30865)),
        },
    };
}

// The toolbar list covers both states of the Library frame, and AdjustMenu cuts it down by
// libraryDisplayMode. Modes 1 and 3 keep 32806, 32807, 32808 and 32821; other modes keep the first
// three and 32824. An entry added here shows in both states unless its id is also added to the
// removal lists there.
ViewPart libraryView()
{
    return {
        {
            M::command(32788, LoadText(31224)),
            M::command(32795, LoadText(31225)),
            M::command(32850, LoadText(31218)),
        },
        {
            M::command(32806, LoadText(31224)),
            M::command(32807, LoadText(31226)),
            M::command(32808, LoadText(31231)),
            M::command(32809, LoadText(30864)),
            M::command(32821, LoadText(30865)),
            M::command(32822, LoadText(31228)),
            M::command(32823, LoadText(30864)),
            M::command(32824, LoadText(31232)),
        },
    };
}

ViewPart podcastView()
{
    // The panes and the toolbars of the Podcast frame (its pane toggles and bar toggles).
    return {
        {
            M::command(34507, LoadText(1101)),
            M::command(4322, LoadText(1452)),
            M::command(32850, LoadText(1109)),
            M::command(34510, LoadText(33140)),
            M::command(ID_WINDOWS_MEDIA_PLAYER, LoadText(32716)),
        },
        {
            M::command(140, LoadText(1101)),
            M::command(34513, LoadText(32027)),
            M::command(34516, LoadText(33140)),
        },
    };
}

// Positions matter here. The reset pop-up must stay first, since MainMenuManager::Build sets the
// icon on the first action, and Skins must stay second to last, since AdjustMenu removes the entry
// at size - 2. For News the list has 15 entries, so index 13 goes, which is Skins, and Language at
// 14 stays.
QList<MenuItem> viewMenu(const ViewPart& part)
{
    MenuItem reset = M::popup(LoadText(30866), {
        M::command(ID_LAYOUT_SIMPLE, LoadText(30867)),
        M::command(ID_LAYOUT_STANDARD, LoadText(30868)),
        M::command(ID_LAYOUT_SIDE_BY_SIDE, LoadText(30869)),
    });
    // MenuItem::popup leaves iconId at 0, so the icon is set afterwards; PopulateMenu loads an
    // icon only for a non-zero id.
    reset.iconId = ID_RESET_LAYOUT_ICON;
    QList<MenuItem> items{
        reset,
        M::separator(),
        M::command(ID_VIEW_NEWS, LoadText(31207)),
        M::command(ID_VIEW_PODCAST, LoadText(31208)),
        M::command(ID_VIEW_SEARCH, LoadText(31214)),
        M::command(ID_VIEW_LIBRARY, LoadText(31209)),
    };
    // Without panes the separator is left out too, so the mainframe menu does not get two
    // separators in a row.
    if (!part.panes.isEmpty()) {
        items.append(M::separator());
        items.append(part.panes);
    }
    // An empty list must not become a pop-up: its text alone would make isPopup() true and leave a
    // sub-menu with nothing in it.
    if (!part.toolbars.isEmpty())
        items.append(M::popup(LoadText(30870), part.toolbars));
    items.append(M::separator());
    items.append(M::popup(LoadText(30871), {M::command(ID_SKIN_FIRST, LoadText(30887))}));
    // Starts with a single entry; the owner's popupOpening handler can replace it when the pop-up
    // opens.
    items.append(M::popup(LoadText(30872), {M::command(ID_LANGUAGE_NOT_FOUND, LoadText(30873))}));
    return items;
}

QList<MenuItem> dataMenu()
{
    return {
        M::command(ID_DATA_NEWS, LoadText(31234)),
        M::command(ID_DATA_PODCAST, LoadText(30874)),
        M::command(ID_DATA_SEARCH, LoadText(31235)),
        M::command(ID_DATA_LIBRARY, LoadText(31236)),
    };
}

QList<MenuItem> toolsMenu()
{
    return {
        M::command(ID_PURGE_DATA, LoadText(31237)),
        M::command(ID_PASSWORD_MANAGEMENT, LoadText(31238)),
        M::command(ID_DOWNLOAD_MANAGER, LoadText(31239)),
        M::command(ID_LAN_SETTINGS, LoadText(31240)),
        M::command(ID_MOBILE_SYNC_SETTINGS, LoadText(30875)),
        M::separator(),
        M::command(ID_OPTIONS, LoadText(31241)),
    };
}

// AdjustMenu removes ID_CONTACT_US from this list before a frame's menu reaches the menu bar.
QList<MenuItem> helpMenu()
{
    return {
        M::command(ID_USER_GUIDE, LoadText(30876)),
        M::command(ID_CONTACT_US, LoadText(30877)),
        M::separator(),
        M::command(ID_APP_ABOUT, LoadText(31242)),
    };
}

// AdjustMenu addresses View as index 2 and Help as index 5, so a menu inserted or moved here needs
// kViewMenuPosition and kHelpMenuPosition changed with it.
MenuResource frameMenu(int id, const ViewPart& view)
{
    return MenuResource{id, {
        M::popup(LoadText(30878), fileMenu()),
        M::popup(LoadText(30879), editMenu()),
        M::popup(LoadText(30880), viewMenu(view)),
        M::popup(LoadText(30881), dataMenu()),
        M::popup(LoadText(30882), toolsMenu()),
        M::popup(LoadText(30883), helpMenu()),
    }};
}

} // namespace

// Searches depth first, testing an entry before its sub-entries, and returns the first match in
// menu order. The pointer refers into the list passed in, so it holds only while that list lives
// and is not changed.
const MenuItem* FindMenuCommand(const QList<MenuItem>& items, int commandId)
{
    for (const MenuItem& item : items) {
        // Separators and the pop-ups made by MenuItem::popup carry id 0, so 0 counts as "no
        // command" and never matches.
        if (item.id == commandId && commandId != 0)
            return &item;
        if (const MenuItem* inner = FindMenuCommand(item.items, commandId))
            return inner;
    }
    return nullptr;
}

int RemoveMenuCommand(QList<MenuItem>& items, int commandId)
{
    int removed = 0;
    // Runs backwards so that removeAt shifts only entries already visited, and neighbouring
    // duplicates are both caught.
    for (int i = items.size() - 1; i >= 0; --i) {
        // A pop-up is kept even when its id matches, but its entries are still searched. Unlike in
        // FindMenuCommand, id 0 is not excluded, so passing 0 removes the separators.
        if (items[i].id == commandId && !items[i].isPopup()) {
            items.removeAt(i);
            ++removed;
        } else {
            // For a plain command the inner list is empty and this adds 0.
            removed += RemoveMenuCommand(items[i].items, commandId);
        }
    }
    return removed;
}

MenuItem* MenuResource::find(int commandId)
{
    return const_cast<MenuItem*>(FindMenuCommand(items, commandId));
}

const MenuItem* MenuResource::find(int commandId) const
{
    return FindMenuCommand(items, commandId);
}

int MenuResource::removeCommand(int commandId)
{
    return RemoveMenuCommand(items, commandId);
}

// Each call builds a new tree, which the caller may alter freely, as AdjustMenu does. An unknown
// id, including the 0 that MenuResourceOfMode returns for a mode without a menu, gives nullopt.
std::optional<MenuResource> LoadMenuResource(int id)
{
    switch (id) {
    case IDR_MAINFRAME:
        // The empty ViewPart yields a View menu with neither panes nor a toolbar pop-up.
        return frameMenu(id, {});
    case IDR_MENU_RSS:
        return frameMenu(id, newsView());
    case IDR_MENU_SEARCH:
        return frameMenu(id, searchView());
    case IDR_MENU_RPT:
        return frameMenu(id, libraryView());
    case IDR_MENU_PODCAST:
        return frameMenu(id, podcastView());
    case IDR_MENU_TRAY:
        // The tray entries sit inside one top-level pop-up; CMyTrayIcon::prepareMenu takes that
        // pop-up's entries and does not show its title.
        return MenuResource{id, {M::popup(LoadText(30884), {
            M::command(ID_TRAY_HIDE_SHOW, LoadText(30885)),
            M::separator(),
            M::command(ID_TRAY_REFRESH, LoadText(5007)),
            M::separator(),
            M::command(ID_APP_EXIT, LoadText(2506)),
        })}};
    default:
        return std::nullopt;
    }
}

} // namespace shell
