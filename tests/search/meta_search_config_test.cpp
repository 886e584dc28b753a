// The engine configuration: which script a key gets for a country, the panel options, the
// replacement of an unusable user copy by the installed default, and the snapshots a search
// keeps while the engines are set up again.
#include "search/meta_search_config.h"
#include "search/search_item.h"

#include "core/settings.h"
#include "platform/paths.h"
#include "tests/support/temp_home.h"

#include <QFile>

#include <atomic>
#include <thread>

using namespace search;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The settings and the configuration behind GetMetaSearchConfig are shared by the whole process.
// The fixture therefore gives each test a data folder inside the temporary home and puts the
// country and the data path back afterwards. Tests either build a MetaSearchConfig of their own or
// use the shared one.
class ConfigTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        m_country = core::settings().general.SearchEngineCountry;
        m_root = core::settings().root.GGLOBALPATH.get();
        core::settings().root.GGLOBALPATH = home().path(QStringLiteral("data"));
        // A shared configuration left from before would still hold the engines of another data
        // folder and country; the next GetMetaSearchConfig has to start afresh.
        DeleteMetaSearchConfig();
    }
    void TearDown() override
    {
        DeleteMetaSearchConfig();
        // The downloader that a test installs may capture that test's local variables by
        // reference, so it must not outlive the test.
        SetConfigDownloader(nullptr);
        core::settings().general.SearchEngineCountry = m_country;
        core::settings().root.GGLOBALPATH = m_root;
        core::settings().general.SearchEngineHosts = QString();
        TempHomeTest::TearDown();
    }
    // A configuration set up from a text for a country.
    std::unique_ptr<MetaSearchConfig> setUp(const QString& body, int country = 2926)
    {
        // SetUpEngines is not told the country and takes it from the settings, so this has to come
        // before it.
        core::settings().general.SearchEngineCountry = country;
        auto cfg = std::make_unique<MetaSearchConfig>();
        // The body gets a root with a version above 0, because ParseConfig refuses a document
        // without one. Its return value is that version.
        EXPECT_GT(cfg->ParseConfig(QStringLiteral("<c version=\"3\">%1</c>").arg(body)), 0);
        // The result is not checked here, so that tests can also look at the engines after a
        // set-up that failed.
        cfg->SetUpEngines();
        return cfg;
    }
    // Lies under the data folder that SetUp puts into the settings; the "data" part must match the
    // one there.
    QString userPath() { return home().path(QStringLiteral("data/DownloadPacks/config/ms.xml")); }

private:
    int m_country = 0;
    QString m_root;
};

// Scripts are told apart by their label: a script labelled A yields "<A></A>".
QString scriptLabel(const ExtractScriptPtr& script)
{
    // For "<A></A>" the first ">" is at 2, so one character from position 1 is taken: "A". A null
    // script yields empty text and with it an empty label, which is how the tables below express
    // "no script".
    const QString out = RunExtractScript(script, QString());
    return out.isEmpty() ? QString() : out.mid(1, out.indexOf(QLatin1Char('>')) - 1);
}

// Two script elements with the labels D and M. They are appended after the entries, since a script
// element only serves entries read before it.
const char* const kGoogleScripts = "<mseng name=\"d\"><s label=\"D\"/></mseng><mseng name=\"m\"><s label=\"M\"/></mseng>";

} // namespace

