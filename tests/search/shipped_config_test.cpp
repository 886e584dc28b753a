// The shipped engine configuration: it validates against our schema, carries every key for the
// ten engines and an address for every endpoint, and its scripts read our result pages as the
// table pages/expected.tsv lists (ZEMTU_WRITE_PAGE_TABLE=1 writes the table anew).
#include "search/meta_search_config.h"
#include "search/ms_code_tables.h"
#include "search/search_item.h"

#include "core/settings.h"
#include "core/text_file.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

using namespace search;

namespace {

// Resolves a path given relative to the source root, a string literal fixed at compile time, so
// the tests find their files whatever directory they are run from.
QString sourcePath(const QString& relative)
{
    return QStringLiteral(ZEMTU_TEST_SOURCE_DIR "/") + relative;
}

QString shippedPath()
{
    return sourcePath(QStringLiteral("resources/config/ms.xml"));
}

// Leaves the global country setting at the given value, so a caller saves the old one first and
// puts it back when done. The checks inside are EXPECT, since ASSERT returns without a value and
// cannot be used in a function that returns one; a failed step is therefore recorded and the
// configuration is still handed back.
std::unique_ptr<MetaSearchConfig> loadShipped(int country)
{
    core::settings().general.SearchEngineCountry = country;
    auto cfg = std::make_unique<MetaSearchConfig>();
    QString text;
    core::CTextFileRead file(shippedPath());
    EXPECT_TRUE(file.ReadAll(text, QStringLiteral("\r\n")));
    EXPECT_EQ(cfg->ParseConfig(text), 1);
    EXPECT_TRUE(cfg->SetUpEngines());
    return cfg;
}

// A page as the engine thread would have it: the UTF-8 source converted by iconv to the
// engine's charset, then read back in that code page.
QString loadPage(const QString& name, const QString& charset)
{
    QFile f(sourcePath(QStringLiteral("tests/search/pages/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray bytes = f.readAll();
    // The comparison is case sensitive: only the exact lower-case spelling skips iconv and is
    // decoded directly.
    if (charset == QLatin1String("utf-8"))
        return platform::codepage::toUtf16(bytes, platform::codepage::kUtf8);
    platform::ProcessOptions options;
    options.standardInput = bytes;
    const platform::ProcessResult r =
        platform::runProcess(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), charset.toUpper()}, options);
    EXPECT_TRUE(r.succeeded()) << r.standardError.toStdString();
    // A page of plain ASCII would come out of iconv byte for byte the same, so a page tabled as
    // gbk or Korean needs at least one character outside ASCII.
    EXPECT_NE(r.standardOutput, bytes); // really converted
    // Any charset other than gbk is read back as code page 949, so tabling a page in a further
    // charset needs its own case here.
    const int cp = charset == QLatin1String("gbk") ? 936 : 949;
    return platform::codepage::toUtf16(r.standardOutput, cp);
}

// One line of the table. The first five cells choose the page and the way to read it; values holds
// the nine expected results that follow, in column order.
struct Row {
    QString page, charset;
    int country = 0;
    QString kind;
    int engine = 0;
    QStringList values; // count ... related
};

// The order binds three places: readTable picks cells by index, readPage returns its results in
// the order from "count" on, and the written header is joined from this list. A new column has to
// be added in all of them.
const QStringList kColumns = {QStringLiteral("page"), QStringLiteral("charset"), QStringLiteral("country"),
                              QStringLiteral("kind"), QStringLiteral("engine"), QStringLiteral("count"),
                              QStringLiteral("first_url"), QStringLiteral("last_url"), QStringLiteral("title"),
                              QStringLiteral("desc"), QStringLiteral("time"), QStringLiteral("feed_url"),
                              QStringLiteral("last_page"), QStringLiteral("related")};

// Returns an empty list when the file cannot be opened; the caller's minimum row count turns that
// into a failure.
QList<Row> readTable(const QString& path)
{
    QList<Row> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // Empty cells are kept, so a row without related titles still has its 14 cells as long as
        // the trailing tab is there.
        const QStringList cells = line.split(QLatin1Char('\t'));
        // A line with a missing or extra tab is dropped without a message. Its page then shows up
        // as having no row, unless another row names the same page.
        if (cells.size() != kColumns.size())
            continue;
        Row r;
        r.page = cells[0];
        r.charset = cells[1];
        r.country = cells[2].toInt();
        r.kind = cells[3];
        r.engine = cells[4].toInt();
        r.values = cells.mid(5);
        rows.append(r);
    }
    return rows;
}

// What the shipped scripts read from a page, in the table's columns from "count" on.
QStringList readPage(const MetaSearchConfig& cfg, const Row& row)
{
    const EngineSetupPtr e = cfg.Engine(row.engine)->Setup();
    // The ordinary scripts are the starting point and the kinds below replace them where needed.
    // The related script stays null for all kinds but web.
    ExtractScriptPtr content = e->m_pContentScript, lastPage = e->m_pLastPageScript, related;
    SearchKindFlags kind = SearchKindFlags::Web();
    if (row.kind == QLatin1String("web")) {
        related = e->m_pRelatedScript;
    } else if (row.kind == QLatin1String("news")) {
        kind = SearchKindFlags::News();
        content = e->m_pNewsContentScript;
        lastPage = e->m_pNewsLastPageScript;
    } else if (row.kind == QLatin1String("blog")) {
        kind = SearchKindFlags::Blog();
        // Blog rows of other engines keep the ordinary content and last page scripts.
        if (row.engine == 1) {
            content = e->m_pBlogContentScript;
            lastPage = e->m_pBlogLastPageScript;
        }
    } else if (row.kind == QLatin1String("feed")) {
        kind = SearchKindFlags::Feed();
        // Only the content script is replaced for feeds; the last page is still read with the
        // ordinary script.
        if (row.engine == 2)
            content = e->m_pFeedContentScript;
    }
    EXPECT_NE(content, nullptr) << row.page.toStdString();
    EXPECT_NE(lastPage, nullptr) << row.page.toStdString();
    const QString page = loadPage(row.page, row.charset);
    int position = 0;
    std::unique_ptr<CSearchItem> items = ParseSearchResults(0, RunExtractScript(content, page), position, kind);
    // Walks the chain without owning it; items has to stay alive until the result list is built.
    // With no items both first and last are null and their cells stay empty; with one item
    // first_url and last_url are the same.
    const CSearchItem* last = items.get();
    while (last && last->m_pNext)
        last = last->m_pNext.get();
    QStringList relatedTitles;
    int counter = 0;
    auto rel = ParseRelatedSearches(0, RunExtractScript(related, page), counter);
    for (const CSearchItem* r = rel.get(); r; r = r->m_pNext.get())
        relatedTitles << r->m_strTitle;
    const CSearchItem* first = items.get();
    return {QString::number(ChainLength(first)),
            first ? first->m_strUrl : QString(),
            last ? last->m_strUrl : QString(),
            first ? first->m_strTitle : QString(),
            first ? first->m_strDesc : QString(),
            first ? first->m_strTime : QString(),
            first ? first->m_strFeedUrl : QString(),
            QString::number(CDecimalValue(RunExtractScript(lastPage, page))),
            relatedTitles.join(QLatin1String(" | "))};
}

} // namespace

