/*
 * Loads, changes and saves the program's settings in a temporary home and compares the result with
 * the settings file. A test plants values with store(), loads them through loadFresh(), which
 * first drops everything held in memory, and looks into the file with key(). One table of integer
 * settings serves both the check of the defaults and the round trip, so its order matters. The
 * registry helper tests use the same fixture. The settings, the manager and the message handler
 * belong to the whole process, so SetUp and TearDown reset them around each test.
 */
#include "core/config_data_manager.h"
#include "core/registry_helpers.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_home.h"

#include "zemtu_build_info.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace core;
namespace reg = platform::registry;

namespace {

// Global because Qt takes the message handler as a plain function pointer, which cannot carry an
// object. SetUp empties it, so a test sees only its own messages.
QStringList gMessages;

// Keeps the text and drops type and place. While it is installed the messages are not printed,
// which is why some checks add gMessages to their failure text.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gMessages << text;
}

// A fresh home, the static initial values and no store.
class SettingsStore : public TempHomeTest {
protected:
    void SetUp() override
    {
        // The home comes first, so that everything after it already works in the new folders.
        TempHomeTest::SetUp();
        settings() = Settings{};
        ReleaseConfigDataManager();
        gMessages.clear();
        // The handler goes in last, after the list was emptied, and the one it replaces is kept
        // for TearDown.
        m_oldHandler = qInstallMessageHandler(captureMessage);
    }
    void TearDown() override
    {
        // Taken out before the manager is released, so what is logged during the cleaning up goes
        // to the usual handler again.
        qInstallMessageHandler(m_oldHandler);
        ReleaseConfigDataManager();
        settings() = Settings{};
        TempHomeTest::TearDown();
    }
    // Acts like the next start of the program. Without dropping both the manager and the values in
    // memory, a setting that was never stored could pass as loaded.
    static bool loadFresh()
    {
        ReleaseConfigDataManager();
        settings() = Settings{};
        return GetConfigDataManager()->LoadAll();
    }
    static std::optional<reg::Key> key(const char* subKey)
    {
        // The kRssSubKey family of names starts below "Software", so the prefix is added here. A
        // missing key gives an empty optional, which the tests check before using it.
        return reg::Key::open(reg::Root::CurrentUser, QStringLiteral("Software\\") + subKey);
    }
    static void store(const char* subKey, const QString& name, const reg::Value& v)
    {
        // create and not open, because most tests plant values in a home that has no settings file
        // yet.
        std::optional<reg::Key> k = reg::Key::create(reg::Root::CurrentUser, QStringLiteral("Software\\") + subKey);
        ASSERT_TRUE(k);
        // The type decides which member of the value counts; the other two are ignored.
        switch (v.type) {
        case reg::ValueType::Dword: ASSERT_TRUE(k->writeDword(name, v.dword)); break;
        case reg::ValueType::String: ASSERT_TRUE(k->writeString(name, v.text)); break;
        case reg::ValueType::Binary: ASSERT_TRUE(k->writeBinary(name, v.binary)); break;
        }
    }
    // The members are type, number, text and bytes in that order. Each of these three helpers
    // fills one of them and leaves the others empty.
    static reg::Value dword(std::uint32_t d) { return reg::Value{reg::ValueType::Dword, d, {}, {}}; }
    static reg::Value text(const QString& t) { return reg::Value{reg::ValueType::String, 0, t, {}}; }
    static reg::Value binary(const QByteArray& b) { return reg::Value{reg::ValueType::Binary, 0, {}, b}; }

private:
    QtMessageHandler m_oldHandler = nullptr;
};

// Every integer setting with its group and key, as the file names them.
struct IntSetting {
    const char* subKey;
    const char* name;
    // Points into the object that settings() returns. Assigning a new Settings to it replaces the
    // contents in place, so a list made before loadFresh() can still be used afterwards.
    SettingInt* value;
};

