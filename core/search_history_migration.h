// Fills reportmapping of SearchHistory.db from the older querylist, keyword and
// searchhistoryreport tables, once, during the schema upgrade, while the splash shows progress.
#pragma once

#include "core/sqlite_connection.h"

#include <functional>
#include <vector>

namespace core {

// What the migration needs of the search-history store: the tree id of every saved search, in
// list order; false when the list cannot be loaded. The search-history store installs it; until
// it does, the ids are read from the file itself.
using SavedSearchTreeIdLoader = std::function<bool(std::vector<int>& treeIds)>;
void SetSavedSearchTreeIdLoader(SavedSearchTreeIdLoader loader);

// Runs on the open SearchHistory.db of the upgrade. Each saved search is migrated in one
// transaction (rolled back when a statement fails); a saved search that already has mapping
// rows is left as it is, so a second run adds nothing. False when the list could not be loaded
// or some saved search failed.
bool MigrateSearchHistoryKeywords(SQLiteConnection& searchHistory);

} // namespace core
