// Saving, listing, reopening and deleting searches in SearchHistory.db; files of the older
// layout made with the sqlite3 tool; the files we write checked by the tool.
#include "search/search_history_db.h"

#include "core/db_status.h"
#include "core/settings.h"
#include "tests/core/db_files_fixture.h"

#include <QDateTime>

using namespace search;
using dbtest::rawExec;
using dbtest::rawQuery;
using dbtest::sqliteTool;
using dbtest::str;

namespace {

// Builds row i with values that can be worked out again from i. The engines field has one bit per
// engine slot: the shown engine, plus slot 0 when i is odd. For i = 1 and engine 1 the mask is 3,
// with position 2 in slot 0 and 3 in slot 1. Only the shown engine gets a title and a description.
SearchResultRow makeRow(int i, int engine, const QString& time = {}, const QString& feed = {})
{
    SearchResultRow r;
    r.url = QStringLiteral("http://r%1.example/página").arg(i);
    r.shownEngine = engine;
    r.engines = (1u << engine) | (i % 2 ? 1u : 0u);
    // The quotes, the non-ASCII letters and the SQL text in the description must come back
    // unchanged, which fails if values are pasted into a statement without escaping.
    r.title[std::size_t(engine)] = QStringLiteral("Title %1 – ü'\"").arg(i);
    r.description[std::size_t(engine)] = QStringLiteral("Desc %1; DROP TABLE keyword;").arg(i);
    for (int e = 0; e < kRowEngineSlots; ++e)
        if (r.engines & (1u << e))
            r.position[std::size_t(e)] = i + e + 1;
    r.time = time;
    r.feedUrl = feed;
    r.flag = i % 2;
    r.click = i % 3;
    return r;
}

// Builds a cluster without sub-keywords; callers add those to next. The length counts UTF-16
// units, as QString does, and ids is taken by value so that it can be moved in.
watch::PAT_CLUSTER cluster(const QString& text, float weight, watch::IdList ids)
{
    watch::PAT_CLUSTER c;
    c.text = text;
    c.length = int(text.size());
    c.weight = weight;
    c.ids = std::move(ids);
    return c;
}

// The fields of a row that a save keeps (titles and descriptions of the shown engine only).
void expectSameRow(const SearchResultRow& a, const SearchResultRow& b, bool withTime, bool withFeed)
{
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.shownEngine, b.shownEngine);
    EXPECT_EQ(a.engines, b.engines);
    for (int e = 0; e < kRowEngineSlots; ++e) {
        // Slots other than the shown one must come back empty, which catches a load that puts the
        // text into the wrong engine's slot. Positions are compared for every slot.
        const bool shown = e == a.shownEngine;
        EXPECT_EQ(b.title[std::size_t(e)], shown ? a.title[std::size_t(e)] : QString()) << e;
        EXPECT_EQ(b.description[std::size_t(e)], shown ? a.description[std::size_t(e)] : QString()) << e;
        EXPECT_EQ(b.position[std::size_t(e)], a.position[std::size_t(e)]) << e;
    }
    // Times and feed addresses are expected only in the modes that keep them. QString compares
    // null and empty as equal, so it does not matter which of the two the load returns.
    EXPECT_EQ(b.time, withTime ? a.time : QString());
    EXPECT_EQ(b.feedUrl, withFeed ? a.feedUrl : QString());
    EXPECT_EQ(b.flag, a.flag);
    EXPECT_EQ(b.click, a.click);
}

} // namespace

