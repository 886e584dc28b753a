// One saved search of the search history as the history list holds it.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace search {

struct CSearchHistoryTree {
    QString m_strTitle;       // querytitle; the all-words text when that is empty
    std::int64_t m_tStoreTime = 0;
    QString m_strStoreTime;   // local "yyyy-MM-dd HH:mm:ss"; empty when not convertible
    QString m_strExtra;
    int m_nEngine2 = 0;
    int m_nEngine1 = 0;
    int m_nEngine0 = 0;
    int m_nMode = 0;          // 1 advanced web, 2 news, 3 blog, 4 feed, 5 web; 0 older simple search
    int m_nEngine3 = 0;
    int m_nEngine4 = 0;
    int m_nEngine5 = 0;
    int m_nTreeId = 0;
    int m_nTabCount = 0;
    int m_nKeywordCount = 0;
    QString m_strAllWords;
    QString m_strExactPhrase;
    QString m_strAnyWords;
    QString m_strWithoutWords;
    int m_nCountry = 0;
    int m_nFileType = 0;
    int m_nResultsIndex = 0;
    int m_nMarket = 0;
    int m_nResultCount = 0;   // result rows of the first tab

    void Copy(const CSearchHistoryTree& other) { *this = other; }
};

using SearchHistoryList = QList<CSearchHistoryTree>;

} // namespace search