std::vector<IntSetting> intSettings()
{
    // The order is a contract: FreshHomeLoadsEveryDefault compares its numbers by position. A new
    // entry needs its default at the same place there. The size check notices a missing number,
    // but not two swapped ones.
    Settings& s = settings();
    return {
        {kRootSubKey, "GESEARCHFIRST", &s.root.GESEARCHFIRST},
        {kRootSubKey, "GUSECOUNT", &s.root.GUSECOUNT},
        {kRootSubKey, "GQUICKGUIDE", &s.root.GQUICKGUIDE},
        {kRssSubKey, "MAXAMT", &s.rss.MAXAMT},
        {kRssSubKey, "MAXAGE", &s.rss.MAXAGE},
        {kRssSubKey, "WCHMAXAMT", &s.rss.WCHMAXAMT},
        {kRssSubKey, "WCHMAXAGE", &s.rss.WCHMAXAGE},
        {kRssSubKey, "PRELOAD", &s.rss.PRELOAD},
        {kRssSubKey, "DSPWAY", &s.rss.DSPWAY},
        {kRssSubKey, "UPTALL", &s.rss.UPTALL},
        {kRssSubKey, "UPTNOTIFY", &s.rss.UPTNOTIFY},
        {kRssSubKey, "AUTOUPT", &s.rss.AUTOUPT},
        {kRssSubKey, "MAXTHREAD", &s.rss.MAXTHREAD},
        {kRssSubKey, "VIEWINGROUP", &s.rss.VIEWINGROUP},
        {kSearchHistorySubKey, "MAXAMT", &s.searchHistory.MAXAMT},
        {kPodcastSubKey, "FIRSTRUN", &s.podcast.FIRSTRUN},
        {kPodcastSubKey, "MAXAMT", &s.podcast.MAXAMT},
        {kPodcastSubKey, "MAXAGE", &s.podcast.MAXAGE},
        {kPodcastSubKey, "MAXBW", &s.podcast.MAXBW},
        {kPodcastSubKey, "MAXQUEUE", &s.podcast.MAXQUEUE},
        {kPodcastSubKey, "UPTALL", &s.podcast.UPTALL},
        {kPodcastSubKey, "AUTOUPT", &s.podcast.AUTOUPT},
        {kPodcastSubKey, "AUTODL", &s.podcast.AUTODL},
        {kPodcastSubKey, "DLMAX", &s.podcast.DLMAX},
        {kPodcastSubKey, "DLMAXSIZE", &s.podcast.DLMAXSIZE},
        {kPodcastSubKey, "CHTHREADS", &s.podcast.CHTHREADS},
        {kPodcastSubKey, "DLNEWS", &s.podcast.DLNEWS},
        {kPodcastSubKey, "DLFILES", &s.podcast.DLFILES},
        {kSyncSubKey, "GDEVSyncDevice", &s.sync.GDEVSyncDevice},
        {kSyncSubKey, "GDEVReservePercent", &s.sync.GDEVReservePercent},
        {kSyncSubKey, "GDEVCommandTimeout", &s.sync.GDEVCommandTimeout},
        {kSyncSubKey, "GRSSSyncCount", &s.sync.GRSSSyncCount},
        {kSyncSubKey, "GRSSSyncDay", &s.sync.GRSSSyncDay},
        {kSyncSubKey, "GRSSIsSyncCount", &s.sync.GRSSIsSyncCount},
        {kSyncSubKey, "GRSSIsSyncDay", &s.sync.GRSSIsSyncDay},
        {kSyncSubKey, "GRSSNotSync", &s.sync.GRSSNotSync},
        {kSyncSubKey, "GWCHIsSyncCount", &s.sync.GWCHIsSyncCount},
        {kSyncSubKey, "GWCHIsSyncDay", &s.sync.GWCHIsSyncDay},
        {kSyncSubKey, "GWCHSyncCount", &s.sync.GWCHSyncCount},
        {kSyncSubKey, "GWCHSyncDay", &s.sync.GWCHSyncDay},
        {kSyncSubKey, "GWCHNotSync", &s.sync.GWCHNotSync},
        {kSyncSubKey, "GPODIsSyncCount", &s.sync.GPODIsSyncCount},
        {kSyncSubKey, "GPODIsSyncDay", &s.sync.GPODIsSyncDay},
        {kSyncSubKey, "GPODIsSyncSize", &s.sync.GPODIsSyncSize},
        {kSyncSubKey, "GPODSyncCount", &s.sync.GPODSyncCount},
        {kSyncSubKey, "GPODSyncDay", &s.sync.GPODSyncDay},
        {kSyncSubKey, "GPODSyncSize", &s.sync.GPODSyncSize},
        {kSyncSubKey, "GPODNotSync", &s.sync.GPODNotSync},
        {kSyncSubKey, "GPLSSyncRating", &s.sync.GPLSSyncRating},
        {kSyncSubKey, "GPLSIsSyncRating", &s.sync.GPLSIsSyncRating},
        {kSyncSubKey, "GPLSNotSync", &s.sync.GPLSNotSync},
        {kSyncSubKey, "GRPTIsSyncKind", &s.sync.GRPTIsSyncKind},
        {kSyncSubKey, "GRPTNotSync", &s.sync.GRPTNotSync},
        {kGeneralSubKey, "SearchEngineCountry", &s.general.SearchEngineCountry},
        {kGeneralSubKey, "SearchEngineLanguage", &s.general.SearchEngineLanguage},
        {kGeneralSubKey, "RSSFavorite", &s.general.RSSFavorite},
        {kGeneralSubKey, "SearchHistoryFavorite", &s.general.SearchHistoryFavorite},
        {kGeneralSubKey, "RPTFavorite", &s.general.RPTFavorite},
        {kGeneralSubKey, "RSSWebViewMax", &s.general.RSSWebViewMax},
        {kGeneralSubKey, "SCHWebViewMax", &s.general.SCHWebViewMax},
        {kGeneralSubKey, "RPTWebViewMax", &s.general.RPTWebViewMax},
        {kGeneralSubKey, "PaneMode", &s.general.PaneMode},
        {kGeneralSubKey, "FontSize", &s.general.FontSize},
        {kGeneralSubKey, "RSSMRows", &s.general.RSSMRows},
        {kGeneralSubKey, "RPTMRows", &s.general.RPTMRows},
        {kGeneralSubKey, "DBVER", &s.general.DBVER},
        {kGeneralSubKey, "Current Language", &s.general.CurrentLanguage},
        {kGeneralSubKey, "DetectDevice", &s.general.DetectDevice},
        {kGeneralSubKey, "ReorganizeCount", &s.general.ReorganizeCount},
        {kGeneralSubKey, "RequestDeadline", &s.general.RequestDeadline},
        {kGeneralSubKey, "RequestMaxBody", &s.general.RequestMaxBody},
        {kGeneralSubKey, "SendUsageData", &s.general.SendUsageData},
        {kInterfaceSubKey, "MAINWNDX", &s.interface_.MAINWNDX},
        {kInterfaceSubKey, "MAINWNDY", &s.interface_.MAINWNDY},
        {kInterfaceSubKey, "MAINWNDW", &s.interface_.MAINWNDW},
        {kInterfaceSubKey, "MAINWNDH", &s.interface_.MAINWNDH},
        {kInterfaceSubKey, "RRCounter", &s.interface_.RRCounter},
        {kInterfaceSubKey, "MSCounter", &s.interface_.MSCounter},
        {kInterfaceSubKey, "DCCounter", &s.interface_.DCCounter},
    };
}

} // namespace

TEST_F(SettingsStore, FreshHomeLoadsEveryDefault)
{
    // No file exists yet, so whatever the settings hold afterwards comes from the defaults.
    ASSERT_TRUE(GetConfigDataManager()->LoadAll());
    const Settings& s = settings();
    const QString dataRoot = home().dataHome() + "/Zemtu";
    EXPECT_EQ(s.root.GESEARCHFIRST, 1);
    EXPECT_EQ(s.root.GGLOBALPATH, dataRoot);
    EXPECT_EQ(s.root.GTEMPPATH, dataRoot + "/Zemtu2/Temp");
    EXPECT_EQ(s.root.GNEWSIMGPATH, dataRoot + "/Zemtu2/Temp/NewsImg");
    EXPECT_EQ(s.root.GRSSPATH, dataRoot + "/Zemtu2/RSS");
    EXPECT_EQ(s.root.GBMPATH, dataRoot + "/Zemtu2/Scrapbook");
    EXPECT_EQ(s.root.GSHISTORYPATH, dataRoot + "/Zemtu2/SearchHistory");
    EXPECT_EQ(s.root.GSRVDOMAIN, kDefaultServiceDomain);
    // Already 1 without a stored count, because the load itself counts as a start.
    EXPECT_EQ(s.root.GUSECOUNT, 1);
    EXPECT_EQ(s.root.GQUICKGUIDE, 1);
    EXPECT_EQ(s.root.GPODPATH, dataRoot + "/Zemtu2/Podcast");
    // The podcast files lie in the user's music folder and not below the data root like the other
    // folders.
    EXPECT_EQ(s.root.GPODFILEPATH, platform::musicFolder() + "/Zemtu_podcast");
    EXPECT_EQ(s.translationsFolder, dataRoot + "/DownloadPacks/translations");
    EXPECT_EQ(s.stylesFolder, dataRoot + "/DownloadPacks/styles");
    EXPECT_EQ(s.searchHistory.SDSPSEQ, "GMY");
    EXPECT_EQ(s.searchHistory.SDSPSEQNEWS, "GMY");
    EXPECT_EQ(s.searchHistory.SDSPSEQBLOG, "GIB");
    EXPECT_EQ(s.searchHistory.SDSPSEQFEED, "YRB");
    EXPECT_EQ(s.sync.GRPTSyncKind, "all");
    // Null and not merely empty: null is how the settings tell that no skin was chosen, and the
    // save leaves such a text out.
    EXPECT_TRUE(s.general.GCurrentSkin.isNull());

    // integer defaults, as the catalogue gives them in load order
    const int defaults[] = {1, 1, 1,                                              // root
                            200, 0, 200, 0, 0, 1, 1, 1, 0, 10, 0,                 // RSS
                            20,                                                   // SearchHistory
                            1, 200, 0, 300, 3, 1, 0, 1, 1, 0, 3, 1, 1,            // Podcast
                            1, 10, 60, 10, 1, 1, 0, 0, 1, 0, 10, 1, 0, 1, 0, 0, 10, 1, 20480, 0, 0, 1, 0, 1, 0, // Sync
                            2924, 2803, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 65535, 0, 0, 100, 120, 64 << 20, 0, // Settings
                            0, 0, 1024, 768, 0, 0, 0};                            // Interface
    const std::vector<IntSetting> all = intSettings();
    // Has to stop the test on a mismatch, since the loop below uses one index for both lists and
    // would run past the shorter one.
    ASSERT_EQ(all.size(), std::size(defaults));
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(int(*all[i].value), defaults[i]) << all[i].subKey << " " << all[i].name;
    // An unknown name answers 0 and gives no sign that it was missing.
    EXPECT_EQ(GetConfigDataManager()->GetValue("anything"), 0u);
}

