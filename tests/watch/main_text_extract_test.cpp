// Main-text extraction: the HTML and text helpers, small pages with their expected text pages,
// real pages of Debian's reference manual, the lead image served from a loopback server, and
// the summaries of untitled feed items.
#include "watch/lead_image_fetch.h"
#include "watch/main_text_extract.h"

#include "core/language_manager.h"
#include "news/feed_entities.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using watch::MainTextExtractor;

// ---- helpers -------------------------------------------------------------------------------

TEST(HtmlHelpers, NextHtmlTag)
{
    // Both positions are zero-based and end is the index of the closing ">" itself, so "ab<p>cd"
    // gives 2 and 4. An end of -1 with a valid start means the tag is not closed before the text
    // runs out, and a start of -1 means no "<" was found from position on.
    struct Case {
        const char* text;
        int position;
        int start, end;
        const char* tag;
    } cases[] = {
        {"ab<p>cd", 0, 2, 4, "<p>"},
        {"<a href=\"x>y\">t", 0, 0, 13, "<a href=\"x>y\">"},
        {"<a title='it>s' x=1>", 0, 0, 19, "<a title='it>s' x=1>"},
        {"<a b\"c>d\">", 0, 0, 6, "<a b\"c>"},          // a quote not after "=" opens nothing
        {"x<!-- a > b -->y", 0, 1, 14, "<!-- a > b -->"},
        {"x<!---->y", 0, 1, 7, "<!---->"},            // "-->" sought 5 after "<"... read as a tag
        {"<?xml v?><b>", 0, 0, 8, "<?xml v?>"},
        {"<?>q<b>", 0, 4, 6, "<b>"},                  // "<?>" is skipped
        {"1 < 2 <i>", 0, 6, 8, "<i>"},
        {"<div class=\"a", 0, 0, -1, "<div class=\"a"},
        {"text <", 0, 5, -1, ""},
        {"plain", 0, -1, -1, ""},
        {"<b>x<i>", 3, 4, 6, "<i>"},
    };
    for (const Case& c : cases) {
        const watch::HtmlTag t = watch::NextHtmlTag(QString::fromUtf8(c.text), c.position);
        // The search starts at position, not at the start of the text: from 3 in "<b>x<i>" the
        // first tag is passed over and "<i>" is found at 4.
        EXPECT_EQ(t.start, c.start) << c.text;
        EXPECT_EQ(t.end, c.end) << c.text;
        EXPECT_EQ(t.text, QString::fromUtf8(c.tag)) << c.text;
    }
}

TEST(HtmlHelpers, TagNameAndAttributes)
{
    // The name comes back without a leading slash, a trailing slash or attributes. A tag without
    // its ">" has no name, so "<p" gives an empty string rather than "p".
    EXPECT_EQ(watch::TagName(QStringLiteral("<p class=x>")), "p");
    EXPECT_EQ(watch::TagName(QStringLiteral("</div>")), "div");
    EXPECT_EQ(watch::TagName(QStringLiteral("<br/>")), "br");
    EXPECT_EQ(watch::TagName(QStringLiteral("<p")), "");
    // One tag holds the value forms that must work: spaces around "=", double quotes, single
    // quotes and no quotes. The "=" inside "a.png?x=1" belongs to the value and must not start
    // another attribute.
    const QString img = QStringLiteral("<img SRC = \"a.png?x=1\" width=50 alt='b c' Height=\"80\">");
    EXPECT_EQ(watch::GetTagAttribute(img, QStringLiteral("src")), "a.png?x=1");
    // Case is ignored on both sides: "WIDTH" as asked finds "width" in the tag, just as "src"
    // finds "SRC" above.
    EXPECT_EQ(watch::GetTagAttribute(img, QStringLiteral("WIDTH")), "50");
    EXPECT_EQ(watch::GetTagAttribute(img, QStringLiteral("alt")), "b c");
    EXPECT_EQ(watch::GetTagAttribute(img, QStringLiteral("height")), "80");
    // An absent attribute gives an empty string, not an error.
    EXPECT_EQ(watch::GetTagAttribute(img, QStringLiteral("title")), "");
    // An unclosed quoted value ends the search, whichever attribute it was.
    EXPECT_EQ(watch::GetTagAttribute(QStringLiteral("<img alt=\"x src=y>"), QStringLiteral("src")), "");
    // Text that is not in angle brackets has no attributes, even where it holds a matching name
    // and value.
    EXPECT_EQ(watch::GetTagAttribute(QStringLiteral("img src=y"), QStringLiteral("src")), "");
}

