// The news store both news benchmarks open: 50 folders, 1,000 channels of 200 items each (or as
// many as asked), from a fixed seed, written straight into an RSS.db and an RSSFile.db of the
// program's schema.
#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace benchsupport {

// Folders times channels need not divide evenly for the inserts to work, but with these values
// each folder gets 1000 / 50 = 20 channels, and the default store holds 1000 * 200 = 200,000
// items.
constexpr int kFolders = 50;
constexpr int kChannels = 1000;
constexpr int kItemsPerChannel = 200;

// Channel c (from 0) has the id c + 1 and lies in folder 2 + c % kFolders.
constexpr int channelIdOf(int c)
{
    return c + 1;
}
constexpr int folderIdOfChannel(int c)
{
    // The remainder spreads the channels over the folders in turn: channels 0 and 50 both land in
    // folder 2, channel 53 in folder 5, and 51 is the highest id. The 2 must match the first
    // folder id that generateStore inserts.
    return 2 + c % kFolders;
}

inline void exec(sqlite3* db, const char* sql)
{
    // A failing statement is reported on stderr and the run goes on, so a caller learns of it only
    // from that output.
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "generator: %s: %s\n", sql, sqlite3_errmsg(db));
}

// The same store on every run (fixed seed).
inline void generateStore(const QString& rssPath, const QString& pagesPath, int itemsPerChannel = kItemsPerChannel)
{
    static const char* const words[] = {"release", "update", "kernel",   "network", "storage", "market", "council",
                                        "report",  "study",  "energy",   "climate", "science", "library", "browser",
                                        "security", "patch", "database", "server",  "desktop", "privacy", "policy",
                                        "art",     "modern", "gallery",  "festival", "music",  "history", "travel"};
    // Every title, description and page draws from this one generator, so an added, removed or
    // reordered draw changes all text after it, and the store is no longer comparable with earlier
    // runs.
    std::mt19937 rng(20240611);
    // Both bounds are inclusive, hence the - 1: 28 words give indexes 0 to 27.
    std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> descLength(720, 880);
    auto text = [&](int length) {
        std::string s;
        while (int(s.size()) < length)
            s += std::string(words[pick(rng)]) + ' ';
        // The loop stops at or past the length, so the cut makes it exact; the last word may be
        // broken off.
        s.resize(std::size_t(length));
        return s;
    };

    sqlite3* db = nullptr;
    // The tables must exist already, since only rows are inserted here; prepareChild creates the
    // databases first.
    sqlite3_open(QFile::encodeName(rssPath).constData(), &db);
    sqlite3* pages = nullptr;
    sqlite3_open(QFile::encodeName(pagesPath).constData(), &pages);
    // One transaction per database spares a commit, with its disk sync, for each of the many
    // inserts.
    exec(db, "BEGIN;");
    exec(pages, "BEGIN;");
    for (int f = 0; f < kFolders; ++f) {
        const std::string sql = "INSERT INTO RSSFolder(folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                "folder_parentid, folder_type) VALUES (" +
                                std::to_string(f + 2) + ", 'Folder " + std::to_string(f) + "', 0, 0, 0, 1, 1)";
        exec(db, sql.c_str());
    }
    sqlite3_stmt* channel = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RSSChannel(channel_id, channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                       "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, "
                       "channel_setUtime, channel_desc, channel_kind) VALUES (?, ?, 0, ?, ?, '', 0, 0, 0, ?, 0, '', 0)",
                       -1, &channel, nullptr);
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO RSSNews(news_id, news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                       "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, "
                       "news_comments_cnt, news_comments_link) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, '', '', 0, '')",
                       -1, &item, nullptr);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(pages, "INSERT INTO NewsFile(news_id, file_length, file_content, file_type) VALUES (?, ?, ?, 'htm')", -1,
                       &page, nullptr);
    // All preloaded items share this one page, built once before the loop.
    const std::string pageBytes = "<html><body>" + text(2000) + "</body></html>";
    // Counts on across channels, so ids stay unique: with 200 items each, channel 2 starts at 401.
    int newsId = 0;
    const qint64 base = 1700000000;
    for (int c = 0; c < kChannels; ++c) {
        const int channelId = channelIdOf(c);
        const std::string title = "Channel " + std::to_string(c);
        const std::string url = "http://feeds.example/" + std::to_string(c) + ".xml";
        sqlite3_bind_int(channel, 1, channelId);
        sqlite3_bind_text(channel, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(channel, 3, itemsPerChannel);
        sqlite3_bind_text(channel, 4, url.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(channel, 5, folderIdOfChannel(c));
        sqlite3_step(channel);
        sqlite3_reset(channel);
        for (int i = 0; i < itemsPerChannel; ++i) {
            ++newsId;
            const std::string t = text(60);
            const std::string link = "http://news.example/" + std::to_string(newsId);
            // The two tags take 3 + 4 = 7 characters, so the whole description has the drawn
            // length, 720 to 880.
            const std::string desc = "<p>" + text(descLength(rng) - 7) + "</p>";
            // Every twentieth item has a stored page: 10 per channel by default, 10,000 in all.
            // The flag bound below and the NewsFile row both follow from this, so they agree.
            const bool preloaded = newsId % 20 == 0;
            sqlite3_bind_int(item, 1, newsId);
            sqlite3_bind_text(item, 2, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 3, link.c_str(), -1, SQLITE_TRANSIENT);
            // Items of a channel lie 600 apart, rising with their id, and every channel repeats
            // the same series of times.
            sqlite3_bind_int64(item, 4, base + i * 600);
            sqlite3_bind_int64(item, 5, base + i * 600);
            sqlite3_bind_text(item, 6, desc.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(item, 7, channelId);
            sqlite3_bind_int(item, 8, preloaded ? 1 : 0);
            // Parameter 8 is news_isPreload, as news_isRead is a literal 0 in the statement.
            sqlite3_bind_text(item, 9, link.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(item);
            sqlite3_reset(item);
            if (preloaded) {
                sqlite3_bind_int(page, 1, newsId);
                sqlite3_bind_int(page, 2, int(pageBytes.size()));
                // SQLITE_STATIC makes SQLite keep the pointer without copying; pageBytes stays
                // unchanged and outlives the statement.
                sqlite3_bind_blob(page, 3, pageBytes.data(), int(pageBytes.size()), SQLITE_STATIC);
                sqlite3_step(page);
                sqlite3_reset(page);
            }
        }
    }
    // Statements go before their connections: sqlite3_close refuses with SQLITE_BUSY while one is
    // still open.
    sqlite3_finalize(channel);
    sqlite3_finalize(item);
    sqlite3_finalize(page);
    exec(db, "COMMIT;");
    exec(pages, "COMMIT;");
    sqlite3_close(db);
    sqlite3_close(pages);
}

} // namespace benchsupport
