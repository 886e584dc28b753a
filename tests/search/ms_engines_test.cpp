// The engines' code tables and endpoints.
#include "search/ms_base_eng.h"
#include "search/search_endpoints.h"

#include <gtest/gtest.h>

using namespace search;

namespace {

// One object of each engine. The case tables hold bare pointers to these members, so the object
// must be declared before the table and outlive the loop over it, as it does in each test body.
struct Engines {
    CMSGoogleEng google;
    CMSYahooEng yahoo;
    CMSMsnEng bing;
    CMSBaiduEng baidu;
    CMSSogouEng sogou;
    CMSBlogpulseEng blogpulse;
    CMSIcerocketEng icerocket;
    CMSRssmicroEng rssmicro;
    CMSBloglineEng bloglines;
    CMSRuyandexEng yandex;
};

} // namespace

TEST(MSEngines, CodeTables)
{
    Engines e;
    // One row asks one engine for one code. Ids mean the same thing to every engine while the
    // codes differ: file type 2852 is "doc" for bing and "msword" for yahoo. An empty code is the
    // expected answer for an id the engine has no code for, but bloglines answers "any" to the
    // unlisted language 9999 where google answers with nothing.
    struct Case {
        const CMSBaseEng* engine;
        char slot; // l language, c country, f file type
        int id;
        const char* code;
    } cases[] = {
        {&e.google, 'l', 2823, "pt-PT"}, {&e.bing, 'l', 2821, "nb"},      {&e.yahoo, 'l', 2831, "lang_ar"},
        {&e.baidu, 'l', 2831, ""},       {&e.bloglines, 'l', 2817, "jp"}, {&e.bloglines, 'l', 2802, ""},
        {&e.bloglines, 'l', 9999, "any"}, {&e.google, 'l', 9999, ""},      {&e.sogou, 'l', 2807, "lang_en"},
        {&e.google, 'c', 2969, "countrySA"}, {&e.yahoo, 'c', 2969, "countryUK"}, {&e.bing, 'c', 2925, "GB"},
        {&e.yandex, 'c', 2968, "countryRU"}, {&e.google, 'c', 2944, ""},   {&e.bloglines, 'c', 2926, ""},
        {&e.google, 'f', 2850, ""},      {&e.bing, 'f', 2852, "doc"},     {&e.yahoo, 'f', 2852, "msword"},
        {&e.baidu, 'f', 2850, "all"},    {&e.sogou, 'f', 2855, ""},       {&e.sogou, 'f', 2853, "xls"},
        {&e.bloglines, 'f', 2851, ""},   {&e.icerocket, 'f', 2853, "xl"},
    };
    for (const Case& c : cases) {
        // The slot letter picks the getter. Any letter but l and c falls through to the file type,
        // so a mistyped slot would test the wrong table and not be reported as such.
        const QString got = c.slot == 'l' ? c.engine->GetLanguageCode(c.id)
                          : c.slot == 'c' ? c.engine->GetCountryCode(c.id)
                                          : c.engine->GetFileTypeCode(c.id);
        // The comparison is by content, as std::string against a C string. A null and an empty
        // QString both turn into "", so the table does not tell them apart.
        EXPECT_EQ(got.toStdString(), c.code) << c.engine->m_nEngineId << c.slot << c.id;
    }
}

