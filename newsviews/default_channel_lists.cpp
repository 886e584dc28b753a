/*
 * Works out the file paths and display names of the default lists from their ids, picks a list
 * locale from the startup locale, and holds the one installed query. Both path getters go through
 * listPath, so news and podcast files differ only in their prefix. The query lives in a
 * function-local static that the setter replaces and the getter hands out by reference.
 */
#include "newsviews/default_channel_lists.h"

#include "core/language_manager.h"
#include "core/shared_utils.h"
#include "platform/paths.h"
#include "setupkit/kavano.h"

#include <QFile>

namespace shell {

namespace {

DefaultChannelQuery& querySlot()
{
    static DefaultChannelQuery query;
    return query;
}

// Only composes the path, without looking at the disk: prefix "RSS_" and a code "xx" give
// config/RSS_xx_Default.xml under the program data folder.
QString listPath(const char* prefix, int listId)
{
    const QString code = Kavano_getLanguageCode(std::uint32_t(listId));
    return platform::joinPath(platform::programDataFolder(),
                              QStringLiteral("config/") + QLatin1String(prefix) + code + QStringLiteral("_Default.xml"));
}

} // namespace

QString GetDefaultRssListPath(int listId)
{
    return listPath("RSS_", listId);
}

QString GetDefaultPodListPath(int listId)
{
    return listPath("POD_", listId);
}

bool IsDefaultListFileUsable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The comparison is strict: 637 bytes fails, 638 passes.
    return file.size() > 637;
}

QString DefaultListDisplayName(int listId)
{
    // A list's id doubles as its string-table id, so a list added outside 2861 to 2886 needs its
    // own case to have a name.
    switch (listId) {
    case 2861: return LoadText(2861);
    case 2862: return LoadText(2862);
    case 2863: return LoadText(2863);
    case 2864: return LoadText(2864);
    case 2865: return LoadText(2865);
    case 2866: return LoadText(2866);
    case 2867: return LoadText(2867);
    case 2868: return LoadText(2868);
    case 2869: return LoadText(2869);
    case 2870: return LoadText(2870);
    case 2871: return LoadText(2871);
    case 2872: return LoadText(2872);
    case 2873: return LoadText(2873);
    case 2874: return LoadText(2874);
    case 2875: return LoadText(2875);
    case 2876: return LoadText(2876);
    case 2877: return LoadText(2877);
    case 2878: return LoadText(2878);
    case 2879: return LoadText(2879);
    case 2880: return LoadText(2880);
    case 2881: return LoadText(2881);
    case 2882: return LoadText(2882);
    case 2883: return LoadText(2883);
    case 2884: return LoadText(2884);
    case 2885: return LoadText(2885);
    case 2886: return LoadText(2886);
    default: return QString();
    }
}

int DefaultListLocale()
{
    return Kavano_CheckDefaultChannel(Kavano_getDefaultChannel(core::StartupLocaleId()));
}

int FallbackDefaultListId()
{
    return Kavano_getDefaultChannelID(1033);
}

void SetDefaultChannelQuery(DefaultChannelQuery query)
{
    querySlot() = std::move(query);
}

const DefaultChannelQuery& GetDefaultChannelQuery()
{
    // Test it before calling: invoking an empty std::function throws.
    return querySlot();
}

} // namespace shell
