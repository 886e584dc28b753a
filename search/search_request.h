// The search being started or run: what the search panels fill in and the result view, the
// engines and the result parser read. One record for the process, written on the UI thread only;
// a running search reads its own copy of the kind flags (SearchKindFlags), never this record.
#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace search {

struct SearchRequest {
    int m_bAdvanced = 0;
    int m_bNews = 0;
    int m_bBlog = 0;
    int m_bFeed = 0; // all four 0: a web search
    QString m_strQuery;
    int m_bGoogleWeb = 0;
    int m_bGoogleNews = 0;
    int m_bGoogleBlog = 0;
    int m_bBingWeb = 0;
    int m_bBingNews = 0;
    int m_bIcerocketBlog = 0;
    int m_bYahooWeb = 0;
    int m_bYahooNews = 0;
    int m_bYahooFeed = 0;
    int m_bBlogpulseBlog = 0;
    int m_bBaiduWeb = 0;
    int m_bRssmicroFeed = 0;
    int m_bBloglinesFeed = 0;
    int m_bYandexWeb = 0;
    int m_bSogouWeb = 0;
    int m_bSogouNews = 0;
    int m_bRelatedPaneOpen = 1;
    int m_bSearching = 0;
    int m_bStopping = 0;
    int m_nLanguage = 0;
    QString m_strAllWords;
    QString m_strExactPhrase;
    QString m_strAnyWords;
    QString m_strWithoutWords;
    std::unique_ptr<QList<int>> m_languages; // none until a web or advanced panel makes one
    int m_nCountry = 0;
    int m_nFileType = 0;
    int m_nResultsIndex = 0;
    int m_nNewsSort = 0;
    int m_nMarket = 0;

    // Empties the query, the advanced texts, the kind and engine flags, language, country,
    // file type and results index, and drops the language list. The related-pane, searching
    // and stopping flags, the news sort and the market stay.
    void Clear();
};

// The one request; made with the defaults on first use, never deleted by callers.
SearchRequest& GetSearchRequest();

// The kind of one search, copied from the request when the search starts, so that a later
// search (or Clear) cannot change what a running one reads.
struct SearchKindFlags {
    int m_bAdvanced = 0;
    int m_bNews = 0;
    int m_bBlog = 0;
    int m_bFeed = 0;

    static SearchKindFlags From(const SearchRequest& request);
    static SearchKindFlags Web() { return {}; }
    static SearchKindFlags News() { return {0, 1, 0, 0}; }
    static SearchKindFlags Blog() { return {0, 0, 1, 0}; }
    static SearchKindFlags Feed() { return {0, 0, 0, 1}; }
};

} // namespace search
