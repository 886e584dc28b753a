// New store files: the sqlite3 tool must find exactly the tables, columns, declared types,
// indexes and rows that the stores rely on, and a sound file.
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "tests/core/db_files_fixture.h"

using namespace core;
using dbtest::DbFilesTest;
using dbtest::query;
using dbtest::sqliteTool;
using dbtest::str;

namespace {

// "column type flags" per column; flags: NN (NOT NULL), PK, AI (AUTOINCREMENT).
struct TableSpec {
    const char* table;
    // The words stand in a fixed order (name, type, NN, PK, AI) because they are compared as text
    // with what toolColumns builds; the columns stand in table order.
    std::vector<const char*> columns;
};

// The folder tables of the news, watch and library files share these columns, so a change here is
// expected of all three.
const char* const kFolderColumns[] = {"folder_id integer PK AI", "folder_title text NN", "folder_rcnt integer NN",
                                      "folder_tcnt integer NN",  "folder_expand integer NN", "folder_parentid integer NN",
                                      "folder_type integer NN"};

std::vector<const char*> folderColumns()
{
    return {std::begin(kFolderColumns), std::end(kFolderColumns)};
}

struct FileSpec {
    const char* name;
    // A function rather than a string: the test calls it when it reaches the file, after the
    // stores are made.
    QString (*path)();
    std::vector<TableSpec> tables;
    // Listed in order of creation, since the query sorts by the rowid of sqlite_master.
    std::vector<const char*> indexes; // "index table(column)"
    std::vector<const char*> rows;    // "table: row|row" as the tool prints them, ordered by rowid
};

// The six files form three pairs: a database with folders and entries, and a file for content
// keyed by news_id or doc_id. The three folder tables start with one row, 1|root|0|0|1|0|0: id 1,
// title root, both counts 0, expand 1, parent 0, type 0. Types are matched as declared text, so
// each must be spelled as the creating statement spells it, apart from letter case.
std::vector<FileSpec> specs()
{
    return {
        {"RSS.db", RssDbPath,
         {{"RSSFolder", folderColumns()},
          {"RSSChannel",
           {"channel_id integer PK AI", "channel_title text NN", "channel_rcnt integer NN", "channel_tcnt integer NN",
            "channel_xmlURL text NN", "channel_htmlURL text", "channel_pubDate integer", "channel_lastUpdateTime integer",
            "channel_lastPNewsTime integer", "channel_parentid integer NN", "channel_setUtime integer",
            "channel_desc text", "channel_kind ingeter NN"}},
          {"RSSNews",
           {"news_id integer PK AI", "news_title text", "news_htmlURL text NN", "news_lastUpdateTime integer",
            "news_createTime integer NN", "news_desc text", "news_channelid integer NN", "news_isRead integer NN",
            "news_isPreload integer NN", "news_guid text", "news_author text", "news_subject text",
            "news_comments_cnt integer", "news_comments_link text"}},
          {"DBVersion", {"version integer PK"}},
          {"RSSAuthInfo",
           {"auth_id integer PK AI", "auth_type integer", "auth_tag text NN", "auth_zen blob", "auth_koulin blob",
            "auth_reserve1 integer", "auth_reserve2 integer", "auth_reserve3 text"}}},
         {"idx_rss_folder_parentid RSSFolder(folder_parentid)", "idx_rss_channel_parentid RSSChannel(channel_parentid)",
          "idx_rss_channel_xmlURL RSSChannel(channel_xmlURL)", "idx_rss_news_channelid RSSNews(news_channelid)",
          "idx_rss_news_createTime RSSNews(news_createTime)", "idx_rss_news_htmlURL RSSNews(news_htmlURL)",
          "idx_rss_news_guid RSSNews(news_guid)", "idx_rss_authinfo_type RSSAuthInfo(auth_type)",
          "idx_rss_authinfo_tag RSSAuthInfo(auth_tag)"},
         {"RSSFolder: 1|root|0|0|1|0|0", "DBVersion: 8", "RSSChannel: ", "RSSNews: ", "RSSAuthInfo: "}},
        {"RSSFile.db", RssFileDbPath,
         {{"NewsFile", {"news_id integer PK", "file_length integer NN", "file_content blob", "file_type text"}}},
         {},
         {"NewsFile: "}},
        {"Watch.db", WatchDbPath,
         {{"WatchFolder", folderColumns()},
          {"WatchChannel",
           {"channel_id integer PK AI", "channel_title text NN", "channel_rcnt integer NN", "channel_tcnt integer NN",
            "channel_crtDate integer NN", "channel_parentid integer NN"}},
          {"WatchKeys", {"key_id integer PK AI", "channel_id integer NN", "keyword text NN"}},
          {"WatchNews",
           {"news_id integer PK AI", "news_title text", "news_htmlURL text NN", "news_lastUpdateTime integer",
            "news_createTime integer NN", "news_desc text", "news_channelid integer NN", "news_isRead integer NN",
            "news_isPreload integer NN", "source_channel_id integer NN", "source_channel_title text NN",
            "news_author text", "news_subject text", "news_comments_cnt integer", "news_comments_link text"}}},
         {"idx_watch_folder_parentid WatchFolder(folder_parentid)",
          "idx_watch_channel_parentid WatchChannel(channel_parentid)", "idx_watchkeys_parentid WatchKeys(channel_id)",
          "idx_watch_news_channelid WatchNews(news_channelid)", "idx_watch_news_createTime WatchNews(news_createTime)",
          "idx_watch_news_sourceid WatchNews(source_channel_id)", "idx_watch_news_htmlURL WatchNews(news_htmlURL)"},
         {"WatchFolder: 1|root|0|0|1|0|0", "WatchChannel: ", "WatchKeys: ", "WatchNews: "}},
        {"WatchFile.db", WatchFileDbPath,
         {{"WatchFile", {"news_id integer PK", "file_length integer NN", "file_content blob", "file_type text"}}},
         {},
         {"WatchFile: "}},
        {"RPT.db", RptDbPath,
         {{"RPTFolder", folderColumns()},
          {"RPTDocument",
           {"doc_id integer PK AI", "doc_title text", "doc_htmlURL text NN", "doc_lastUpdateTime integer",
            "doc_createTime integer NN", "doc_desc text", "doc_folderid integer NN", "doc_isRead integer NN",
            "doc_Filetype text NN", "doc_Filepath text NN", "doc_Filename text NN", "doc_Source text",
            "doc_type integer", "doc_author text", "doc_subject text"}}},
         {"idx_rpt_folder_parentid RPTFolder(folder_parentid)", "idx_rpt_doc_folderid RPTDocument(doc_folderid)",
          "idx_rpt_doc_createTime RPTDocument(doc_createTime)", "idx_rpt_doc_Filename RPTDocument(doc_Filename)",
          "idx_rpt_doc_Filetype RPTDocument(doc_Filetype)"},
         {"RPTFolder: 1|root|0|0|1|0|0", "RPTDocument: "}},
        {"RPTFile.db", RptFileDbPath,
         {{"RPTFile", {"doc_id integer PK", "file_length integer NN", "file_content blob"}}},
         {},
         {"RPTFile: "}},
    };
}

// The columns of a table as the tool reports them, in the notation of TableSpec.
QStringList toolColumns(const QString& path, const QString& table, const QString& createSql)
{
    // table_info gives one row per column, in table order. The type is lower-cased so that letter
    // case in the statement does not matter here, notnull is quoted because it is also a keyword
    // of SQLite, and pk is 0 for columns outside the primary key, so any other number yields PK.
    const QString rows = query(path, QStringLiteral("SELECT name||' '||lower(type)||(CASE WHEN \"notnull\" THEN ' NN' ELSE '' END)"
                                                    "||(CASE WHEN pk THEN ' PK' ELSE '' END) FROM pragma_table_info('%1');")
                                         .arg(table));
    QStringList out = rows.split('\n');
    // AUTOINCREMENT is only visible in the statement text.
    for (QString& c : out) {
        // The first two words, such as "folder_id integer", are looked up with " PRIMARY KEY
        // AUTOINCREMENT" behind them. A key declared without it, such as news_id in NewsFile,
        // stays at "news_id integer PK". Unlike the query above, this search depends on letter
        // case.
        if (c.endsWith(" PK") && createSql.contains(c.section(' ', 0, 1) + " PRIMARY KEY AUTOINCREMENT"))
            c += " AI";
    }
    return out;
}

// Adds nothing to the fixture but a suite name of its own.
class SchemaCreate : public DbFilesTest {};

TEST_F(SchemaCreate, NewFilesHaveExactlyTheStoreSchemas)
{
    // Each call also has to make the matching content file, so three calls leave the six files of
    // specs(). ASSERT stops the test on failure, since the later queries need the files.
    ASSERT_TRUE(CreateRssDb());
    ASSERT_TRUE(CreateWatchDb());
    ASSERT_TRUE(CreateRptDb());
    // A creation that fails for good asks for an exit and shows a box, as the repair tests check
    // for an unwritable folder; neither may happen here.
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(dialogs.boxes.empty());

    for (const FileSpec& file : specs()) {
        SCOPED_TRACE(file.name);
        const QString path = file.path();
        // integrity_check answers with the single word ok when it finds nothing wrong.
        EXPECT_EQ(sqliteTool(path, "PRAGMA integrity_check;"), "ok");
        const QString schema = sqliteTool(path, ".schema");

        QStringList expectedTables;
        for (const TableSpec& t : file.tables) {
            expectedTables << t.table;
            QStringList expected;
            for (const char* c : t.columns)
                expected << c;
            const QString createSql = query(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='%1';").arg(t.table));
            EXPECT_EQ(str(toolColumns(path, t.table, createSql)), str(expected)) << t.table;
        }
        // SQLite adds sqlite_sequence by itself once a table uses AUTOINCREMENT, so specs() does
        // not list it.
        QString tables = query(path, "SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' ORDER BY name;");
        // specs() lists the tables in its own order, while the query sorts by name.
        expectedTables.sort();
        EXPECT_EQ(str(tables.split('\n')), str(expectedTables));

        QStringList expectedIndexes;
        for (const char* i : file.indexes)
            expectedIndexes << i;
        // Names are joined to the form "idx_rss_folder_parentid RSSFolder(folder_parentid)"; an
        // index over two columns would show both in the brackets. Automatic indexes of SQLite are
        // not filtered out, so a unique constraint would appear here as an extra line.
        const QString indexes = query(path, "SELECT m.name||' '||m.tbl_name||'('||group_concat(i.name)||')' FROM sqlite_master m, "
                                            "pragma_index_info(m.name) i WHERE m.type='index' GROUP BY m.name ORDER BY m.rowid;");
        EXPECT_EQ(str(indexes), str(expectedIndexes));
        EXPECT_FALSE(schema.contains("UNIQUE")) << "all indexes are plain";
        if (QString(file.name) == "RSS.db") {
            EXPECT_TRUE(schema.contains("channel_kind ingeter NOT NULL")) << "a new file declares the kind as written";
        }

        for (const char* r : file.rows) {
            // "DBVersion: 8" splits into the table DBVersion and the rows "8"; "RSSChannel: "
            // leaves an empty text, which an empty table matches.
            const QString table = QString::fromLatin1(r).section(": ", 0, 0);
            const QString rows = QString::fromLatin1(r).section(": ", 1);
            EXPECT_EQ(str(query(path, QStringLiteral("SELECT * FROM %1;").arg(table))), str(rows)) << str(table);
        }
    }
    // The status word is 0 after a clean creation; the repair tests see 16, 17 and 21 there after
    // a table is lost.
    EXPECT_EQ(DbStatusWord(DbFile::Rss).load(), 0);
    EXPECT_EQ(DbStatusWord(DbFile::RptFile).load(), 0);
    // Creation also sets the version held in memory, to the same 8 that DBVersion stores.
    EXPECT_EQ(LoadedDbVersion().load(), 8);
    EXPECT_TRUE(logText().isEmpty()) << "a clean creation logs no failed statement";
}

} // namespace
