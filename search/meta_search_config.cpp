/*
 * Loads the engine configuration, picks the scripts and options that fit the search country and
 * installs them in the ten engines. GetMetaSearchConfig is the way in: until the configuration is
 * settled, a call goes through Refresh, which reads the file, may fetch a newer one and normally
 * ends in SetUpEngines. There ReadMappings turns the document into two lookup maps, kKeys tells
 * which engine field a logical key fills, and the results collect in private drafts that are
 * published at the end. The document stays in memory, so a change of country needs no file access.
 */
#include "search/meta_search_config.h"

#include "core/settings.h"
#include "core/text_file.h"
#include "core/xml_component.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <set>

namespace search {

namespace {

using platform::xml::Node;
using platform::xml::NodeType;

ConfigDownloader& downloader()
{
    // Built on the first call, so it can be used during static initialisation whatever the order.
    // While empty it tests false, which Refresh takes as no download.
    static ConfigDownloader d;
    return d;
}

std::unique_ptr<MetaSearchConfig>& instance()
{
    static std::unique_ptr<MetaSearchConfig> config;
    return config;
}

// Read afresh on each call; GetMetaSearchConfig compares it with m_nSetupCountry to notice a
// change of country.
int searchCountry()
{
    return core::settings().general.SearchEngineCountry;
}

// Looks at direct children only and gives a null node when none of them is an element.
Node firstElementChild(const Node& node)
{
    for (Node c = node.firstChild(); c; c = c.nextSibling())
        if (c.type() == NodeType::Element)
            return c;
    return Node();
}

// Which engine field a logical key fills, in the order of the set-up.
struct KeyField {
    const char* key;
    int engineId;
    // Pointers to members: in each row one is set and the other null. SetUpEngines tests script
    // and otherwise writes through option without a test, so a row must not leave both null.
    ExtractScriptPtr EngineSetup::*script; // or
    Node EngineSetup::*option;
};

// No two rows fill the same field of the same engine, so no row undoes another. A new option key
// also needs an entry in the tables of ReadEngineOptions; without it the node is stored but its
// attributes are not read.
const KeyField kKeys[] = {
    {"news_google_content", 1, &EngineSetup::m_pNewsContentScript, nullptr},
    {"news_google_lastpage", 1, &EngineSetup::m_pNewsLastPageScript, nullptr},
    {"news_google_option", 1, nullptr, &EngineSetup::m_pNewsOption},
    {"news_msn_content", 3, &EngineSetup::m_pNewsContentScript, nullptr},
    {"news_msn_lastpage", 3, &EngineSetup::m_pNewsLastPageScript, nullptr},
    {"news_msn_option", 3, nullptr, &EngineSetup::m_pNewsOption},
    {"news_yahoo_content", 2, &EngineSetup::m_pNewsContentScript, nullptr},
    {"news_yahoo_lastpage", 2, &EngineSetup::m_pNewsLastPageScript, nullptr},
    {"news_yahoo_option", 2, nullptr, &EngineSetup::m_pNewsOption},
    {"blog_google_content", 1, &EngineSetup::m_pBlogContentScript, nullptr},
    {"blog_google_lastpage", 1, &EngineSetup::m_pBlogLastPageScript, nullptr},
    {"blogpulse_content", 6, &EngineSetup::m_pContentScript, nullptr},
    {"blogpulse_lastpage", 6, &EngineSetup::m_pLastPageScript, nullptr},
    {"icerocket_content", 7, &EngineSetup::m_pContentScript, nullptr},
    {"icerocket_lastpage", 7, &EngineSetup::m_pLastPageScript, nullptr},
    {"rssmicro_content", 8, &EngineSetup::m_pContentScript, nullptr},
    {"rssmicro_lastpage", 8, &EngineSetup::m_pLastPageScript, nullptr},
    {"blogline_content", 9, &EngineSetup::m_pContentScript, nullptr},
    {"blogline_lastpage", 9, &EngineSetup::m_pLastPageScript, nullptr},
    {"feed_yahoo_content", 2, &EngineSetup::m_pFeedContentScript, nullptr},
    {"google_content", 1, &EngineSetup::m_pContentScript, nullptr},
    {"google_lastpage", 1, &EngineSetup::m_pLastPageScript, nullptr},
    {"google_option", 1, nullptr, &EngineSetup::m_pOption},
    {"google_relatedstring", 1, &EngineSetup::m_pRelatedScript, nullptr},
    {"msn_content", 3, &EngineSetup::m_pContentScript, nullptr},
    {"msn_lastpage", 3, &EngineSetup::m_pLastPageScript, nullptr},
    {"msn_option", 3, nullptr, &EngineSetup::m_pOption},
    {"msn_relatedstring", 3, &EngineSetup::m_pRelatedScript, nullptr},
    {"yahoo_content", 2, &EngineSetup::m_pContentScript, nullptr},
    {"yahoo_lastpage", 2, &EngineSetup::m_pLastPageScript, nullptr},
    {"yahoo_option", 2, nullptr, &EngineSetup::m_pOption},
    {"yahoo_relatedstring", 2, &EngineSetup::m_pRelatedScript, nullptr},
    {"baidu_content", 4, &EngineSetup::m_pContentScript, nullptr},
    {"baidu_lastpage", 4, &EngineSetup::m_pLastPageScript, nullptr},
    {"baidu_option", 4, nullptr, &EngineSetup::m_pOption},
    {"baidu_relatedstring", 4, &EngineSetup::m_pRelatedScript, nullptr},
    {"yandex_content", 10, &EngineSetup::m_pContentScript, nullptr},
    {"yandex_lastpage", 10, &EngineSetup::m_pLastPageScript, nullptr},
    {"yandex_option", 10, nullptr, &EngineSetup::m_pOption},
    {"sogou_content", 5, &EngineSetup::m_pContentScript, nullptr},
    {"sogou_lastpage", 5, &EngineSetup::m_pLastPageScript, nullptr},
    {"sogou_relatedstring", 5, &EngineSetup::m_pRelatedScript, nullptr},
    {"sogou_option", 5, nullptr, &EngineSetup::m_pOption},
    {"news_sogou_content", 5, &EngineSetup::m_pNewsContentScript, nullptr},
    {"news_sogou_lastpage", 5, &EngineSetup::m_pNewsLastPageScript, nullptr},
    {"news_sogou_option", 5, nullptr, &EngineSetup::m_pNewsOption},
};

// The engines that a set-up resets for the search country.
constexpr std::array<int, 6> kCountryEngines = {1, 3, 2, 4, 10, 5};

} // namespace

// The setups under construction, still changeable because no search has seen them. Eleven slots
// let the id serve as the index; slot 0 stays empty, and operator[] is valid only for slots that
// SetUpEngines has filled and not yet published.
struct MetaSearchConfig::Drafts {
    std::array<std::shared_ptr<EngineSetup>, 11> byId; // index = engine id
    EngineSetup& operator[](int id) { return *byId[std::size_t(id)]; }
};

// Without a data root m_strUserPath stays empty; readText and CopyDefaultConfig then both refuse,
// so no document is loaded and the engines are set up without scripts. All ten engines are made
// here because SetUpEngines uses Engine(id) for 1 to 10 without testing for null.
MetaSearchConfig::MetaSearchConfig()
{
    const QString root = platform::fromStoredPath(core::settings().root.GGLOBALPATH.get());
    if (!root.isEmpty()) {
        const QString folder = platform::joinPath(root, QStringLiteral("DownloadPacks/config"));
        platform::makePrivatePath(folder);
        m_strUserPath = platform::joinPath(folder, QStringLiteral("ms.xml"));
    }
    m_strDefaultPath = platform::joinPath(platform::programDataFolder(), QStringLiteral("config/ms.xml"));
    m_pGoogle = std::make_unique<CMSGoogleEng>();
    m_pMsn = std::make_unique<CMSMsnEng>();
    m_pYahoo = std::make_unique<CMSYahooEng>();
    m_pSogou = std::make_unique<CMSSogouEng>();
    m_pBlogpulse = std::make_unique<CMSBlogpulseEng>();
    m_pIcerocket = std::make_unique<CMSIcerocketEng>();
    m_pRssmicro = std::make_unique<CMSRssmicroEng>();
    m_pBlogline = std::make_unique<CMSBloglineEng>();
    m_pBaidu = std::make_unique<CMSBaiduEng>();
    m_pRuyandex = std::make_unique<CMSRuyandexEng>();
}

MetaSearchConfig::~MetaSearchConfig() = default;

// The ids are the ones used in kKeys and kCountryEngines; note that 2 is Yahoo and 3 is CMSMsnEng.
// The configuration keeps ownership, so the pointer ends with DeleteMetaSearchConfig.
CMSBaseEng* MetaSearchConfig::Engine(int engineId) const
{
    switch (engineId) {
    case 1: return m_pGoogle.get();
    case 2: return m_pYahoo.get();
    case 3: return m_pMsn.get();
    case 4: return m_pBaidu.get();
    case 5: return m_pSogou.get();
    case 6: return m_pBlogpulse.get();
    case 7: return m_pIcerocket.get();
    case 8: return m_pRssmicro.get();
    case 9: return m_pBlogline.get();
    case 10: return m_pRuyandex.get();
    default: return nullptr;
    }
}

// A path that leaves m_bLoaded false makes the next GetMetaSearchConfig come here again. Example
// with local version 12: after a download, server version 15 leads to a second load of the file,
// while server version 12 settles on the copy already read.
void MetaSearchConfig::Refresh()
{
    // 1.
    LoadConfig();
    // 2. Without a download the file is read again on every call.
    if (!m_bTryDownload || !downloader()) {
        SetUpEngines();
        return;
    }
    // 3.
    if (!DownloadConfig()) {
        // The first failed download leaves the configuration unsettled, so the next call may ask
        // again; the second one settles on the local file and ends the asking.
        if (++m_nFailedTries >= 2)
            m_bLoaded = true;
        SetUpEngines();
        return;
    }
    if (m_nServerVersion > m_nLocalVersion) {
        // The document in memory is still the older one, so the file is read again before the
        // engines are set up.
        if (!LoadConfig())
            return;
        m_bLoaded = true;
        m_bUpdated = true;
        SetUpEngines();
        return;
    }
    m_bLoaded = true;
    SetUpEngines();
}

// True says nothing about the length of the text, so LoadConfig tests for empty text itself.
static bool readText(const QString& path, QString& text)
{
    if (path.isEmpty())
        return false;
    core::CTextFileRead file(path);
    if (!file.IsOpen())
        return false;
    return file.ReadAll(text, QStringLiteral("\r\n"));
}

// A user copy that does not parse, or whose version is below 1, is treated like an absent one: the
// default is written over it and then read back from the user path, not from the installed one.
bool MetaSearchConfig::LoadConfig()
{
    QString text;
    if (readText(m_strUserPath, text) && !text.isEmpty()) {
        const int version = ParseConfig(text);
        if (version >= 0) {
            m_nLocalVersion = version;
            return true;
        }
    }
    // Missing, empty or unreadable: the installed default takes its place.
    if (!CopyDefaultConfig())
        return false;
    return ReadConfigFile();
}

// The version is stored only after a successful parse, so a failure leaves both it and the
// document as they were.
bool MetaSearchConfig::ReadConfigFile()
{
    QString text;
    if (!readText(m_strUserPath, text))
        return false;
    const int version = ParseConfig(text);
    if (version < 0)
        return false;
    m_nLocalVersion = version;
    return true;
}

int MetaSearchConfig::ParseConfig(const QString& text)
{
    platform::xml::Document doc = core::CreateXmlDocument();
    if (doc.isNull() || !doc.loadXml(text))
        return -1; // "Read XML content failed~"
    const Node root = doc.documentElement();
    if (root.isNull())
        return -1; // "Get Root element fail~"
    bool ok = false;
    // The whole trimmed text must be a number that fits an int: " 12 " gives 12, while "1.2", "0"
    // and empty text make the parse fail.
    const int version = root.attribute(QStringLiteral("version")).trimmed().toInt(&ok);
    if (!ok || version < 1)
        return -1;
    // Replaced together and only after the checks above, so a bad text leaves the earlier document
    // and its root in use.
    m_pDocument = doc;
    m_pRoot = root;
    return version;
}

bool MetaSearchConfig::CopyDefaultConfig()
{
    if (m_strUserPath.isEmpty())
        return false;
    QFile source(m_strDefaultPath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // The source is read completely before the target is touched, so a read error cannot cost the
    // user copy.
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    const QFileInfo target(m_strUserPath);
    // A read-only user copy is thereby kept, and LoadConfig fails instead of replacing it.
    if (target.exists() && (target.isDir() || !(target.permissions() & QFileDevice::WriteOwner)))
        return false;
    platform::makePrivatePath(target.absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit. A short write returns
    // before that, and the old copy survives.
    QSaveFile out(m_strUserPath);
    if (!platform::openPrivateFile(out, QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

// Walks the root's children once, and document order decides: a later entry for a key replaces an
// earlier one, so a country's mapping wins when it follows the default. An mseng element counts
// only if an entry before it has named it. False, for a null root or a named mseng that holds no
// element, makes SetUpEngines drop the scripts.
bool MetaSearchConfig::ReadMappings()
{
    m_scriptNodes.clear();
    m_keyNames.clear();
    if (m_pRoot.isNull())
        return false;
    std::set<QString> named; // names given as a value so far
    auto map = [&](const Node& entry) {
        const QString key = entry.attribute(QStringLiteral("key"));
        const QString value = entry.attribute(QStringLiteral("value"));
        m_keyNames[key] = value;
        // Naming a script again forgets the element found for it so far; the name then has no node
        // unless another mseng with it follows.
        m_scriptNodes.erase(value);
        named.insert(value);
    };
    for (Node c = m_pRoot.firstChild(); c; c = c.nextSibling()) {
        if (c.type() != NodeType::Element)
            continue;
        const QString name = c.nodeName();
        if (name == QLatin1String("default")) {
            map(c);
        } else if (name == QLatin1String("mapping")) {
            // With m_nSetupCountry 5, entries with code "5" or "05" apply and code "6" is passed
            // over. A code without a number reads as 0.
            for (Node m = c.firstChild(); m; m = m.nextSibling())
                if (m.type() == NodeType::Element && CDecimalValue(m.attribute(QStringLiteral("code"))) == m_nSetupCountry)
                    map(m);
        } else if (name == QLatin1String("mseng")) {
            const QString scriptName = c.attribute(QStringLiteral("name"));
            // Scripts that no entry has named are skipped before their content is looked at, so an
            // empty one among them does not fail the set-up.
            if (!named.count(scriptName))
                continue;
            // The first element: a comment or blank before the script is passed over.
            const Node script = firstElementChild(c);
            if (script.isNull())
                return false;
            m_scriptNodes[scriptName] = script;
        }
    }
    return true;
}

// Goes from key to script name and from name to element; a gap in either step gives a null node,
// which SetUpEngines treats as no script or no option. It finds something only between
// ReadMappings and the clearing of the maps at the end of the set-up.
Node MetaSearchConfig::SelectNode(const QString& key) const
{
    const auto name = m_keyNames.find(key);
    if (name == m_keyNames.end())
        return Node();
    const auto node = m_scriptNodes.find(name->second);
    return node == m_scriptNodes.end() ? Node() : node->second;
}

// Turns the attributes of an option element into flags of the engine's draft. For the web flags
// only "1" and "0" count; other text leaves the false that Reset put there. The news flag reacts
// to "1" only, and a key in neither table changes nothing.
void MetaSearchConfig::ReadEngineOptions(const QString& key, const Node& option, Drafts& drafts)
{
    static const std::pair<const char*, int> kWeb[] = {{"google_option", 1}, {"msn_option", 3}, {"yahoo_option", 2},
                                                       {"baidu_option", 4},  {"yandex_option", 10}, {"sogou_option", 5}};
    static const std::pair<const char*, int> kNews[] = {
        {"news_google_option", 1}, {"news_msn_option", 3}, {"news_yahoo_option", 2}, {"news_sogou_option", 5}};
    for (const auto& [name, id] : kWeb) {
        if (key != QLatin1String(name))
            continue;
        EngineSetup& e = drafts[id];
        const QString normal = option.attribute(QStringLiteral("normal"));
        if (normal == QLatin1String("1"))
            e.m_bNormal = true;
        else if (normal == QLatin1String("0"))
            e.m_bNormal = false;
        const QString advance = option.attribute(QStringLiteral("advance"));
        if (advance == QLatin1String("1"))
            e.m_bAdvance = true;
        else if (advance == QLatin1String("0"))
            e.m_bAdvance = false;
        // Kept as the engine's address of record; requests take theirs from the endpoints.
        const QString engurl = option.attribute(QStringLiteral("engurl")).trimmed();
        // Replaces the address that Reset computed; a text that fails the test leaves the computed
        // one.
        if (SearchEndpoints::IsWebAddress(engurl))
            e.m_strBaseUrl = engurl;
        return;
    }
    for (const auto& [name, id] : kNews) {
        if (key != QLatin1String(name))
            continue;
        if (option.attribute(QStringLiteral("normal")) == QLatin1String("1"))
            drafts[id].m_bNewsNormal = true;
        return;
    }
}

// Builds the setups aside and publishes them last, so a running search sees an engine's old setup
// or its new one, not a half-filled one. False means that ReadMappings failed; the engines then
// still get a new setup, but without scripts.
bool MetaSearchConfig::SetUpEngines()
{
    // 1. The country, the addresses and the reset of the six country engines.
    m_nSetupCountry = searchCountry();
    const SearchEndpointsPtr endpoints =
        SearchEndpoints::Read(m_pRoot, core::settings().general.SearchEngineHosts.get());
    Drafts drafts;
    for (int id = 1; id <= 10; ++id) {
        // A copy, because the published setup is shared with searches and must not change. The
        // endpoints go in before Reset, which reads them from the draft to compute m_strBaseUrl.
        drafts.byId[std::size_t(id)] = std::make_shared<EngineSetup>(*Engine(id)->Setup());
        drafts[id].m_endpoints = endpoints;
    }
    // Engines 6 to 9 are not reset, so their drafts carry the previous scripts until the key loop
    // overwrites them.
    for (int id : kCountryEngines)
        Engine(id)->Reset(drafts[id], m_nSetupCountry);
    // Moves the drafts out, so it can run only once and drafts[id] is invalid afterwards. The
    // engines switch one after the other, not all at the same moment.
    auto publish = [&] {
        for (int id = 1; id <= 10; ++id)
            Engine(id)->Publish(std::move(drafts.byId[std::size_t(id)]));
    };

    // 2.
    if (!ReadMappings()) {
        m_scriptNodes.clear();
        m_keyNames.clear();
        for (int id = 1; id <= 10; ++id) {
            // This also puts m_strBaseUrl back to its default, so the six country engines need the
            // Reset below to regain their address.
            CMSBaseEng::ReleaseScripts(drafts[id]);
            if (std::find(kCountryEngines.begin(), kCountryEngines.end(), id) != kCountryEngines.end())
                Engine(id)->Reset(drafts[id], m_nSetupCountry);
        }
        publish();
        return false;
    }

    // 3, 4. Every key into its field; a script element serving several keys is compiled once.
    std::map<void*, ExtractScriptPtr> compiled;
    for (const KeyField& k : kKeys) {
        const QString key = QString::fromLatin1(k.key);
        const Node node = SelectNode(key);
        EngineSetup& e = drafts[k.engineId];
        if (k.script) {
            ExtractScriptPtr script;
            if (node) {
                // Looked up by element, not by logical key: two keys mapped to one script name get
                // the same element and share one ExtractScript. A null result is remembered too
                // and not compiled again.
                auto it = compiled.find(node.handle());
                if (it == compiled.end())
                    it = compiled.emplace(node.handle(), CompileExtractScript(node)).first;
                script = it->second;
            }
            // Assigned even when null: a key that is no longer mapped must clear the script copied
            // from the previous setup, which matters for engines 6 to 9.
            e.*k.script = script;
            continue;
        }
        e.*k.option = node;
        // Without an option element, news search and Sogou's web search count as normal; the other
        // web engines keep the false from Reset.
        if (node)
            ReadEngineOptions(key, node, drafts);
        else if (key.startsWith(QLatin1String("news_")))
            e.m_bNewsNormal = true;
        else if (key == QLatin1String("sogou_option"))
            e.m_bNormal = true;
    }

    // 5.
    m_scriptNodes.clear();
    // Both maps serve one set-up only; the next one rebuilds them from m_pRoot, perhaps for
    // another country.
    m_keyNames.clear();
    publish();
    return true;
}

bool MetaSearchConfig::DownloadConfig()
{
    return downloader() ? downloader()(*this) : false;
}

// Takes effect at the next Refresh; a settled configuration no longer asks. An empty function
// switches the download off.
void SetConfigDownloader(ConfigDownloader d)
{
    downloader() = std::move(d);
}

MetaSearchConfig& GetMetaSearchConfig(int requestKind, bool tryDownload)
{
    auto& config = instance();
    if (!config || !config->m_bLoaded) {
        if (!config)
            config = std::make_unique<MetaSearchConfig>();
        // Refresh only ever sets this flag to true, so it is cleared first and tells of the
        // current call alone.
        config->m_bUpdated = false;
        config->m_nRequestKind = requestKind;
        config->m_bTryDownload = tryDownload;
        config->Refresh();
        return *config;
    }
    config->m_bUpdated = false;
    // SetUpEngines stores the new country, so the next call finds the two equal and leaves the
    // engines alone.
    if (config->m_nSetupCountry != searchCountry())
        config->SetUpEngines();
    return *config;
}

MetaSearchConfig* ExistingMetaSearchConfig()
{
    return instance().get();
}

// Engine pointers and references taken from the configuration end here. A later
// GetMetaSearchConfig starts with a new, unsettled object and reads the file again.
void DeleteMetaSearchConfig()
{
    instance().reset();
}

} // namespace search
