/*
 * Holds the one search request of the process and copies the kind of a search out of it as a small
 * separate value.
 */
#include "search/search_request.h"

namespace search {

void SearchRequest::Clear()
{
    m_strQuery.clear();
    m_strAllWords.clear();
    m_strExactPhrase.clear();
    m_strAnyWords.clear();
    m_strWithoutWords.clear();
    m_bAdvanced = m_bNews = m_bBlog = m_bFeed = 0;
    m_bGoogleWeb = m_bGoogleNews = m_bGoogleBlog = 0;
    m_bBingWeb = m_bBingNews = 0;
    m_bIcerocketBlog = 0;
    m_bYahooWeb = m_bYahooNews = m_bYahooFeed = 0;
    m_bBlogpulseBlog = 0;
    m_bBaiduWeb = 0;
    m_bRssmicroFeed = 0;
    m_bBloglinesFeed = 0;
    m_bYandexWeb = 0;
    m_bSogouWeb = m_bSogouNews = 0;
    m_nLanguage = 0;
    m_nCountry = 0;
    m_nFileType = 0;
    m_nResultsIndex = 0;
    m_languages.reset();
}

SearchRequest& GetSearchRequest()
{
    static SearchRequest request;
    return request;
}

SearchKindFlags SearchKindFlags::From(const SearchRequest& request)
{
    // Filled by position, so the values must keep the field order advanced, news, blog, feed; all
    // are int, and a swap would still compile.
    return {request.m_bAdvanced, request.m_bNews, request.m_bBlog, request.m_bFeed};
}

} // namespace search