TEST(HtmlHelpers, DecodeEntities)
{
    // The semicolon may be missing, as in "&amp z" or "&#X43" at the end of the text. Unknown
    // names stay as written, and so do numeric forms without digits. Zero, a surrogate half, a
    // number above 0x10FFFF and one too long for an integer each become U+FFFD, so a bad number
    // cannot wrap round into some other character.
    struct Case {
        const char* in;
        QString out;
    } cases[] = {
        {"a&amp;b&lt;c&gt;&quot;&apos;", QStringLiteral("a&b<c>\"'")},
        {"x&nbsp;y&amp z", QStringLiteral("x y& z")},
        {"&#65;&#x42;&#X43", QStringLiteral("ABC")},
        {"&copy; &unknown;", QStringLiteral("&copy; &unknown;")},
        {"&#x1F600;", QString::fromUtf8("😀")},
        {"&#0;|&#xD800;|&#x110000;|&#99999999999999999999;", QStringLiteral("\uFFFD|\uFFFD|\uFFFD|\uFFFD")},
        {"&#;&#x;", QStringLiteral("&#;&#x;")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(watch::DecodeEntities(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(TextHelpers, BlanksPiecesAndWords)
{
    // A no-break space counts as blank both as the character U+00A0 and as the undecoded entity
    // "&nbsp;", so the check also works on text whose entities have not been decoded yet.
    EXPECT_TRUE(watch::IsBlankText(u" \u00A0&nbsp;\r\n\t"));
    EXPECT_FALSE(watch::IsBlankText(u"&nbsp x"));
    // A run of blanks inside or at the end of the text shrinks to one space. The start is less
    // uniform: "\n\t a" loses its leading run, while "\r x" keeps one space, and a text of blanks
    // alone gives a single space. These pairs pin down that exact behaviour.
    for (const auto& [in, out] : {std::pair{"\n\t a \r\n b  ", "a b "}, {"", ""}, {" \r\n\t ", " "}, {"\r x", " x"},
                                  {"ab\tcd\n\nef ", "ab cd ef "}, {"no-blanks-in-this-text", "no-blanks-in-this-text"}})
        EXPECT_EQ(watch::CollapseWhitespace(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(watch::TrimWhitespace(QStringLiteral("\r\n a b \t")), "a b");
    // Punctuation of either script ends a piece. A space ends one between Chinese characters but
    // not between Latin words, so "Hello world" stays whole while "中文 字" gives two pieces.
    EXPECT_EQ(watch::SplitIntoPieces(QString::fromUtf8("Hello world, 中文 字。Next")),
              (QStringList{"Hello world", QString::fromUtf8("中文"), QString::fromUtf8("字"), "Next"}));
    // Latin text counts by word and Chinese by character: 2 words plus the 3 units of "中文，",
    // fullwidth comma included, make 5.
    EXPECT_EQ(watch::WordCount(QString::fromUtf8("two words 中文，")), 5);
    int at = -1;
    // The position returned is that of the opening parenthesis, and a blank after the closing one
    // is allowed. In "Title (Reuters) " that is 6, so the text before it can be cut there.
    EXPECT_TRUE(watch::FindTrailingParenthesis(QStringLiteral("Title (Reuters) "), at));
    EXPECT_EQ(at, 6);
    // A parenthesis followed by more text is not a trailing one.
    EXPECT_FALSE(watch::FindTrailingParenthesis(QStringLiteral("(a) b"), at));
    // The comparison ignores case, as "Solar" matches "solar". The extra word "plant" interrupts
    // the match, so two shared runs come back instead of one.
    const watch::TermCounts shared = watch::CommonSubstrings(QStringLiteral("Solar power grows"),
                                                             QStringLiteral("the solar power plant grows"));
    // This has to be an ASSERT: the lines below index the list, which would be out of range if it
    // were shorter.
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0].first, "grows");
    EXPECT_EQ(shared[1].first, "solar power");
    // CJK runs are sought onwards from the previous match: 台北 is found, 市政府 (before it) is not.
    const watch::TermCounts cjk = watch::CommonSubstrings(QString::fromUtf8("台北市政府"), QString::fromUtf8("市政府在台北"));
    ASSERT_EQ(cjk.size(), 1u);
    EXPECT_EQ(cjk[0].first, QString::fromUtf8("台北"));
}

// ---- pages ---------------------------------------------------------------------------------

QString page(const QString& html, const QString& title = QString())
{
    // The title defaults to empty, so a case can show what is extracted when there is no title to
    // look for.
    return watch::ExtractMainText(html, title, QString());
}

// The page mixes the article with things that must be left out. The script holds a "<p>" inside a
// string, the sidebar is a run of short blocks, and the comments are real paragraphs that repeat
// words of their own ("cheap dinners") and share no subject with the article. Paragraph markup
// alone therefore does not tell the article from the comments.
const char* kArticle = R"(<html><head><title>Solar power grows fast - Daily News</title>
<script>var ad = "<p>never shown</p>";</script><style>p { color: red }</style></head>
<body><div class="nav"><ul><li><a href="/">Home</a></li><li><a href="/world">World news</a></li></ul></div>
<h1>Solar power grows fast</h1>
<p>Solar power capacity grew by a third last year, the energy agency said on Monday.</p>
<p>The agency said solar power now supplies more electricity than wind power in many regions.</p>
<noscript><p>Enable scripts</p></noscript>
<p>Analysts expect solar capacity to double again within five years as panel prices fall.</p>
<div class="sidebar"><h3>Popular</h3><div>Ten recipes</div><div>Summer salads</div><div>Garden tips</div>
<div>Travel deals</div><div>Hotel reviews</div><div>Weather</div><div>Sports</div><div>Markets</div><div>Games</div></div>
<div class="comments"><p>Great recipes for cheap dinners, my kids love cheap dinners.</p>
<p>Cheap dinners and kids again, the best dinners are cheap.</p></div>
</body></html>)";

TEST(MainTextPages, ArticleWithNavigationSidebarAndComments)
{
    const QString got = page(QString::fromUtf8(kArticle), QStringLiteral("Solar power grows fast"));
    // Paragraphs are joined by "\r\n" but the text page is split at "\n" alone, so a "\r" stays
    // before each "</p>" except the last. The heading is missing because it matches the title
    // passed in.
    EXPECT_EQ(got, QStringLiteral(
                       "<p>Solar power capacity grew by a third last year, the energy agency said on Monday.\r</p>\n"
                       "<p>The agency said solar power now supplies more electricity than wind power in many regions.\r</p>\n"
                       "<p>Analysts expect solar capacity to double again within five years as panel prices fall.</p>"));
}

// The expected page is compared whole, markup and line ends included, and name is printed when the
// case fails.
struct PageCase {
    const char* name;
    const char* html;
    const char* title;
    const char* expected;
};

TEST(MainTextPages, EdgeCases)
{
    // Two cases about entities differ on purpose. Text inside tags is decoded and then escaped
    // again, so "&amp;" comes out as "&amp;". Input without a complete tag is taken as it stands
    // and only escaped, so its "&amp;" becomes "&amp;amp;". In the last case neither heading holds
    // the whole title, so the two blocks must be matched together; "Big news" before them is
    // dropped along with them.
    const PageCase cases[] = {
        {"no body tag: the page whole", "<p>First part of the text</p><p>second part</p>", "",
         "<p>First part of the text\r</p>\n<p>second part</p>"},
        {"single text block", "<body><p>Only this block.</p></body>", "", "<p>Only this block.</p>"},
        {"no complete tag", "just some text &amp; more", "", "<p>just some text &amp;amp; more</p>"},
        {"script content never reaches the text",
         "<body><p>Kept text.</p><script>document.write('<p>bad</p>')</script><p>More text.</p></body>", "",
         "<p>Kept text.\r</p>\n<p>More text.</p>"},
        {"unclosed script ends the splitting", "<body><p>Kept text.</p><p>Also kept.</p><script>var x = 1; <p>lost</p>",
         "", "<p>Kept text.\r</p>\n<p>Also kept.</p>"},
        {"style, select and textarea are skipped",
         "<body><style>.a{}</style><p>One</p><select><option>opt</option></select><textarea>t</textarea><p>Two</p></body>", "",
         "<p>One\r</p>\n<p>Two</p>"},
        {"text is escaped in the page", "<body><p>a &lt;b&gt; &amp; c</p></body>", "", "<p>a &lt;b&gt; &amp; c</p>"},
        {"no paragraph markup: the long blocks",
         "<body><div>menu</div><div>home</div><div>This is a much longer block of text that stands out from the others by far.</div><div>end</div></body>",
         "", "<p>This is a much longer block of text that stands out from the others by far.</p>"},
        {"title split over two blocks",
         "<body><div>Big news</div><h1>City council</h1><h2>approves park</h2><p>The council voted on Tuesday.</p><p>Work starts soon.</p></body>",
         "City council approves park", "<p>The council voted on Tuesday.\r</p>\n<p>Work starts soon.</p>"},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(page(QString::fromUtf8(c.html), QString::fromUtf8(c.title)), QString::fromUtf8(c.expected)) << c.name;
}

// The page as it was first built: split into lines, each escaped on its own.
QString textPageBySplitting(const QString& text)
{
    // This slow but plain version is the reference that TextPageOf is compared with. Empty lines
    // give no paragraph: "a\n\nb\n" becomes "<p>a</p>\n<p>b</p>".
    QString page;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        page += QLatin1String("<p>") + piece.toHtmlEscaped() + QLatin1String("</p>\n");
    // The last paragraph has no newline after it. An empty page has none to remove, hence the chop
    // of 0.
    page.chop(page.endsWith(QLatin1Char('\n')) ? 1 : 0);
    return page;
}

TEST(MainTextPages, TextPageSameAsSplittingAndEscapingEachLine)
{
    // The fixed cases cover the null and the empty string, newlines alone, newlines at either end,
    // the characters that need escaping, an apostrophe, which toHtmlEscaped leaves alone, and a
    // surrogate pair.
    const QString cases[] = {QString(), QStringLiteral(""), QStringLiteral("\n"), QStringLiteral("\n\n\n"),
                             QStringLiteral("a"), QStringLiteral("a\n"), QStringLiteral("\na"), QStringLiteral("a\n\nb\n"),
                             QStringLiteral("<>&\"'"), QStringLiteral("\"\n\"\n"), QStringLiteral("line\r\nnext\r\n"),
                             QString::fromUtf8("台北 &amp; \xF0\x9F\x98\x80 <b>\n\xC2\xA0")};
    for (const QString& text : cases)
        EXPECT_EQ(watch::TextPageOf(text), textPageBySplitting(text)) << text.toStdString();
    // Random texts over the units that matter (and a few that do not), fixed seed.
    const char16_t alphabet[] = {u'a', u'\n', u'<', u'>', u'&', u'"', u'\r', u' ', 0x4E2D, 0xD83D, 0xDE00};
    // The alphabet holds the two surrogate halves as separate units, so the texts contain lone
    // halves as well as pairs. The fixed seed gives the same 300 texts on each run, which makes a
    // failure repeatable.
    unsigned seed = 69;
    for (int round = 0; round < 300; ++round) {
        QString text;
        // Unsigned arithmetic wraps by definition, which this generator relies on. The values are
        // taken from bit 16 up because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        const int length = int((seed >> 16) % 64);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += QChar(alphabet[(seed >> 16) % std::size(alphabet)]);
        }
        // ASSERT stops at the first difference, so one fault does not print hundreds of texts.
        ASSERT_EQ(watch::TextPageOf(text), textPageBySplitting(text)) << text.toStdString();
    }
    // Long texts where every unit adds to the size: its count must not overflow on the way.
    for (const char* unit : {"\n\"", "\"", "&\n<"}) {
        // With the first unit, each quote becomes "<p>&quot;</p>" and a newline, 14 units, so the
        // page is 60000 * 14 - 1 = 839999 units long. That is far above what a 16-bit count can
        // hold.
        const QString text = QString::fromLatin1(unit).repeated(60000);
        ASSERT_EQ(watch::TextPageOf(text), textPageBySplitting(text)) << unit;
    }
}

TEST(MainTextPages, TitleFoundAnywhereInABlock)
{
    // The title after 0 to 17 other units (so at every offset of a few blocks of units), in
    // capitals, among blocks that share its first and last letters only.
    const QString title = QStringLiteral("Solar power grows fast");
    for (int lead = 0; lead <= 17; ++lead) {
        const QString html = QLatin1String("<body><p>Solar panels are fast</p><p>Sxxxxxxxxxxxxxxxxxxxxt and more</p><p>")
                             + QString(lead, QLatin1Char('-')) + QLatin1String("SOLAR POWER GROWS FAST</p><p>After.</p></body>");
        // The steps are run by hand and in this order, because the title is sought among the
        // blocks that SplitIntoBlocks makes from the body found by FindBody. This lets the test
        // check the block index itself, which the finished page does not show.
        MainTextExtractor extractor(html, title);
        extractor.FindBody();
        extractor.SplitIntoBlocks();
        // Blocks count from 0, so 2 is the third paragraph, after the two near matches.
        EXPECT_EQ(extractor.FindTitleBlock(), 2) << lead;
    }
    // The whole title must match: "grows vast" differs from it by a single letter and is still
    // refused, which gives -1.
    MainTextExtractor none(QStringLiteral("<body><p>Solar power grows slowly</p><p>solar power grows vast</p><p>x</p></body>"), title);
    none.FindBody();
    none.SplitIntoBlocks();
    EXPECT_EQ(none.FindTitleBlock(), -1);
}

TEST(MainTextPages, CjkArticle)
{
    // Chinese has no spaces between words, so this page shows that extraction does not depend on
    // them. The paragraphs share runs such as "計畫", while the two short menu entries do not and
    // are left out.
    const QString html = QString::fromUtf8(
        "<html><head><title>台北市推動綠色交通</title></head><body>"
        "<div><a href='/'>首頁</a></div><div><a href='/n'>新聞</a></div>"
        "<h1>台北市推動綠色交通</h1>"
        "<p>台北市政府今天宣布推動綠色交通計畫，鼓勵市民搭乘捷運與公車。</p>"
        "<p>市政府表示，綠色交通計畫將增加自行車道，並改善公車路線。</p>"
        "<p>交通局指出，計畫預計在明年完成第一階段。</p>"
        "</body></html>");
    const QString got = page(html, QString::fromUtf8("台北市推動綠色交通"));
    EXPECT_EQ(got, QString::fromUtf8("<p>台北市政府今天宣布推動綠色交通計畫，鼓勵市民搭乘捷運與公車。\r</p>\n"
                                     "<p>市政府表示，綠色交通計畫將增加自行車道，並改善公車路線。\r</p>\n"
                                     "<p>交通局指出，計畫預計在明年完成第一階段。</p>"));
}

TEST(MainTextPages, PageTermsWhenEveryTermIsAStopWord)
{
    // The word is added three times so that it is frequent enough to matter, yet it is still
    // refused as a stop word.
    watch::PAT_TREE tree;
    for (int i = 0; i < 3; ++i)
        tree.AddWordSuffixes(QStringLiteral("about"));
    const watch::TermCounts terms = watch::ExtractKeyTerms(tree);
    // With no usable term the list is not empty: it holds one placeholder, "NULL", with a count of
    // 0. Code that reads the list has to expect this entry.
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].first, "NULL");
    EXPECT_EQ(terms[0].second, 0);
}

TEST(MainTextPages, MessagesForEmptyAndUnusablePages)
{
    // Empty input and a page that yields no text have separate messages, 4280 and 4281. Going
    // through LoadText keeps the test independent of the language in use.
    EXPECT_EQ(page(QString()), QStringLiteral("<p>") + LoadText(4280) + QStringLiteral("</p>"));
    const QString nothing = page(QStringLiteral("<body><div>a</div><div>b</div></body>"));
    EXPECT_EQ(nothing, QStringLiteral("<p>") + LoadText(4281) + QStringLiteral("</p>"));
    // The same unusable page gives an empty string here instead of a message, so a caller can tell
    // that there is no text.
    EXPECT_TRUE(watch::ExtractMainTextOrEmpty(QStringLiteral("<body><div>a</div><div>b</div></body>"), {}, {}).isEmpty());
    // Only one tag, ignored: no raw block at all gives an empty text, not a division by zero.
    EXPECT_TRUE(watch::ExtractMainTextOrEmpty(QStringLiteral("<body></body>"), {}, {}).isEmpty());
}

TEST(MainTextPages, DebianReferenceManualPagesGiveTextWithoutScript)
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/debian-reference"), {QStringLiteral("*.en.html"), QStringLiteral("*.zh-cn.html")});
    while (it.hasNext())
        files << it.next();
    // The directory iterator promises no order, so sorting keeps failures in the same order from
    // run to run.
    files.sort();
    // Without the manuals the test fails rather than passing over an empty list.
    ASSERT_GE(files.size(), 10) << "debian-reference-en and debian-reference-zh-cn must be installed";
    int cjkPages = 0;
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        // baseName stops at the first dot, so "ch01.en.html" gives "ch01". The title passed in is
        // thus a file name, not the page's heading, and extraction has to manage without finding
        // it.
        const QString title = QFileInfo(path).baseName();
        MainTextExtractor extractor(html, title);
        const QString got = extractor.BuildTextPage();
        // The length alone would not prove success, since a failed extraction also returns a page,
        // one with a message in it.
        EXPECT_TRUE(extractor.extracted()) << path.toStdString();
        EXPECT_GT(got.size(), 200) << path.toStdString();
        EXPECT_FALSE(got.contains(QLatin1String("<script"), Qt::CaseInsensitive)) << path.toStdString();
        EXPECT_TRUE(got.startsWith(QLatin1String("<p>")));
        // "的" is among the most common Chinese characters, so finding it shows that Chinese text
        // came through extraction intact.
        if (path.contains(QLatin1String("zh-cn")) && got.contains(QString::fromUtf8("的")))
            ++cjkPages;
    }
    EXPECT_GT(cjkPages, 3);
}