TEST_F(SettingsStore, FirstSaveWritesEveryGroupInItsWritingOrder)
{
    ASSERT_TRUE(GetConfigDataManager()->LoadAll());
    EXPECT_FALSE(QFileInfo::exists(reg::currentUserFile())); // loading writes nothing
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());

    // The lists are compared with their order, and the writing order is not the loading order:
    // GRSSPATH opens the first group here, while the sync counts follow their IsSync switches
    // instead of preceding them.
    const std::pair<const char*, QStringList> groups[] = {
        {kRootSubKey, {"GRSSPATH", "GBMPATH", "GSHISTORYPATH", "GPODPATH", "GPODFILEPATH", "GGLOBALPATH",
                       "GTEMPPATH", "GNEWSIMGPATH", "GESEARCHFIRST", "GUSECOUNT", "GQUICKGUIDE"}},
        {kRssSubKey, {"MAXAMT", "MAXAGE", "WCHMAXAMT", "WCHMAXAGE", "PRELOAD", "DSPWAY", "UPTALL", "UPTNOTIFY",
                      "AUTOUPT", "VIEWINGROUP"}},
        {kSearchHistorySubKey, {"SDSPSEQ", "SDSPSEQNEWS", "SDSPSEQBLOG", "SDSPSEQFEED", "MAXAMT"}},
        {kPodcastSubKey, {"FIRSTRUN", "MAXAMT", "MAXAGE", "MAXBW", "MAXQUEUE", "UPTALL", "AUTOUPT", "AUTODL",
                          "DLMAX", "DLMAXSIZE", "CHTHREADS", "DLNEWS", "DLFILES"}},
        {kSyncSubKey, {"GDEVSyncDevice", "GDEVReservePercent", "GDEVCommandTimeout", "GRSSIsSyncCount", "GRSSIsSyncDay", "GRSSSyncCount",
                       "GRSSSyncDay", "GRSSNotSync", "GWCHIsSyncCount", "GWCHIsSyncDay", "GWCHSyncCount",
                       "GWCHSyncDay", "GWCHNotSync", "GPODIsSyncCount", "GPODIsSyncDay", "GPODIsSyncSize",
                       "GPODSyncCount", "GPODSyncDay", "GPODSyncSize", "GPODNotSync", "GPLSIsSyncRating",
                       "GPLSSyncRating", "GPLSNotSync", "GRPTIsSyncKind", "GRPTSyncKind", "GRPTNotSync"}},
        {kGeneralSubKey, {"SearchEngineCountry", "SearchEngineLanguage", "RSSFavorite", "SearchHistoryFavorite",
                          "RPTFavorite", "RSSWebViewMax", "SCHWebViewMax", "RPTWebViewMax", "PaneMode", "FontSize",
                          "RSSMRows", "RPTMRows", "DBVER", "Current Language", "DetectDevice", "ReorganizeCount",
                          "SendUsageData"}},
        {kInterfaceSubKey, {"MAINWNDX", "MAINWNDY", "MAINWNDW", "MAINWNDH", "RRCounter", "MSCounter", "DCCounter"}},
    };
    // Every group must exist after one save, even though nothing was changed since the load.
    for (const auto& [subKey, names] : groups) {
        std::optional<reg::Key> k = key(subKey);
        ASSERT_TRUE(k) << subKey;
        EXPECT_EQ(k->valueNames(), names) << subKey; // no GSRVDOMAIN, MAXTHREAD, GCurrentSkin
    }
    ASSERT_TRUE(key(kReportsSubKey)); // created, empty
    EXPECT_TRUE(key(kReportsSubKey)->valueNames().isEmpty());
    std::uint32_t count = 0;
    // The stored count is the one the load arrived at; saving does not add to it.
    EXPECT_TRUE(key(kRootSubKey)->readDword("GUSECOUNT", count));
    EXPECT_EQ(count, 1u);
    struct stat st {};
    // The lower nine bits are the permissions, and 0600 lets only the owner read and write the
    // file.
    ASSERT_EQ(::stat(QFile::encodeName(reg::currentUserFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, SaveThenLoadGivesTheSameValues)
{
    ASSERT_TRUE(GetConfigDataManager()->LoadAll());
    const std::vector<IntSetting> all = intSettings();
    // Each setting gets a number of its own, so a value stored under the wrong group shows.
    // MAXAMT, for instance, is 1003 for RSS, 1014 for the search history and 1016 for podcasts.
    for (std::size_t i = 0; i < all.size(); ++i)
        *all[i].value = int(1000 + i);
    settings().general.DBVER = -5; // negative values survive as DWORDs
    Settings& s = settings();
    // The skin's name holds a character of four UTF-8 bytes, which takes two units in a QString,
    // so both halves have to survive the way through the file.
    const QString texts[] = {"/r/rss", "/r/bm", "/r/sh", "/r/pod", "/r/podfiles", "/r", "/r/tmp", "/r/img",
                             "ABC", "DEF", "GHI", "JKL", "html", QString::fromUtf8("Blue \xF0\x9F\x98\x80")};
    // Runs parallel to texts: entry i here receives and later has to return text i, so both lists
    // must change together.
    SettingText* targets[] = {&s.root.GRSSPATH, &s.root.GBMPATH, &s.root.GSHISTORYPATH, &s.root.GPODPATH,
                              &s.root.GPODFILEPATH, &s.root.GGLOBALPATH, &s.root.GTEMPPATH, &s.root.GNEWSIMGPATH,
                              &s.searchHistory.SDSPSEQ, &s.searchHistory.SDSPSEQNEWS, &s.searchHistory.SDSPSEQBLOG,
                              &s.searchHistory.SDSPSEQFEED, &s.sync.GRPTSyncKind, &s.general.GCurrentSkin};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *targets[i] = texts[i];
    // Changed only to show that the save leaves it out: after the load it is back at the built-in
    // value.
    s.root.GSRVDOMAIN = "https://changed.example";
    // The highest bit is set, so the value would turn negative if it passed through a signed
    // number and was widened on the way.
    GetConfigDataManager()->SetValue("NewsColumns", 0x8000000fu);
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());

    ASSERT_TRUE(loadFresh());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const QString name = all[i].name;
        // Most settings return as stored. The exceptions are those that the load changes, those
        // that are never written and DBVER, which was overwritten after the loop.
        int expected = int(1000 + i);
        // It stands at index 1, so 1001 is saved and the following load makes it 1002.
        if (name == "GUSECOUNT")
            expected += 1; // one more start
        else if (name == "MAXTHREAD")
            expected = 10; // never written
        else if (name == "RequestDeadline")
            expected = 120; // read only, like MAXTHREAD
        else if (name == "RequestMaxBody")
            expected = 64 << 20;
        else if (name == "DBVER")
            expected = -5;
        EXPECT_EQ(int(*all[i].value), expected) << all[i].subKey << " " << all[i].name;
    }
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(*targets[i], texts[i]) << i;
    EXPECT_EQ(s.root.GSRVDOMAIN, kDefaultServiceDomain); // never written
    // This folder has no stored value of its own; it is worked out from the data root, which was
    // saved as "/r".
    EXPECT_EQ(s.translationsFolder, "/r/DownloadPacks/translations");
    EXPECT_EQ(GetConfigDataManager()->GetValue("NewsColumns"), 0x8000000fu);
}

