// Keyword clustering of a finished search: recurring phrases of the rows' titles and
// descriptions, up to 20 clusters with up to 9 sub-keywords and the rows each occurs in. The
// phrase statistics are the keyword tree's (watch/); this file fixes the texts that go in, the
// order of the passes and every filter on what comes out.
#pragma once

#include "search/search_result_row.h"
#include "watch/keyword_clusters.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace watch {
struct StopWordSets;
}

namespace search {

// The clusters of the current search, deep copies, and the number of clusters plus
// sub-keywords. A cluster's ids are row indexes of the main tab (record order); negative: none.
struct SearchClusterList {
    std::vector<watch::PAT_CLUSTER> clusters;
    int m_nKeywordTotal = 0;
    void clear()
    {
        clusters.clear();
        m_nKeywordTotal = 0;
    }
    // Clusters plus their sub-keywords.
    int CountKeywords() const;
};

// The one list of the process; UI thread only.
SearchClusterList& GetClusterList();

// Fewer rows than this: no clustering.
inline constexpr int kMinClusterRows = 20;
// Rows 0 to this index take part.
inline constexpr int kLastClusterRow = 1500;

// The sample test of the clustering: a character at position 0, 3, 6, ... in U+2E80..U+2EFF,
// U+3000..U+9FFF, U+AC00..U+D7AF or U+FE30..U+FE4F.
bool LooksLikeCjkText(QStringView text);
// ASCII and full-width digits, the blank and the Chinese numerals one to ten.
bool IsClusterNumeral(char32_t c);
// The minimum document count for N rows: 1 below 50, 2 below 300, else 3.
int MinimumDocumentCount(int rows);

// The clusters of the rows (record order), for the tab's query text; empty below 20 rows.
std::vector<watch::PAT_CLUSTER> ClusterSearchResults(const std::vector<const SearchResultRow*>& rows,
                                                     const QString& query, const watch::StopWordSets& stopWords);

// The steps after the sub-keywords, on the selected terms in selection order:
// terms whose keyword sets (the term and its sub-keywords) share more than half of each are
// grouped, the group's root absorbing the others' results, sub-keywords and texts (joined by
// commas); ungrouped terms stay as they are. Answers the candidates in the order their groups
// were started.
std::vector<watch::PAT_CLUSTER> GroupLinkedTerms(std::vector<watch::PAT_CLUSTER> selected);
// The first 30 candidates: Latin texts capitalised, chains cut after the ninth sub-keyword.
void PresentClusters(std::vector<watch::PAT_CLUSTER>& candidates);
// Indexes of the published clusters: the first 20, with a Latin text that stands in another's
// (or an equal text) dropped and the selection refilled from the following candidates.
std::vector<std::size_t> SelectFinalClusters(const std::vector<watch::PAT_CLUSTER>& candidates);

// The upper-casing of the presentation step: the first character and each character behind a
// separator (the blank, and with `wide` also "." and ",").
void CapitaliseWords(QString& text, bool wide);

} // namespace search