// Entries apply in document order and the last one that fits wins, whether it is a default or a
// mapping. A mapping only fits when its code is the country from the settings, so the one for 2907
// does nothing under 2926.
TEST_F(ConfigTest, MappingsByCountryAndOrder)
{
    struct Case {
        const char* name;
        const char* entries;
        int country;
        // Empty when the key ends up without a script, either because no entry names one or
        // because no mseng has the name that the entry gives.
        const char* label; // of google_content
    } cases[] = {
        {"default only", "<default key=\"google_content\" value=\"d\"/>", 2926, "D"},
        {"mapping after default wins",
         "<default key=\"google_content\" value=\"d\"/><mapping><x code=\"2926\" key=\"google_content\" value=\"m\"/></mapping>", 2926, "M"},
        {"mapping before default loses",
         "<mapping><x code=\"2926\" key=\"google_content\" value=\"m\"/></mapping><default key=\"google_content\" value=\"d\"/>", 2926, "D"},
        {"mapping of another country",
         "<default key=\"google_content\" value=\"d\"/><mapping><x code=\"2907\" key=\"google_content\" value=\"m\"/></mapping>", 2926, "D"},
        {"mapping of this country",
         "<default key=\"google_content\" value=\"d\"/><mapping><x code=\"2907\" key=\"google_content\" value=\"m\"/></mapping>", 2907, "M"},
        {"unnamed mseng", "<default key=\"google_content\" value=\"other\"/>", 2926, ""},
        {"no entry", "", 2926, ""},
    };
    for (const Case& c : cases) {
        auto cfg = setUp(QString::fromUtf8(c.entries) + QString::fromUtf8(kGoogleScripts), c.country);
        EXPECT_EQ(scriptLabel(cfg->m_pGoogle->Setup()->m_pContentScript).toStdString(), c.label) << c.name;
    }
}

// Where an mseng stands and what it holds decides whether its script is used. An mseng that is
// named but has no element inside is an error for the whole set-up, unlike a name that no mseng
// carries, which merely leaves the key without a script.
TEST_F(ConfigTest, MsengPlacement)
{
    // Before the entry that names it: cleared again by the entry.
    auto early = setUp(QStringLiteral("<mseng name=\"d\"><s label=\"D\"/></mseng><default key=\"google_content\" value=\"d\"/>"));
    EXPECT_EQ(early->m_pGoogle->Setup()->m_pContentScript, nullptr);
    // A comment or white space before the script is passed over.
    auto comment = setUp(QStringLiteral("<default key=\"google_content\" value=\"d\"/><mseng name=\"d\">\n  <!-- note -->\n  <s label=\"D\"/></mseng>"));
    EXPECT_EQ(scriptLabel(comment->m_pGoogle->Setup()->m_pContentScript), QStringLiteral("D"));
    // One key's script element serves several keys.
    auto shared = setUp(QStringLiteral("<default key=\"google_lastpage\" value=\"d\"/><default key=\"news_google_lastpage\" value=\"d\"/>"
                                       "<mseng name=\"d\"><s label=\"D\"/></mseng>"));
    // Both keys hold the same script object, not two equal ones.
    EXPECT_EQ(shared->m_pGoogle->Setup()->m_pLastPageScript, shared->m_pGoogle->Setup()->m_pNewsLastPageScript);
    // Without this check two null pointers would pass the comparison above.
    EXPECT_NE(shared->m_pGoogle->Setup()->m_pLastPageScript, nullptr);
    // A mapped mseng without an element: the set-up fails and no engine keeps a script.
    auto empty = setUp(QStringLiteral("<default key=\"google_content\" value=\"d\"/><default key=\"rssmicro_content\" value=\"r\"/>"
                                      "<mseng name=\"r\"><s label=\"R\"/></mseng><mseng name=\"d\"><!-- none --></mseng>"));
    EXPECT_EQ(empty->m_pGoogle->Setup()->m_pContentScript, nullptr);
    // The mseng named r is complete and comes before the faulty one, yet its script is dropped
    // too: a set-up takes effect as a whole or not at all.
    EXPECT_EQ(empty->m_pRssmicro->Setup()->m_pContentScript, nullptr);
    // The helper ignored the result of its own call; a second set-up from the same document fails
    // again and shows the return value.
    EXPECT_FALSE(empty->SetUpEngines());
}