// Gives each test an empty SearchHistory.db made by CreateTables, and builders whose data depends
// on the mode: 1 advanced, 2 news, 3 blog, 4 feed, and 5 with none of those flags set.
class SearchHistoryStore : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        // The country setting is shared beyond the fixture and OlderLayoutReopens overwrites it,
        // so it is kept here and put back in TearDown.
        m_country = core::settings().general.SearchEngineCountry;
        ASSERT_TRUE(SearchHistoryDB::CreateTables());
        path = SearchHistoryDB::DbPath();
    }
    void TearDown() override
    {
        core::settings().general.SearchEngineCountry = m_country;
        DbFilesTest::TearDown();
    }

    // Makes three tabs of four rows each. Row numbers are t * 10 + i, so they run 0 to 3, 10 to 13
    // and 20 to 23, and a row that lands in the wrong tab shows by its address. Dates are filled
    // for modes 2 and 3 only, feed addresses for mode 4 only.
    static SearchTabSet tabsFor(int mode)
    {
        SearchTabSet tabs(3);
        const bool dated = mode == 2 || mode == 3;
        for (int t = 0; t < 3; ++t) {
            tabs[std::size_t(t)].m_strTabQuery = QStringLiteral("tab %1 query").arg(t);
            tabs[std::size_t(t)].m_strSite = t == 2 ? QStringLiteral("example.org") : QString();
            // Tab 0 has no words, which covers the empty list. The second word contains a comma
            // and must come back as one word, not split in two.
            if (t > 0)
                tabs[std::size_t(t)].m_words = {QStringLiteral("price"), QStringLiteral("Цена,скидка")};
            for (int i = 0; i < 4; ++i) {
                // The engines run through slots 0, 1, 2 and 0 again. In mode 5 the last row uses
                // slot 4 instead, which lies beyond the three engines of the older layout.
                const int engine = (i == 3 && mode == 5) ? 4 : i % 3;
                tabs[std::size_t(t)].m_pRows.push_back(makeRow(t * 10 + i, engine,
                                                               dated ? QStringLiteral("2026-12-%1").arg(10 + i) : QString(),
                                                               mode == 4 ? QStringLiteral("http://f%1.example/rss").arg(i) : QString()));
            }
        }
        return tabs;
    }
    // Makes two top clusters, the first with two sub-keywords, so four keywords in all. The ids
    // are row indexes into tab 0, which has rows 0 to 3 only; 9 and -1 are put in on purpose as
    // indexes that name no row.
    static SearchClusterList clustersWithSubs()
    {
        SearchClusterList list;
        watch::PAT_CLUSTER a = cluster(QStringLiteral("News Reader,Feeds"), 12.75f, {0, 2, 3, 9});
        a.next.push_back(cluster(QStringLiteral("Open Source"), 0.5f, {2, -1, 3}));
        a.next.push_back(cluster(QStringLiteral("新闻"), 0.4f, {0}));
        list.clusters.push_back(a);
        list.clusters.push_back(cluster(QStringLiteral("Keyword Watch"), 3.0f, {1}));
        // Must be counted after the last push_back, since the total is a plain field that does not
        // follow later changes of the list.
        list.m_nKeywordTotal = list.CountKeywords();
        return list;
    }
    // Fills the request for one mode but switches on engines of every group, whatever the mode is.
    // A load that returns engines of the right group therefore shows that the mode chose the
    // columns, not that the other groups were empty.
    static void fillRequest(SearchRequest& r, int mode)
    {
        r.Clear();
        r.m_strQuery = QStringLiteral("zemtu 'q'");
        r.m_bAdvanced = mode == 1;
        r.m_bNews = mode == 2;
        r.m_bBlog = mode == 3;
        r.m_bFeed = mode == 4;
        r.m_bGoogleWeb = r.m_bYahooWeb = r.m_bBaiduWeb = r.m_bSogouWeb = 1;
        r.m_bGoogleNews = r.m_bSogouNews = 1;
        r.m_bIcerocketBlog = 1;
        r.m_bBloglinesFeed = r.m_bYahooFeed = 1;
        // Empty in mode 1 only, so that the query text has to be taken from the next field, the
        // exact phrase.
        r.m_strAllWords = mode == 1 ? QString() : QStringLiteral("all");
        r.m_strExactPhrase = QStringLiteral("exact phrase");
        r.m_strAnyWords = QStringLiteral("any");
        r.m_strWithoutWords = QStringLiteral("without");
        // Both the language list and the single language are set, with different values, so a test
        // can see which one a mode stores.
        r.m_languages = std::make_unique<QList<int>>(QList<int>{2801, 2805});
        r.m_nLanguage = 2803;
        r.m_nCountry = 2926;
        r.m_nFileType = 2852;
        r.m_nResultsIndex = 3;
        r.m_nNewsSort = 1;
        r.m_nMarket = 2907;
    }

    QString path;

private:
    int m_country = 0;
};