TEST(ShippedConfig, ValidatesAgainstTheSchema)
{
    const platform::ProcessResult r = platform::runProcess(
        QStringLiteral("xmllint"),
        {QStringLiteral("--noout"), QStringLiteral("--relaxng"), sourcePath(QStringLiteral("tests/search/ms_config.rng")), shippedPath()});
    // Checked before the exit result, so a machine without xmllint reports the missing tool and
    // not a schema error.
    ASSERT_NE(r.status, platform::ProcessResult::Status::FailedToStart) << "xmllint (libxml2-utils) is needed";
    EXPECT_TRUE(r.succeeded()) << r.standardError.toStdString();
}

TEST(ShippedConfig, EveryKeyAndEveryEndpoint)
{
    const int saved = core::settings().general.SearchEngineCountry;
    auto cfg = loadShipped(2926);
    for (int id = 1; id <= 10; ++id) {
        const EngineSetupPtr e = cfg->Engine(id)->Setup();
        EXPECT_NE(e->m_pContentScript, nullptr) << id;
        EXPECT_NE(e->m_pLastPageScript, nullptr) << id;
    }
    const EngineSetupPtr g = cfg->m_pGoogle->Setup(), y = cfg->m_pYahoo->Setup(), m = cfg->m_pMsn->Setup(), s = cfg->m_pSogou->Setup();
    for (const EngineSetupPtr& e : {g, y, m, s}) {
        EXPECT_NE(e->m_pNewsContentScript, nullptr);
        EXPECT_NE(e->m_pNewsLastPageScript, nullptr);
        EXPECT_FALSE(e->m_pNewsOption.isNull());
        EXPECT_TRUE(e->m_bNewsNormal);
    }
    for (const EngineSetupPtr& e : {g, y, m, s, cfg->m_pBaidu->Setup(), cfg->m_pRuyandex->Setup()}) {
        EXPECT_FALSE(e->m_pOption.isNull());
        EXPECT_TRUE(e->m_bNormal);
    }
    for (const EngineSetupPtr& e : {g, y, m, s, cfg->m_pBaidu->Setup()})
        EXPECT_NE(e->m_pRelatedScript, nullptr);
    EXPECT_NE(g->m_pBlogContentScript, nullptr);
    EXPECT_NE(g->m_pBlogLastPageScript, nullptr);
    EXPECT_NE(y->m_pFeedContentScript, nullptr);

    // An address for every endpoint the engines name.
    const SearchEndpoints& ep = *g->m_endpoints;
    int count = 0;
    const codes::CountryRow* rows = codes::Countries(&count);
    for (int i = 0; i < count; ++i) {
        const codes::CountryRow& r = rows[i];
        const QString id = QString::number(r.id);
        // The two sides must agree: an address exists exactly when the country row has a non-empty
        // path. An address too many fails just as a missing one does.
        EXPECT_EQ(!ep.Base(QStringLiteral("google.web.") + id).isEmpty(), *r.googleWebPath != 0) << r.id;
        EXPECT_EQ(!ep.Base(QStringLiteral("google.news.") + id).isEmpty(), *r.googleNewsPath != 0) << r.id;
        EXPECT_EQ(!ep.Base(QStringLiteral("yahoo.web.") + id).isEmpty(), *r.yahooWebPath != 0) << r.id;
        EXPECT_EQ(!ep.Base(QStringLiteral("yahoo.news.") + id).isEmpty(), *r.yahooNewsPath != 0) << r.id;
        // An empty address fails here too, so together with the first check every country row must
        // have a Google web path, while the news and Yahoo paths may be empty.
        EXPECT_TRUE(ep.Base(QStringLiteral("google.web.") + id).startsWith(QLatin1String("https://"))) << r.id;
    }
    for (const char* id : {"yahoo.global", "bing.web", "bing.web.2914", "bing.news", "bing.kr.partner", "bing.kr.news",
                           "baidu.web", "sogou.web", "sogou.news", "yandex.web", "icerocket.blog", "blogpulse.blog",
                           "bloglines.feed", "rssmicro.feed"})
        EXPECT_FALSE(ep.Base(QString::fromLatin1(id)).isEmpty()) << id;
    EXPECT_EQ(cfg->m_pRssmicro->GetSearchUrl(2926, SearchKindFlags::Feed(), ep),
              QStringLiteral("http://www.rssmicro.com/temp/feedsearch.aspx"));
    core::settings().general.SearchEngineCountry = saved;
}