TEST_F(SettingsStore, StartCounterCountsLoadsNotSaves)
{
    for (int start = 1; start <= 3; ++start) {
        // Each round adds one by its load, while the two saves write the number as it is. If a
        // save counted too, the second round would already find more than 2.
        ASSERT_TRUE(loadFresh());
        EXPECT_EQ(settings().root.GUSECOUNT, start);
        ASSERT_TRUE(GetConfigDataManager()->SaveAll());
        ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    }
    store(kRootSubKey, "GUSECOUNT", dword(0xffffffffu)); // wraps as a DWORD
    ASSERT_TRUE(loadFresh());
    // The stored number is the largest of 32 bits, so adding one leaves 0.
    EXPECT_EQ(settings().root.GUSECOUNT, 0);
}

TEST_F(SettingsStore, FolderDefaultsFollowTheStoredDataRoot)
{
    // Only the data root is stored; the folders below it have no value of their own and are built
    // from it during the load.
    store(kRootSubKey, "GGLOBALPATH", text("/srv/data"));
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().root.GRSSPATH, "/srv/data/Zemtu2/RSS");
    EXPECT_EQ(settings().root.GNEWSIMGPATH, "/srv/data/Zemtu2/Temp/NewsImg");
    EXPECT_EQ(settings().translationsFolder, "/srv/data/DownloadPacks/translations");
    EXPECT_EQ(settings().stylesFolder, "/srv/data/DownloadPacks/styles");
    EXPECT_EQ(settings().root.GPODFILEPATH, platform::musicFolder() + "/Zemtu_podcast"); // not below the root

    // a path stored with backslashes is read as it is; callers convert it
    store(kRootSubKey, "GGLOBALPATH", text("D:\\Data"));
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().root.GGLOBALPATH, "D:\\Data");
    // The folder built on that root is compared only after fromStoredPath, which turns the
    // backslash into a slash.
    EXPECT_EQ(platform::fromStoredPath(settings().root.GRSSPATH), "D:/Data/Zemtu2/RSS");
}

TEST_F(SettingsStore, StoredFolderIsKeptWhenTheDataRootIsMissing)
{
    // The opposite case of the test before: one folder is stored and the root is not. The stored
    // one stays as it is, while its neighbour GBMPATH is built from the default root.
    store(kRootSubKey, "GRSSPATH", text("/elsewhere/RSS"));
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().root.GRSSPATH, "/elsewhere/RSS");
    EXPECT_EQ(settings().root.GGLOBALPATH, home().dataHome() + "/Zemtu");
    EXPECT_EQ(settings().root.GBMPATH, home().dataHome() + "/Zemtu/Zemtu2/Scrapbook");
}

TEST_F(SettingsStore, SkinIsAbsentUntilChosen)
{
    ASSERT_TRUE(GetConfigDataManager()->LoadAll());
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    // value() gives an empty optional here, so the name is absent from the file and not stored
    // with an empty text.
    EXPECT_FALSE(key(kGeneralSubKey)->value("GCurrentSkin"));

    SetCurrentSkin("Office Blue");
    SetCurrentSkin(QString()); // a null text changes nothing
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    ASSERT_TRUE(loadFresh());
    // Proves two things: the text was stored, and the null text passed after it did not clear it.
    EXPECT_EQ(settings().general.GCurrentSkin, "Office Blue");
    // into a new file the skin goes first of its group
    ASSERT_TRUE(QFile::remove(reg::currentUserFile()));
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    EXPECT_EQ(key(kGeneralSubKey)->valueNames().first(), "GCurrentSkin");
}

TEST_F(SettingsStore, SameKeyInSeveralGroupsIsIndependent)
{
    // MAXAMT exists in three groups. Only RSS gets a stored value, so the other two must still
    // show their own defaults of 200 and 20.
    store(kRssSubKey, "MAXAMT", dword(500));
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().rss.MAXAMT, 500);
    EXPECT_EQ(settings().podcast.MAXAMT, 200);
    EXPECT_EQ(settings().searchHistory.MAXAMT, 20);
    settings().podcast.MAXAMT = 50;
    // UPTALL is 1 by default in both groups. Setting only the podcast one to 0 shows that a save
    // does not mix them up either.
    settings().podcast.UPTALL = 0;
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().rss.MAXAMT, 500);
    EXPECT_EQ(settings().podcast.MAXAMT, 50);
    EXPECT_EQ(settings().rss.UPTALL, 1);
    EXPECT_EQ(settings().podcast.UPTALL, 0);
}