TEST_F(SearchHistoryStore, RoundTripOfTheFiveModes)
{
    // All five saves go into the same file and none is deleted, so each later load also has to
    // keep apart the rows of the earlier searches.
    for (const int mode : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        SearchRequest saved;
        fillRequest(saved, mode);
        const SearchTabSet tabs = tabsFor(mode);
        const SearchClusterList clusters = clustersWithSubs();
        // Differs per mode, so the check of the store time shows that the last list entry really
        // is the search just saved.
        const std::int64_t when = 1800000000 + mode;
        ASSERT_TRUE(SearchHistoryDB::SaveSearch(clusters, when, saved, tabs));
        if (mode == 1) {
            EXPECT_EQ(saved.m_strQuery, QStringLiteral("exact phrase")); // the first non-empty positive text
        }

        SearchHistoryList list;
        ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
        const CSearchHistoryTree& t = list.back();
        EXPECT_EQ(t.m_nMode, mode);
        EXPECT_EQ(t.m_tStoreTime, when);
        EXPECT_EQ(t.m_strStoreTime, QDateTime::fromSecsSinceEpoch(when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        EXPECT_EQ(t.m_nTabCount, 3);
        EXPECT_EQ(t.m_nKeywordCount, 4);
        // Counts the four rows of the first tab, not the twelve of all three.
        EXPECT_EQ(t.m_nResultCount, 4);
        EXPECT_EQ(t.m_nMarket, 2907);

        SearchRequest loaded;
        SearchTabSet back;
        SearchClusterList loadedClusters;
        ASSERT_TRUE(SearchHistoryDB::LoadSearch(loaded, back, loadedClusters, t));
        EXPECT_EQ(loaded.m_strQuery, saved.m_strQuery);
        EXPECT_EQ(loaded.m_bAdvanced, mode == 1);
        EXPECT_EQ(loaded.m_bNews, mode == 2);
        EXPECT_EQ(loaded.m_bBlog, mode == 3);
        EXPECT_EQ(loaded.m_bFeed, mode == 4);
        EXPECT_EQ(loaded.m_strAllWords, saved.m_strAllWords);
        EXPECT_EQ(loaded.m_strExactPhrase, saved.m_strExactPhrase);
        EXPECT_EQ(loaded.m_strWithoutWords, QStringLiteral("without"));
        EXPECT_EQ(loaded.m_nFileType, 2852);
        EXPECT_EQ(loaded.m_nResultsIndex, 3);
        EXPECT_EQ(loaded.m_nNewsSort, 1);
        // An advanced search reopens with the country from the current settings, although the
        // history list showed the saved 2907 for it just above. The other modes return the saved
        // value.
        EXPECT_EQ(loaded.m_nMarket, mode == 1 ? int(core::settings().general.SearchEngineCountry) : 2907);
        switch (mode) {
        case 1:
            // Each engine flag gets its own power of two, so one sum checks the whole set. Here 5
            // = 1 + 4 means Google and Yahoo without Bing. The cases below work the same way, for
            // instance 9 = 1 + 8 for Google and Sogou news.
            EXPECT_EQ(loaded.m_bGoogleWeb + loaded.m_bBingWeb * 2 + loaded.m_bYahooWeb * 4, 5);
            break;
        case 2:
            EXPECT_EQ(loaded.m_bGoogleNews + loaded.m_bBingNews * 2 + loaded.m_bYahooNews * 4 + loaded.m_bSogouNews * 8, 9);
            break;
        case 3:
            EXPECT_EQ(loaded.m_bGoogleBlog + loaded.m_bIcerocketBlog * 2 + loaded.m_bBlogpulseBlog * 4, 2);
            break;
        case 4:
            EXPECT_EQ(loaded.m_bRssmicroFeed + loaded.m_bBloglinesFeed * 2 + loaded.m_bYahooFeed * 4, 6);
            break;
        case 5:
            EXPECT_EQ(loaded.m_bGoogleWeb + loaded.m_bBingWeb * 2 + loaded.m_bYahooWeb * 4 + loaded.m_bBaiduWeb * 8 +
                          loaded.m_bYandexWeb * 16 + loaded.m_bSogouWeb * 32,
                      1 + 4 + 8 + 32);
            break;
        }
        // Modes 1 and 5 bring back the language list, 3 and 4 the single language, and news brings
        // back no list, although fillRequest had set both kinds.
        if (mode == 1 || mode == 5) {
            ASSERT_TRUE(loaded.m_languages);
            EXPECT_EQ(*loaded.m_languages, (QList<int>{2801, 2805}));
        } else if (mode == 3 || mode == 4) {
            EXPECT_EQ(loaded.m_nLanguage, 2803);
        } else {
            EXPECT_FALSE(loaded.m_languages);
        }

        ASSERT_EQ(back.size(), 3u);
        for (std::size_t b = 0; b < 3; ++b) {
            EXPECT_EQ(back[b].m_strTabQuery, tabs[b].m_strTabQuery);
            EXPECT_EQ(back[b].m_strSite, tabs[b].m_strSite);
            EXPECT_EQ(back[b].m_words, tabs[b].m_words);
            ASSERT_EQ(back[b].RowCount(), 4);
            for (int i = 0; i < 4; ++i)
                expectSameRow(tabs[b].m_pRows[std::size_t(i)], back[b].m_pRows[std::size_t(i)], mode == 2 || mode == 3,
                              mode == 4);
        }
        if (mode == 5) {
            // none
            EXPECT_EQ(back[0].m_pRows[3].shownEngine, 4); // Yandex, slot 4
            EXPECT_FALSE(back[0].m_pRows[3].title[4].isEmpty());
        }

        // Clusters: weight's integer part, indexes of tab 0 (one that names no row of it
        // written as nothing), sub-keywords in order.
        EXPECT_EQ(loadedClusters.m_nKeywordTotal, 4);
        ASSERT_EQ(loadedClusters.clusters.size(), 2u);
        const watch::PAT_CLUSTER& a = loadedClusters.clusters[0];
        EXPECT_EQ(a.text, QStringLiteral("News Reader,Feeds"));
        EXPECT_EQ(a.weight, 12.0f);
        // Index 9 is gone because tab 0 ends at row 3; the valid indexes keep their order.
        EXPECT_EQ(a.ids, (watch::IdList{0, 2, 3}));
        ASSERT_EQ(a.next.size(), 2u);
        EXPECT_EQ(a.next[0].text, QStringLiteral("Open Source"));
        EXPECT_EQ(a.next[0].ids, (watch::IdList{2, 3}));
        EXPECT_EQ(a.next[1].text, QStringLiteral("新闻"));
        EXPECT_EQ(loadedClusters.clusters[1].text, QStringLiteral("Keyword Watch"));
        EXPECT_EQ(loadedClusters.clusters[1].ids, (watch::IdList{1}));
    }
    // The file keeps the full 12.75; the fraction is dropped only on loading, where the weight
    // came back as 12. LIMIT 1 is needed because each of the five saves wrote this keyword.
    EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT score FROM keyword WHERE keyword='News Reader,Feeds' LIMIT 1")),
              QStringLiteral("12.75"));
    // The check runs in the sqlite3 tool, so it does not depend on the store's own reading of the
    // file.
    EXPECT_EQ(sqliteTool(path, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    const QString schema = sqliteTool(path, QStringLiteral(".schema"));
    for (const char* table : {"searchhistorytree", "searchhistoryreport", "keyword", "reportmapping", "language", "newstime",
                              "feedurl", "reportrank", "searchengineoptions", "searchenginecountry", "querylist",
                              "searchhistorysort"})
        EXPECT_TRUE(schema.contains(QStringLiteral("CREATE TABLE %1(").arg(QLatin1String(table)))) << table;
    // Every save on consecutive keyword ids, the mapping rows pointing at tab 0 of their own save.
    EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM reportmapping m JOIN searchhistoryreport r ON "
                                            "r.reportid=m.reportid WHERE r.treeid<>m.treeid OR r.tabid<>0")),
              QStringLiteral("0"));
}

