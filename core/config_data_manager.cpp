/*
 * Moves the program's settings between the process-wide settings() structure and a per-user key
 * store. LoadAll and SaveAll walk tables of slots, one per group of settings; the slots go through
 * small read and write helpers to the primitives that RegDataManager implements over
 * platform::registry. A failed read is replaced by a default, so a load fills the loaded fields
 * even from an empty store, while a save gathers its groups into one batch. The rest manages the
 * single store object, the text setters and the notices about damaged or unsaved settings.
 */
#include "core/config_data_manager.h"

#include "core/dialog_host.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDebug>
#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>

namespace core {

namespace {

using platform::joinPath;
namespace reg = platform::registry;

// A text read lands in a 2048-byte buffer: UTF-16 with its terminator must fit.
constexpr qsizetype kTextBufferBytes = 2048;

// The reads and the writes of RegDataManager both build their key path here, which is what makes a
// saved value findable again.
QString subKeyPath(const QString& subKey)
{
    return QStringLiteral("Software\\") + subKey;
}

// Reads a text setting; when the read fails the default takes its place.
void readText(ConfigDataManager& m, const QString& key, const char* name, SettingText& setting,
              const QString& fallback)
{
    // With RegDataManager a read also fails for an empty text, a value of another type or one that
    // is too long, so an empty text saved earlier comes back as the default.
    if (!m.ReadString(key, QString::fromLatin1(name), setting))
        setting = fallback;
}

void readInt(ConfigDataManager& m, const QString& key, const char* name, SettingInt& setting, int fallback)
{
    // A stored 0 is a successful read and is kept; the fallback is for values that are missing or
    // of an unusable size.
    if (!m.ReadDword(key, QString::fromLatin1(name), setting))
        setting = fallback;
}

void writeText(ConfigDataManager& m, const QString& key, const char* name, const QString& text)
{
    // Skipping a null text leaves the value already in the store as it was. An empty text that is
    // not null is written.
    if (!text.isNull()) // absent texts are not written
        m.WriteString(key, QString::fromLatin1(name), text);
}

void writeInt(ConfigDataManager& m, const QString& key, const char* name, int value)
{
    m.WriteDword(key, QString::fromLatin1(name), value);
}

// Holds null until GetConfigDataManager fills it, and again after ReleaseConfigDataManager. As a
// local static it is constructed at its first use.
std::unique_ptr<ConfigDataManager>& storeInstance()
{
    static std::unique_ptr<ConfigDataManager> store;
    return store;
}

// Null means "leave it as it is", while an empty text that is not null does replace the setting.
// The setters at the end of the file share this rule.
void setIfGiven(SettingText& setting, const QString& text)
{
    if (!text.isNull())
        setting = text;
}

} // namespace

ConfigDataManager::~ConfigDataManager() = default;

// ---- save slots ----

bool ConfigDataManager::SaveGlobalSettings()
{
    // The save slots do not look at the outcome of single writes and return true; SaveAll learns
    // from the batch's commit whether the file could be written.
    const RootSettings& r = settings().root;
    const QString key = QString::fromLatin1(kRootSubKey);
    writeText(*this, key, "GRSSPATH", r.GRSSPATH);
    writeText(*this, key, "GBMPATH", r.GBMPATH);
    writeText(*this, key, "GSHISTORYPATH", r.GSHISTORYPATH);
    writeText(*this, key, "GPODPATH", r.GPODPATH);
    writeText(*this, key, "GPODFILEPATH", r.GPODFILEPATH);
    writeText(*this, key, "GGLOBALPATH", r.GGLOBALPATH);
    writeText(*this, key, "GTEMPPATH", r.GTEMPPATH);
    writeText(*this, key, "GNEWSIMGPATH", r.GNEWSIMGPATH);
    writeInt(*this, key, "GESEARCHFIRST", r.GESEARCHFIRST);
    // The load has already counted this start, so the raised number is stored: 4 in the store
    // becomes 5 at load and 5 is written back.
    writeInt(*this, key, "GUSECOUNT", r.GUSECOUNT);
    writeInt(*this, key, "GQUICKGUIDE", r.GQUICKGUIDE);
    return true; // GSRVDOMAIN is never written
}

bool ConfigDataManager::SaveRssSettings()
{
    const RssSettings& s = settings().rss;
    const QString key = QString::fromLatin1(kRssSubKey);
    // MAXAMT, MAXAGE, UPTALL and AUTOUPT are value names of the podcast group too; the subkey
    // keeps them apart.
    writeInt(*this, key, "MAXAMT", s.MAXAMT);
    writeInt(*this, key, "MAXAGE", s.MAXAGE);
    writeInt(*this, key, "WCHMAXAMT", s.WCHMAXAMT);
    writeInt(*this, key, "WCHMAXAGE", s.WCHMAXAGE);
    writeInt(*this, key, "PRELOAD", s.PRELOAD);
    writeInt(*this, key, "DSPWAY", s.DSPWAY);
    writeInt(*this, key, "UPTALL", s.UPTALL);
    writeInt(*this, key, "UPTNOTIFY", s.UPTNOTIFY);
    writeInt(*this, key, "AUTOUPT", s.AUTOUPT);
    writeInt(*this, key, "VIEWINGROUP", s.VIEWINGROUP);
    return true; // MAXTHREAD is never written
}

bool ConfigDataManager::SaveSearchHistorySettings()
{
    const SearchHistorySettings& s = settings().searchHistory;
    const QString key = QString::fromLatin1(kSearchHistorySubKey);
    // The order texts may be emptied in memory, but an empty one does not survive a restart, as
    // the next load puts its default back.
    writeText(*this, key, "SDSPSEQ", s.SDSPSEQ);
    writeText(*this, key, "SDSPSEQNEWS", s.SDSPSEQNEWS);
    writeText(*this, key, "SDSPSEQBLOG", s.SDSPSEQBLOG);
    writeText(*this, key, "SDSPSEQFEED", s.SDSPSEQFEED);
    writeInt(*this, key, "MAXAMT", s.MAXAMT);
    return true;
}

bool ConfigDataManager::SavePodcastSettings()
{
    // The podcast folders are not part of this group; they are stored with the other paths by
    // SaveGlobalSettings.
    const PodcastSettings& s = settings().podcast;
    const QString key = QString::fromLatin1(kPodcastSubKey);
    writeInt(*this, key, "FIRSTRUN", s.FIRSTRUN);
    writeInt(*this, key, "MAXAMT", s.MAXAMT);
    writeInt(*this, key, "MAXAGE", s.MAXAGE);
    writeInt(*this, key, "MAXBW", s.MAXBW);
    writeInt(*this, key, "MAXQUEUE", s.MAXQUEUE);
    writeInt(*this, key, "UPTALL", s.UPTALL);
    writeInt(*this, key, "AUTOUPT", s.AUTOUPT);
    writeInt(*this, key, "AUTODL", s.AUTODL);
    writeInt(*this, key, "DLMAX", s.DLMAX);
    writeInt(*this, key, "DLMAXSIZE", s.DLMAXSIZE);
    writeInt(*this, key, "CHTHREADS", s.CHTHREADS);
    writeInt(*this, key, "DLNEWS", s.DLNEWS);
    writeInt(*this, key, "DLFILES", s.DLFILES);
    return true;
}

bool ConfigDataManager::SaveSyncSettings()
{
    const SyncSettings& s = settings().sync;
    const QString key = QString::fromLatin1(kSyncSubKey);
    // The order of the writes differs from the order in LoadSyncSettings, which does not matter,
    // since each value is found by its name.
    writeInt(*this, key, "GDEVSyncDevice", s.GDEVSyncDevice);
    writeInt(*this, key, "GDEVReservePercent", s.GDEVReservePercent);
    writeInt(*this, key, "GDEVCommandTimeout", s.GDEVCommandTimeout);
    // The switches and their numbers are written independently, so a count or day limit is kept
    // while its switch is 0.
    writeInt(*this, key, "GRSSIsSyncCount", s.GRSSIsSyncCount);
    writeInt(*this, key, "GRSSIsSyncDay", s.GRSSIsSyncDay);
    writeInt(*this, key, "GRSSSyncCount", s.GRSSSyncCount);
    writeInt(*this, key, "GRSSSyncDay", s.GRSSSyncDay);
    writeInt(*this, key, "GRSSNotSync", s.GRSSNotSync);
    writeInt(*this, key, "GWCHIsSyncCount", s.GWCHIsSyncCount);
    writeInt(*this, key, "GWCHIsSyncDay", s.GWCHIsSyncDay);
    writeInt(*this, key, "GWCHSyncCount", s.GWCHSyncCount);
    writeInt(*this, key, "GWCHSyncDay", s.GWCHSyncDay);
    writeInt(*this, key, "GWCHNotSync", s.GWCHNotSync);
    writeInt(*this, key, "GPODIsSyncCount", s.GPODIsSyncCount);
    writeInt(*this, key, "GPODIsSyncDay", s.GPODIsSyncDay);
    writeInt(*this, key, "GPODIsSyncSize", s.GPODIsSyncSize);
    writeInt(*this, key, "GPODSyncCount", s.GPODSyncCount);
    writeInt(*this, key, "GPODSyncDay", s.GPODSyncDay);
    writeInt(*this, key, "GPODSyncSize", s.GPODSyncSize);
    writeInt(*this, key, "GPODNotSync", s.GPODNotSync);
    writeInt(*this, key, "GPLSIsSyncRating", s.GPLSIsSyncRating);
    writeInt(*this, key, "GPLSSyncRating", s.GPLSSyncRating);
    writeInt(*this, key, "GPLSNotSync", s.GPLSNotSync);
    writeInt(*this, key, "GRPTIsSyncKind", s.GRPTIsSyncKind);
    writeText(*this, key, "GRPTSyncKind", s.GRPTSyncKind);
    writeInt(*this, key, "GRPTNotSync", s.GRPTNotSync);
    return true;
}

bool ConfigDataManager::SaveGeneralSettings()
{
    // The settings that LoadGeneralSettings marks as read only are left out here. Writing them
    // would pin the present defaults in the store, and a later change of a default would no longer
    // reach existing users.
    const GeneralSettings& s = settings().general;
    const QString key = QString::fromLatin1(kGeneralSubKey);
    writeText(*this, key, "GCurrentSkin", s.GCurrentSkin);
    writeInt(*this, key, "SearchEngineCountry", s.SearchEngineCountry);
    writeInt(*this, key, "SearchEngineLanguage", s.SearchEngineLanguage);
    writeInt(*this, key, "RSSFavorite", s.RSSFavorite);
    writeInt(*this, key, "SearchHistoryFavorite", s.SearchHistoryFavorite);
    writeInt(*this, key, "RPTFavorite", s.RPTFavorite);
    writeInt(*this, key, "RSSWebViewMax", s.RSSWebViewMax);
    writeInt(*this, key, "SCHWebViewMax", s.SCHWebViewMax);
    writeInt(*this, key, "RPTWebViewMax", s.RPTWebViewMax);
    writeInt(*this, key, "PaneMode", s.PaneMode);
    writeInt(*this, key, "FontSize", s.FontSize);
    writeInt(*this, key, "RSSMRows", s.RSSMRows);
    writeInt(*this, key, "RPTMRows", s.RPTMRows);
    writeText(*this, key, "RSSTreeExpanded", s.RSSTreeExpanded);
    writeText(*this, key, "RSSTreeSelected", s.RSSTreeSelected);
    writeInt(*this, key, "DBVER", s.DBVER);
    // The stored name has a space, unlike the field. Changing it would orphan the stored value and
    // send the language back to its default of 0.
    writeInt(*this, key, "Current Language", s.CurrentLanguage);
    writeInt(*this, key, "DetectDevice", s.DetectDevice);
    writeInt(*this, key, "ReorganizeCount", s.ReorganizeCount);
    writeInt(*this, key, "SendUsageData", s.SendUsageData); // the options sheet's consent
    return true;
}

bool ConfigDataManager::SaveInterfaceSettings()
{
    const InterfaceSettings& s = settings().interface_;
    const QString key = QString::fromLatin1(kInterfaceSubKey);
    writeInt(*this, key, "MAINWNDX", s.MAINWNDX);
    writeInt(*this, key, "MAINWNDY", s.MAINWNDY);
    writeInt(*this, key, "MAINWNDW", s.MAINWNDW);
    writeInt(*this, key, "MAINWNDH", s.MAINWNDH);
    writeInt(*this, key, "RRCounter", s.RRCounter);
    writeInt(*this, key, "MSCounter", s.MSCounter);
    writeInt(*this, key, "DCCounter", s.DCCounter);
    // Writes the named values of the map one by one and deletes nothing, so a name that is in the
    // store but not in the map stays there.
    WriteDwordList(QString::fromLatin1(kReportsSubKey), m_values);
    return true;
}

bool ConfigDataManager::SaveExtraSettings()
{
    // Has nothing to store; it returns true because false would make SaveAll stop and report a
    // failure.
    return true;
}

// ---- load slots ----

bool ConfigDataManager::LoadGlobalSettings()
{
    RootSettings& r = settings().root;
    const QString key = QString::fromLatin1(kRootSubKey);
    try {
        // Whether the mark was really read is remembered apart from its value, because the salvage
        // check further down must tell a lost mark from a stored 1.
        const bool firstRunRead = ReadDword(key, QStringLiteral("GESEARCHFIRST"), r.GESEARCHFIRST);
        if (!firstRunRead)
            r.GESEARCHFIRST = 1;
        // Read before the other folders, whose defaults are built from it. ReadString is called
        // directly, not through readText, because the salvage check also needs to know whether the
        // path was stored.
        const bool rootRead = ReadString(key, QStringLiteral("GGLOBALPATH"), r.GGLOBALPATH);
        if (!rootRead)
            r.GGLOBALPATH = joinPath(platform::dataHome(), QStringLiteral("Zemtu"));
        // Folder defaults follow the data root just read; a stored folder is taken as it is.
        const QString dataRoot = r.GGLOBALPATH;
        // With a data root of /data/Zemtu the default is /data/Zemtu/Zemtu2/Temp. Once a save has
        // stored these folders, a later change of the data root no longer moves them, since the
        // stored path wins.
        readText(*this, key, "GTEMPPATH", r.GTEMPPATH, joinPath(dataRoot, QStringLiteral("Zemtu2/Temp")));
        readText(*this, key, "GNEWSIMGPATH", r.GNEWSIMGPATH, joinPath(dataRoot, QStringLiteral("Zemtu2/Temp/NewsImg")));
        readText(*this, key, "GRSSPATH", r.GRSSPATH, joinPath(dataRoot, QStringLiteral("Zemtu2/RSS")));
        readText(*this, key, "GBMPATH", r.GBMPATH, joinPath(dataRoot, QStringLiteral("Zemtu2/Scrapbook")));
        readText(*this, key, "GSHISTORYPATH", r.GSHISTORYPATH, joinPath(dataRoot, QStringLiteral("Zemtu2/SearchHistory")));
        readText(*this, key, "GSRVDOMAIN", r.GSRVDOMAIN, QString::fromLatin1(kDefaultServiceDomain));
        // The addition is done unsigned because signed overflow is undefined: a stored 0xFFFFFFFF
        // reads as -1 and becomes 0. With no stored count this start is the first, so the count is
        // 1.
        if (ReadDword(key, QStringLiteral("GUSECOUNT"), r.GUSECOUNT))
            r.GUSECOUNT = int(std::uint32_t(int(r.GUSECOUNT)) + 1u); // one more start; wraps as a DWORD
        else
            r.GUSECOUNT = 1;
        readInt(*this, key, "GQUICKGUIDE", r.GQUICKGUIDE, 1);
        readText(*this, key, "GPODPATH", r.GPODPATH, joinPath(dataRoot, QStringLiteral("Zemtu2/Podcast")));
        // Unlike the other defaults, this one lies under the user's music folder and does not
        // follow the data root.
        readText(*this, key, "GPODFILEPATH", r.GPODFILEPATH, joinPath(platform::musicFolder(), QStringLiteral("Zemtu_podcast")));
        // A damaged settings file that lost the first-run mark but still names the data folder,
        // where the news store is: the stores are found again, without the first-run wizard.
        if (!firstRunRead && rootRead && platform::registry::settingsWereSalvaged() &&
            QFileInfo::exists(joinPath(r.GRSSPATH, QStringLiteral("RSS.db"))))
            r.GESEARCHFIRST = 0;
        // These two folders have no value of their own in the store; each load derives them again
        // from the data root.
        SetTranslationsFolder(joinPath(dataRoot, QStringLiteral("DownloadPacks/translations")));
        SetStylesFolder(joinPath(dataRoot, QStringLiteral("DownloadPacks/styles")));
        return true;
    } catch (const std::bad_alloc&) {
        // The texts are set to null, not to an empty text, so a later save passes over them and
        // leaves the stored folders untouched. Returning false makes LoadAll stop at this first
        // group.
        qWarning("Insufficient memory available");
        r.GGLOBALPATH = QString();
        r.GRSSPATH = QString();
        r.GBMPATH = QString();
        r.GSHISTORYPATH = QString();
        r.GPODPATH = QString();
        r.GSRVDOMAIN = QString();
        return false;
    }
}

bool ConfigDataManager::LoadRssSettings()
{
    RssSettings& s = settings().rss;
    const QString key = QString::fromLatin1(kRssSubKey);
    // Each value falls back on its own, so one damaged number costs that setting alone and not the
    // group.
    readInt(*this, key, "MAXAMT", s.MAXAMT, 200);
    readInt(*this, key, "MAXAGE", s.MAXAGE, 0);
    readInt(*this, key, "WCHMAXAMT", s.WCHMAXAMT, 200);
    readInt(*this, key, "WCHMAXAGE", s.WCHMAXAGE, 0);
    readInt(*this, key, "PRELOAD", s.PRELOAD, 0);
    readInt(*this, key, "DSPWAY", s.DSPWAY, 1);
    readInt(*this, key, "UPTALL", s.UPTALL, 1);
    readInt(*this, key, "UPTNOTIFY", s.UPTNOTIFY, 1);
    readInt(*this, key, "AUTOUPT", s.AUTOUPT, 0);
    // Changes through the store alone: the value is read here, but SaveRssSettings does not write
    // it.
    readInt(*this, key, "MAXTHREAD", s.MAXTHREAD, 10);
    readInt(*this, key, "VIEWINGROUP", s.VIEWINGROUP, 0);
    return true;
}

bool ConfigDataManager::LoadSearchHistorySettings()
{
    SearchHistorySettings& s = settings().searchHistory;
    const QString key = QString::fromLatin1(kSearchHistorySubKey);
    // Running out of memory while building the texts fails the slot. MAXAMT is then not read, and
    // LoadAll does not go on to the later groups.
    try {
        readText(*this, key, "SDSPSEQ", s.SDSPSEQ, QStringLiteral("GMY"));
        readText(*this, key, "SDSPSEQNEWS", s.SDSPSEQNEWS, QStringLiteral("GMY"));
        readText(*this, key, "SDSPSEQBLOG", s.SDSPSEQBLOG, QStringLiteral("GIB"));
        readText(*this, key, "SDSPSEQFEED", s.SDSPSEQFEED, QStringLiteral("YRB"));
    } catch (const std::bad_alloc&) {
        return false;
    }
    readInt(*this, key, "MAXAMT", s.MAXAMT, 20);
    return true;
}

bool ConfigDataManager::LoadPodcastSettings()
{
    PodcastSettings& s = settings().podcast;
    const QString key = QString::fromLatin1(kPodcastSubKey);
    // These numbers need no try block as the search texts have, and a missing key simply yields
    // the defaults.
    readInt(*this, key, "FIRSTRUN", s.FIRSTRUN, 1);
    readInt(*this, key, "MAXAMT", s.MAXAMT, 200);
    readInt(*this, key, "MAXAGE", s.MAXAGE, 0);
    readInt(*this, key, "MAXBW", s.MAXBW, 300);
    readInt(*this, key, "MAXQUEUE", s.MAXQUEUE, 3);
    readInt(*this, key, "UPTALL", s.UPTALL, 1);
    readInt(*this, key, "AUTOUPT", s.AUTOUPT, 0);
    readInt(*this, key, "AUTODL", s.AUTODL, 1);
    readInt(*this, key, "DLMAX", s.DLMAX, 1);
    readInt(*this, key, "DLMAXSIZE", s.DLMAXSIZE, 0);
    readInt(*this, key, "CHTHREADS", s.CHTHREADS, 3);
    readInt(*this, key, "DLNEWS", s.DLNEWS, 1);
    readInt(*this, key, "DLFILES", s.DLFILES, 1);
    return true;
}

bool ConfigDataManager::LoadSyncSettings()
{
    SyncSettings& s = settings().sync;
    const QString key = QString::fromLatin1(kSyncSubKey);
    readInt(*this, key, "GDEVSyncDevice", s.GDEVSyncDevice, 1);
    readInt(*this, key, "GDEVReservePercent", s.GDEVReservePercent, 10);
    readInt(*this, key, "GDEVCommandTimeout", s.GDEVCommandTimeout, 60);
    readInt(*this, key, "GRSSSyncCount", s.GRSSSyncCount, 10);
    readInt(*this, key, "GRSSSyncDay", s.GRSSSyncDay, 1);
    readInt(*this, key, "GRSSIsSyncCount", s.GRSSIsSyncCount, 1);
    readInt(*this, key, "GRSSIsSyncDay", s.GRSSIsSyncDay, 0);
    readInt(*this, key, "GRSSNotSync", s.GRSSNotSync, 0);
    readInt(*this, key, "GWCHIsSyncCount", s.GWCHIsSyncCount, 1);
    readInt(*this, key, "GWCHIsSyncDay", s.GWCHIsSyncDay, 0);
    readInt(*this, key, "GWCHSyncCount", s.GWCHSyncCount, 10);
    readInt(*this, key, "GWCHSyncDay", s.GWCHSyncDay, 1);
    readInt(*this, key, "GWCHNotSync", s.GWCHNotSync, 0);
    readInt(*this, key, "GPODIsSyncCount", s.GPODIsSyncCount, 1);
    readInt(*this, key, "GPODIsSyncDay", s.GPODIsSyncDay, 0);
    readInt(*this, key, "GPODIsSyncSize", s.GPODIsSyncSize, 0);
    readInt(*this, key, "GPODSyncCount", s.GPODSyncCount, 10);
    readInt(*this, key, "GPODSyncDay", s.GPODSyncDay, 1);
    readInt(*this, key, "GPODSyncSize", s.GPODSyncSize, 20480);
    readInt(*this, key, "GPODNotSync", s.GPODNotSync, 0);
    readInt(*this, key, "GPLSSyncRating", s.GPLSSyncRating, 0);
    readInt(*this, key, "GPLSIsSyncRating", s.GPLSIsSyncRating, 1);
    readInt(*this, key, "GPLSNotSync", s.GPLSNotSync, 0);
    readInt(*this, key, "GRPTIsSyncKind", s.GRPTIsSyncKind, 1);
    // An emptied GRPTSyncKind also loads as "all", because an empty text counts as not stored.
    readText(*this, key, "GRPTSyncKind", s.GRPTSyncKind, QStringLiteral("all"));
    readInt(*this, key, "GRPTNotSync", s.GRPTNotSync, 0);
    return true;
}

bool ConfigDataManager::LoadGeneralSettings()
{
    GeneralSettings& s = settings().general;
    const QString key = QString::fromLatin1(kGeneralSubKey);
    readInt(*this, key, "SearchEngineCountry", s.SearchEngineCountry, 2924);
    readInt(*this, key, "SearchEngineLanguage", s.SearchEngineLanguage, 2803);
    readText(*this, key, "GCurrentSkin", s.GCurrentSkin, QString()); // absent: no skin
    readInt(*this, key, "RSSFavorite", s.RSSFavorite, 0);
    readInt(*this, key, "SearchHistoryFavorite", s.SearchHistoryFavorite, 0);
    readInt(*this, key, "RPTFavorite", s.RPTFavorite, 0);
    readInt(*this, key, "RSSWebViewMax", s.RSSWebViewMax, 0);
    readInt(*this, key, "SCHWebViewMax", s.SCHWebViewMax, 0);
    readInt(*this, key, "RPTWebViewMax", s.RPTWebViewMax, 0);
    readInt(*this, key, "PaneMode", s.PaneMode, 0);
    readInt(*this, key, "FontSize", s.FontSize, 2);
    readInt(*this, key, "RSSMRows", s.RSSMRows, 0);
    readInt(*this, key, "RPTMRows", s.RPTMRows, 0);
    // The fallback is null, so writeText passes over it at the next save and no value is created
    // until the tree state has been set.
    readText(*this, key, "RSSTreeExpanded", s.RSSTreeExpanded, QString());
    readText(*this, key, "RSSTreeSelected", s.RSSTreeSelected, QString());
    readInt(*this, key, "DBVER", s.DBVER, 65535);
    readInt(*this, key, "Current Language", s.CurrentLanguage, 0);
    readInt(*this, key, "DetectDevice", s.DetectDevice, 0);
    readInt(*this, key, "ReorganizeCount", s.ReorganizeCount, 100);
    readInt(*this, key, "RequestDeadline", s.RequestDeadline, 120);             // read only
    // The default is 67108864. Stored numbers pass through a signed int, so 2147483647 is the
    // largest that arrives unchanged; 2147483648 would come out negative.
    readInt(*this, key, "RequestMaxBody", s.RequestMaxBody, 64 * 1024 * 1024); // read only
    readText(*this, key, "CREDKEY", s.CREDKEY, QString()); // read only; absent: the user's own key
    readText(*this, key, "SearchEngineHosts", s.SearchEngineHosts, QString()); // read only
    readInt(*this, key, "SendUsageData", s.SendUsageData, 0);
    readText(*this, key, "OnlineWebHost", s.OnlineWebHost, QString::fromLatin1(kDefaultOnlineWebHost));          // read only
    readText(*this, key, "OnlineMemberHost", s.OnlineMemberHost, QString::fromLatin1(kDefaultOnlineMemberHost)); // read only
    readText(*this, key, "OnlineHostDomains", s.OnlineHostDomains, QString::fromLatin1(kDefaultOnlineDomain));   // read only
    readInt(*this, key, "OnlineTimeout", s.OnlineTimeout, 30);                                                   // read only
    return true;
}

bool ConfigDataManager::LoadInterfaceSettings()
{
    InterfaceSettings& s = settings().interface_;
    const QString key = QString::fromLatin1(kInterfaceSubKey);
    readInt(*this, key, "MAINWNDX", s.MAINWNDX, 0);
    readInt(*this, key, "MAINWNDY", s.MAINWNDY, 0);
    readInt(*this, key, "MAINWNDW", s.MAINWNDW, 1024);
    readInt(*this, key, "MAINWNDH", s.MAINWNDH, 768);
    readInt(*this, key, "RRCounter", s.RRCounter, 0);
    readInt(*this, key, "MSCounter", s.MSCounter, 0);
    readInt(*this, key, "DCCounter", s.DCCounter, 0);
    // The result is not checked because a store without reports is no error: the map stays as it
    // was, and GetValue answers 0 for names it lacks.
    ReadAllValues(QString::fromLatin1(kReportsSubKey), m_values);
    return true;
}

bool ConfigDataManager::LoadExtraSettings()
{
    // Keeps its place in the LoadAll table without reading anything; false would end the load with
    // a warning.
    return true;
}

bool ConfigDataManager::RepairSettings()
{
    // The last step of LoadAll, after the groups are in memory. It changes nothing and reports
    // success.
    return true;
}

// ---- all groups ----

namespace {
using Slot = bool (ConfigDataManager::*)();
// Pairs a slot with the text logged when it returns false, so both tables can be run by the same
// kind of loop.
struct Step {
    Slot slot;
    const char* error;
};
} // namespace

bool ConfigDataManager::LoadAll()
{
    // The array order is the run order. A new group needs an entry here and one in SaveAll, and
    // RepairSettings has to stay last to see the loaded values.
    static const Step steps[] = {
        {&ConfigDataManager::LoadGlobalSettings, "an exception of loading zemtu data"},
        {&ConfigDataManager::LoadRssSettings, "an exception of loading RSS data"},
        {&ConfigDataManager::LoadSearchHistorySettings, "an exception of loading Search data"},
        {&ConfigDataManager::LoadPodcastSettings, "an exception of loading Podcast data"},
        {&ConfigDataManager::LoadSyncSettings, "an exception of loading Sync data"},
        {&ConfigDataManager::LoadGeneralSettings, "an exception of loading Settings data"},
        {&ConfigDataManager::LoadInterfaceSettings, "an exception of loading Interface data"},
        {&ConfigDataManager::LoadExtraSettings, "an exception of loading extra data"},
        {&ConfigDataManager::RepairSettings, "an exception of repairing data"},
    };
    // The throw is a way out of the loop to the single warning below. The first failing slot ends
    // the load: groups before it keep what they read, and those after it are not loaded. Other
    // exception types, such as std::bad_alloc, pass on to the caller.
    try {
        for (const Step& step : steps)
            if (!(this->*step.slot)())
                throw std::runtime_error(step.error);
        return true;
    } catch (const std::runtime_error& e) {
        qWarning("%s", e.what());
        return false;
    }
}

bool ConfigDataManager::SaveAll()
{
    static const Step steps[] = {
        {&ConfigDataManager::SaveGlobalSettings, "an exception of saving zemtu data"},
        {&ConfigDataManager::SaveRssSettings, "an exception of saving RSS data"},
        {&ConfigDataManager::SaveSearchHistorySettings, "an exception of saving Search data"},
        {&ConfigDataManager::SavePodcastSettings, "an exception of saving Podcast data"},
        {&ConfigDataManager::SaveSyncSettings, "an exception of saving Sync data"},
        {&ConfigDataManager::SaveGeneralSettings, "an exception of saving Settings data"},
        {&ConfigDataManager::SaveInterfaceSettings, "an exception of saving Interface data"},
        {&ConfigDataManager::SaveExtraSettings, "an exception of saving extra data"},
    };
    // All groups go into the file in one locked replacement.
    reg::Batch batch;
    // The slots write while the batch is open, so their values reach the file together at the
    // commit and not one by one.
    try {
        for (const Step& step : steps)
            if (!(this->*step.slot)())
                throw std::runtime_error(step.error);
    } catch (const std::runtime_error& e) {
        qWarning("%s", e.what());
        batch.commit(); // keep the groups written before the failing one
        return false;
    }
    // A file that cannot be written shows up here and not in the slots. The warning goes to the
    // log; TellSettingsNotSaved is what informs the user.
    if (!batch.commit()) {
        qWarning("the settings could not be written to %s", qPrintable(reg::currentUserFile()));
        return false;
    }
    return true;
}

// Shows a box for a write failure that the registry layer has noted, and returns whether there was
// one to show.
bool TellSettingsNotSaved()
{
    const std::optional<reg::WriteFailure> failure = reg::takeWriteFailure();
    if (!failure)
        return false;
    // A full disk gets a message of its own from the language texts; other errors show the reason
    // recorded with the failure.
    const QString reason = failure->error == ENOSPC ? LoadText(30972) : failure->reason;
    // Giving both arguments to one arg() call fills them in a single pass, so a "%2" inside the
    // path is not mistaken for a placeholder.
    core::dialogHost().showBox(0, LoadText(6001), LoadText(30971).arg(failure->path, reason),
                               {{core::IDC_BASICDIALOG_OK, LoadText(3001)}});
    return true;
}

std::uint32_t ConfigDataManager::GetValue(const QString& name) const
{
    // An unknown name gives 0, which the caller cannot tell from a stored 0.
    return m_values.value(name, 0);
}

void ConfigDataManager::SetValue(const QString& name, std::uint32_t value)
{
    // Changes the map in memory; the value reaches the store when SaveInterfaceSettings next runs.
    m_values.insert(name, value);
}

// ---- RegDataManager ----

namespace {

// Fetches a value as bytes whatever its type. A missing key and a missing value give the same
// nullopt, as the callers treat both as a failed read.
std::optional<QByteArray> readRaw(const QString& subKey, const QString& name)
{
    const std::optional<reg::Key> key = reg::Key::open(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return std::nullopt;
    const std::optional<reg::Value> v = key->value(name);
    if (!v)
        return std::nullopt;
    return reg::rawData(*v);
}

// 1 to 4 bytes, whatever the stored type, are the low bytes of the integer.
std::optional<std::uint32_t> dwordFromRaw(const QByteArray& raw)
{
    // Longer data is refused and not cut, so a long text or binary value cannot pass for a number.
    if (raw.isEmpty() || raw.size() > 4)
        return std::nullopt;
    std::uint32_t v = 0;
    // The lowest byte comes first: the bytes 2C 01 give 44 + 1 * 256 = 300. The cast to quint8
    // stops a byte such as 0x80 from being sign-extended over the higher bits.
    for (qsizetype i = 0; i < raw.size(); ++i)
        v |= std::uint32_t(quint8(raw.at(i))) << (8 * i);
    return v;
}

} // namespace

// Succeeds for a text value that is neither empty nor too long. On false the setting is left
// untouched, and readText depends on the false to put in its default.
bool RegDataManager::ReadString(const QString& subKey, const QString& name, SettingText& setting)
{
    const std::optional<reg::Key> key = reg::Key::open(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return false;
    const std::optional<reg::Value> v = key->value(name);
    // Stricter than ReadDword, which takes the bytes of a value of whatever type.
    if (!v || v->type != reg::ValueType::String)
        return false;
    // 1023 characters need (1023 + 1) * 2 = 2048 bytes and pass; 1024 need 2050 and are refused
    // whole, not shortened. The full stored length counts, even if a null character would end the
    // text earlier.
    if ((v->text.size() + 1) * 2 > kTextBufferBytes)
        return false;
    QString text = v->text;
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul); // a text ends at its terminator
    // Tested after the cut, so a text that begins with a null character counts as empty too.
    if (text.isEmpty())
        return false;
    setting = text;
    return true;
}

bool RegDataManager::ReadDword(const QString& subKey, const QString& name, SettingInt& setting)
{
    const std::optional<QByteArray> raw = readRaw(subKey, name);
    if (!raw)
        return false;
    const std::optional<std::uint32_t> v = dwordFromRaw(*raw);
    if (!v)
        return false;
    // The bits are kept and the sign comes back: -5 is stored as 0xFFFFFFFB by WriteDword and read
    // here as -5 again.
    setting = int(*v);
    return true;
}

bool RegDataManager::ReadBinary(const QString& subKey, const QString& name, QByteArray& out)
{
    const std::optional<QByteArray> raw = readRaw(subKey, name);
    // Accepts 1 to 8 bytes; an empty or longer value fails and leaves the output untouched.
    if (!raw || raw->isEmpty() || raw->size() > 8)
        return false;
    out = *raw;
    // Fills up with zero bytes so that callers get exactly 8: a stored value of 3 bytes gains 5.
    out.append(8 - raw->size(), '\0');
    return true;
}

// Merges the key's values into the map: names found replace existing entries, and other entries
// stay. It returns false just when the key cannot be opened.
bool RegDataManager::ReadAllValues(const QString& subKey, ConfigValueMap& map)
{
    const std::optional<reg::Key> key = reg::Key::open(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return false;
    for (const QString& name : key->valueNames()) {
        const std::optional<reg::Value> v = key->value(name);
        if (!v)
            continue;
        // Values that are empty or longer than 4 bytes cannot be numbers and are passed over,
        // without failing the others.
        if (const std::optional<std::uint32_t> d = dwordFromRaw(reg::rawData(*v)))
            map.insert(name, *d);
    }
    return true;
}

bool RegDataManager::WriteString(const QString& subKey, const QString& name, const QString& text)
{
    // Writing creates the key where reading merely opens it, so the first save of a new user works
    // without any preparation.
    std::optional<reg::Key> key = reg::Key::create(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return false;
    key->writeString(name, text);
    return true;
}

bool RegDataManager::WriteDword(const QString& subKey, const QString& name, int value)
{
    std::optional<reg::Key> key = reg::Key::create(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return false;
    // The cast keeps the bit pattern of negative numbers, which ReadDword turns back.
    key->writeDword(name, std::uint32_t(value));
    return true;
}

bool RegDataManager::WriteBinary(const QString& subKey, const QString& name, const QByteArray& eightBytes)
{
    std::optional<reg::Key> key = reg::Key::create(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return false;
    // Cut to 8 bytes first, so the padding count below cannot be negative and the result has the
    // size that ReadBinary accepts.
    QByteArray bytes = eightBytes.left(8);
    bytes.append(8 - bytes.size(), '\0');
    key->writeBinary(name, bytes);
    return true;
}

bool RegDataManager::WriteDwordList(const QString& subKey, const ConfigValueMap& map)
{
    std::optional<reg::Key> key = reg::Key::create(reg::Root::CurrentUser, subKeyPath(subKey));
    if (!key)
        return false;
    // The key is opened once for the whole map, and entries missing from the map are not removed
    // from it.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        key->writeDword(it.key(), it.value());
    return true;
}

// ---- the process's store and the text setters ----

QString TakeSettingsSalvageNotice()
{
    // Returns a null text when no salvage took place or it lost no lines, so the caller can take
    // an empty result as nothing to tell.
    const std::optional<platform::registry::SettingsSalvage> salvage = platform::registry::takeSettingsSalvage();
    if (!salvage || salvage->lostLines <= 0)
        return {};
    QStringList lost = salvage->lostNames;
    // Lost lines whose name could not be recovered are given as a number: 5 lost lines with 3
    // names add a note about the other 2.
    const int unnamed = salvage->lostLines - int(salvage->lostNames.size());
    if (unnamed > 0)
        lost << LoadText(30661).arg(unnamed);
    return LoadText(30660).arg(lost.join(QStringLiteral(", ")), InsertLineBreaks(salvage->keptCopy));
}

// Creates the store at the first call and keeps ownership; the pointer is valid until
// ReleaseConfigDataManager.
ConfigDataManager* GetConfigDataManager()
{
    std::unique_ptr<ConfigDataManager>& store = storeInstance();
    if (!store)
        store = std::make_unique<RegDataManager>();
    return store.get();
}

void ReleaseConfigDataManager()
{
    // Destroys the store together with its map of named values. Pointers handed out earlier dangle
    // from here on, and a later GetConfigDataManager starts with a new object.
    storeInstance().reset();
}

void FreeSettingsPaths()
{
    Settings& s = settings();
    // These texts become null, so a save after this call passes over those that are stored and
    // keeps their old values. The list is kept by hand: a new text setting has to be added to be
    // reset here.
    for (SettingText* text : {&s.root.GGLOBALPATH, &s.root.GTEMPPATH, &s.root.GNEWSIMGPATH, &s.root.GRSSPATH,
                          &s.root.GBMPATH, &s.root.GSHISTORYPATH, &s.root.GSRVDOMAIN, &s.root.GPODPATH,
                          &s.root.GPODFILEPATH, &s.searchHistory.SDSPSEQ, &s.searchHistory.SDSPSEQNEWS,
                          &s.searchHistory.SDSPSEQBLOG, &s.searchHistory.SDSPSEQFEED, &s.sync.GRPTSyncKind,
                          &s.general.GCurrentSkin, &s.translationsFolder, &s.stylesFolder})
        *text = QString();
}

// Like the setters after it, this changes the setting in memory; the new folder is stored at the
// next save.
void SetRssFolder(const QString& folder) { setIfGiven(settings().root.GRSSPATH, folder); }
void SetScrapbookFolder(const QString& folder) { setIfGiven(settings().root.GBMPATH, folder); }
void SetSearchHistoryFolder(const QString& folder) { setIfGiven(settings().root.GSHISTORYPATH, folder); }
void SetPodcastFolder(const QString& folder) { setIfGiven(settings().root.GPODPATH, folder); }
void SetPodcastFilesFolder(const QString& folder) { setIfGiven(settings().root.GPODFILEPATH, folder); }
// Does not move the folders derived from the old root; their settings have to be set one by one.
void SetDataRootFolder(const QString& folder) { setIfGiven(settings().root.GGLOBALPATH, folder); }
void SetTempFolder(const QString& folder) { setIfGiven(settings().root.GTEMPPATH, folder); }
void SetNewsImageFolder(const QString& folder) { setIfGiven(settings().root.GNEWSIMGPATH, folder); }
// Belongs to the general group, so SaveGeneralSettings stores it and not the slot that writes the
// folders.
void SetCurrentSkin(const QString& skin) { setIfGiven(settings().general.GCurrentSkin, skin); }
// Holds until the next LoadGlobalSettings, which sets this folder and the styles folder again from
// the data root.
void SetTranslationsFolder(const QString& folder) { setIfGiven(settings().translationsFolder, folder); }
void SetStylesFolder(const QString& folder) { setIfGiven(settings().stylesFolder, folder); }

} // namespace core