TEST_F(SettingsStore, KeysAreFoundWhateverTheirCase)
{
    // Writes the file by hand, because going through store() would not give control over the
    // spelling of the groups and names.
    ASSERT_TRUE(testsupport::writeFile(reg::currentUserFile(),
        "[software\\ZEMTU\\zemtu2\\rss]\n\"maxamt\"=dword:00000064\n"
        "[SOFTWARE\\Zemtu\\Zemtu2\\SETTINGS]\n\"current language\"=dword:00000404\n"
        "[software\\zemtu\\zemtu2\\interface\\reports]\n\"NewsCols\"=dword:00000003\n"));
    ASSERT_TRUE(loadFresh());
    // The numbers in the file are hexadecimal: 00000064 is 100 and 00000404 is 1028.
    EXPECT_EQ(settings().rss.MAXAMT, 100);
    EXPECT_EQ(settings().general.CurrentLanguage, 1028);
    EXPECT_EQ(GetConfigDataManager()->GetValue("NewsCols"), 3u);
    // the save replaces the values in place and keeps their stored spelling
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    const QByteArray file = testsupport::readFile(reg::currentUserFile());
    EXPECT_TRUE(file.contains("\"maxamt\"=dword:00000064"));
    EXPECT_FALSE(file.contains("\"MAXAMT\"=dword:00000064"));
    EXPECT_EQ(file.count("\"current language\""), 1);
}