TEST_F(SearchHistoryStore, PlaceholderKeywordAndMinusOneIndexes)
{
    SearchRequest r;
    fillRequest(r, 5);
    SearchTabSet tabs = tabsFor(5);
    // A save without clusters still writes one keyword row, with empty text and weight 0. It comes
    // back as one cluster, so a reader of the loaded list must expect an empty text there.
    ASSERT_TRUE(SearchHistoryDB::SaveSearch(SearchClusterList(), 100, r, tabs));
    SearchHistoryList list;
    ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
    SearchTabSet back;
    SearchClusterList clusters;
    ASSERT_TRUE(SearchHistoryDB::LoadSearch(r, back, clusters, list.back()));
    EXPECT_EQ(clusters.m_nKeywordTotal, 1);
    ASSERT_EQ(clusters.clusters.size(), 1u);
    EXPECT_TRUE(clusters.clusters[0].text.isEmpty());
    EXPECT_EQ(clusters.clusters[0].weight, 0.0f);
    EXPECT_TRUE(clusters.clusters[0].ids.empty());

    // Saving a loaded search again: -1 entries write no mapping row.
    SearchClusterList again;
    // Only the middle index names a row. After the reload the list is {1}, so the -1 entries leave
    // no gap or marker behind.
    again.clusters.push_back(cluster(QStringLiteral("X"), 1, {-1, 1, -1}));
    again.m_nKeywordTotal = 1;
    // The tabs come from the load above, so this also checks that a loaded search is fit to be
    // saved again.
    ASSERT_TRUE(SearchHistoryDB::SaveSearch(again, 200, r, back));
    ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
    ASSERT_TRUE(SearchHistoryDB::LoadSearch(r, back, clusters, list.back()));
    EXPECT_EQ(clusters.clusters[0].ids, (watch::IdList{1}));
}