TEST(MSEngines, LanguageQueries)
{
    Engines e;
    // The ids keep their order in the query. With bing one language stands bare, while two are
    // joined by OR inside brackets; both forms begin with a blank, and no ids, or 2800 alone, give
    // no text at all, not even that blank.
    struct Case {
        const CMSBaseEng* engine;
        QList<int> ids;
        const char* query;
    } cases[] = {
        {&e.google, {2807, 2810}, "en|fr"},
        {&e.google, {2800}, ""},
        {&e.google, {}, ""},
        {&e.bing, {2807}, " language:en"},
        {&e.bing, {2800}, ""},
        {&e.bing, {2807, 2810}, " (language:en OR language:fr)"},
        {&e.bing, {}, ""},
        {&e.yahoo, {2807, 2810}, ""},
        {&e.baidu, {2807}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.engine->GetLanguageQuery(c.ids).toStdString(), c.query) << c.engine->m_nEngineId;
}

TEST(MSEngines, SearchUrlsJoinTheBasesWithTheirPaths)
{
    Engines e;
    SearchEndpoints ep;
    // Names run from the engine through the kind of search to the country id. A base holds scheme
    // and host, and the engine adds its own path, so a URL needs both halves: google.web.2909
    // gives the host and the engine "/search".
    ep.SetBase(QStringLiteral("google.web.2909"), QStringLiteral("https://www.google.dk"));
    ep.SetBase(QStringLiteral("google.web.2907"), QStringLiteral("https://www.google.com.hk"));
    ep.SetBase(QStringLiteral("google.news.2907"), QStringLiteral("https://news.google.com.hk"));
    ep.SetBase(QStringLiteral("yahoo.news.2926"), QStringLiteral("http://news.search.yahoo.com"));
    ep.SetBase(QStringLiteral("baidu.web"), QStringLiteral("http://www.baidu.com/"));
    ep.SetBase(QStringLiteral("rssmicro.feed"), QStringLiteral("ftp://www.rssmicro.com")); // not taken
    const SearchKindFlags web = SearchKindFlags::Web(), news = SearchKindFlags::News();
    EXPECT_EQ(e.google.GetSearchUrl(2909, web, ep), QStringLiteral("https://www.google.dk/search"));
    EXPECT_EQ(e.google.GetSearchUrl(2909, news, ep), QString()); // no news endpoint for Denmark
    EXPECT_EQ(e.google.GetSearchUrl(2907, news, ep), QStringLiteral("https://news.google.com.hk/news/search"));
    EXPECT_EQ(e.google.GetSearchUrl(2999, web, ep), QString());
    EXPECT_EQ(e.yahoo.GetSearchUrl(2926, news, ep), QStringLiteral("http://news.search.yahoo.com/search/news"));
    EXPECT_EQ(e.yahoo.GetSearchUrl(2904, web, ep), QString()); // Belgium: no Yahoo path
    // No base was set for bing, and none is needed: the call returns a market name here and not an
    // address. Country 2901 has none, hence the empty answer on the next line.
    EXPECT_EQ(e.bing.GetSearchUrl(2902, web, ep), QStringLiteral("en-AU"));
    EXPECT_EQ(e.bing.GetSearchUrl(2901, web, ep), QString());
    EXPECT_EQ(e.baidu.GetSearchUrl(2926, web, ep), QStringLiteral("http://www.baidu.com/s"));
    EXPECT_EQ(e.rssmicro.GetSearchUrl(2926, web, ep), QString());
    // No base was set for sogou, so the answer is empty and not a path without a host.
    EXPECT_EQ(e.sogou.GetSearchUrl(2907, web, ep), QString());
}

TEST(MSEngines, OverridesReplaceAddressesByLongestName)
{
    platform::xml::Document doc;
    // ASSERT and not EXPECT, since everything below reads the parsed document's root.
    ASSERT_TRUE(doc.loadXml(QStringLiteral("<c><endpoints>"
                                           "<endpoint id=\"google.web.2926\" base=\"https://www.google.com\"/>"
                                           "<endpoint id=\"sogou.web\" base=\"http://www.sogou.com\"/>"
                                           "<endpoint id=\"bad\" base=\"file:///etc\"/>"
                                           "<endpoint id=\"path\" base=\"http://h/x\"/>"
                                           "</endpoints></c>")));
    // An empty override text leaves the document's own bases in force. The entry with a file
    // scheme and the one with a path behind its host both read back as empty.
    auto plain = SearchEndpoints::Read(doc.documentElement(), QString());
    EXPECT_EQ(plain->Base(QStringLiteral("google.web.2926")), QStringLiteral("https://www.google.com"));
    EXPECT_EQ(plain->Base(QStringLiteral("bad")), QString());
    EXPECT_EQ(plain->Base(QStringLiteral("path")), QString());

    // Overrides are name=base pairs parted by semicolons, with blanks around them allowed. For
    // google.web.2926 three names match, "*", "google" and the full name, and the longest wins, so
    // port 8002 is expected whatever the order in the text.
    auto over = SearchEndpoints::Read(doc.documentElement(),
                                      QStringLiteral("google=http://127.0.0.1:8001; google.web.2926=http://127.0.0.1:8002;"
                                                     "*=http://127.0.0.1:8009;yahoo=javascript:alert(1)"));
    EXPECT_EQ(over->Base(QStringLiteral("google.web.2926")), QStringLiteral("http://127.0.0.1:8002"));
    // The document has no google.news.2926 at all; an override on a shorter name supplies a base
    // even so.
    EXPECT_EQ(over->Base(QStringLiteral("google.news.2926")), QStringLiteral("http://127.0.0.1:8001"));
    EXPECT_EQ(over->Base(QStringLiteral("sogou.web")), QStringLiteral("http://127.0.0.1:8009"));
    // The javascript value is not taken as a base, so yahoo falls back to the "*" entry as if it
    // had no override of its own.
    EXPECT_EQ(over->Base(QStringLiteral("yahoo.web.2926")), QStringLiteral("http://127.0.0.1:8009"));
}