// A line that does not parse costs only its own setting: the others are read, and the damaged
// file is kept beside as it was.
TEST_F(SettingsStore, ADamagedFileGivesWhatItStillHoldsAndIsKeptAside)
{
    // The last line is neither a group nor a value. The good value before it shows that reading
    // does not give up on the whole file.
    const QByteArray broken = "[Software\\Zemtu\\Zemtu2\\RSS]\n\"MAXAMT\"=dword:00000064\ngarbage line\n";
    ASSERT_TRUE(testsupport::writeFile(reg::currentUserFile(), broken));
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().rss.MAXAMT, 100);
    EXPECT_TRUE(gMessages.filter("could not be read").size() >= 1) << gMessages.join("\n").toStdString();
    const QDir folder = QFileInfo(reg::currentUserFile()).absoluteDir();
    // The end of the name varies, so the copy is found by its beginning.
    QStringList aside = folder.entryList({"Zemtu2.conf.broken-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(folder.filePath(aside.first())), broken);

    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    // The save neither removes the copy nor makes a second one, since either would change this
    // list.
    EXPECT_EQ(folder.entryList({"Zemtu2.conf.broken-*"}), aside);
    ASSERT_TRUE(key(kRssSubKey));
    // RSS has eleven integer settings, but MAXTHREAD is only read, so ten names are written.
    EXPECT_EQ(key(kRssSubKey)->valueNames().size(), 10);
    EXPECT_FALSE(testsupport::readFile(reg::currentUserFile()).contains("garbage"));
    // The record of damaged settings is kept for the whole process. Taking it here keeps this
    // test's damage out of the notice of a later one.
    reg::takeSettingsSalvage();
}

// A saved profile with bytes flipped in a few lines, the first-run mark among them: every other
// setting comes back, the data folder still finds its stores (no first-run wizard), and the
// user is told once which settings were reset and where the damaged file is.
TEST_F(SettingsStore, FlippedBytesResetOnlyTheirSettingsAndTheStoresAreFoundAgain)
{
    ASSERT_TRUE(loadFresh());
    const QString dataRoot = home().path("elsewhere/Zemtu");
    // The default is 1, so a 0 can be told apart from a setting that was lost.
    settings().root.GESEARCHFIRST = 0;
    settings().root.GGLOBALPATH = dataRoot;
    settings().root.GRSSPATH = dataRoot + "/Zemtu2/RSS";
    settings().rss.MAXAMT = 77;
    settings().general.FontSize = 4;
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    ASSERT_TRUE(QDir().mkpath(dataRoot + "/Zemtu2/RSS"));
    // A single letter is enough as content, because the file only has to be present to count as a
    // store.
    ASSERT_TRUE(testsupport::writeFile(dataRoot + "/Zemtu2/RSS/RSS.db", "x"));

    struct Case {
        const char* name;
        QStringList garbled; // names of the lines whose value gets a bad byte
        // The expected outcome: true means that the first-run mark falls back to 1 and the default
        // data root is used.
        bool wizard;
    } cases[] = {
        {"first-run mark and a count", {"GESEARCHFIRST", "MAXAMT"}, false},
        {"the data folder too", {"GESEARCHFIRST", "GGLOBALPATH"}, true},
    };
    // Both cases start from these same bytes, so the damage of the first does not carry over into
    // the second.
    const QByteArray saved = testsupport::readFile(reg::currentUserFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = saved;
        for (const QString& name : c.garbled) {
            // Takes the first hit. MAXAMT occurs in several groups, and the RSS one is written
            // before the others, so that is the setting expected to be reset below.
            const qsizetype at = bytes.indexOf("\"" + name.toLatin1() + "\"=");
            ASSERT_GE(at, 0) << name.toStdString();
            // The position found is the opening quote, so the name, two quotes and the equals sign
            // are skipped: for GESEARCHFIRST with its 13 letters that is 16 further. The byte 0xff
            // never occurs in valid UTF-8.
            bytes[at + name.size() + 3] = char(0xff); // the first byte of the value
        }
        ASSERT_TRUE(testsupport::writeFile(reg::currentUserFile(), bytes));
        // Empties the record before the load, so that the notice speaks only of this case.
        reg::takeSettingsSalvage();
        ASSERT_TRUE(loadFresh());
        // With the data root intact its store is found and the lost mark comes back as 0. When the
        // root is lost as well, the default folder takes its place and the mark becomes 1.
        EXPECT_EQ(int(settings().root.GESEARCHFIRST), c.wizard ? 1 : 0);
        EXPECT_EQ(settings().root.GGLOBALPATH.get(), c.wizard ? home().dataHome() + "/Zemtu" : dataRoot);
        EXPECT_EQ(int(settings().general.FontSize), 4);
        // A damaged MAXAMT returns to its default of 200; in the other case the saved 77 must come
        // through.
        EXPECT_EQ(int(settings().rss.MAXAMT), c.garbled.contains("MAXAMT") ? 200 : 77);
        const QString notice = TakeSettingsSalvageNotice();
        for (const QString& name : c.garbled)
            EXPECT_TRUE(notice.contains(name)) << notice.toStdString();
        // A setting that came through undamaged must not be named in the notice.
        EXPECT_FALSE(notice.contains("FontSize"));
        const QDir folder = QFileInfo(reg::currentUserFile()).absoluteDir();
        const QStringList aside = folder.entryList({"Zemtu2.conf.broken-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(testsupport::readFile(folder.filePath(aside.first())), bytes);
        EXPECT_TRUE(TakeSettingsSalvageNotice().isEmpty()) << "told once";
        // The copy has to go before the next case, which again expects to find exactly one.
        for (const QString& f : aside)
            QFile::remove(folder.filePath(f));
    }
}

TEST_F(SettingsStore, EmptyOrTooLongTextCountsAsMissing)
{
    const QString fits(1023, QChar('a'));   // 2048 bytes with its terminator
    const QString tooLong(1024, QChar('b')); // 2050 bytes
    store(kRootSubKey, "GRSSPATH", text(""));
    store(kRootSubKey, "GBMPATH", text(fits));
    store(kRootSubKey, "GSHISTORYPATH", text(tooLong));
    // A value of the wrong type is treated like a missing one and is not turned into the text "5".
    store(kRootSubKey, "GPODPATH", dword(5)); // not a text
    store(kSearchHistorySubKey, "SDSPSEQ", text(""));
    store(kGeneralSubKey, "GCurrentSkin", text(""));
    ASSERT_TRUE(loadFresh());
    const QString dataRoot = home().dataHome() + "/Zemtu";
    EXPECT_EQ(settings().root.GRSSPATH, dataRoot + "/Zemtu2/RSS");
    // The longest text that is still accepted. With one character more, GSHISTORYPATH falls back
    // to its default.
    EXPECT_EQ(settings().root.GBMPATH, fits);
    EXPECT_EQ(settings().root.GSHISTORYPATH, dataRoot + "/Zemtu2/SearchHistory");
    EXPECT_EQ(settings().root.GPODPATH, dataRoot + "/Zemtu2/Podcast");
    EXPECT_EQ(settings().searchHistory.SDSPSEQ, "GMY");
    // An empty stored skin comes back as null, the same as one that was never chosen.
    EXPECT_TRUE(settings().general.GCurrentSkin.isNull());
}

TEST_F(SettingsStore, IntegersOfAnyStoredTypeUpToFourBytes)
{
    // The bytes are read with the lowest first: 0x2c is 44 and 0x01 counts 256, together 300. The
    // length is given because the byte texts below contain zeros, at which a plain literal would
    // end.
    store(kRssSubKey, "MAXAMT", binary(QByteArray("\x2c\x01", 2)));       // 300
    store(kRssSubKey, "MAXAGE", binary(QByteArray("\x07", 1)));           // 7
    store(kRssSubKey, "WCHMAXAMT", binary(QByteArray("\x01\0\0\0\0", 5))); // too large: missing
    store(kRssSubKey, "WCHMAXAGE", binary(QByteArray()));                  // empty: missing
    store(kRssSubKey, "PRELOAD", text(""));                                // 2 bytes: 0
    store(kRssSubKey, "DSPWAY", text("long text"));                        // too large: missing
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(settings().rss.MAXAMT, 300);
    EXPECT_EQ(settings().rss.MAXAGE, 7);
    EXPECT_EQ(settings().rss.WCHMAXAMT, 200);
    EXPECT_EQ(settings().rss.WCHMAXAGE, 0);
    EXPECT_EQ(settings().rss.PRELOAD, 0);
    // The text needs more than four bytes, so it is no integer, and the default 1 remains.
    EXPECT_EQ(settings().rss.DSPWAY, 1);
}

TEST_F(SettingsStore, ReportValuesRoundTripAndSkipWhatIsNoDword)
{
    store(kReportsSubKey, "Short", dword(1));
    // Names in this group are free, unlike the fixed ones in the other groups, so their length has
    // to be tested as well.
    store(kReportsSubKey, QString(300, QChar('L')), dword(2)); // long names still arrive
    store(kReportsSubKey, "Blob", binary(QByteArray(8, '\x01')));
    store(kReportsSubKey, "Text", text("not a number"));
    ASSERT_TRUE(loadFresh());
    ConfigDataManager* m = GetConfigDataManager();
    EXPECT_EQ(m->GetValue("Short"), 1u);
    EXPECT_EQ(m->GetValue(QString(300, QChar('L'))), 2u);
    // Only values stored as DWORD enter the map, so asking for the other two gives the same 0 as
    // an unknown name.
    EXPECT_EQ(m->GetValue("Blob"), 0u);
    EXPECT_EQ(m->GetValue("Text"), 0u);
    m->SetValue("Short", 0); // a name stored with 0 answers like a name never set
    m->SetValue("Added", 42);
    EXPECT_EQ(m->GetValue("Short"), m->GetValue("Never"));
    ASSERT_TRUE(m->SaveAll());
    ASSERT_TRUE(loadFresh());
    EXPECT_EQ(GetConfigDataManager()->GetValue("Added"), 42u);
    // Starts at 9 so that the 0 expected below can only have been read from the file.
    std::uint32_t d = 9;
    EXPECT_TRUE(key(kReportsSubKey)->readDword("Short", d));
    EXPECT_EQ(d, 0u);
}

TEST_F(SettingsStore, TypedAccessOfTheStore)
{
    ConfigDataManager* m = GetConfigDataManager();
    EXPECT_TRUE(m->WriteBinary("Zemtu\\Zemtu2\\Test", "Stamp", QByteArray("12345678")));
    QByteArray out;
    // Asks for the name in another spelling than it was written in; the case of letters does not
    // matter here either.
    EXPECT_TRUE(m->ReadBinary("Zemtu\\Zemtu2\\Test", "stamp", out));
    EXPECT_EQ(out, QByteArray("12345678"));
    EXPECT_FALSE(m->ReadBinary("Zemtu\\Zemtu2\\Test", "none", out));
    SettingText s = QStringLiteral("old");
    EXPECT_FALSE(m->ReadString("Zemtu\\Zemtu2\\Missing", "x", s));
    // Callers can therefore put a default into the variable first and ignore the answer.
    EXPECT_EQ(s, "old"); // a failed read keeps the old text
    SettingInt i = 3;
    EXPECT_FALSE(m->ReadDword("Zemtu\\Zemtu2\\Missing", "x", i));
    EXPECT_EQ(i, 3);
    ConfigValueMap map;
    // Writes several values at once; the map read back has to hold exactly these two.
    EXPECT_TRUE(m->WriteDwordList("Zemtu\\Zemtu2\\List", {{"a", 1}, {"b", 2}}));
    m->ReadAllValues("Zemtu\\Zemtu2\\List", map);
    EXPECT_EQ(map, (ConfigValueMap{{"a", 1}, {"b", 2}}));
}

TEST_F(SettingsStore, FailingGroupStopsTheLoadWithItsText)
{
    // Replaces a single group's load. LoadAll calls it through the virtual method, so the rest
    // runs as usual up to that point.
    class FailingRss : public RegDataManager {
    public:
        bool LoadRssSettings() override { return false; }
    };
    // The root group is loaded before RSS and the podcast group after it, so one stored value
    // shows what happens on either side of the failure.
    store(kRootSubKey, "GQUICKGUIDE", dword(0));
    store(kPodcastSubKey, "MAXAMT", dword(1000));
    settings().podcast.MAXAMT = 77; // later groups keep what they had
    FailingRss m;
    EXPECT_FALSE(m.LoadAll());
    EXPECT_TRUE(gMessages.contains("an exception of loading RSS data")) << gMessages.join("\n").toStdString();
    // The stored 0 has replaced the default 1: what was loaded before the failure is not taken
    // back.
    EXPECT_EQ(settings().root.GQUICKGUIDE, 0);
    // Neither the stored 1000 nor the default 200, so the podcast group was not touched at all.
    EXPECT_EQ(settings().podcast.MAXAMT, 77);
}

TEST_F(SettingsStore, SaveThatCannotReachTheFileAnswersFalse)
{
    ASSERT_TRUE(GetConfigDataManager()->LoadAll());
    // A plain file now holds the name that the settings folder needs, so the folder cannot be
    // made. The load comes before it because only the save is meant to fail.
    ASSERT_TRUE(testsupport::writeFile(home().configHome() + "/Zemtu", "a file where the folder goes"));
    EXPECT_FALSE(GetConfigDataManager()->SaveAll());
}

TEST_F(SettingsStore, SettersAndFreeingTexts)
{
    ASSERT_TRUE(GetConfigDataManager()->LoadAll());
    const QString rss = settings().root.GRSSPATH;
    // A null text must leave the folder as it is, so a caller without a value cannot erase one.
    SetRssFolder(QString());
    EXPECT_EQ(settings().root.GRSSPATH, rss);
    // Pairs each setter with the text it has to change, so a setter that writes to the wrong
    // member is found. The same list serves the check after the freeing.
    const std::pair<void (*)(const QString&), SettingText*> setters[] = {
        {SetRssFolder, &settings().root.GRSSPATH},
        {SetScrapbookFolder, &settings().root.GBMPATH},
        {SetSearchHistoryFolder, &settings().root.GSHISTORYPATH},
        {SetPodcastFolder, &settings().root.GPODPATH},
        {SetPodcastFilesFolder, &settings().root.GPODFILEPATH},
        {SetDataRootFolder, &settings().root.GGLOBALPATH},
        {SetTempFolder, &settings().root.GTEMPPATH},
        {SetNewsImageFolder, &settings().root.GNEWSIMGPATH},
        {SetCurrentSkin, &settings().general.GCurrentSkin},
        {SetTranslationsFolder, &settings().translationsFolder},
        {SetStylesFolder, &settings().stylesFolder},
    };
    for (const auto& [set, target] : setters) {
        set("/new/value");
        EXPECT_EQ(*target, "/new/value");
    }
    FreeSettingsPaths();
    for (const auto& entry : setters)
        EXPECT_TRUE(entry.second->isNull());
    // These three are not in the list above, but freeing has to clear them all the same.
    EXPECT_TRUE(settings().root.GSRVDOMAIN.isNull());
    EXPECT_TRUE(settings().searchHistory.SDSPSEQFEED.isNull());
    EXPECT_TRUE(settings().sync.GRPTSyncKind.isNull());
    // absent texts are not written
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    // Nothing was saved earlier in this test, so an absent name means that the null text was left
    // out. The group itself exists, because its integers were written.
    EXPECT_FALSE(key(kRootSubKey)->value("GRSSPATH"));
}

TEST_F(SettingsStore, FolderTextsCanBeReadOnOneThreadWhileAnotherReplacesThem)
{
    // The first-run wizard sets the folders while workers read them to build their paths.
    const QString a = QStringLiteral("/data/first/Zemtu2/RSS"), b = QString(a).replace("first", "second");
    // Set before the reader starts, so that it can meet only one of the two known texts.
    SetRssFolder(a);
    std::atomic<bool> stop{false};
    // The reader only counts; the result is checked on the main thread once the reader has ended.
    std::atomic<int> strange{0};
    // The folder is read twice in each round and may be replaced in between. The joined path is
    // therefore checked only for the ending that both texts share, not against the first reading.
    std::thread reader([&] {
        while (!stop.load()) {
            const QString seen = settings().root.GRSSPATH;
            const QString joined = platform::joinPath(settings().root.GRSSPATH, QStringLiteral("RSS.db"));
            if ((seen != a && seen != b) || !joined.endsWith(QLatin1String("/RSS/RSS.db")))
                ++strange;
        }
    });
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds set a and even ones b, so the text changes with every call, starting with b.
        const QString& next = (i & 1) ? a : b;
        // Passing next itself would share the buffer of a or b, which lives through the whole
        // test, and no text would ever be freed under the reader.
        SetRssFolder(QString(next.constData(), next.size())); // a text of its own, freed when replaced
    }
    // Must come before join(), as the reader leaves its loop only when it sees this.
    stop = true;
    reader.join();
    EXPECT_EQ(strange.load(), 0);
}

TEST_F(SettingsStore, OtherWritersOfTheFileKeepTheirValues)
{
    // the locale library writes into the Settings key directly; our save keeps unknown values
    store(kGeneralSubKey, "Installer Mark", dword(9));
    // A whole group that the settings do not know, beside an unknown name in a known group: both
    // have to outlast a save.
    store("Zemtu\\Zemtu2\\Proxy", "ProxyFlags", dword(2));
    ASSERT_TRUE(loadFresh());
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    std::uint32_t d = 0;
    EXPECT_TRUE(key(kGeneralSubKey)->readDword("Installer Mark", d));
    EXPECT_TRUE(key("Zemtu\\Zemtu2\\Proxy")->readDword("ProxyFlags", d));
    EXPECT_EQ(d, 2u);
}

// ---- registry helpers ----

using RegistryHelpers = SettingsStore;

// The fixture is the same class under a second name, so these tests appear as a suite of their own
// while still getting a fresh home.
TEST_F(RegistryHelpers, BrowserEmulationFollowsTheStoredValue)
{
    // Starts at a value that is neither answer, so a call that leaves the variable alone is
    // noticed.
    int flag = -1;
    GetBrowserEmulation(flag);
    EXPECT_EQ(flag, 1); // neither root has it
    SetBrowserEmulation(0);
    std::uint32_t v = 0;
    ASSERT_TRUE(ReadRegistryDword(RegistryRoot::CurrentUser, kBrowserEmulationKey, kFeatureValueName, v));
    QString version;
    GetIEVersion(version);
    EXPECT_EQ(version, ZEMTU_CHROMIUM_VERSION);
    // Switched off, the value is the browser engine's major version times 1000, so version 102
    // would give 102000. Switched on, it is the fixed 7000 checked below.
    EXPECT_EQ(v, std::uint32_t(MajorVersion(version)) * 1000u);
    GetBrowserEmulation(flag);
    EXPECT_EQ(flag, 0);
    SetBrowserEmulation(1);
    ASSERT_TRUE(ReadRegistryDword(RegistryRoot::CurrentUser, kBrowserEmulationKey, kFeatureValueName, v));
    EXPECT_EQ(v, 7000u);
    GetBrowserEmulation(flag);
    EXPECT_EQ(flag, 1);
    // the value lives in the user's settings file
    EXPECT_TRUE(testsupport::readFile(reg::currentUserFile()).contains("FEATURE_BROWSER_EMULATION"));
}

TEST_F(RegistryHelpers, GpuRenderingDefaultsToOff)
{
    // The -1 shows that the function really writes its answer even when nothing is stored.
    int value = -1;
    GetGpuRendering(value);
    EXPECT_EQ(value, 0);
    SetGpuRendering(1);
    GetGpuRendering(value);
    EXPECT_EQ(value, 1);
    SetGpuRendering(0);
    GetGpuRendering(value);
    EXPECT_EQ(value, 0);
}

TEST_F(RegistryHelpers, MajorVersionAndTypedReads)
{
    // Only the leading number counts, with spaces before it skipped. A text without one gives 0
    // and is no error.
    const std::pair<QString, int> versions[] = {{"9.0.8112.16421", 9}, {"102.0.5005.177", 102}, {"", 0},
                                                {"abc", 0}, {" 11", 11}};
    for (const auto& [text, major] : versions)
        EXPECT_EQ(MajorVersion(text), major) << text.toStdString();

    // Writing to the machine-wide root is refused, while the same kind of write for the current
    // user works.
    EXPECT_FALSE(WriteRegistryDword(RegistryRoot::LocalMachine, "Software\\Zemtu", "x", 1));
    EXPECT_TRUE(WriteRegistryDword(RegistryRoot::CurrentUser, "Software\\Zemtu\\T", "x", 1));
    // store() adds "Software" itself, so the key is shorter here than in the reads below, which
    // take the full path. The lengths lie on both sides of the limit for texts.
    store("Zemtu\\T", "long", text(QString(1024, QChar('z'))));
    store("Zemtu\\T", "fits", text(QString(1023, QChar('z'))));
    QString out = "kept";
    EXPECT_FALSE(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Zemtu\\T", "long", out));
    // A text that is too long counts as a failed read and leaves the variable unchanged.
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Zemtu\\T", "fits", out));
    EXPECT_FALSE(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Nowhere", "x", out));
    std::uint32_t d = 0;
    EXPECT_TRUE(ReadRegistryDword(RegistryRoot::CurrentUser, "Software\\Zemtu\\T", "x", d));
    EXPECT_EQ(d, 1u);
}

TEST_F(RegistryHelpers, DefaultMailClientKeepsTheHolderWhenThereIsNone)
{
    const QString bin = home().path("bin");
    ASSERT_TRUE(testsupport::writeFile(bin + "/xdg-settings", "#!/bin/sh\necho \"$ZEMTU_TEST_MAILER\"\n"));
    ::chmod(QFile::encodeName(bin + "/xdg-settings").constData(), 0755);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front so that this script is found first; the old path stays behind it
    // because other programs are still needed.
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);

    QString holder = "previous";
    // The script now prints only an empty line, which counts as no mail client.
    qputenv("ZEMTU_TEST_MAILER", "");
    EXPECT_FALSE(GetDefaultMailClient(holder));
    EXPECT_EQ(holder, "previous");
    qputenv("ZEMTU_TEST_MAILER", "org.example.Mailer.desktop");
    EXPECT_TRUE(GetDefaultMailClient(holder));
    // The ending ".desktop" is cut off; the dots within the name remain.
    EXPECT_EQ(holder, "org.example.Mailer");

    // The environment belongs to the whole process, so it is put back for the tests that follow.
    qputenv("PATH", oldPath);
    qunsetenv("ZEMTU_TEST_MAILER");
}

namespace {

// Takes the place of the real dialogs, so a test can read what would have been shown without
// waiting for anyone.
class RecordingBoxes : public core::DialogHost {
public:
    int showBox(int style, const QString& title, const QString& content, const std::vector<core::DialogButton>& buttons) override
    {
        shown << title + QLatin1Char('|') + content;
        // Answers as if the user had pressed the default button of that box.
        return core::defaultButtonFor(style, buttons);
    }
    void systemMessageBox(const QString&, const QString&) override {}
    int runProgressBox(core::ProgressBox&) override { return 0; }
    QStringList shown;
};

} // namespace

TEST_F(SettingsStore, ASaveOnAFullDiskIsToldOnceWithItsCause)
{
    ASSERT_TRUE(loadFresh());
    // A first save while there is still room, so the later failure comes from the full disk and
    // not from a file that could never be written.
    ASSERT_TRUE(GetConfigDataManager()->SaveAll());
    RecordingBoxes boxes;
    core::setDialogHost(&boxes);
    {
        // The disk counts as full only while this object lives, so all calls that are meant to
        // fail stand within the block.
        testsupport::FullDisk disk(home().configHome());
        // The windows' sizes first, then the groups: all of it fails alike.
        for (int i = 0; i < 5; ++i)
            reg::Key::create(reg::Root::CurrentUser, QStringLiteral("Software\\Zemtu\\Zemtu2\\Interface\\W%1").arg(i));
        // With the five keys before it this is the sixth failed write, which makes it possible to
        // see whether the messages pile up.
        EXPECT_FALSE(GetConfigDataManager()->SaveAll());
        // The first call shows the box and answers true. The second finds nothing new to tell and
        // answers false.
        EXPECT_TRUE(TellSettingsNotSaved());
        EXPECT_FALSE(TellSettingsNotSaved());
    }
    // The host is a local object, so it has to be withdrawn before it goes out of scope.
    core::setDialogHost(nullptr);
    // The second placeholder is where the cause goes. Without it the expected text below would
    // lack the cause and the comparison would prove little.
    ASSERT_TRUE(LoadText(30971).contains(QLatin1String("%2")));
    // Built like the recorded text: title, bar, content. The file's path fills the first
    // placeholder and the cause the second.
    const QString expected = LoadText(6001) + QLatin1Char('|') + LoadText(30971).arg(reg::currentUserFile(), LoadText(30972));
    EXPECT_EQ(boxes.shown, QStringList{expected});
    // A full disk must not be reported as a file held by someone else.
    EXPECT_EQ(gMessages.filter(QStringLiteral("locked by another writer")).size(), 0) << gMessages.join('|').toStdString();
    // However many writes failed, the log names the settings file once.
    EXPECT_EQ(gMessages.filter(QStringLiteral("settings file")).size(), 1) << gMessages.join('|').toStdString();
}