// Google's panel flag is off until its option says normal="1", while Sogou's is on until a
// sogou_option says otherwise. The news flag is on by default and is turned off by normal="0" in
// the news option.
TEST_F(ConfigTest, EngineOptions)
{
    // Builds one default entry for the key and the mseng it names, with the given attributes on
    // the option element.
    auto option = [](const char* key, const char* attrs) {
        return QStringLiteral("<default key=\"%1\" value=\"o\"/><mseng name=\"o\"><option %2/></mseng>")
            .arg(QString::fromUtf8(key), QString::fromUtf8(attrs));
    };
    struct Case {
        const char* name;
        QString body;
        // The number that Engine() takes. In the rows below 1 is Google, 2 Yahoo, 3 MSN, 5 Sogou
        // and 6 a blog engine.
        int engine;
        bool normal, advance, newsNormal;
    } cases[] = {
        {"no options: Sogou on, Google off", QString(), 5, true, false, true},
        {"no google_option", QString(), 1, false, false, true},
        {"normal 1 advance 0", option("google_option", "normal=\"1\" advance=\"0\""), 1, true, false, true},
        {"other values leave the flags", option("google_option", "normal=\"yes\" advance=\"2\""), 1, false, false, true},
        {"sogou_option present", option("sogou_option", "normal=\"0\""), 5, false, false, true},
        {"news option normal 0", option("news_msn_option", "normal=\"0\""), 3, false, false, false},
        {"news option normal 1", option("news_yahoo_option", "normal=\"1\" advance=\"1\""), 2, false, false, true},
        {"blog engines have no options", option("google_option", "normal=\"1\""), 6, false, false, false},
    };
    for (const Case& c : cases) {
        auto cfg = setUp(c.body);
        // One snapshot is held for all three checks, so they look at the same set-up.
        const EngineSetupPtr e = cfg->Engine(c.engine)->Setup();
        EXPECT_EQ(e->m_bNormal, c.normal) << c.name;
        EXPECT_EQ(e->m_bAdvance, c.advance) << c.name;
        EXPECT_EQ(e->m_bNewsNormal, c.newsNormal) << c.name;
    }
    // An engurl in the option becomes the base address of the engine.
    auto url = setUp(option("yahoo_option", "engurl=\"http://engine.example/x\""));
    EXPECT_EQ(url->m_pYahoo->Setup()->m_strBaseUrl, QStringLiteral("http://engine.example/x"));
    auto bad = setUp(option("baidu_option", "engurl=\"file:///etc/passwd\""));
    // A file address is not taken over, so the base address stays empty.
    EXPECT_EQ(bad->m_pBaidu->Setup()->m_strBaseUrl, QString()); // no endpoint given either
}

// A document counts only if it parses and its root has a version above 0. A missing, zero,
// negative or non-numeric version is refused just like broken XML.
TEST_F(ConfigTest, ParseRejectsBadDocuments)
{
    MetaSearchConfig cfg;
    for (const char* text : {"", "<c>", "<c/>", "<c version=\"0\"/>", "<c version=\"-2\"/>", "<c version=\"x\"/>"})
        EXPECT_EQ(cfg.ParseConfig(QString::fromUtf8(text)), -1) << text;
    // The name of the root element does not matter. Success returns the version.
    EXPECT_EQ(cfg.ParseConfig(QStringLiteral("<anything version=\"12\"/>")), 12);
    EXPECT_EQ(cfg.ParseConfig(QStringLiteral("<c version=\"0\"/>")), -1);
    EXPECT_EQ(cfg.Root().attribute(QStringLiteral("version")), QStringLiteral("12")); // the old one stays
}

