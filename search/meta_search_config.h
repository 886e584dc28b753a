// The engine configuration: loads "ms.xml" (the user copy under the data root, replaced by the
// installed default when it is missing or unreadable), owns the ten engine objects and hands
// each its extraction scripts, options and addresses for the search country. UI thread only;
// the engines publish what a set-up gives them as immutable snapshots (ms_base_eng.h).
#pragma once

#include "platform/xml.h"
#include "search/ms_base_eng.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace search {

class MetaSearchConfig {
public:
    MetaSearchConfig();
    ~MetaSearchConfig();
    MetaSearchConfig(const MetaSearchConfig&) = delete;
    MetaSearchConfig& operator=(const MetaSearchConfig&) = delete;

    bool m_bLoaded = false;      // settled for this run: no further reading or asking
    bool m_bTryDownload = true;  // ask the server on the next load
    bool m_bUpdated = false;     // the last load took a newer configuration from the server
    int m_nRequestKind = 0;      // 0 start, 1 search, 2 advanced search, 3 country change, 4 site search
    int m_nFailedTries = 0;
    int m_nLocalVersion = 0;
    int m_nServerVersion = 0;
    int m_nSetupCountry = 0;
    QString m_strUserPath;    // <data root>/DownloadPacks/config/ms.xml
    QString m_strDefaultPath; // <program data>/config/ms.xml

    std::unique_ptr<CMSGoogleEng> m_pGoogle;
    std::unique_ptr<CMSMsnEng> m_pMsn;
    std::unique_ptr<CMSYahooEng> m_pYahoo;
    std::unique_ptr<CMSSogouEng> m_pSogou;
    std::unique_ptr<CMSBlogpulseEng> m_pBlogpulse;
    std::unique_ptr<CMSIcerocketEng> m_pIcerocket;
    std::unique_ptr<CMSRssmicroEng> m_pRssmicro;
    std::unique_ptr<CMSBloglineEng> m_pBlogline;
    std::unique_ptr<CMSBaiduEng> m_pBaidu;
    std::unique_ptr<CMSRuyandexEng> m_pRuyandex;

    // The engine of an id (1 to 10), or none.
    CMSBaseEng* Engine(int engineId) const;

    // Load (and, when asked and possible, download), then set the engines up.
    void Refresh();
    bool LoadConfig();
    bool ReadConfigFile();
    // The version of the text's root, or -1 when it does not parse or is below 1; on success
    // the document replaces the one held.
    int ParseConfig(const QString& text);
    bool CopyDefaultConfig();
    bool SetUpEngines();
    bool ReadMappings();
    platform::xml::Node SelectNode(const QString& key) const;
    // The download of a newer configuration; false when there is no downloader or it failed.
    bool DownloadConfig();

    const platform::xml::Document& Document() const { return m_pDocument; }
    const platform::xml::Node& Root() const { return m_pRoot; }

private:
    struct Drafts;
    void ReadEngineOptions(const QString& key, const platform::xml::Node& option, Drafts& drafts);

    std::map<QString, platform::xml::Node> m_scriptNodes; // script name -> element
    std::map<QString, QString> m_keyNames;                // logical key -> script name
    platform::xml::Document m_pDocument;
    platform::xml::Node m_pRoot;
};

// The download of the configuration (a later component): answers whether a usable answer came;
// it sets m_nServerVersion and, for a newer configuration, saves it over the user copy.
using ConfigDownloader = std::function<bool(MetaSearchConfig&)>;
void SetConfigDownloader(ConfigDownloader downloader);

// The one configuration, made and loaded on first use. requestKind and tryDownload are taken
// while the configuration is not settled; once settled, only a change of SearchEngineCountry
// sets the engines up again (from the document already loaded).
MetaSearchConfig& GetMetaSearchConfig(int requestKind, bool tryDownload);
// The configuration if it was made, or none.
MetaSearchConfig* ExistingMetaSearchConfig();
// Frees the configuration (at shutdown); searches that still run keep their snapshots.
void DeleteMetaSearchConfig();

} // namespace search
