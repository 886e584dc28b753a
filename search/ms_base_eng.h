// The outside search engines: each turns the program's language, country and file-type ids
// into its own codes, names its endpoint for a country and holds the extraction scripts and
// panel flags that the engine configuration gives it.
//
// Scripts, options, flags and addresses sit in an immutable EngineSetup; a set-up of the
// configuration publishes a new one and never changes the old. A search takes Setup() when it
// starts and keeps it to the end, so nothing it reads is freed or replaced under it.
#pragma once

#include "platform/xml.h"
#include "search/extract_script.h"
#include "search/search_endpoints.h"
#include "search/search_request.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace search {

struct EngineSetup {
    bool m_bNormal = false;     // the web panel enables the engine's box
    bool m_bAdvance = false;    // the advanced panel enables it
    bool m_bNewsNormal = false; // the news panel enables it
    QString m_strBaseUrl;       // the endpoint for the set-up's country, or the option's "engurl"
    ExtractScriptPtr m_pContentScript;
    ExtractScriptPtr m_pLastPageScript;
    platform::xml::Node m_pOption;
    ExtractScriptPtr m_pRelatedScript;
    ExtractScriptPtr m_pNewsContentScript;
    ExtractScriptPtr m_pNewsLastPageScript;
    platform::xml::Node m_pNewsOption;
    ExtractScriptPtr m_pBlogContentScript;
    ExtractScriptPtr m_pBlogLastPageScript;
    ExtractScriptPtr m_pFeedContentScript;
    ExtractScriptPtr m_pFeedLastPageScript; // never assigned: feed searches use the main one
    SearchEndpointsPtr m_endpoints; // never null
};

using EngineSetupPtr = std::shared_ptr<const EngineSetup>;

class CMSBaseEng {
public:
    explicit CMSBaseEng(int engineId);
    virtual ~CMSBaseEng();
    CMSBaseEng(const CMSBaseEng&) = delete;
    CMSBaseEng& operator=(const CMSBaseEng&) = delete;

    int m_nEngineId;

    // What a search reads from start to end; never null.
    EngineSetupPtr Setup() const;
    void Publish(EngineSetupPtr setup);

    // A draft of a new set-up: scripts and options released (the news option stays), the
    // endpoint for the country as base address, the three flags 0.
    void Reset(EngineSetup& draft, int country) const;
    // The same published at once.
    void Reset(int country);
    // Drops every script and option but the news option, and the base address.
    static void ReleaseScripts(EngineSetup& draft);

    virtual QString GetLanguageCode(int language) const = 0;
    // Empty text, except for Google and bing.
    virtual QString GetLanguageQuery(const QList<int>& languages) const;
    virtual QString GetCountryCode(int country) const = 0;
    virtual QString GetFileTypeCode(int fileType) const = 0;
    // The endpoint for a country; Google and Yahoo choose their news endpoint for a news search.
    // bing answers its market code.
    virtual QString GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const = 0;
    // The same for the process-wide request's kind and the current addresses (UI thread).
    QString GetSearchUrl(int country) const;

    // The content and last-page scripts of a setup over a page; the last page as a number.
    static QString RunContentScript(const EngineSetup& setup, const QString& page);
    static int RunLastPageScript(const EngineSetup& setup, const QString& page);
    QString RunContentScript(const QString& page) const { return RunContentScript(*Setup(), page); }
    int RunLastPageScript(const QString& page) const { return RunLastPageScript(*Setup(), page); }

private:
    mutable std::mutex m_mutex;
    EngineSetupPtr m_setup;
};

class CMSGoogleEng : public CMSBaseEng {
public:
    CMSGoogleEng() : CMSBaseEng(1) {}
    QString GetLanguageCode(int language) const override;
    QString GetLanguageQuery(const QList<int>& languages) const override; // "en|fr"
    QString GetCountryCode(int country) const override;
    QString GetFileTypeCode(int fileType) const override;
    QString GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const override;
    using CMSBaseEng::GetSearchUrl;
};

class CMSYahooEng : public CMSBaseEng {
public:
    CMSYahooEng() : CMSBaseEng(2) {}
    QString GetLanguageCode(int language) const override;
    QString GetCountryCode(int country) const override;
    QString GetFileTypeCode(int fileType) const override;
    QString GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const override;
    using CMSBaseEng::GetSearchUrl;
};

class CMSMsnEng : public CMSBaseEng {
public:
    CMSMsnEng() : CMSBaseEng(3) {}
    QString GetLanguageCode(int language) const override;
    QString GetLanguageQuery(const QList<int>& languages) const override; // " (language:en OR ...)"
    QString GetCountryCode(int country) const override;
    QString GetFileTypeCode(int fileType) const override;
    QString GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const override;
    using CMSBaseEng::GetSearchUrl;
};

// The engines with one endpoint whatever the country, and the common code tables.
class CMSFixedEng : public CMSBaseEng {
public:
    CMSFixedEng(int engineId, const char* endpointId, const char* path) : CMSBaseEng(engineId), m_endpointId(endpointId), m_path(path) {}
    QString GetLanguageCode(int language) const override;
    QString GetCountryCode(int country) const override;
    QString GetFileTypeCode(int fileType) const override;
    QString GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const override;
    using CMSBaseEng::GetSearchUrl;

private:
    const char* m_endpointId;
    const char* m_path;
};

class CMSBaiduEng : public CMSFixedEng {
public:
    CMSBaiduEng() : CMSFixedEng(4, "baidu.web", "/s") {}
};

class CMSSogouEng : public CMSFixedEng {
public:
    CMSSogouEng() : CMSFixedEng(5, "sogou.web", "/web") {}
    QString GetFileTypeCode(int fileType) const override;
};

class CMSBlogpulseEng : public CMSFixedEng {
public:
    CMSBlogpulseEng() : CMSFixedEng(6, "blogpulse.blog", "/search") {}
};

class CMSIcerocketEng : public CMSFixedEng {
public:
    CMSIcerocketEng() : CMSFixedEng(7, "icerocket.blog", "/search") {}
};

class CMSRssmicroEng : public CMSFixedEng {
public:
    CMSRssmicroEng() : CMSFixedEng(8, "rssmicro.feed", "/temp/feedsearch.aspx") {}
};

class CMSBloglineEng : public CMSFixedEng {
public:
    CMSBloglineEng() : CMSFixedEng(9, "bloglines.feed", "/search") {}
    QString GetLanguageCode(int language) const override;
    QString GetCountryCode(int) const override { return QString(); }
    QString GetFileTypeCode(int) const override { return QString(); }
};

class CMSRuyandexEng : public CMSFixedEng {
public:
    CMSRuyandexEng() : CMSFixedEng(10, "yandex.web", "/yandsearch") {}
};

} // namespace search
