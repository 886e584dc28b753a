// The load that news_bench times against the sqlite3 tool: a process that loads the tree and
// every item and does nothing else. It links only the news store and what that needs, as the
// tool links only SQLite; the benchmark program itself links every library of the program.
// As in the program, the tree is read on the main thread and the items on a thread of their
// own with kept connections, as the database thread reads them.
//
// news_load_child <store folder> <result file> [<trace file>]
// writes "<tree ms> <load ms> <channels> <items> <VmHWM kB> <item load VmHWM growth kB>
// <item load heap growth bytes>" to the result file: the growth is that of the peak resident
// size (VmHWM) and of the bytes malloc hands out (mallinfo2, every arena) with those the text
// pools hold, from after the tree to after the items, with the list still held. With a trace
// file, every SELECT the load runs, with its bound values, goes there. It ends without freeing
// the list.
#include "bench/bench_support.h"
#include "core/db_files.h"
#include "core/settings.h"
#include "core/sqlite_connection.h"
#include "news/rss_folders.h"

#include <QCoreApplication>

#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

FILE* g_trace = nullptr;

int traceStatement(unsigned, void*, void* p, void*)
{
    auto* st = static_cast<sqlite3_stmt*>(p);
    if (char* sql = sqlite3_expanded_sql(st)) {
        if (strncasecmp(sql, "SELECT", 6) == 0)
            std::fprintf(g_trace, "%s;\n", sql);
        sqlite3_free(sql);
    }
    return 0;
}

int traceConnection(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

long vmHwmKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Bytes in use from malloc (small blocks of every arena and the blocks mapped on their own) and
// from the item text pools.
long long heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd + news::ItemTextPool::BytesHeld());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    if (argc >= 4) {
        g_trace = std::fopen(argv[3], "w");
        if (!g_trace)
            return 2;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceConnection));
    }
    core::settings().root.GRSSPATH = QString::fromLocal8Bit(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<news::RSSFolders> root = news::RSSFolders::Create();
    const double treeMs = benchsupport::secondsSince(start) * 1000;
    const long hwmBeforeItems = vmHwmKb();
    const long long heapBeforeItems = heapBytes();
    news::RSSNewsList list;
    bool loaded = false;
    std::thread database([&] {
        core::KeptConnections kept;
        loaded = root && root->LoadNews(list);
    });
    database.join();
    const double loadMs = benchsupport::secondsSince(start) * 1000;
    const long hwmAfterItems = vmHwmKb();
    const long long heapAfterItems = heapBytes();
    if (g_trace)
        std::fclose(g_trace);
    FILE* out = std::fopen(argv[2], "w");
    if (!out || !loaded)
        return 1;
    std::fprintf(out, "%.1f %.1f %d %lld %ld %ld %lld\n", treeMs, loadMs, root->GetChannelCount(), (long long)list.size(),
                 hwmAfterItems, hwmAfterItems - hwmBeforeItems, heapAfterItems - heapBeforeItems);
    std::fclose(out);
    // The load ends here: the program goes on holding the list, so tearing down 200,000 records
    // (and the tree) is not part of what is timed against the tool.
    std::_Exit(0);
}