TEST(ShippedConfig, WhiteSpaceMarkersSurviveTheLoad)
{
    // The RssMicro last page ends at a single blank, held as CDATA in the file.
    const int saved = core::settings().general.SearchEngineCountry;
    auto cfg = loadShipped(2926);
    // The result is the total, 12, not the current page 2 nor the 120 feeds in the brackets:
    // reading stops at the blank after 12.
    EXPECT_EQ(RunExtractScript(cfg->m_pRssmicro->Setup()->m_pLastPageScript,
                               QStringLiteral("<div class=\"pages\">Page 2 of 12 (120 feeds)</div>")),
              QStringLiteral("12"));
    // The same script run through the engine, which gives the page count as a number: "Page 1 of 3
    // x" yields 3.
    EXPECT_EQ(cfg->m_pRssmicro->RunLastPageScript(QStringLiteral("<div class=\"pages\">Page 1 of 3 x</div>")), 3);
    core::settings().general.SearchEngineCountry = saved;
}

TEST(ShippedConfig, ScriptsReadThePagesAsTabled)
{
    const int saved = core::settings().general.SearchEngineCountry;
    const QString tablePath = sourcePath(QStringLiteral("tests/search/pages/expected.tsv"));
    const QList<Row> rows = readTable(tablePath);
    // Without a minimum, an unreadable or badly damaged table would leave the loop below with
    // little or nothing to compare.
    ASSERT_GE(rows.size(), 17);
    // The leading # makes readTable skip the header when the written file is read again.
    QStringList written = {QStringLiteral("# ") + kColumns.join(QLatin1Char('\t'))};
    QSet<QString> pages;
    for (const Row& row : rows) {
        // Loaded anew for each row, because the country is set before the configuration is parsed
        // and the engines are set up.
        auto cfg = loadShipped(row.country);
        const QStringList got = readPage(*cfg, row);
        pages.insert(row.page);
        // value(i) gives an empty string past the end, and i + 5 steps over the five input
        // columns, so result 0 is reported as "count".
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].toStdString(), row.values.value(i).toStdString())
                << row.page.toStdString() << " " << kColumns[i + 5].toStdString();
        // The input cells are copied from the row and only the results are new. Writing therefore
        // never adds a page: a new one first needs a row of 14 cells, whose last nine may be
        // empty.
        written << (QStringList{row.page, row.charset, QString::number(row.country), row.kind, QString::number(row.engine)} + got)
                       .join(QLatin1Char('\t'));
    }
    // Every page has its row.
    for (const QString& name : QDir(sourcePath(QStringLiteral("tests/search/pages"))).entryList({QStringLiteral("*.html")}))
        EXPECT_TRUE(pages.contains(name)) << name.toStdString();
    // The comparisons above do not stop the test, so the table is written even when they fail.
    // That run still reports the differences; the next one compares against the new values.
    // Comment lines other than the header are not carried over.
    if (qEnvironmentVariableIntValue("ZEMTU_WRITE_PAGE_TABLE") == 1) {
        QFile out(tablePath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((written.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    core::settings().general.SearchEngineCountry = saved;
}