// ---- lead image ----------------------------------------------------------------------------

std::string png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The buffer writes into this array and keeps a pointer to it, so the array is declared first
    // and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The conversion uses the array's length, so the zero bytes inside a PNG do not cut it short.
    return bytes.toStdString();
}

TEST(LeadImage, BaseElementReadBeforeTheBodyCutInEitherQuote)
{
    for (const char* html : {"<html><head><base href='http://a.example/x/'></head><body><p>t</p></body></html>",
                             "<html><head><BASE HREF=\"http://a.example/x/\"></head><body><p>t</p></body></html>",
                             // A longer head, a name that only starts like it, and the element last.
                             "<html><head><title>A page with a longer head</title><basefont size=3><meta charset=utf-8>"
                             "</head><body><p>t</p></body></html><base href='http://a.example/x/'>"}) {
        MainTextExtractor extractor(QString::fromLatin1(html), QString());
        // The base address is read while the page is built, so baseHref() is asked only
        // afterwards.
        extractor.BuildTextPage();
        EXPECT_EQ(extractor.baseHref(), "http://a.example/x/") << html;
    }
}

// The fixture supplies a temporary home, so downloaded images do not end up in the user's own
// directories.
class LeadImageTest : public TempHomeTest {};

TEST_F(LeadImageTest, SizesFromALoopbackServer)
{
    testsupport::LoopbackHttpServer server;
    auto serve = [&](const std::string& path, int w, int h) {
        testsupport::ScriptedResponse r;
        r.contentType = "image/png";
        r.body = png(w, h);
        server.on("GET", path, r);
    };
    serve("/img/small.png", 50, 50);
    serve("/img/wide.png", 120, 80);
    serve("/img/square.exe", 100, 100); // the stored name never takes the address's extension
    // The base element ends in "/news/", so "../img/wide.png" resolves to "/img/wide.png" on the
    // server, and "/img/square.exe" starts from its root. Only the small image states its width in
    // the markup; the sizes of the other two are known only after a download.
    const QString html = QStringLiteral(
        "<html><head><base href=\"%1/news/\"></head><body><h1>Rain all week</h1>"
        "<img src=\"/img/small.png\" width=50><img src=\"../img/wide.png\"><img src=\"/img/square.exe\">"
        "<p>Rain is expected all week across the region, forecasters said.</p>"
        "<p>Forecasters expect the rain to stop on Sunday.</p></body></html>")
                             .arg(QString::fromStdString(server.baseUrl()));
    const QString root = home().dataHome() + QStringLiteral("/Zemtu");
    watch::WebLeadImageFetcher fetcher;
    MainTextExtractor extractor(html, QStringLiteral("Rain all week"));
    const QString got = extractor.BuildTextPageWithImage(QString(), QStringLiteral("../item 7"), fetcher, root);
    const QString folder = root + QStringLiteral("/Zemtu2/Temp/NewsImg");
    // The file name comes from the item name with "/" replaced by "_", so "../item 7" cannot lead
    // out of the folder. The extension is ".png" even though one of the addresses ends in ".exe".
    const QString expectedPath = folder + QStringLiteral("/.._item 7.png");
    EXPECT_TRUE(got.startsWith(QStringLiteral("<img src=\"") + expectedPath + QStringLiteral("\" align=\"left\"")))
        << got.toStdString();
    EXPECT_TRUE(got.contains(QStringLiteral("\n<p>Rain is expected")));
    EXPECT_TRUE(QFile::exists(expectedPath));
    // Qt's permission flags use hexadecimal digits: 0x0070 covers the group and 0x0007 everyone
    // else. An octal 077 would test the wrong bits.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "the image folder is the user's alone";
    // The 50-pixel image was skipped without a download; the 120 x 80 one was fetched.
    std::vector<std::string> paths;
    for (const auto& r : server.requests())
        paths.push_back(r.path);
    // The list is compared in order, so it also checks that images are fetched in the order of the
    // page and each only once.
    EXPECT_EQ(paths, (std::vector<std::string>{"/img/wide.png", "/img/square.exe"}));
}

