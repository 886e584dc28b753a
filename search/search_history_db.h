// The search-history store, SearchHistory.db in the folder of GSHISTORYPATH: reading the list of
// saved searches. It runs on the calling thread with a connection of its own.
#pragma once

#include "search/search_history_tree.h"

#include <QString>

namespace search {

class SearchHistoryDB {
public:
    // "<GSHISTORYPATH>/SearchHistory.db".
    static QString DbPath();
    // Replaces the list's content with every saved search, in id order. False when the file is
    // missing or does not open (DbOpenFailedFlag and LastDbErrorFile set) or a read fails.
    static bool LoadHistoryList(SearchHistoryList& list);
};

// Gives the schema upgrade's keyword migration its list of saved searches; the start-up calls
// it before UpgradeDatabases.
void InstallSearchHistoryMigrationSource();

} // namespace search
