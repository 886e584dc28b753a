/*
 * Keeps each engine's current setup and turns numeric ids of languages, countries and file types
 * into the text an engine expects. Searches take the setup as a shared snapshot through Setup; a
 * change is made on a private draft and swapped in by Publish, with the mutex held just while the
 * pointer is copied or exchanged. The engine classes differ in the code table and country column
 * they read and in how they form an address. A country id without a table row gives empty text.
 */
#include "search/ms_base_eng.h"

#include "search/ms_code_tables.h"

namespace search {

using codes::FileTypeTable;
using codes::LanguageTable;

// The first setup already has an endpoints object, because Reset and GetSearchUrl dereference
// m_endpoints without a test and may run before the first Publish.
CMSBaseEng::CMSBaseEng(int engineId) : m_nEngineId(engineId)
{
    auto setup = std::make_shared<EngineSetup>();
    setup->m_endpoints = std::make_shared<SearchEndpoints>();
    m_setup = std::move(setup);
}

CMSBaseEng::~CMSBaseEng() = default;

// The pointer is copied under the lock, so a caller keeps its snapshot even if Publish replaces it
// a moment later. Two calls may give two different setups, so work that must be consistent should
// hold on to one.
EngineSetupPtr CMSBaseEng::Setup() const
{
    std::lock_guard lock(m_mutex);
    return m_setup;
}

// Null is ignored, which keeps m_setup non-null for callers that dereference Setup() directly.
void CMSBaseEng::Publish(EngineSetupPtr setup)
{
    if (!setup)
        return;
    EngineSetupPtr old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_setup, std::move(setup));
    }
    // `old` goes here, outside the lock, unless a search still holds it.
}

// Saves five fields, assigns a default EngineSetup and puts them back, so scripts, m_pOption and
// m_strBaseUrl are cleared. A field added to EngineSetup is cleared here too unless it joins the
// saved ones.
void CMSBaseEng::ReleaseScripts(EngineSetup& draft)
{
    const platform::xml::Node newsOption = draft.m_pNewsOption;
    const SearchEndpointsPtr endpoints = draft.m_endpoints;
    const bool normal = draft.m_bNormal, advance = draft.m_bAdvance, newsNormal = draft.m_bNewsNormal;
    draft = EngineSetup();
    draft.m_pNewsOption = newsOption;
    draft.m_endpoints = endpoints;
    draft.m_bNormal = normal;
    draft.m_bAdvance = advance;
    draft.m_bNewsNormal = newsNormal;
}

// The draft must already hold its endpoints; ReleaseScripts keeps them for the address computed
// next. The flags survive that call as well, hence the explicit clearing at the end.
void CMSBaseEng::Reset(EngineSetup& draft, int country) const
{
    ReleaseScripts(draft);
    draft.m_strBaseUrl = GetSearchUrl(country, SearchKindFlags::From(GetSearchRequest()), *draft.m_endpoints);
    draft.m_bNormal = draft.m_bAdvance = draft.m_bNewsNormal = false;
}

// Copying, changing and publishing are not one locked step, so changes should come from a single
// thread; otherwise the later Publish would drop the other's change.
void CMSBaseEng::Reset(int country)
{
    auto draft = std::make_shared<EngineSetup>(*Setup());
    Reset(*draft, country);
    Publish(std::move(draft));
}

QString CMSBaseEng::GetLanguageQuery(const QList<int>&) const
{
    return QString();
}

QString CMSBaseEng::GetSearchUrl(int country) const
{
    // The temporary from Setup() lives until the full expression ends, so the endpoints stay valid
    // during the call even if another setup is published.
    return GetSearchUrl(country, SearchKindFlags::From(GetSearchRequest()), *Setup()->m_endpoints);
}

QString CMSBaseEng::RunContentScript(const EngineSetup& setup, const QString& page)
{
    return RunExtractScript(setup.m_pContentScript, page);
}

// Without a script the text is empty and the result 0; an output of "12 pages" gives 12.
int CMSBaseEng::RunLastPageScript(const EngineSetup& setup, const QString& page)
{
    return CDecimalValue(RunExtractScript(setup.m_pLastPageScript, page));
}

// ---- Google ------------------------------------------------------------------------------

QString CMSGoogleEng::GetLanguageCode(int language) const
{
    return codes::Language(LanguageTable::Google, language);
}

QString CMSGoogleEng::GetLanguageQuery(const QList<int>& languages) const
{
    QString out;
    for (int id : languages)
        out += GetLanguageCode(id) + QLatin1Char('|');
    // Codes X and Y have become "X|Y|" and lose the last bar here. For an empty list there is
    // nothing to cut and the result stays empty.
    out.chop(1);
    return out;
}

QString CMSGoogleEng::GetCountryCode(int country) const
{
    const codes::CountryRow* row = codes::Country(country);
    return row ? QString::fromLatin1(row->googleCode) : QString();
}