TEST_F(SearchHistoryStore, OlderLayoutReopens)
{
    // Mode 0 and the older mode 1: engines in the old columns, three engines' report columns.
    ASSERT_EQ(rawExec(path, QStringLiteral(
        "INSERT INTO searchhistorytree(treeid, querytitle, storetime, advance, google, msn, yahoo, tabnum, keywordnum, "
        "allwords, phrase, oneofwords, exceptword, country, filetype, resultcnt) VALUES"
        "(1, 'old simple', 1000, 0, 1, 0, 1, 1, 0, '', '', '', '', 2900, 2850, 2),"
        "(2, '', 2000, 1, 0, 1, 1, 1, 0, 'old all', '', '', 'none', 2900, 2851, 4);"
        "INSERT INTO searchhistoryreport(tabname, site, treeid, tabid, yahootitle, msntitle, googletitle, yahoodesc, "
        "msndesc, googledesc, linkurl, flag, click, yahooid, msnid, googleid, searchengine, nowsearchengine) VALUES"
        "('old simple', '', 1, 0, 'Y t', 'M t', 'G t', 'Y d', 'M d', 'G d', 'http://o.example/', 1, 0, 3, 0, 1, 5, 2),"
        "('old all', '', 2, 0, '', 'M2', '', '', 'M2 d', '', 'http://p.example/', 0, 2, 0, 7, 0, 2, 1);"
        "INSERT INTO language(treeid, language) VALUES(2, 2810);")),
              0);
    // Differs from the country 2900 in the rows, so the market check below can tell the setting
    // from the stored column.
    core::settings().general.SearchEngineCountry = 2968;
    SearchHistoryList list;
    ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].m_strTitle, QStringLiteral("old all")); // an empty title takes the all-words text
    EXPECT_EQ(list[1].m_nEngine1 + list[1].m_nEngine2, 2);

    SearchRequest r;
    SearchTabSet tabs;
    SearchClusterList clusters;
    ASSERT_TRUE(SearchHistoryDB::LoadSearch(r, tabs, clusters, list[0]));
    EXPECT_EQ(r.m_bAdvanced, 0);
    EXPECT_EQ(r.m_bGoogleWeb, 1);
    EXPECT_EQ(r.m_bBingWeb, 0);
    EXPECT_EQ(r.m_bYahooWeb, 1);
    ASSERT_TRUE(r.m_languages);
    // Without a language row the load supplies a list holding just 2800 and does not leave the
    // pointer null.
    EXPECT_EQ(*r.m_languages, QList<int>{2800});
    EXPECT_EQ(r.m_nMarket, 2968);
    ASSERT_EQ(tabs.size(), 1u);
    const SearchResultRow& row = tabs[0].m_pRows.at(0);
    // Rows of the older layout keep a title for all three engines at once, unlike the saves of
    // this store, which keep only the shown engine's. The columns stand in the order yahoo, msn,
    // google, so the slots run the other way round.
    EXPECT_EQ(row.title[0], QStringLiteral("G t"));
    EXPECT_EQ(row.title[1], QStringLiteral("M t"));
    EXPECT_EQ(row.title[2], QStringLiteral("Y t"));
    EXPECT_EQ(row.description[2], QStringLiteral("Y d"));
    EXPECT_EQ(row.position[0], 1);
    EXPECT_EQ(row.position[2], 3);
    EXPECT_EQ(row.flag, 1);

    // Uses the same request and tabs again, so the load has to overwrite what search 1 left:
    // Google goes from 1 to 0 and the language from 2800 to 2810.
    ASSERT_TRUE(SearchHistoryDB::LoadSearch(r, tabs, clusters, list[1]));
    EXPECT_EQ(r.m_bAdvanced, 1);
    EXPECT_EQ(r.m_bBingWeb + r.m_bYahooWeb, 2);
    EXPECT_EQ(r.m_bGoogleWeb, 0);
    EXPECT_EQ(*r.m_languages, QList<int>{2810});
    EXPECT_EQ(tabs[0].m_pRows.at(0).title[1], QStringLiteral("M2"));
    EXPECT_EQ(tabs[0].m_pRows.at(0).position[1], 7);
    EXPECT_EQ(tabs[0].m_pRows.at(0).click, 2);
}