TEST_F(LeadImageTest, OnlyHttpAndACappedSize)
{
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse big;
    big.contentType = "image/png";
    big.body = png(400, 400);
    server.on("GET", "/big.png", big);
    QString saved;
    QSize size;
    // The path has no extension, because Fetch adds one itself and returns the full name in saved.
    const QString base = home().path(QStringLiteral("img"));
    watch::WebLeadImageFetcher capped(100);
    // The same address succeeds below with the default limit, so the refusal here comes from the
    // limit of 100 and not from the server.
    EXPECT_FALSE(capped.Fetch(QString::fromStdString(server.url("/big.png")), base, saved, size));
    watch::WebLeadImageFetcher fetcher;
    EXPECT_FALSE(fetcher.Fetch(QStringLiteral("file:///etc/passwd"), base, saved, size));
    EXPECT_TRUE(fetcher.Fetch(QString::fromStdString(server.url("/big.png")), base, saved, size));
    // Both output values are checked only after the call that succeeds.
    EXPECT_EQ(size, QSize(400, 400));
    EXPECT_EQ(saved, base + QStringLiteral(".png"));
}

// ---- summaries -----------------------------------------------------------------------------

TEST(MainTextSummaries, InstalledExtractorMakesTitles)
{
    // This sets a hook shared by the whole process, through which MakeSummaryText reaches the
    // extractor.
    watch::InstallMainTextExtractor();
    EXPECT_EQ(news::MakeSummaryText(QStringLiteral("<p>Hello world</p>")), "Hello world");
    // A summary is plain text, not a page: the entities are decoded and not escaped again.
    EXPECT_EQ(news::MakeSummaryText(QStringLiteral("<p>Fish &amp; chips &lt;today&gt;</p>")), "Fish & chips <today>");
    // Nothing extracted: no title from the message text.
    EXPECT_TRUE(news::MakeSummaryText(QStringLiteral("<div>a</div><div>b</div>")).isEmpty());
    // The hook is cleared so that tests run later in the same process do not depend on this one.
    // The checks above are EXPECTs, so this line is reached even when one of them fails.
    news::SetMainTextExtractor(nullptr);
}

} // namespace