QString CMSGoogleEng::GetFileTypeCode(int fileType) const
{
    return codes::FileType(FileTypeTable::GoogleBing, fileType);
}

QString CMSGoogleEng::GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const
{
    const codes::CountryRow* row = codes::Country(country);
    if (!row)
        return QString();
    const char* path = kind.m_bNews ? row->googleNewsPath : row->googleWebPath;
    // An empty path in the row means no address for this kind of search in that country. The
    // pointer itself is not tested, so the table must hold strings, not nulls.
    if (!*path)
        return QString();
    // For country 7 the id is "google.web.7" or "google.news.7"; endpoints.Url gets it together
    // with the path from the table.
    const QString id = QLatin1String(kind.m_bNews ? "google.news." : "google.web.") + QString::number(country);
    return endpoints.Url(id, QString::fromLatin1(path));
}

// ---- Yahoo -------------------------------------------------------------------------------

QString CMSYahooEng::GetLanguageCode(int language) const
{
    return codes::Language(LanguageTable::Yahoo, language);
}

QString CMSYahooEng::GetCountryCode(int country) const
{
    const codes::CountryRow* row = codes::Country(country);
    return row ? QString::fromLatin1(row->commonCode) : QString();
}

QString CMSYahooEng::GetFileTypeCode(int fileType) const
{
    return codes::FileType(FileTypeTable::Common, fileType);
}

// Same steps as for Google, on the Yahoo columns; the prefix keeps the endpoint ids of the two
// engines apart.
QString CMSYahooEng::GetSearchUrl(int country, const SearchKindFlags& kind, const SearchEndpoints& endpoints) const
{
    const codes::CountryRow* row = codes::Country(country);
    if (!row)
        return QString();
    const char* path = kind.m_bNews ? row->yahooNewsPath : row->yahooWebPath;
    if (!*path)
        return QString();
    const QString id = QLatin1String(kind.m_bNews ? "yahoo.news." : "yahoo.web.") + QString::number(country);
    return endpoints.Url(id, QString::fromLatin1(path));
}

// ---- bing --------------------------------------------------------------------------------

QString CMSMsnEng::GetLanguageCode(int language) const
{
    return codes::Language(LanguageTable::Bing, language);
}

QString CMSMsnEng::GetLanguageQuery(const QList<int>& languages) const
{
    if (languages.isEmpty())
        return QString();
    if (languages.size() == 1) {
        // Language 2800 on its own adds no restriction to the query.
        if (languages.front() == 2800)
            return QString();
        return QLatin1String(" language:") + GetLanguageCode(languages.front());
    }
    QString out = QStringLiteral(" (");
    for (int id : languages)
        out += QLatin1String("language:") + GetLanguageCode(id) + QLatin1String(" OR ");
    // Removes the last " OR ", four characters: codes X and Y give " (language:X OR language:Y)".
    out.chop(4);
    out += QLatin1Char(')');
    return out;
}

QString CMSMsnEng::GetCountryCode(int country) const
{
    const codes::CountryRow* row = codes::Country(country);
    return row ? QString::fromLatin1(row->bingCode) : QString();
}

QString CMSMsnEng::GetFileTypeCode(int fileType) const
{
    return codes::FileType(FileTypeTable::GoogleBing, fileType);
}

// Unlike the other engines it ignores the kind and the endpoints and returns the row's bingMarket
// text. Reset therefore stores that text in m_strBaseUrl, until an engurl option replaces it.
QString CMSMsnEng::GetSearchUrl(int country, const SearchKindFlags&, const SearchEndpoints&) const
{
    const codes::CountryRow* row = codes::Country(country);
    return row ? QString::fromLatin1(row->bingMarket) : QString();
}

// ---- the fixed engines -------------------------------------------------------------------

QString CMSFixedEng::GetLanguageCode(int language) const
{
    return codes::Language(LanguageTable::Common, language);
}

QString CMSFixedEng::GetCountryCode(int country) const
{
    const codes::CountryRow* row = codes::Country(country);
    return row ? QString::fromLatin1(row->commonCode) : QString();
}

QString CMSFixedEng::GetFileTypeCode(int fileType) const
{
    return codes::FileType(FileTypeTable::Common, fileType);
}

// Id and path belong to the engine and not to the country, so a reset for another country asks for
// the same address.
QString CMSFixedEng::GetSearchUrl(int, const SearchKindFlags&, const SearchEndpoints& endpoints) const
{
    return endpoints.Url(QString::fromLatin1(m_endpointId), QString::fromLatin1(m_path));
}

// Sogou has a file type table of its own instead of the common one.
QString CMSSogouEng::GetFileTypeCode(int fileType) const
{
    return codes::FileType(FileTypeTable::Sogou, fileType);
}

// Only the language table differs from the common one here.
QString CMSBloglineEng::GetLanguageCode(int language) const
{
    return codes::Language(LanguageTable::Bloglines, language);
}

} // namespace search