TEST_F(SearchHistoryStore, DeleteByTitleAndStoreTime)
{
    SearchRequest r;
    fillRequest(r, 2);
    ASSERT_TRUE(SearchHistoryDB::SaveSearch(clustersWithSubs(), 5000, r, tabsFor(2)));
    ASSERT_TRUE(SearchHistoryDB::SaveSearch(clustersWithSubs(), 5000, r, tabsFor(2))); // same second
    ASSERT_TRUE(SearchHistoryDB::SaveSearch(clustersWithSubs(), 6000, r, tabsFor(2)));
    SearchHistoryList list;
    ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
    ASSERT_EQ(list.size(), 3);
    // The lookup compares title and store time, not the tree id. That is why asking for the second
    // of two alike searches gives index 0.
    EXPECT_EQ(FindHistoryTreeByTitle(list, list[1]), 0); // two alike: the lower id comes first
    CSearchHistoryTree other = list[2];
    // One trailing space is enough for no match, so titles are compared without trimming.
    other.m_strTitle += QLatin1Char(' ');
    EXPECT_EQ(FindHistoryTreeByTitle(list, other), -1);

    // A copy and not a reference, because DeleteSearch removes the entry from the list and list[0]
    // then means another search.
    const CSearchHistoryTree first = list[0];
    ASSERT_TRUE(SearchHistoryDB::DeleteSearch(list, first));
    EXPECT_EQ(list.size(), 2);
    // The ids of consecutive saves differ by 1, so the twin that was saved second is now at the
    // front.
    EXPECT_EQ(list[0].m_nTreeId, first.m_nTreeId + 1);
    // The rows that belong to a search in the other tables have to go with its tree row.
    for (const char* table : {"searchhistoryreport", "keyword", "reportmapping", "reportrank", "newstime", "querylist",
                              "searchhistorysort", "searchengineoptions", "searchenginecountry", "language"})
        EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE treeid=%2").arg(QLatin1String(table)).arg(first.m_nTreeId)),
                  QStringLiteral("0"))
            << table;
    // After the first deletion, list[1] is the search stored at 6000. The remaining twin has the
    // same title but the time 5000, so the second attempt finds nothing and leaves it alone.
    CSearchHistoryTree gone = list[1];
    ASSERT_TRUE(SearchHistoryDB::DeleteSearch(list, gone));
    EXPECT_FALSE(SearchHistoryDB::DeleteSearch(list, gone)); // not found: nothing deleted
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM searchhistorytree")), QStringLiteral("1"));
}

// A save that fails anywhere leaves nothing, the tree row included.
TEST_F(SearchHistoryStore, FailedSaveListsNothing)
{
    // Mode 5 stores a language list, so the save fails at the missing table. The tables checked
    // below must be empty whether they were written before that point or never reached.
    ASSERT_EQ(rawExec(path, QStringLiteral("DROP TABLE language;")), 0);
    SearchRequest r;
    fillRequest(r, 5);
    EXPECT_FALSE(SearchHistoryDB::SaveSearch(clustersWithSubs(), 1, r, tabsFor(5)));
    for (const char* table : {"searchhistorytree", "searchhistorysort", "searchengineoptions", "searchenginecountry",
                              "searchhistoryreport", "keyword"})
        EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), QStringLiteral("0"))
            << table;
    EXPECT_EQ(r.m_strQuery, QStringLiteral("zemtu 'q'"));
}

TEST_F(SearchHistoryStore, LockedFileIsAFailure)
{
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &lock), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once and not at the first write, so the save meets a
    // locked file from the start.
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    SearchRequest r;
    fillRequest(r, 5);
    EXPECT_FALSE(SearchHistoryDB::SaveSearch(SearchClusterList(), 1, r, tabsFor(5)));
    // The lock must be released before the count below, which opens the file through another
    // connection.
    sqlite3_exec(lock, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_EQ(rawQuery(path, QStringLiteral("SELECT COUNT(*) FROM searchhistorytree")), QStringLiteral("0"));
}