// A user copy that is missing, empty, without a valid version or not XML is overwritten by the
// installed default, which is then loaded in the same call.
TEST_F(ConfigTest, UnusableUserCopyIsReplacedByTheDefault)
{
    const QByteArray def = "<c version=\"4\"><default key=\"google_content\" value=\"d\"/><mseng name=\"d\"><s label=\"D\"/></mseng></c>";
    const QString defaultPath = home().path(QStringLiteral("program/config/ms.xml"));
    ASSERT_TRUE(writeFile(defaultPath, def));
    struct Case {
        const char* name;
        // No value means that the file does not exist, which is a different case from a file of
        // zero bytes.
        std::optional<QByteArray> user;
    } cases[] = {
        {"missing", std::nullopt},
        {"empty", QByteArray()},
        {"version 0", QByteArray("<c version=\"0\"/>")},
        {"not XML", QByteArray("<c version=\"5\">")},
    };
    for (const Case& c : cases) {
        // Every row leaves a copy of the default behind; without this the next row would not begin
        // from its own state.
        QFile::remove(userPath());
        if (c.user) {
            ASSERT_TRUE(writeFile(userPath(), *c.user));
        }
        MetaSearchConfig cfg;
        // Has to be set before LoadConfig, which takes the replacement from this path.
        cfg.m_strDefaultPath = defaultPath;
        EXPECT_TRUE(cfg.LoadConfig()) << c.name;
        // The file is compared byte by byte: the default is copied as it is, not written out again
        // from the parsed document.
        EXPECT_EQ(readFile(userPath()), def) << c.name;
        // The version of the default. The broken user copy claims 5, so 4 shows that the document
        // in use is the replacement.
        EXPECT_EQ(cfg.m_nLocalVersion, 4) << c.name;
    }
    // A readable user copy is kept.
    ASSERT_TRUE(writeFile(userPath(), "<c version=\"9\"/>"));
    MetaSearchConfig kept;
    kept.m_strDefaultPath = defaultPath;
    EXPECT_TRUE(kept.LoadConfig());
    // The default with version 4 is still at hand here, but a user copy that can be read comes
    // first.
    EXPECT_EQ(kept.m_nLocalVersion, 9);
}

