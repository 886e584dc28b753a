// The page scanner, the resolution of references, the naming of resources, the rewriting of
// style sheets and the marking of text saves. No network: frames are answered by a fake.
#include "pagekeep/page_scanner.h"
#include "pagekeep/reference_resolver.h"
#include "pagekeep/style_sheet_rewriter.h"
#include "pagekeep/text_parse.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pagekeep;

namespace {

// Base for the relative references in these tests: `img/a.js` lands under /news/img/, `/css/s.css`
// at the root of the host. kSavedFrom repeats this address, so the two have to change together.
const QByteArray kPage = "http://host/news/index.html";
// Stands in front of the output when the page has no doctype, or one that is not taken over, such
// as a declaration broken by a newline.
const QByteArray kFrameset = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\">\r\n";
// The number in brackets is the length of the address in four digits: kPage has 27 characters,
// hence 0027.
const QByteArray kSavedFrom = "<!-- saved from url=(0027)http://host/news/index.html -->\r\n";

// What one scan leaves behind: the rewritten page, the entries of its resources, and the frame
// addresses in the order they were handed over.
struct Scan {
    QByteArray out;
    ResourceMap map;
    QList<QByteArray> frames;
};

// Scans a page of kPage (or another address); frames answer "F:" and their address.
std::unique_ptr<Scan> scan(const QByteArray& page, const QByteArray& address = kPage)
{
    auto result = std::make_unique<Scan>();
    Scan* s = result.get();
    // The callback records into the same object the scan is filling, and what it returns takes the
    // place of the frame's src value. "page17" becomes the folder part of the local names.
    s->out = ScanAndRewritePage(address, "page17", page, s->map, [s](const QByteArray& resolved) {
        s->frames.append(resolved);
        return "F:" + resolved;
    });
    return result;
}

// The output behind the prepared lines.
QByteArray body(const Scan& s)
{
    // Fits only pages without a doctype of their own that are scanned under kPage; tests with
    // another address or doctype compare `out` directly.
    const QByteArray prefix = kFrameset + kSavedFrom;
    // A function that returns a value cannot use the fatal ASSERT form, so the cut below is made
    // even when the prefix is wrong.
    EXPECT_TRUE(s.out.startsWith(prefix)) << s.out.constData();
    return s.out.mid(prefix.size());
}

bool isRandomImageName(const QByteArray& local, const QByteArray& tail)
{
    // Eight lowercase hex digits, then the tail. The tail is escaped so that its dots match only
    // dots, and both ends are anchored so that nothing extra slips through.
    return QRegularExpression(QStringLiteral("^page17/[0-9a-f]{8}") + QRegularExpression::escape(QString::fromUtf8(tail)) + '$')
        .match(QString::fromUtf8(local))
        .hasMatch();
}

TEST(PageScanner, ResourcesGetLocalNamesAndEntries)
{
    const auto s = scan("<script src='img/a.js'></script><link href='/css/s.css'><script src=\"../lib/a.js\"></script>"
                        "<body background=bg.gif>");
    // The quoting of each value is kept as written: single, double or none. Both scripts are
    // called a.js but come from different folders, so the second gets the name a_2.js instead of
    // sharing a file.
    EXPECT_EQ(body(*s), QByteArray("<script src='page17/a.js'></script><link href='page17/s.css'>"
                                   "<script src=\"page17/a_2.js\"></script><body background=page17/bg.gif>"));
    // Fatal, because the lines below index the entries. They stand in the order in which the page
    // names them.
    ASSERT_EQ(s->map.size(), 4);
    EXPECT_EQ(s->map.at(0).address, QByteArray("http://host/news/img/a.js"));
    EXPECT_EQ(s->map.at(1).address, QByteArray("http://host/css/s.css"));
    EXPECT_EQ(s->map.at(2).address, QByteArray("http://host/lib/a.js"));
    EXPECT_EQ(s->map.at(3).address, QByteArray("http://host/news/bg.gif"));
}

TEST(PageScanner, TheSameValueTwiceIsOneEntry)
{
    const auto s = scan("<td background='t.gif'><td background='t.gif'><img src=p.gif><IMG SRC='p.gif'>");
    EXPECT_EQ(s->map.size(), 2);
    // The random part differs from run to run, so the expected text has to be built from the name
    // the map holds. The lookup takes the value as the page writes it, not the resolved address.
    const QByteArray imageName = s->map.find("p.gif")->localName;
    EXPECT_TRUE(isRandomImageName(imageName, ".gif")) << imageName.constData();
    EXPECT_EQ(body(*s), "<td background='page17/t.gif'><td background='page17/t.gif'><img src=" + imageName + "><IMG SRC='"
                            + imageName + "'>");
}

TEST(PageScanner, ImageNamesAreRandomWithTheAddressTail)
{
    // In the first name the "?" of the query turns into "_", giving a tail of `.jpg_size=2`. The
    // second value decodes to `a.x/../../evil`, which would climb out of the folder if its slashes
    // survived.
    const auto s = scan("<img src='pics/photo.jpg?size=2'><img src='a.x%2F..%2F..%2Fevil'>");
    EXPECT_TRUE(isRandomImageName(s->map.at(0).localName, ".jpg_size=2")) << s->map.at(0).localName.constData();
    // A decoded name never leads out of the resource folder.
    const QByteArray second = s->map.at(1).localName;
    // Together with the check of the start, a single slash proves that the only separator is the
    // one behind the folder.
    EXPECT_EQ(second.count('/'), 1) << second.constData();
    EXPECT_TRUE(second.startsWith("page17/"));
}

TEST(PageScanner, LongNamesAreCutToFiftyCharacters)
{
    // 56 letters and ".css" make 60 characters. The cut keeps the first 50, so the extension is
    // lost; the folder in front is not counted.
    const QByteArray name = QByteArray(56, 'n') + ".css";
    const auto s = scan("<link href='" + name + "'>");
    EXPECT_EQ(s->map.at(0).localName, "page17/" + name.left(50));
}

TEST(PageScanner, TagsAndAttributesAsTheMachineSeesThem)
{
    // Each row is a page, the output expected behind the prepared lines, and the number of map
    // entries. Links of `a` and `area` become absolute addresses but add no entry, since nothing
    // is fetched for them; a lone "#" stays. Tag names must match whole, so `tables` and `tdx` are
    // copied untouched.
    struct Case {
        const char* page;
        const char* expected;
        int entries;
    } cases[] = {
        // the ">" in the quoted alt value ends the tag: src stays
        {"<img alt='>' src='pic.gif'>", "<img alt='>' src='pic.gif'>", 0},
        // a ">" right behind a partly matched attribute name does not end the tag
        {"<td class=b>Hello background=x.gif>", "<td class=b>Hello background=page17/x.gif>", 1},
        {"<td background=x.gif alt=y>", "<td background=page17/x.gif alt=y>", 1},
        {"<script>if (a<b) f();</script><td background='p.gif'>", "<script>if (a<b) f();</script><td background='page17/p.gif'>", 1},
        {"<script>x='<td background=q.gif>'</script>", "<script>x='<td background=q.gif>'</script>", 0},
        {"<!-- <td background=x.gif> -->", "<!-- <td background=x.gif> -->", 0},
        {"<tables background=x.gif><tdx background=y.gif>", "<tables background=x.gif><tdx background=y.gif>", 0},
        {"<td datasrc=a background=b.gif>", "<td datasrc=a background=page17/b.gif>", 1},
        {"<td background=''>", "<td background=''>", 0},
        {"<td background='x.gif", "<td background='", 0}, // a value cut off by the end is dropped
        {"<a href='#'><a href='javascript:go()'><a href='#top'><a href='mailto:x'>",
         "<a href='#'><a href='javascript:go()'><a href='http://host/news/#top'><a href='http://host/news/mailto:x'>", 0},
        {"<input src='b.gif'>", "<input src='http://host/news/b.gif'>", 0},
        {"<area href=\"/map\">", "<area href=\"http://host/map\">", 0},
    };
    // The checks are not fatal, so one failing row does not hide the others; the page is printed
    // to tell which row it was.
    for (const Case& c : cases) {
        const auto s = scan(c.page);
        EXPECT_EQ(body(*s), QByteArray(c.expected)) << c.page;
        EXPECT_EQ(s->map.size(), c.entries) << c.page;
    }
}

TEST(PageScanner, ScriptBodiesEndOnlyAtTheirEndTag)
{
    // A quoted src value leads into the body; a bare one ends with its ">" in Text.
    auto s = scan("<script src='s.js'><td background=a.gif></script><td background=b.gif>");
    EXPECT_EQ(body(*s), QByteArray("<script src='page17/s.js'><td background=a.gif></script><td background=page17/b.gif>"));
    // With the bare value the scan is back in ordinary text after the tag, so the `td` inside the
    // script is rewritten this time.
    s = scan("<script src=s.js><td background=a.gif></script>");
    EXPECT_EQ(body(*s), QByteArray("<script src=page17/s.js><td background=page17/a.gif></script>"));
}

TEST(PageScanner, AbsoluteSchemesAndTheBaseElement)
{
    // An absolute address keeps its spelling, capitals included. One that starts with "//" has
    // only a host and takes the scheme of the page, here http and further down https.
    auto s = scan("<script src='HTTP://Other/x.js'></script><script src='https://other/y.js'></script>"
                  "<script src='//cdn.example/z.js'></script>");
    EXPECT_EQ(s->map.at(0).address, QByteArray("HTTP://Other/x.js"));
    EXPECT_EQ(s->map.at(1).address, QByteArray("https://other/y.js"));
    EXPECT_EQ(s->map.at(2).address, QByteArray("http://cdn.example/z.js"));
    EXPECT_EQ(s->map.at(1).localName, QByteArray("page17/y.js"));

    s = scan("<td background=a.gif>", "https://secure.host/news/index.html");
    EXPECT_EQ(s->map.at(0).address, QByteArray("https://secure.host/news/a.gif"));
    s = scan("<td background='//cdn/a.gif'>", "https://secure.host/index.html");
    EXPECT_EQ(s->map.at(0).address, QByteArray("https://cdn/a.gif"));

    // The base element is written absolute, moves later references, and is removed at the end.
    s = scan("<base href='/sub/'><td background='a.gif'><td background='/b.gif'><a href=c.html>");
    // The base moves `a.gif` and `c.html` to /sub/, while `/b.gif` starts at the root and so
    // ignores the base's path.
    EXPECT_EQ(body(*s), QByteArray("<td background='page17/a.gif'><td background='page17/b.gif'><a href=http://host/sub/c.html>"));
    EXPECT_EQ(s->map.at(0).address, QByteArray("http://host/sub/a.gif"));
    EXPECT_EQ(s->map.at(1).address, QByteArray("http://host/b.gif"));
    // Another scheme counts as a relative reference.
    s = scan("<base href='ftp://x/y/'><td background='a.gif'>");
    // Only the first 16 characters are compared, scheme, host and /news, so the rest of the
    // address is left open.
    EXPECT_EQ(s->map.at(0).address.left(16), QByteArray("http://host/news"));
}

TEST(PageScanner, PagesOnAPortOfTheirOwnKeepIt)
{
    const auto s = scan("<td background=a.gif><td background=/b.gif><a href=c.html>", "http://127.0.0.1:8080/news/p.html");
    EXPECT_EQ(s->map.at(0).address, QByteArray("http://127.0.0.1:8080/news/a.gif"));
    EXPECT_EQ(s->map.at(1).address, QByteArray("http://127.0.0.1:8080/b.gif"));
    // The saved-from mark carries this page's own address, so body() with its fixed prefix cannot
    // be used here.
    EXPECT_TRUE(s->out.endsWith("<a href=http://127.0.0.1:8080/news/c.html>"));
}

TEST(PageScanner, FramesAreHandedOverWithTheirAddress)
{
    // Only `f.html` reaches the callback; about:blank, an empty src and a data address are copied.
    // The ">" characters inside the quoted data value must not end the tag.
    const auto s = scan("<iframe src='about:blank'><frame src='f.html'><iframe src=''><iframe src='data:text/html,<p>a</p>'>");
    EXPECT_EQ(body(*s), QByteArray("<iframe src='about:blank'><frame src='F:http://host/news/f.html'><iframe src=''>"
                                   "<iframe src='data:text/html,<p>a</p>'>"));
    // The callback gets the resolved address, not the value from the page. Frames appear in this
    // list and not in the resource map.
    EXPECT_EQ(s->frames, (QList<QByteArray>{"http://host/news/f.html"}));
    EXPECT_EQ(s->map.size(), 0);
}

// Values of `img` src, srcset and poster get random names, while `source` src, `object`, `embed`
// and style references are named after their address. A bare style value that is rewritten gains
// double quotes, with the inner ones written as `&quot;`.
TEST(PageScanner, PicturesMediaObjectsAndStyleAttributesPointAtLocalCopies)
{
    struct Case {
        const char* page;
        const char* expected; // "#1" and "#2" stand for the random image names of the entries
        // Resolved addresses in order of first use. A value used twice, like a.png in src and
        // srcset, is listed once, so the length is also the expected entry count.
        QList<QByteArray> addresses;
    } cases[] = {
        {"<img src='a.png' srcset='a.png 1x, img/b@2x.png 2x'>", "<img src='#1' srcset='#1 1x, #2 2x'>",
         {"http://host/news/a.png", "http://host/news/img/b@2x.png"}},
        {"<img srcset=\"s.jpg?w=300 300w,m.jpg 600w\" sizes='50vw'>", "<img srcset=\"#1 300w, #2 600w\" sizes='50vw'>",
         {"http://host/news/s.jpg?w=300", "http://host/news/m.jpg"}},
        // Without white space a comma belongs to the address.
        {"<img srcset=a.jpg,b.jpg>", "<img srcset=#1>", {"http://host/news/a.jpg,b.jpg"}},
        {"<picture><source srcset='/w/p.webp' type='image/webp'><img src='p.jpg'></picture>",
         "<picture><source srcset='#1' type='image/webp'><img src='#2'></picture>", {"http://host/w/p.webp", "http://host/news/p.jpg"}},
        {"<video poster='v/still.jpg' preload=none><source src='v/clip.mp4' type='video/mp4'></video>",
         "<video poster='#1' preload=none><source src='page17/clip.mp4' type='video/mp4'></video>",
         {"http://host/news/v/still.jpg", "http://host/news/v/clip.mp4"}},
        {"<object data='chart.svg' type='image/svg+xml'></object><embed src=\"/m/map.svg\">",
         "<object data='page17/chart.svg' type='image/svg+xml'></object><embed src=\"page17/map.svg\">",
         {"http://host/news/chart.svg", "http://host/m/map.svg"}},
        {"<div class=hero style=\"background: url(&quot;img/h.png&quot;) no-repeat; color: red\">x</div>",
         "<div class=hero style=\"background: url(&quot;page17/h.png&quot;) no-repeat; color: red\">x</div>",
         {"http://host/news/img/h.png"}},
        {"<span style='background-image:url(\"t.png?a=1&amp;b=2\")'><p style=color:red>",
         "<span style='background-image:url(\"page17/t.png_a=1_b=2\")'><p style=color:red>", {"http://host/news/t.png?a=1&b=2"}},
        {"<p style=background:url(x.png)>", "<p style=\"background:url(&quot;page17/x.png&quot;)\">", {"http://host/news/x.png"}},
        {"<td style=\"a>b\" background=t.gif>", "<td style=\"a>b\" background=page17/t.gif>", {"http://host/news/t.gif"}},
        // Other tags keep only their style attribute: their src is copied.
        {"<audio src='a.mp3' style='x'></audio>", "<audio src='a.mp3' style='x'></audio>", {}},
    };
    for (const Case& c : cases) {
        const auto s = scan(c.page);
        // Fatal, since the loop below reads both lists by the same index. A mismatch ends the
        // whole test, and later rows do not run.
        ASSERT_EQ(s->map.size(), c.addresses.size()) << c.page;
        QByteArray expected = c.expected;
        for (qsizetype i = 0; i < s->map.size(); ++i) {
            EXPECT_EQ(s->map.at(i).address, c.addresses[i]) << c.page;
            // Rows without random names spell them out and have nothing to replace. Rows must stay
            // below ten entries, because "#1" would also match the start of "#10".
            expected.replace("#" + QByteArray::number(i + 1), s->map.at(i).localName);
        }
        EXPECT_EQ(body(*s), expected) << c.page;
    }
}

TEST(PageScanner, DataBlobAndAboutValuesStayAsTheyAre)
{
    // The scheme is recognised in any case, as `DATA:` shows. In the srcset the comma inside the
    // data value does not split it, and b.png behind it is still found as the second candidate.
    const QByteArray page = "<img src='data:image/png;base64,iVBO'><script src=\"blob:http://host/1-2\"></script>"
                            "<link href='about:blank'><td background=DATA:image/gif,x><a href='data:text/plain,hi'>"
                            "<img srcset='data:image/png;base64,AA 1x, b.png 2x'>"
                            "<p style='background:url(blob:http://host/3)'><video poster=about:blank>";
    const auto s = scan(page);
    ASSERT_EQ(s->map.size(), 1);
    EXPECT_EQ(s->map.at(0).address, QByteArray("http://host/news/b.png"));
    QByteArray expected = page;
    expected.replace("b.png 2x", s->map.at(0).localName + " 2x");
    EXPECT_EQ(body(*s), expected);
}

TEST(PageScanner, CharacterReferencesAreDecodedBeforeTheAddressIsResolved)
{
    // `&amp;`, decimal `&#38;` and hexadecimal `&#x26;` all give "&". `&copy=2` has no semicolon
    // and stays literal text, which is why it comes back as `&amp;copy=2`. `&#47;` is a slash, so
    // s.css resolves from the root.
    const auto s = scan("<img src='photo.png?w=300&amp;h=200'><script src='a.js?x=1&#38;y=2&#x26;z'></script>"
                        "<a href=\"?q=1&amp;amp;r=&quot;2&quot;\"><a href='p?a=1&copy=2&lt;3'><a href='caf&#233;.html'>"
                        "<link href=\"&#47;s.css\">");
    // The picture, the script and the style sheet; the three links add no entries.
    ASSERT_EQ(s->map.size(), 3);
    EXPECT_EQ(s->map.at(0).address, QByteArray("http://host/news/photo.png?w=300&h=200"));
    EXPECT_TRUE(isRandomImageName(s->map.at(0).localName, ".png_w=300_h=200")) << s->map.at(0).localName.constData();
    EXPECT_EQ(s->map.at(1).address, QByteArray("http://host/news/a.js?x=1&y=2&z"));
    EXPECT_EQ(s->map.at(2).address, QByteArray("http://host/s.css"));
    // Written back as attribute text again: "&" as "&amp;", the closing quote escaped.
    EXPECT_TRUE(body(*s).endsWith("<a href=\"http://host/news/?q=1&amp;amp;r=%222%22\">"
                                  "<a href='http://host/news/p?a=1&amp;copy=2<3'>"
                                  "<a href='http://host/news/caf%C3%A9.html'><link href=\"page17/s.css\">"))
        << body(*s).constData();
}

TEST(PageScanner, DoctypeLinesAndTheSavedFromMark)
{
    auto s = scan("<!DOCTYPE html>\n<html>");
    // The page's own doctype is moved in front of the mark and ended with CR LF. The newline that
    // followed it stays with the rest of the page, behind the mark.
    EXPECT_EQ(s->out, "<!DOCTYPE html>\r\n" + kSavedFrom + "\n<html>");
    s = scan("<!DOCTYPE\nhtml><html>");
    // A declaration with a newline inside is dropped and the default line used in its place.
    EXPECT_EQ(s->out, kFrameset + kSavedFrom + "<html>");
    // Redirected to a document name but scanned as HTML: no saved-from mark.
    s = scan("<p>", "http://host/file.pdf");
    EXPECT_EQ(s->out, kFrameset + "<p>");
    // A file page carries no mark either.
    s = scan("<p>", "file:///home/user/page.html");
    EXPECT_EQ(s->out, kFrameset + "<p>");
    // A quote or "-->" in the address cannot end the mark.
    s = scan("<p>", "http://host/a.html?x=--><script>");
    // The count is taken after escaping: each ">" and "<" grows to three characters, which gives
    // 38.
    EXPECT_TRUE(s->out.contains("(0038)http://host/a.html?x=--%3E%3Cscript%3E -->\r\n")) << s->out.constData();
}

TEST(PageScanner, PagesOfTheSpecialSiteEndAtTheirLastHtmlEndTag)
{
    // Built from the constant, so the test follows a change of the name.
    const QByteArray address = "http://www." + QByteArray(kSpecialSiteName) + "/a.html";
    const auto s = scan("<html><p>x</p></html>\n<script>track()</script>", address);
    EXPECT_TRUE(s->out.endsWith("<html><p>x</p></html>")) << s->out.constData();
    // The same shape under an ordinary host: what follows `</html>` is kept, so the cut depends on
    // the address.
    const auto other = scan("<html></html><script>t()</script>");
    EXPECT_TRUE(other->out.endsWith("<script>t()</script>"));
}

TEST(PageScanner, StyleElementsPointAtLocalCopies)
{
    const auto s = scan("<style type='text/css'>@import url(\"css/extra.css\"); @import 'p.css';"
                        " .a { background: url( img/a.png ) } .b { background: url(data:image/png;base64,AA) }</style>"
                        "<p style='x'>");
    // Rewritten references come out in double quotes, whatever quotes or inner spaces they had,
    // while the data address keeps its form. The scan goes on normally behind `</style>`.
    EXPECT_EQ(body(*s), QByteArray("<style type='text/css'>@import url(\"page17/extra.css\"); @import \"page17/p.css\";"
                                   " .a { background: url(\"page17/a.png\") } .b { background: url(data:image/png;base64,AA) }"
                                   "</style><p style='x'>"));
    EXPECT_EQ(s->map.size(), 3);
    EXPECT_EQ(s->map.at(2).address, QByteArray("http://host/news/img/a.png"));
}

TEST(StyleSheetRewriter, ReferencesCommentsAndStrings)
{
    // Returning nullopt leaves a reference as it stands. The "L(...)" wrapper shows exactly which
    // text the rewriter handed over, without its quotes.
    const auto rewrite = [](const QByteArray& ref) -> std::optional<QByteArray> {
        if (isInlineStyleReference(ref))
            return std::nullopt;
        return "L(" + ref + ")";
    };
    // Comments and plain strings are copied even when they contain `url(`. The word must stand
    // alone, so `myurl(x)` does not count, and a `url(` that never closes is copied to the end.
    const struct {
        const char* css;
        const char* expected;
    } cases[] = {
        {"a{background:url(x.png)}", "a{background:url(\"L(x.png)\")}"},
        {"@import \"b.css\" screen;", "@import \"L(b.css)\" screen;"},
        {"@IMPORT url('c.css');", "@IMPORT url(\"L(c.css)\");"},
        {"/* url(no.png) */ p{content:'url(no.png)'}", "/* url(no.png) */ p{content:'url(no.png)'}"},
        {"a{b:myurl(x)}", "a{b:myurl(x)}"},
        {"a{b:url(#f)} c{d:url()}", "a{b:url(#f)} c{d:url()}"},
        {"a{b:url(unclosed", "a{b:url(unclosed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewriteStyleSheet(c.css, rewrite), QByteArray(c.expected)) << c.css;
}

TEST(TextParse, MarksThePageWithItsAddressAndBase)
{
    const QByteArray address = "http://host/news/a.html";
    const QByteArray savedFrom = "<!-- saved from url=(0023)http://host/news/a.html -->\r\n";
    // With no base element in the page, one is inserted behind the mark, holding the address up to
    // its last slash. Relative links in the saved text then still lead to the site.
    EXPECT_EQ(TextParse(address, "<p>x</p>"), kFrameset + savedFrom + "<base href='http://host/news/' />\r\n<p>x</p>");
    EXPECT_EQ(TextParse(address, "<!DOCTYPE html>\n<p>"),
              "<!DOCTYPE html>\r\n" + savedFrom + "<base href='http://host/news/' />\r\n\n<p>");
    // A base that is already there is made absolute in place, `img/` against /news/, and no second
    // one is added.
    EXPECT_EQ(TextParse(address, "<head><base href=\"img/\"></head>"),
              kFrameset + savedFrom + "<head><base href=\"http://host/news/img/\"></head>");
    // A base without href sets no address, so the new element is still inserted, ahead of it.
    EXPECT_EQ(TextParse(address, "<base target=_blank>"),
              kFrameset + savedFrom + "<base href='http://host/news/' />\r\n<base target=_blank>");
    EXPECT_TRUE(TextParse("http://host:8080/news/a.html", "<p>").contains("<base href='http://host:8080/news/' />"));
    // A document name drops the saved-from mark, as in the scan, but the base element is still
    // written.
    const QByteArray pdf = TextParse("http://host/report.pdf", "<p>");
    EXPECT_FALSE(pdf.contains("saved from"));
    EXPECT_TRUE(pdf.contains("<base href='http://host/' />"));
    // The search of the base element reads the whole page, comments included; the scan does not.
    EXPECT_EQ(TextParse(address, "<!-- <base href=x> --><p>"), kFrameset + savedFrom + "<!-- <base href=x> --><p>");
    EXPECT_EQ(TextParse(address, "<base href='/x/'>"), kFrameset + savedFrom + "<base href='http://host/x/'>");
}

} // namespace
