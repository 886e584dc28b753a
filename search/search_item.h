// Result records of one engine, read from the XML text that the engine's extraction scripts
// make of a result page: results and related searches, each page one chain.
#pragma once

#include "search/search_request.h"

#include <QString>

#include <memory>

namespace search {

class CSearchItem {
public:
    CSearchItem() = default;
    // Frees the rest of the chain one record after the other (a chain may be long).
    virtual ~CSearchItem();
    CSearchItem(const CSearchItem&) = delete;
    CSearchItem& operator=(const CSearchItem&) = delete;

    QString m_strUrl;   // decoded
    QString m_strTitle; // character references replaced; a related search lower-cased
    QString m_strDesc;
    QString m_strTime;  // news and blog searches, as extracted
    int m_nEngine = 0;  // engine index within its kind of search
    int m_nPosition = 0; // 1-based, counted on across the pages of one search
    QString m_strFeedUrl; // feed searches
    std::unique_ptr<CSearchItem> m_pNext;
};

// The "item" children of the root of `xml`, as result records. `kind` is the running search's
// own copy of the kind flags: news and blog read "time"; a feed search reads "feed_url" and
// drops items whose feed address is empty or holds ".rdf" (they take no position).
std::unique_ptr<CSearchItem> ParseSearchResults(int engine, const QString& xml, int& position,
                                                const SearchKindFlags& kind);
// The same with the kind flags of the process-wide request, for callers on the UI thread.
std::unique_ptr<CSearchItem> ParseSearchResults(int engine, const QString& xml, int& position);

// Related searches: every "item" gives a record whose title is its lower-cased "title".
std::unique_ptr<CSearchItem> ParseRelatedSearches(int engine, const QString& xml, int& counter);

// The records of a chain, for callers that count.
int ChainLength(const CSearchItem* head);

} // namespace search
