// The engine configuration reader and the engine set-up over outside configuration text, for a
// few search countries; every script that the set-up hands out then reads a small page.
#include "core/settings.h"
#include "search/meta_search_config.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QString page = QStringLiteral("<html><li class=\"g\"><a href=\"http://a/\">A</a><li class=\"g\">B</html>");
    search::MetaSearchConfig config; // no data root set: nothing is written
    if (config.ParseConfig(text) < 0)
        return 0;
    for (int country : {2926, 2907, 2920}) {
        core::settings().general.SearchEngineCountry = country;
        config.SetUpEngines();
        for (int id = 1; id <= 10; ++id) {
            const search::EngineSetupPtr e = config.Engine(id)->Setup();
            for (const search::ExtractScriptPtr& s : {e->m_pContentScript, e->m_pLastPageScript, e->m_pRelatedScript,
                                                      e->m_pNewsContentScript, e->m_pNewsLastPageScript,
                                                      e->m_pBlogContentScript, e->m_pBlogLastPageScript,
                                                      e->m_pFeedContentScript})
                (void)search::RunExtractScript(s, page);
            (void)config.Engine(id)->GetSearchUrl(country, search::SearchKindFlags::News(), *e->m_endpoints);
        }
    }
    core::settings().general.SearchEngineCountry = 2924;
    return 0;
}