TEST_F(SearchHistoryStore, MissingFileSetsTheOpenFlag)
{
    // SQLite would by default create a missing file on opening it. The failure expected here means
    // that the store opens existing files only, and that CreateTables has to come first.
    QFile::remove(path);
    SearchRequest r;
    SearchTabSet tabs;
    SearchClusterList clusters;
    EXPECT_FALSE(SearchHistoryDB::SaveSearch(clusters, 1, r, tabs));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    // Cleared between the two calls, so the second check shows that LoadSearch sets the flag by
    // itself and does not just see the value left by SaveSearch.
    core::DbOpenFailedFlag().store(0);
    EXPECT_FALSE(SearchHistoryDB::LoadSearch(r, tabs, clusters, CSearchHistoryTree()));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    core::DbOpenFailedFlag().store(0);
}

// After a repair made the tree or the report table anew, new ids lie above the ones still in
// the file: a save neither fails on the sort table's key nor reads another search's rows.
TEST_F(SearchHistoryStore, IdsAfterARepairStayAboveTheOldOnes)
{
    for (const char* lost : {"searchhistorytree", "searchhistoryreport"}) {
        SCOPED_TRACE(lost);
        SearchRequest a;
        fillRequest(a, 2);
        // The two searches differ in market, sort order, engines, times and positions, so a value
        // read from the first one's leftover rows shows up in the checks below.
        a.m_nMarket = 2926;
        a.m_nNewsSort = 0;
        ASSERT_TRUE(SearchHistoryDB::SaveSearch(clustersWithSubs(), 10, a, tabsFor(2)));
        // Dropping a table also drops its AUTOINCREMENT counter, so the new table would by itself
        // start again at id 1, while the other tables still hold rows of the first search under
        // that id. CreateTables then makes only the lost table anew and keeps the rest.
        ASSERT_EQ(rawExec(path, QStringLiteral("DROP TABLE %1;").arg(QLatin1String(lost))), 0);
        ASSERT_TRUE(SearchHistoryDB::CreateTables());

        SearchRequest b;
        fillRequest(b, 2);
        b.m_nMarket = 2968;
        b.m_nNewsSort = 1;
        b.m_bGoogleNews = 0;
        b.m_bBingNews = 1;
        SearchTabSet tabs = tabsFor(2);
        for (SearchResultRow& row : tabs[0].m_pRows) {
            row.time = QStringLiteral("B time");
            // Fills every slot, also those whose engine bit is not set. The first search has no
            // position above 5 in this tab, so 42 can only come from the second one.
            row.position.fill(42);
        }
        ASSERT_TRUE(SearchHistoryDB::SaveSearch(clustersWithSubs(), 20, b, tabs));
        SearchHistoryList list;
        ASSERT_TRUE(SearchHistoryDB::LoadHistoryList(list));
        ASSERT_FALSE(list.isEmpty());
        // When the tree table was lost, this is the only entry; when the report table was lost,
        // the first search is still listed before it. Taking the last entry suits both rounds.
        const CSearchHistoryTree& t = list.back();
        EXPECT_EQ(t.m_tStoreTime, 20);
        EXPECT_EQ(t.m_nMarket, 2968);
        EXPECT_EQ(t.m_nEngine0, 0);
        EXPECT_EQ(t.m_nEngine1, 1);
        SearchRequest loaded;
        SearchTabSet back;
        SearchClusterList clusters;
        ASSERT_TRUE(SearchHistoryDB::LoadSearch(loaded, back, clusters, t));
        EXPECT_EQ(loaded.m_nNewsSort, 1);
        ASSERT_EQ(back.at(0).RowCount(), 4);
        for (const SearchResultRow& row : back[0].m_pRows) {
            EXPECT_EQ(row.time, QStringLiteral("B time"));
            EXPECT_EQ(row.position[0], 42);
        }
        // Mapping rows of the first search are still in the file. If report or tree ids were used
        // twice, its rows would be mixed into these indexes.
        EXPECT_EQ(clusters.clusters.at(0).ids, (watch::IdList{0, 2, 3}));
        // Start the next round from a fresh file.
        QFile::remove(path);
        ASSERT_TRUE(SearchHistoryDB::CreateTables());
    }
}
