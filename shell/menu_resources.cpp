#include "shell/menu_resources.h"

#include "core/language_manager.h"

namespace shell {

namespace {

using M = MenuItem;

QList<MenuItem> fileMenu()
{
    return {
        M::popup(LoadText(2502), {
            M::command(ID_IMPORT_NEWS_DEFAULT, LoadText(4080)),
            M::command(ID_IMPORT_NEWS_OPML_FILE, LoadText(30860)),
            M::command(ID_IMPORT_NEWS_OPML_URL, LoadText(30861)),
        }),
        M::command(ID_EXPORT_NEWS, LoadText(2505)),
        M::separator(),
        M::popup(LoadText(30862), {
            M::command(ID_IMPORT_PODCAST_DEFAULT, LoadText(4080)),
            M::command(ID_IMPORT_PODCAST_OPML_FILE, LoadText(30860)),
            M::command(ID_IMPORT_PODCAST_OPML_URL, LoadText(30861)),
        }),
        M::command(ID_EXPORT_PODCAST, LoadText(33109)),
        M::separator(),
        M::command(ID_IMPORT_FILE_TO_LIBRARY, LoadText(2986)),
        M::separator(),
        M::command(ID_SYNC_TO_MOBILE, LoadText(6798)),
        M::separator(),
        M::command(ID_APP_EXIT, LoadText(2506)),
    };
}

QList<MenuItem> editMenu()
{
    return {
        M::popup(LoadText(2550), {
            M::command(ID_EDIT_SUBSCRIBED_CHANNELS, LoadText(1202)),
            M::command(ID_EDIT_MONITORED_CHANNELS, LoadText(1201)),
        }),
        M::popup(LoadText(33110), {M::command(ID_EDIT_PODCAST_CHANNELS, LoadText(1422))}),
        M::popup(LoadText(30863), {M::command(ID_EDIT_CLIPPED_DOCUMENTS, LoadText(1203))}),
    };
}

// The frame's own entries between the mode switches and the Skins and Language pop-ups.
struct ViewPart {
    QList<MenuItem> panes;
    QList<MenuItem> toolbars;
};

ViewPart newsView()
{
    return {
        {
            M::command(32786, LoadText(1101)),
            M::command(32787, LoadText(1102)),
            M::command(32789, LoadText(2520)),
            M::command(32850, LoadText(2521)),
        },
        {
            M::command(32825, LoadText(1101)),
            M::command(32826, LoadText(1102)),
            M::command(32827, LoadText(1052)),
            M::command(32828, LoadText(1008)),
            M::command(32829, LoadText(30864)),
            M::command(32866, LoadText(1082)),
            M::command(32865, LoadText(30865)),
        },
    };
}

ViewPart searchView()
{
    return {
        {
            M::command(32794, LoadText(2526)),
            M::command(32790, LoadText(1433)),
            M::command(32792, LoadText(1107)),
            M::command(35262, LoadText(1439)),
            M::command(32811, LoadText(1108)),
            M::command(32850, LoadText(2521)),
        },
        {
            M::command(32867, LoadText(1083)),
            M::command(32868, LoadText(1009)),
            M::command(32869, LoadText(30864)),
            M::command(32871, LoadText(1082)),
            M::command(32870, LoadText(30865)),
        },
    };
}

ViewPart libraryView()
{
    return {
        {
            M::command(32788, LoadText(1103)),
            M::command(32795, LoadText(2528)),
            M::command(32850, LoadText(2521)),
        },
        {
            M::command(32806, LoadText(1103)),
            M::command(32807, LoadText(1071)),
            M::command(32808, LoadText(1010)),
            M::command(32809, LoadText(30864)),
            M::command(32821, LoadText(30865)),
            M::command(32822, LoadText(1082)),
            M::command(32823, LoadText(30864)),
            M::command(32824, LoadText(1084)),
        },
    };
}

ViewPart podcastView()
{
    return {{M::command(ID_WINDOWS_MEDIA_PLAYER, LoadText(34511))}, {}};
}

QList<MenuItem> viewMenu(const ViewPart& part)
{
    MenuItem reset = M::popup(LoadText(30866), {
        M::command(ID_LAYOUT_SIMPLE, LoadText(30867)),
        M::command(ID_LAYOUT_STANDARD, LoadText(30868)),
        M::command(ID_LAYOUT_SIDE_BY_SIDE, LoadText(30869)),
    });
    reset.iconId = ID_RESET_LAYOUT_ICON;
    QList<MenuItem> items{
        reset,
        M::separator(),
        M::command(ID_VIEW_NEWS, LoadText(2550)),
        M::command(ID_VIEW_PODCAST, LoadText(33110)),
        M::command(ID_VIEW_SEARCH, LoadText(2551)),
        M::command(ID_VIEW_LIBRARY, LoadText(30863)),
    };
    if (!part.panes.isEmpty()) {
        items.append(M::separator());
        items.append(part.panes);
    }
    if (!part.toolbars.isEmpty())
        items.append(M::popup(LoadText(30870), part.toolbars));
    items.append(M::separator());
    items.append(M::popup(LoadText(30871), {M::command(ID_SKIN_FIRST, LoadText(30887))}));
    items.append(M::popup(LoadText(30872), {M::command(ID_LANGUAGE_NOT_FOUND, LoadText(30873))}));
    return items;
}

QList<MenuItem> dataMenu()
{
    return {
        M::command(ID_DATA_NEWS, LoadText(4021)),
        M::command(ID_DATA_PODCAST, LoadText(30874)),
        M::command(ID_DATA_SEARCH, LoadText(4073)),
        M::command(ID_DATA_LIBRARY, LoadText(4032)),
    };
}

QList<MenuItem> toolsMenu()
{
    return {
        M::command(ID_PURGE_DATA, LoadText(32768)),
        M::command(ID_PASSWORD_MANAGEMENT, LoadText(6020)),
        M::command(ID_DOWNLOAD_MANAGER, LoadText(33120)),
        M::command(ID_LAN_SETTINGS, LoadText(4098)),
        M::command(ID_MOBILE_SYNC_SETTINGS, LoadText(30875)),
        M::separator(),
        M::command(ID_OPTIONS, LoadText(4171)),
    };
}

QList<MenuItem> helpMenu()
{
    return {
        M::command(ID_USER_GUIDE, LoadText(30876)),
        M::command(ID_CONTACT_US, LoadText(30877)),
        M::separator(),
        M::command(ID_APP_ABOUT, LoadText(6027)),
    };
}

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

const MenuItem* FindMenuCommand(const QList<MenuItem>& items, int commandId)
{
    for (const MenuItem& item : items) {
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
    for (int i = items.size() - 1; i >= 0; --i) {
        if (items[i].id == commandId && !items[i].isPopup()) {
            items.removeAt(i);
            ++removed;
        } else {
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

std::optional<MenuResource> LoadMenuResource(int id)
{
    switch (id) {
    case IDR_MAINFRAME:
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
