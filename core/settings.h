// The program's configuration as process-wide values, one per registry key, grouped as the
// settings store loads and saves them (core/config_data_manager.h). Every subsystem reads and
// writes them directly through settings().
#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace core {

// A copyable int with relaxed-atomic load and store: worker threads read settings without a lock.
class SettingInt {
public:
    SettingInt(int v = 0) : m_value(v) {}
    SettingInt(const SettingInt& other) : m_value(other.load()) {}
    SettingInt& operator=(const SettingInt& other)
    {
        store(other.load());
        return *this;
    }
    SettingInt& operator=(int v)
    {
        store(v);
        return *this;
    }
    operator int() const { return load(); }
    SettingInt& operator+=(int d)
    {
        m_value.fetch_add(d, std::memory_order_relaxed);
        return *this;
    }
    SettingInt& operator-=(int d)
    {
        m_value.fetch_sub(d, std::memory_order_relaxed);
        return *this;
    }
    SettingInt& operator++() { return *this += 1; }
    int operator++(int) { return m_value.fetch_add(1, std::memory_order_relaxed); }

    int load() const { return m_value.load(std::memory_order_relaxed); }
    void store(int v) { m_value.store(v, std::memory_order_relaxed); }

private:
    std::atomic<int> m_value;
};

// A text setting: a QString behind a lock, since worker threads read the folders while the
// first-run wizard replaces them. Reads hand out a copy (Qt's implicit sharing makes that
// cheap and safe to keep). A null text (isNull()) means absent: it has no value and is not
// written.
class SettingText {
public:
    SettingText() = default;
    SettingText(const QString& v) : m_value(v) {}
    SettingText(const SettingText& other) : m_value(other.get()) {}
    SettingText& operator=(const SettingText& other)
    {
        if (this != &other)
            set(other.get());
        return *this;
    }
    SettingText& operator=(const QString& v)
    {
        set(v);
        return *this;
    }
    operator QString() const { return get(); }

    QString get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(QString v)
    {
        {
            std::lock_guard lock(m_mutex);
            m_value.swap(v);
        }
        // the old text is released here, outside the lock
    }
    bool isNull() const { return get().isNull(); }
    bool isEmpty() const { return get().isEmpty(); }

    friend bool operator==(const SettingText& a, const QString& b) { return a.get() == b; }
    friend bool operator==(const SettingText& a, const SettingText& b) { return a.get() == b.get(); }

private:
    mutable std::mutex m_mutex;
    QString m_value;
};

// "Software\Zemtu\Zemtu2"
struct RootSettings {
    SettingInt GESEARCHFIRST = 1;
    SettingText GGLOBALPATH;
    SettingText GTEMPPATH;
    SettingText GNEWSIMGPATH;
    SettingText GRSSPATH;
    SettingText GBMPATH;
    SettingText GSHISTORYPATH;
    SettingText GSRVDOMAIN; // read only: never written
    SettingInt GUSECOUNT = 1;
    SettingInt GQUICKGUIDE = 1;
    SettingText GPODPATH;
    SettingText GPODFILEPATH;
};

// "Software\Zemtu\Zemtu2\RSS"
struct RssSettings {
    SettingInt MAXAMT = 200;
    SettingInt MAXAGE = 0;
    SettingInt WCHMAXAMT = 200;
    SettingInt WCHMAXAGE = 0;
    SettingInt PRELOAD = 0;
    SettingInt DSPWAY = 1;
    SettingInt UPTALL = 1;
    SettingInt UPTNOTIFY = 1;
    SettingInt AUTOUPT = 0;
    SettingInt MAXTHREAD = 10; // read only: never written
    SettingInt VIEWINGROUP = 0;
};

// "Software\Zemtu\Zemtu2\SearchHistory"
struct SearchHistorySettings {
    SettingText SDSPSEQ;
    SettingText SDSPSEQNEWS;
    SettingText SDSPSEQBLOG;
    SettingText SDSPSEQFEED;
    SettingInt MAXAMT = 20;
};

// "Software\Zemtu\Zemtu2\Podcast"
struct PodcastSettings {
    SettingInt FIRSTRUN = 1;
    SettingInt MAXAMT = 200;
    SettingInt MAXAGE = 0;
    SettingInt MAXBW = 300;
    SettingInt MAXQUEUE = 3;
    SettingInt UPTALL = 1;
    SettingInt AUTOUPT = 0;
    SettingInt AUTODL = 1;
    SettingInt DLMAX = 1;
    SettingInt DLMAXSIZE = 0;
    SettingInt CHTHREADS = 3;
    SettingInt DLNEWS = 1;
    SettingInt DLFILES = 1;
};

