// One result tab as it is saved and shown again: query, site, words and row copies.
#pragma once

#include "search/search_result_row.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace search {

struct SearchTabSnapshot {
    QString m_strTabQuery;
    QString m_strSite;
    QStringList m_words;                 // filter words and cluster texts, in order
    std::vector<SearchResultRow> m_pRows; // in record order
    int RowCount() const { return int(m_pRows.size()); }
};

// Tab 0 is the main tab.
using SearchTabSet = std::vector<SearchTabSnapshot>;

} // namespace search
