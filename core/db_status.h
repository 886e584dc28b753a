// The process-wide failure flags and status words of the news, watch and library stores,
// shared by the store functions, the health checks and the database thread. Safe to read and
// write from any thread.
#pragma once

#include <atomic>

namespace core {

enum class DbFile { Rss = 0, RssFile, Watch, WatchFile, Rpt, RptFile };
constexpr int DbFileCount = 6;

// Set by a store function whose database could not be opened, or whose statement failed;
// the database worker reports and clears them after the operation (NotifyDbError).
std::atomic<int>& DbOpenFailedFlag();
std::atomic<int>& DbFatalErrorFlag();

// RssDbStatus, RssFileDbStatus, WatchDbStatus, WatchFileDbStatus, RptDbStatus, RptFileDbStatus.
std::atomic<int>& DbStatusWord(DbFile file);

} // namespace core