// "Software\Zemtu\Zemtu2\Sync"
struct SyncSettings {
    SettingInt GDEVSyncDevice = 0;
    SettingInt GDEVReservePercent = 10;
    SettingInt GDEVCommandTimeout = 60; // seconds one device command may take
    SettingInt GRSSSyncCount = 10;
    SettingInt GRSSSyncDay = 1;
    SettingInt GRSSIsSyncCount = 1;
    SettingInt GRSSIsSyncDay = 0;
    SettingInt GRSSNotSync = 0;
    SettingInt GWCHIsSyncCount = 1;
    SettingInt GWCHIsSyncDay = 0;
    SettingInt GWCHSyncCount = 10;
    SettingInt GWCHSyncDay = 1;
    SettingInt GWCHNotSync = 0;
    SettingInt GPODIsSyncCount = 1;
    SettingInt GPODIsSyncDay = 0;
    SettingInt GPODIsSyncSize = 0;
    SettingInt GPODSyncCount = 10;
    SettingInt GPODSyncDay = 1;
    SettingInt GPODSyncSize = 20480;
    SettingInt GPODNotSync = 0;
    SettingInt GPLSSyncRating = 0;
    SettingInt GPLSIsSyncRating = 1;
    SettingInt GPLSNotSync = 0;
    SettingInt GRPTIsSyncKind = 1;
    SettingText GRPTSyncKind;
    SettingInt GRPTNotSync = 0;
};

// The key material that every installation once shared (32 decimal digits): only rows stored
// under it are still read with it. CREDKEY has no default; the user's own key serves.
inline constexpr const char* kDefaultCredKey = "30019978055549967360779058580702";

// "Software\Zemtu\Zemtu2\Settings"
struct GeneralSettings {
    SettingInt SearchEngineCountry = 2924;
    SettingInt SearchEngineLanguage = 2803;
    SettingText GCurrentSkin; // absent: no skin
    SettingInt RSSFavorite = 0;
    SettingInt SearchHistoryFavorite = 0;
    SettingInt RPTFavorite = 0;
    SettingInt RSSWebViewMax = 0;
    SettingInt SCHWebViewMax = 0;
    SettingInt RPTWebViewMax = 0;
    SettingInt PaneMode = 0;
    SettingInt FontSize = 2;
    SettingInt RSSMRows = 0;
    SettingInt RPTMRows = 0;
    // The channel tree at the last close: its open folders ("3,7,12") and the node selected
    // with the item focused in its list ("<kind>:<node id>:<item id>"). Empty: none kept.
    SettingText RSSTreeExpanded;
    SettingText RSSTreeSelected;
    SettingInt DBVER = 65535;
    SettingInt CurrentLanguage = 0; // "Current Language"
    SettingInt DetectDevice = 0;
    SettingInt ReorganizeCount = 100;
    SettingInt RequestDeadline = 120;          // seconds of a whole HTTP request; 0 none. Read only
    SettingInt RequestMaxBody = 64 * 1024 * 1024; // bytes of a body kept in memory; 0 none. Read only
    SettingText CREDKEY; // read only: never written; absent: the user's own key (credential_info.h)
    // Read only: "id=base;..." replacing search engine addresses (search/search_endpoints.h).
    SettingText SearchEngineHosts;
    // The user's consent to send installation codes and the like (design: off by default).
    SettingInt SendUsageData = 0;
    // The online member service, all read only: the maker's web host that names the member
    // host, the member host that serves until then, the domains an answered member host must
    // lie under (";"-separated, "domain" or "host:port"), and the seconds an exchange may take.
    SettingText OnlineWebHost;
    SettingText OnlineMemberHost;
    SettingText OnlineHostDomains;
    SettingInt OnlineTimeout = 30;
};

// "Software\Zemtu\Zemtu2\Interface"
struct InterfaceSettings {
    SettingInt MAINWNDX = 0;
    SettingInt MAINWNDY = 0;
    SettingInt MAINWNDW = 1024;
    SettingInt MAINWNDH = 768;
    SettingInt RRCounter = 0;
    SettingInt MSCounter = 0;
    SettingInt DCCounter = 0;
};

struct Settings {
    RootSettings root;
    RssSettings rss;
    SearchHistorySettings searchHistory;
    PodcastSettings podcast;
    SyncSettings sync;
    GeneralSettings general;
    InterfaceSettings interface_;
    SettingText translationsFolder; // downloaded translations: derived from the data root, not saved
    SettingText stylesFolder;       // downloaded styles: likewise
};

// The one process-wide instance, with the static initial values.
Settings& settings();

} // namespace core
