// The program's menus, built in code: the main window's menu 128, the mode frames' menus 129
// (News), 130 (Search), 131 (Library) and 132 (Podcast), which share File, Edit, View, Data,
// Tools and Help and differ in their View pane and toolbar entries, and the tray menu 352.
// Texts come from the string table, in the UI language of the moment; the menus have texts of
// their own, with the access keys ("&File"), apart from the captions and titles that read alike.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace shell {

// The command ids of the menus.
enum MenuCommand : int {
    // File
    ID_IMPORT_NEWS_DEFAULT = 32923,
    ID_IMPORT_NEWS_OPML_FILE = 32924,
    ID_IMPORT_NEWS_OPML_URL = 33090,
    ID_EXPORT_NEWS = 32771,
    ID_IMPORT_PODCAST_DEFAULT = 34517,
    ID_IMPORT_PODCAST_OPML_FILE = 34518,
    ID_IMPORT_PODCAST_OPML_URL = 34519,
    ID_EXPORT_PODCAST = 34520,
    ID_IMPORT_FILE_TO_LIBRARY = 33079,
    ID_SYNC_TO_MOBILE = 3156,
    ID_APP_EXIT = 57665,
    // Edit
    ID_EDIT_SUBSCRIBED_CHANNELS = 32777,
    ID_EDIT_MONITORED_CHANNELS = 32778,
    ID_EDIT_PODCAST_CHANNELS = 33130,
    ID_EDIT_CLIPPED_DOCUMENTS = 32776,
    // View
    ID_LAYOUT_SIMPLE = 33012,
    ID_LAYOUT_STANDARD = 33013,
    ID_LAYOUT_SIDE_BY_SIDE = 33014,
    ID_LAYOUT_RESET_DEFAULT = 32926,
    ID_VIEW_NEWS = 32783,
    ID_VIEW_PODCAST = 32770,
    ID_VIEW_SEARCH = 32784,
    ID_VIEW_LIBRARY = 32785,
    ID_SKIN_FIRST = 20000,
    ID_SKIN_LAST = 29999,
    ID_LANGUAGE_NOT_FOUND = 32802,
    ID_LANGUAGE_FIRST = 35200,
    ID_LANGUAGE_LAST = 35234,
    ID_WINDOWS_MEDIA_PLAYER = 34511,
    // Data
    ID_DATA_NEWS = 32779,
    ID_DATA_PODCAST = 33112,
    ID_DATA_SEARCH = 32927,
    ID_DATA_LIBRARY = 32780,
    // Tools
    ID_PURGE_DATA = 33304,
    // The single purge dialogs; no menu carries them.
    ID_PURGE_RSS_NEWS = 32772,
    ID_PURGE_WATCH_NEWS = 32773,
    ID_PASSWORD_MANAGEMENT = 33080,
    ID_DOWNLOAD_MANAGER = 33120,
    ID_LAN_SETTINGS = 33083,
    ID_MOBILE_SYNC_SETTINGS = 3157,
    ID_OPTIONS = 33305,
    // Help
    ID_USER_GUIDE = 32928,
    ID_CONTACT_US = 32929,
    ID_APP_ABOUT = 57664,
    // Tab strip, tip button, tray
    ID_TAB_NEWS = 32931,
    ID_TAB_PODCAST = 33303,
    ID_TAB_SEARCH = 32932,
    ID_TAB_LIBRARY = 32933,
    ID_TIP_BUTTON = 33302,
    ID_TRAY_HIDE_SHOW = 33028,
    ID_TRAY_REFRESH = 33029,
    // The icon of the "Reset Screen Layout" pop-up.
    ID_RESET_LAYOUT_ICON = 34541,
};

// Menu resources.
enum MenuResourceId : int {
    IDR_MAINFRAME = 128,
    IDR_MENU_RSS = 129,
    IDR_MENU_SEARCH = 130,
    IDR_MENU_RPT = 131,
    IDR_MENU_PODCAST = 132,
    IDR_MENU_TRAY = 352,
};

// One entry: a command, a separator (id 0, no text, no entries) or a pop-up (its entries).
struct MenuItem {
    int id = 0;
    QString text;
    QList<MenuItem> items;
    int iconId = 0;

    bool isSeparator() const { return id == 0 && text.isEmpty() && items.isEmpty(); }
    bool isPopup() const { return !items.isEmpty() || (id == 0 && !text.isEmpty()); }

    static MenuItem command(int id, const QString& text) { return MenuItem{id, text, {}, 0}; }
    static MenuItem separator() { return MenuItem{}; }
    static MenuItem popup(const QString& text, QList<MenuItem> items) { return MenuItem{0, text, std::move(items), 0}; }
};

// A menu resource: its top-level entries.
struct MenuResource {
    int id = 0;
    QList<MenuItem> items;

    // Searches the entries and their pop-ups; null when none carries the id.
    MenuItem* find(int commandId);
    const MenuItem* find(int commandId) const;
    // Removes every entry of that command id, through all pop-ups; answers how many.
    int removeCommand(int commandId);
};

// Builds a menu resource; none for an id the program has no menu of.
std::optional<MenuResource> LoadMenuResource(int id);

// Removes every entry of the command id from a list and its pop-ups; answers how many.
int RemoveMenuCommand(QList<MenuItem>& items, int commandId);
// The entries of a list and its pop-ups with that id.
const MenuItem* FindMenuCommand(const QList<MenuItem>& items, int commandId);

} // namespace shell
