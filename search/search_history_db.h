// The search-history store, SearchHistory.db in the folder of GSHISTORYPATH: reading the list of
// saved searches. It runs on the calling thread with a connection of its own.
#pragma once

#include "search/search_history_tree.h"

#include <QString>

#include <atomic>

namespace search {

class SearchHistoryDB {
public:
    // "<GSHISTORYPATH>/SearchHistory.db".
    static QString DbPath();
    // Replaces the list's content with every saved search, in id order. False when the file is
    // missing or does not open (DbOpenFailedFlag and LastDbErrorFile set) or a read fails.
    static bool LoadHistoryList(SearchHistoryList& list);

    // True when the file exists and every table answers; else false with the failed test in
    // HistoryCheckCode().
    static bool CheckTables();
    // Makes the file usable: checks and repairs, one table a pass, up to 21 passes. A damaged
    // file or table is renamed aside, rows a repair must take out are kept in a side table.
    // After the last failed pass the "not able to create" box and WM_FORCED_EXIT to the main
    // window; false then.
    static bool CreateTables();
};

// The code of the first failed test of the last check (255 before any check): 6 no file, 23 no
// readable table list, 24 to 34 the tables in check order.
std::atomic<int>& HistoryCheckCode();

// Gives the schema upgrade's keyword migration its list of saved searches; the start-up calls
// it before UpgradeDatabases.
void InstallSearchHistoryMigrationSource();

} // namespace search
