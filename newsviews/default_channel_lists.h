// The default channel lists of the program's "config" folder (one a language or region) and
// the online member service's query for their current copies: one copy shared by the first-run
// wizard and the "Import Default Channel" dialog.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace shell {

// The news list file of a default list: "<program data>/config/RSS_<code>_Default.xml".
QString GetDefaultRssListPath(int listId);
// The podcast list file: "<program data>/config/POD_<code>_Default.xml".
QString GetDefaultPodListPath(int listId);
// A list file that cannot be opened or holds no more than 637 bytes counts as absent.
bool IsDefaultListFileUsable(const QString& path);
// The display name of a default list (its string-table text); empty for an unknown id.
QString DefaultListDisplayName(int listId);
// The default-list locale of the user's locale: the locale whose list serves it, or 1033.
int DefaultListLocale();
// The list that stands in when none of the chosen lists has a file: US English.
int FallbackDefaultListId();

// The online member service's default lists: for the requested locales, the local paths or
// addresses of its lists, by locale id. None installed: the service answers nothing.
using DefaultChannelQuery = std::function<QMap<int, QString>(const QList<int>& locales)>;
void SetDefaultChannelQuery(DefaultChannelQuery query);
// The installed query; empty when there is none.
const DefaultChannelQuery& GetDefaultChannelQuery();

} // namespace shell