// Loading can fail without harm to the engines: the document held in memory is given up only for
// one that was read successfully.
TEST_F(ConfigTest, FailedReplacementKeepsWhatWasLoaded)
{
    const QString defaultPath = home().path(QStringLiteral("program/config/ms.xml"));
    MetaSearchConfig cfg;
    cfg.m_strDefaultPath = defaultPath;
    core::settings().general.SearchEngineCountry = 2926;
    ASSERT_TRUE(writeFile(userPath(), "<c version=\"2\"><default key=\"google_content\" value=\"d\"/>"
                                      "<mseng name=\"d\"><s label=\"D\"/></mseng></c>"));
    cfg.Refresh(); // no download installed: load and set up
    EXPECT_EQ(scriptLabel(cfg.m_pGoogle->Setup()->m_pContentScript), QStringLiteral("D"));

    // Read-only and unusable, with a default at hand: not replaced; the engines keep the
    // document loaded before.
    ASSERT_TRUE(writeFile(defaultPath, "<c version=\"4\"/>"));
    // Version 0 makes the copy unusable, and the permissions set next keep it from being
    // overwritten.
    ASSERT_TRUE(writeFile(userPath(), "<c version=\"0\"/>"));
    QFile::setPermissions(userPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_FALSE(cfg.LoadConfig());
    // The failed attempt must leave the file as it was, neither emptied nor half written.
    EXPECT_EQ(readFile(userPath()), QByteArray("<c version=\"0\"/>"));
    cfg.Refresh();
    // The default has version 4 but no scripts, so the label D can only come from the version 2
    // document loaded at the beginning.
    EXPECT_EQ(scriptLabel(cfg.m_pGoogle->Setup()->m_pContentScript), QStringLiteral("D"));

    // No default at all: a fresh configuration has no scripts.
    QFile::setPermissions(userPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(userPath());
    QFile::remove(defaultPath);
    // A new object is needed, because cfg still holds the earlier document and would go on using
    // it.
    MetaSearchConfig fresh;
    fresh.m_strDefaultPath = defaultPath;
    fresh.Refresh();
    // With nothing to copy, no empty file may be left where the user copy belongs.
    EXPECT_FALSE(QFile::exists(userPath()));
    EXPECT_EQ(fresh.m_pGoogle->Setup()->m_pContentScript, nullptr);
}

// Uses the default that is really installed with the program instead of a text from the test, so
// the addresses below depend on the content of that file.
TEST_F(ConfigTest, StartUpCopiesTheInstalledDefault)
{
    core::settings().general.SearchEngineCountry = 2920;
    MetaSearchConfig& cfg = GetMetaSearchConfig(0, false);
    EXPECT_EQ(cfg.m_strDefaultPath, platform::joinPath(platform::programDataFolder(), QStringLiteral("config/ms.xml")));
    EXPECT_EQ(readFile(userPath()), readFile(cfg.m_strDefaultPath));
    // Still false although the engines are set up: the flag tells that the question of a download
    // is settled, not that a document was read.
    EXPECT_FALSE(cfg.m_bLoaded);
    EXPECT_EQ(cfg.m_nSetupCountry, 2920);
    const EngineSetupPtr bing = cfg.m_pMsn->Setup();
    ASSERT_NE(bing->m_pNewsContentScript, nullptr);
    // For this engine the field holds a language tag for the country and not an address.
    EXPECT_EQ(bing->m_strBaseUrl, QStringLiteral("ko-KR"));
    EXPECT_EQ(cfg.m_pGoogle->Setup()->m_strBaseUrl, QStringLiteral("https://www.google.co.kr/search"));
    EXPECT_TRUE(cfg.m_pGoogle->Setup()->m_bNormal);
    EXPECT_TRUE(cfg.m_pBaidu->Setup()->m_bNormal);
    EXPECT_FALSE(cfg.m_pBaidu->Setup()->m_bAdvance);
    // ExistingMetaSearchConfig only returns what is there and creates nothing, so it gives null
    // after the deletion. The reference cfg must not be used from then on.
    EXPECT_EQ(ExistingMetaSearchConfig(), &cfg);
    DeleteMetaSearchConfig();
    EXPECT_EQ(ExistingMetaSearchConfig(), nullptr);
}

// A failed download is tried once more, and after the second failure the configuration counts as
// loaded and nothing is asked again. A success settles it at the first call.
TEST_F(ConfigTest, DownloadsAndCountryChanges)
{
    int asked = 0;
    bool answer = false;
    SetConfigDownloader([&](MetaSearchConfig& c) {
        ++asked;
        // Reports a server version equal to the local one, which means there is nothing newer to
        // take.
        c.m_nServerVersion = c.m_nLocalVersion;
        return answer;
    });
    core::settings().general.SearchEngineCountry = 2926;
    EXPECT_FALSE(GetMetaSearchConfig(1, true).m_bLoaded); // after the first failure: asked again
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(GetMetaSearchConfig(1, true).m_bLoaded); // two failures settle it
    EXPECT_EQ(asked, 2);
    GetMetaSearchConfig(1, true);
    // The third call changed nothing, so the count stays at 2.
    EXPECT_EQ(asked, 2);

    // A country change sets the engines up again from the document held, without reading.
    MetaSearchConfig& cfg = *ExistingMetaSearchConfig();
    const EngineSetupPtr before = cfg.m_pGoogle->Setup();
    // With the file gone, any attempt to load would copy the default here again. Its absence after
    // the country change proves that nothing was read.
    ASSERT_TRUE(QFile::remove(userPath()));
    core::settings().general.SearchEngineCountry = 2911;
    GetMetaSearchConfig(3, true);
    EXPECT_FALSE(QFile::exists(userPath()));
    EXPECT_EQ(cfg.m_nSetupCountry, 2911);
    EXPECT_EQ(cfg.m_pGoogle->Setup()->m_strBaseUrl, QStringLiteral("https://www.google.fr/search"));
    // The search that held the old snapshot still has it whole.
    EXPECT_EQ(before->m_strBaseUrl, QStringLiteral("https://www.google.com/search"));
    // The old snapshot keeps its scripts as well as its address, and the next line shows that they
    // still run.
    EXPECT_NE(before->m_pContentScript, nullptr);
    EXPECT_FALSE(RunExtractScript(before->m_pContentScript, QStringLiteral("<li class=\"g\">")).isEmpty());

    // A successful answer settles it at once.
    DeleteMetaSearchConfig();
    answer = true;
    // The deletion above also dropped the failures counted so far, so counting starts again from
    // zero.
    asked = 0;
    EXPECT_TRUE(GetMetaSearchConfig(1, true).m_bLoaded);
    // The download succeeded, but the versions are equal, so no update is recorded.
    EXPECT_FALSE(ExistingMetaSearchConfig()->m_bUpdated);
    EXPECT_EQ(asked, 1);
}

// An entry in the host setting replaces scheme and host of an engine's addresses, while the path
// "/search" stays.
TEST_F(ConfigTest, HostSettingReplacesAddresses)
{
    core::settings().general.SearchEngineHosts = QStringLiteral("google=http://127.0.0.1:9");
    auto cfg = setUp(QString(), 2926);
    EXPECT_EQ(cfg->m_pGoogle->Setup()->m_strBaseUrl, QStringLiteral("http://127.0.0.1:9/search"));
    // The entry for "google" also covers keys that only begin with that name, here the news
    // address of another country.
    EXPECT_EQ(cfg->m_pGoogle->Setup()->m_endpoints->Base(QStringLiteral("google.news.2902")), QStringLiteral("http://127.0.0.1:9"));
}

// ReleaseScripts clears the web option and the base address but leaves the news option in place.
TEST_F(ConfigTest, ReleaseScriptsKeepsTheNewsOption)
{
    auto cfg = setUp(QStringLiteral("<default key=\"news_google_option\" value=\"o\"/><default key=\"google_option\" value=\"o\"/>"
                                    "<mseng name=\"o\"><option normal=\"1\"/></mseng>"));
    // A copy, so that releasing it does not touch the snapshot the engine hands out.
    EngineSetup draft = *cfg->m_pGoogle->Setup();
    // Makes sure there is an option to release; otherwise the check after the call would prove
    // nothing.
    ASSERT_FALSE(draft.m_pOption.isNull());
    CMSBaseEng::ReleaseScripts(draft);
    EXPECT_TRUE(draft.m_pOption.isNull());
    EXPECT_FALSE(draft.m_pNewsOption.isNull());
    EXPECT_TRUE(draft.m_strBaseUrl.isEmpty());
    cfg->m_pGoogle->Reset(2926);
    // The option had turned this flag on, and Reset puts it back to Google's default, which is
    // off.
    EXPECT_FALSE(cfg->m_pGoogle->Setup()->m_bNormal);
}

// One thread searches while the main thread switches the country back and forth. Each search takes
// its snapshot once, so it must see a complete set-up throughout, never parts of two or one that
// is still being built.
TEST_F(ConfigTest, SearchesKeepTheirSnapshotWhileTheEnginesAreSetUpAgain)
{
    core::settings().general.SearchEngineCountry = 2926;
    MetaSearchConfig& cfg = GetMetaSearchConfig(0, false);
    // Holds exactly two results, and both countries' scripts must find them.
    const QString page = QStringLiteral("<div id=\"search\"><li class=\"g\"><a href=\"http://a/\">A</a>"
                                        "<li class=\"g\"><a href=\"http://b/\">B</a><div id=\"brs\">");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, runs{0};
    std::thread search([&] {
        while (!stop) {
            const EngineSetupPtr setup = cfg.m_pGoogle->Setup(); // held for the whole search
            // Several pages on one snapshot make it likely that a new set-up falls into the middle
            // of a search.
            for (int page_ = 0; page_ < 3; ++page_) {
                int position = 0;
                const auto items = ParseSearchResults(0, CMSBaseEng::RunContentScript(*setup, page), position,
                                                      SearchKindFlags::Web());
                // Both countries' addresses end in "/search", so any other ending means an
                // unfinished set-up. Failures are counted here and checked once the thread has
                // ended.
                if (ChainLength(items.get()) != 2 || !setup->m_strBaseUrl.endsWith(QLatin1String("/search")))
                    ++bad;
            }
            ++runs;
        }
    });
    // At least 40 rounds, and more until five searches are complete, so that the two threads
    // really overlap even if the search thread starts late.
    for (int i = 0; i < 40 || runs < 5; ++i) {
        // The country has to differ from the one before, since it is the change that makes the
        // next call set the engines up again.
        core::settings().general.SearchEngineCountry = i % 2 ? 2911 : 2926;
        GetMetaSearchConfig(3, false);
    }
    stop = true;
    // The thread uses local variables by reference and the shared configuration, so it must end
    // before the test returns and TearDown deletes them.
    search.join();
    EXPECT_EQ(bad, 0);
}
