#include "shell/menu_resources.h"

#include "core/language_manager.h"

namespace shell {

namespace {

using M = MenuItem;

QString tr(const char* text)
{
    return QString::fromUtf8(text);
}

QList<MenuItem> fileMenu()
{
    return {
        M::popup(LoadText(2502), {
            M::command(ID_IMPORT_NEWS_DEFAULT, tr("Default Channel")),
            M::command(ID_IMPORT_NEWS_OPML_FILE, tr("OPML File")),
            M::command(ID_IMPORT_NEWS_OPML_URL, tr("OPML URL")),
        }),
        M::command(ID_EXPORT_NEWS, LoadText(2505)),
        M::separator(),
        M::popup(tr("Import Podcast Channel"), {
            M::command(ID_IMPORT_PODCAST_DEFAULT, tr("Default Channel")),
            M::command(ID_IMPORT_PODCAST_OPML_FILE, tr("OPML File")),
            M::command(ID_IMPORT_PODCAST_OPML_URL, tr("OPML URL")),
        }),
        M::command(ID_EXPORT_PODCAST, LoadText(33109)),
        M::separator(),
        M::command(ID_IMPORT_FILE_TO_LIBRARY, LoadText(2986)),
        M::separator(),
        M::command(ID_SYNC_TO_MOBILE, tr("Sync to Zemtu Mobile")),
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
        M::popup(LoadText(33110), {M::command(ID_EDIT_PODCAST_CHANNELS, tr("My Podcast Channels"))}),
        M::popup(tr("Library"), {M::command(ID_EDIT_CLIPPED_DOCUMENTS, LoadText(1203))}),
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
            M::command(32827, tr("View Mode")),
            M::command(32828, tr("News Filter")),
            M::command(32829, tr("Basic Tools")),
            M::command(32866, tr("URL Entry")),
            M::command(32865, tr("Browser Tools")),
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
            M::command(32867, tr("Search Tools")),
            M::command(32868, tr("Search Result Filter")),
            M::command(32869, tr("Basic Tools")),
            M::command(32871, tr("URL Entry")),
            M::command(32870, tr("Browser Tools")),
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
            M::command(32807, tr("View Mode")),
            M::command(32808, tr("Document Filter")),
            M::command(32809, tr("Basic Tools")),
            M::command(32821, tr("Browser Tools")),
            M::command(32822, tr("URL Entry")),
            M::command(32823, tr("Basic Tools")),
            M::command(32824, tr("Edit Tool")),
        },
    };
}

ViewPart podcastView()
{
    return {{M::command(ID_WINDOWS_MEDIA_PLAYER, LoadText(34511))}, {}};
}

QList<MenuItem> viewMenu(const ViewPart& part)
{
    MenuItem reset = M::popup(tr("Reset Screen Layout"), {
        M::command(ID_LAYOUT_SIMPLE, tr("Simple Mode")),
        M::command(ID_LAYOUT_STANDARD, tr("Standard Mode")),
        M::command(ID_LAYOUT_SIDE_BY_SIDE, tr("Side by Side")),
    });
    reset.iconId = ID_RESET_LAYOUT_ICON;
    QList<MenuItem> items{
        reset,
        M::separator(),
        M::command(ID_VIEW_NEWS, LoadText(2550)),
        M::command(ID_VIEW_PODCAST, LoadText(33110)),
        M::command(ID_VIEW_SEARCH, LoadText(2551)),
        M::command(ID_VIEW_LIBRARY, tr("Library")),
    };
    if (!part.panes.isEmpty()) {
        items.append(M::separator());
        items.append(part.panes);
    }
    if (!part.toolbars.isEmpty())
        items.append(M::popup(tr("Toolbar"), part.toolbars));
    items.append(M::separator());
    items.append(M::popup(tr("Skins"), {M::command(ID_SKIN_FIRST, tr("Skin_000"))}));
    items.append(M::popup(tr("Language"), {M::command(ID_LANGUAGE_NOT_FOUND, tr("Not found"))}));
    return items;
}

QList<MenuItem> dataMenu()
{
    return {
        M::command(ID_DATA_NEWS, tr("Contents of My News Channels")),
        M::command(ID_DATA_PODCAST, tr("Contents of My Podcast Channels")),
        M::command(ID_DATA_SEARCH, tr("Contents of My Search Results")),
        M::command(ID_DATA_LIBRARY, tr("Contents of My Clipped Documents")),
    };
}

QList<MenuItem> toolsMenu()
{
    return {
        M::command(ID_PURGE_DATA, LoadText(32768)),
        M::command(ID_PASSWORD_MANAGEMENT, tr("Password Management")),
        M::command(ID_DOWNLOAD_MANAGER, LoadText(33120)),
        M::command(ID_LAN_SETTINGS, tr("Local Area Network Settings")),
        M::command(ID_MOBILE_SYNC_SETTINGS, tr("Mobile Sync Settings")),
        M::separator(),
        M::command(ID_OPTIONS, tr("Options")),
    };
}

QList<MenuItem> helpMenu()
{
    return {
        M::command(ID_USER_GUIDE, tr("User Guide")),
        M::command(ID_CONTACT_US, tr("Contact Us")),
        M::separator(),
        M::command(ID_APP_ABOUT, tr("About Zemtu")),
    };
}

MenuResource frameMenu(int id, const ViewPart& view)
{
    return MenuResource{id, {
        M::popup(tr("File"), fileMenu()),
        M::popup(tr("Edit"), editMenu()),
        M::popup(tr("View"), viewMenu(view)),
        M::popup(tr("Data"), dataMenu()),
        M::popup(tr("Tools"), toolsMenu()),
        M::popup(tr("Help"), helpMenu()),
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
        return MenuResource{id, {M::popup(tr("Tray"), {
            M::command(ID_TRAY_HIDE_SHOW, tr("Hide / Show Zemtu")),
            M::separator(),
            M::command(ID_TRAY_REFRESH, tr("Refresh")),
        })}};
    default:
        return std::nullopt;
    }
}

} // namespace shell
