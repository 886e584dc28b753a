// The search-history store, SearchHistory.db in the folder of GSHISTORYPATH: reading the list of
// saved searches. It runs on the calling thread with a connection of its own.
#pragma once

#include "search/result_clustering.h"
#include "search/search_history_tree.h"
#include "search/search_request.h"
#include "search/search_tab_snapshot.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace search {

class SearchHistoryDB {
public:
    // "<GSHISTORYPATH>/SearchHistory.db".
    static QString DbPath();
    // Replaces the list's content with every saved search, in id order. False when the file is
    // missing or does not open (DbOpenFailedFlag and LastDbErrorFile set) or a read fails.
    static bool LoadHistoryList(SearchHistoryList& list);

    // Keeps the search on screen: the request, every tab with its rows and the clusters, in
    // one transaction (a failed save leaves nothing). An advanced request's query becomes the
    // first non-empty of its three positive texts. False on any failure (flags set as above).
    static bool SaveSearch(const SearchClusterList& clusters, std::int64_t storeTime, SearchRequest& request,
                           const SearchTabSet& tabs);
    // Puts one saved search back into the request, a new tab set and the cluster list.
    static bool LoadSearch(SearchRequest& request, SearchTabSet& tabs, SearchClusterList& clusters,
                           CSearchHistoryTree record);
    // Reloads the list, finds the record by title and store-time text and removes the search
    // from the file and the list. False when it is not found ("The item can not be found in
    // the index file.") or a statement fails (rolled back, the list keeps the entry).
    static bool DeleteSearch(SearchHistoryList& list, CSearchHistoryTree record);

    // True when the file exists and every table answers; else false with the failed test in
    // HistoryCheckCode().
    static bool CheckTables();
    // Makes the file usable: checks and repairs, one table a pass, up to 21 passes. A damaged
    // file or table is renamed aside, rows a repair must take out are kept in a side table.
    // After the last failed pass the "not able to create" box and WM_FORCED_EXIT to the main
    // window; false then.
    static bool CreateTables();
};

// The first entry whose title and store-time text equal the record's (exact); -1 for none.
int FindHistoryTreeByTitle(const SearchHistoryList& list, const CSearchHistoryTree& record);

// The code of the first failed test of the last check (255 before any check): 6 no file, 23 no
// readable table list, 24 to 34 the tables in check order.
std::atomic<int>& HistoryCheckCode();

// Gives the schema upgrade's keyword migration its list of saved searches; the start-up calls
// it before UpgradeDatabases.
void InstallSearchHistoryMigrationSource();

} // namespace search
