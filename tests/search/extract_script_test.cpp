// The extraction script interpreter: the steps' tables, loops, labels, and what keeps outside
// scripts and pages from running away or breaking the result XML.
#include "search/extract_script.h"
#include "search/search_item.h"

#include "core/xml_component.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace search;

namespace {

// Parses the script text and runs its root element over the page, so a label on the root wraps the
// whole result. A script that does not parse is reported with its text.
QString run(const QString& scriptXml, const QString& page)
{
    platform::xml::Document doc = core::CreateXmlDocument();
    // EXPECT rather than ASSERT: googletest's fatal assertions return without a value, so they
    // only compile in functions that return void.
    EXPECT_TRUE(doc.loadXml(scriptXml)) << scriptXml.toStdString();
    return RunExtractScript(doc.documentElement(), page);
}

// Turns results into std::string, so they compare directly with the const char* columns of the
// tables and show readably in a failure message.
std::string s(const QString& t)
{
    return t.toStdString();
}

} // namespace

// Both ways of having no script, a null script pointer and a null node, end in empty text and not
// in the page itself.
TEST(ExtractScript, NoScriptYieldsEmptyText)
{
    EXPECT_TRUE(RunExtractScript(ExtractScriptPtr(), QStringLiteral("page")).isEmpty());
    EXPECT_TRUE(RunExtractScript(platform::xml::Node(), QStringLiteral("page")).isEmpty());
}

// A missing end marker lets the cut run to the end of the text, and a missing start marker lets it
// begin at the start. With both missing the two functions differ: for "xyz" the first gives "" and
// the last gives "xyz". An empty start marker is not the same as a missing one: in "1cd2cd3" the
// last cut gives "1" for an empty start, but "1cd2", up to the last end marker, when "ab" is not
// found. In "xaaay" the hit for "aa" at 1 is followed by a search from 3, which leaves "ay"; a
// search from the back would leave "y".
TEST(ExtractScript, FirstAndLastFollowTheirTables)
{
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        const char* first;
        const char* last;
    } cases[] = {
        {"xabycdz", "ab", "cd", "y", "y"},
        {"xaby", "ab", "cd", "y", "y"},
        {"xycdz", "ab", "cd", "xy", "xy"},
        {"xyz", "ab", "cd", "", "xyz"},
        {"abxabycd", "ab", "cd", "xaby", "y"},
        {"xyz", "", "", "xyz", "xyz"},
        {"1cd2cd3", "", "cd", "1", "1"},
        {"123", "", "cd", "", "123"},
        {"1ab2ab3", "ab", "", "2ab3", "3"},
        {"123", "ab", "", "123", "123"},
        {"1cd2cd3", "ab", "cd", "1", "1cd2"},
        // The last start marker is found as a chain of non-overlapping hits.
        {"xaaay", "aa", "", "ay", "ay"},
    };
    for (const Case& c : cases) {
        const QString t = QString::fromUtf8(c.text);
        EXPECT_EQ(s(ExtractFirst(t, QString::fromUtf8(c.start), QString::fromUtf8(c.end))), c.first) << c.text;
        EXPECT_EQ(s(ExtractLast(t, QString::fromUtf8(c.start), QString::fromUtf8(c.end))), c.last) << c.text;
    }
}

// The span runs from the start marker to the end marker after it, or to the end of the text when
// there is none: "1ab2" becomes "1". Without a start marker it begins at the start of the text,
// but something must mark an end: "123" stays whole when neither marker is found or given.
TEST(ExtractScript, RemoveFollowsItsTable)
{
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        // The first two say whether a marker goes along with the span: "1ab2cd3" becomes "13" with
        // both and "1abcd3" with neither. The third leaves the text alone when the start marker is
        // missing, so "12cd3" stays as it is instead of becoming "3".
        bool incStart, incEnd, skip;
        const char* out;
    } cases[] = {
        {"1ab2cd3", "ab", "cd", true, true, false, "13"},
        {"1ab2cd3", "ab", "cd", false, false, false, "1abcd3"},
        {"1ab2cd3", "ab", "cd", false, true, false, "1ab3"},
        {"1ab2cd3", "ab", "cd", true, false, false, "1cd3"},
        {"1ab2", "ab", "cd", true, false, false, "1"},
        {"1ab2", "ab", "cd", false, false, false, "1ab"},
        {"12cd3", "ab", "cd", false, true, false, "3"},
        {"12cd3", "ab", "cd", false, false, false, "cd3"},
        {"12cd3", "ab", "cd", false, true, true, "12cd3"},
        {"12cd3", "", "cd", false, true, false, "3"},
        {"1ab2", "ab", "", true, false, false, "1"},
        {"1ab2", "ab", "", false, false, false, "1ab"},
        {"123", "ab", "", true, false, false, "123"},
        {"123", "", "", true, true, false, "123"},
        // One span a step.
        {"1ab2cd3ab4cd5", "ab", "cd", true, true, false, "13ab4cd5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(ExtractRemove(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.end),
                                  true, c.incStart, c.incEnd, c.skip)),
                  c.out)
            << c.text << " " << c.start << " " << c.end;
}

// Each replacement can form a new match with its neighbours, and that one is replaced as well:
// "aaaa" goes to "aaa", "aa" and then "a". In the same way "aabcc" becomes "abc" and then "b".
TEST(ExtractScript, ReplaceSearchesFromTheStartAgainAndEnds)
{
    EXPECT_EQ(s(ExtractReplace("aaaa", "aa", "a")), "a");
    EXPECT_EQ(s(ExtractReplace("x<br>y<br>z", "<br>", " ")), "x y z");
    // New matches made across an earlier replacement are found, as a search from the start would.
    EXPECT_EQ(s(ExtractReplace("aabcc", "abc", "b")), "b");
    EXPECT_EQ(s(ExtractReplace("xab", "ab", "b")), "xb");
    EXPECT_EQ(s(ExtractReplace("aab", "ab", "a")), "aa");
    // The new "a" joins the "b" behind it: "abb" becomes "ab", then "a".
    EXPECT_EQ(s(ExtractReplace("abb", "ab", "a")), "a");
    // Steps that would never end leave the text as it is.
    EXPECT_EQ(s(ExtractReplace("abc", "", "x")), "abc");
    // The new text contains the old one, so every replacement would leave another match to
    // replace.
    EXPECT_EQ(s(ExtractReplace("abc", "b", "bb")), "abc");
    EXPECT_EQ(s(ExtractReplace("abc", "", "")), "abc");
    // An empty new text is allowed and simply deletes the matches; only an empty search text is
    // refused.
    EXPECT_EQ(s(ExtractReplace("abc", "b", "")), "ac");
    // Ignoring case: the new text goes in lower-cased, the rest keeps its case.
    EXPECT_EQ(s(ExtractReplace("Hello WORLD", "world", "Earth", false)), "Hello earth");
    // Growth beyond the cap leaves the text unchanged.
    const QString many = QString(200000, QLatin1Char('a'));
    // The new text holds no "a", so it is the size that stops this step and not the rule about
    // endless ones. The result is the whole input, not a part that was already replaced.
    EXPECT_EQ(ExtractReplace(many, QStringLiteral("a"), QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")), many);
}

// With an empty name each tag goes and the text between tags stays. With a name the element goes
// together with its content. In "1<b<b></b>>2</b>3" deleting the inner "<b></b>" leaves
// "1<b>2</b>3", and the second deletion leaves "13".
TEST(ExtractScript, NoTagAndNormalize)
{
    EXPECT_EQ(s(ExtractNoTag("a<b>bold</b> text", "")), "abold text");
    // A tag that never closes takes the rest of the text with it.
    EXPECT_EQ(s(ExtractNoTag("keep<cut rest", "")), "keep");
    // With a name the markers match in either case, and the text comes back lower-cased: "Y" turns
    // into "y". The opening marker is the bare "<b>", so the tag with a class is no match and its
    // content stays.
    EXPECT_EQ(s(ExtractNoTag("x<B>gone</b>Y<b class=\"c\">stays</b>", "b")), "xy<b class=\"c\">stays</b>");
    EXPECT_EQ(s(ExtractNoTag("a<b>open to the end", "b")), "a");
    // A marker formed by a deletion is found, as a search from the start would.
    EXPECT_EQ(s(ExtractNoTag("1<b<b></b>>2</b>3", "b")), "13");

    EXPECT_EQ(s(ExtractNormalize("two words")), "two words");
    // A blank between two Chinese characters is dropped, while the one between the two English
    // words above is kept.
    EXPECT_EQ(s(ExtractNormalize(QStringLiteral("中 文"))), "中文");
    EXPECT_EQ(s(ExtractNormalize("line \r\nbreak")), "linebreak");
    // A run of blanks shrinks to one, even at the start of the text. Tabs are dropped without
    // leaving a blank, which joins the words around them, and the blank at the end goes too.
    EXPECT_EQ(s(ExtractNormalize("  many    blanks\tand\ttabs ")), " many blanksandtabs");
}

// Markers are searched in a lower-cased copy, but the cut is made in the original, so both must
// have equal length. Lowered as a whole text, the two leading letters would take four units
// instead of two and every later position would be off by two.
TEST(ExtractScript, IgnoringCaseCutsTheOriginalAtTheSamePositions)
{
    // U+0130 lowers to two code units as a whole text, to one as a code unit.
    const QString text = QStringLiteral("İİ<TITLE>Keep Case</TITLE>");
    EXPECT_EQ(s(ExtractFirst(text, "<title>", "</title>", false)), "Keep Case");
    EXPECT_EQ(s(ExtractLast(text, "<title>", "</title>", false)), "Keep Case");
    EXPECT_EQ(s(ExtractRemove(text, "<title>", "</title>", false, true, true, false)), s(QStringLiteral("İİ")));
    EXPECT_EQ(LowerCodeUnits(text).size(), text.size());
    // Both spellings of the separator split the page. The first piece is "<LI>One" and its start
    // marker ">" leaves "One"; the second piece, "Two", has no ">" and passes whole.
    EXPECT_EQ(s(run("<s><loop label=\"i\" counts=\"*\" case_sensitive=\"0\"><separator>&lt;li&gt;</separator>"
                    "<actions><first><start>&gt;</start></first></actions></loop></s>",
                    QStringLiteral("İ<LI>One<Li>Two"))),
              "<i>One</i><i>Two</i>");
}

// A label puts plain text into a CDATA section, but the output of a loop is already XML and is
// wrapped as it is.
TEST(ExtractScript, LabelsWrapAsCdataOrAsXml)
{
    EXPECT_EQ(s(run("<s><actions label=\"title\"><first><start>[</start><end>]</end></first></actions></s>", "x[Hello]y")),
              "<title><![CDATA[Hello]]></title>");
    // The loop hands the pieces ",a" and "b" to the inner actions, which make CDATA of them. The
    // outer title adds only its tags, since a second CDATA section would turn the items into text.
    EXPECT_EQ(s(run("<s><actions label=\"title\"><loop label=\"i\" counts=\"*\"><separator>,</separator>"
                    "<actions label=\"v\"/></loop></actions></s>",
                    ",a,b")),
              "<title><i><v><![CDATA[,a]]></v></i><i><v><![CDATA[b]]></v></i></title>");
    // Sibling actions each start from the same page text, not from one another's result, and their
    // outputs are joined in order.
    EXPECT_EQ(s(run("<s label=\"root\"><actions label=\"a\"/><actions label=\"b\"/></s>", "p")),
              "<root><a><![CDATA[p]]></a><b><![CDATA[p]]></b></root>");
    // An unlabelled script hands its text out as it is.
    EXPECT_EQ(s(run("<s><actions><first><start>page </start></first></actions></s>", "page 7 & more")), "7 & more");
}

// Text before the first separator is dropped. The first piece keeps its separator and the later
// ones begin after theirs, so "x|a|b" gives "|a" and "b".
TEST(ExtractScript, LoopCountsAndSeparators)
{
    const QString loop2 = QStringLiteral("<s><loop label=\"i\" counts=\"2\"><separator>|</separator><actions/></loop></s>");
    EXPECT_EQ(s(run(loop2, "x|a")), "<i>|a</i>");
    EXPECT_EQ(s(run(loop2, "x|a|b")), "<i>|a</i><i>b</i>");
    // A number in counts is an upper limit: one or two pieces pass, but a third empties the whole
    // result instead of being cut off.
    EXPECT_EQ(s(run(loop2, "x|a|b|c")), "");
    const QString none = QStringLiteral("<s><loop label=\"i\"><separator>|</separator><actions/></loop></s>");
    // Without a counts attribute even a single piece yields nothing.
    EXPECT_EQ(s(run(none, "x|a")), "");
    const QString star = QStringLiteral("<s><loop label=\"i\" counts=\"*\"><separator>|</separator><actions/></loop></s>");
    EXPECT_EQ(s(run(star, "no separator")), "");
    // A separator right after the first one is passed over.
    const QString ab = QStringLiteral("<s><loop label=\"i\" counts=\"*\"><separator>ab</separator><actions/></loop></s>");
    EXPECT_EQ(s(run(ab, "abab")), "<i>ab</i><i></i>");
    // The separators stand at 1, 3 and 5. The one at 3 ends the first piece; the one at 5 opens
    // the second piece directly and stays in it as text.
    EXPECT_EQ(s(run(ab, "xabababy")), "<i>ab</i><i>aby</i>");
    // No separator: the step ends at once, with empty text.
    EXPECT_EQ(s(run("<s><loop label=\"i\" counts=\"*\"><separator/><actions/></loop></s>", "abc")), "");
    // More pieces than the cap: empty text, as at a limit.
    QString big;
    // The loop bound is inclusive, so the page holds two pieces more than kMaxLoopPieces.
    for (int i = 0; i <= kMaxLoopPieces + 1; ++i)
        big += QLatin1String("|x");
    EXPECT_EQ(s(run(star, big)), "");
}

// The page tries to close a CDATA section, to open and close items, and to bring in characters XML
// does not allow. The result must still parse to the three items that the "#" separators make.
TEST(ExtractScript, PageTextNeverBecomesStructure)
{
    const QString script = QStringLiteral(
        "<s label=\"r\"><loop label=\"item\" counts=\"*\"><separator>#</separator>"
        "<actions label=\"url\"><first><start>u=</start><end>;</end></first></actions>"
        "<actions><first><start>raw=</start><end>;</end></first></actions>"
        "<actions label=\"title\"><loop counts=\"*\"><separator>t=</separator><actions/></loop></actions>"
        "</loop></s>");
    const QString page = QStringLiteral(
        "#u=a]]><item><url>evil</url></item>;raw=</item><item>;t=x&y<z>"
        "#u=b\x01\xFFFE;raw=&lt;;t=]]>"
        "#u=c;");
    const QString xml = run(script, page);
    int position = 0;
    std::unique_ptr<CSearchItem> chain = ParseSearchResults(0, xml, position, SearchKindFlags::Web());
    // ASSERT, because the lines below follow m_pNext and a shorter chain would lead them to a null
    // pointer.
    ASSERT_EQ(ChainLength(chain.get()), 3) << s(xml);
    EXPECT_EQ(s(chain->m_strUrl), "a]]><item><url>evil</url></item>");
    // The title comes from an unlabelled loop inside a labelled step. As the first piece keeps its
    // separator, "t=" is part of the expected text.
    EXPECT_EQ(s(chain->m_strTitle), "t=x&y<z>");
    // XML 1.0 allows neither U+0001 nor U+FFFE, so each becomes one replacement character.
    EXPECT_EQ(s(chain->m_pNext->m_strUrl), s(QStringLiteral("b\uFFFD\uFFFD")));
    EXPECT_EQ(s(chain->m_pNext->m_pNext->m_strUrl), "c");
}

// The removal takes everything from the opening of the CDATA section through "#", which would
// leave the page's own item tag standing as markup inside the url.
TEST(ExtractScript, TextCutAfterALoopIsTextAgain)
{
    // A cut into a loop's output could open a tag or a section: the result is treated as text.
    const QString xml = run("<s label=\"r\"><actions label=\"title\"><loop label=\"item\" counts=\"*\"><separator>#</separator>"
                            "<actions label=\"url\"/></loop><remove include_start=\"1\" include_end=\"1\"><start>&lt;![CDATA[</start><end>#</end></remove></actions></s>",
                            QStringLiteral("#<item>x</item>"));
    platform::xml::Document doc;
    ASSERT_TRUE(doc.loadXml(xml)) << s(xml);
    // Zero and not one: the item tags that the loop itself wrote are text now as well.
    EXPECT_EQ(doc.selectNodes(QStringLiteral("//item")).size(), 0) << s(xml);
}

// Nests four loops more than kMaxLoopDepth allows and limits the number of opening tags in the
// result. The bound leaves open what exactly comes out at the cut.
TEST(ExtractScript, DeepNestingIsCut)
{
    QString script = QStringLiteral("<actions/>");
    for (int i = 0; i < kMaxLoopDepth + 4; ++i)
        script = QStringLiteral("<loop label=\"l\" counts=\"*\"><separator>a</separator><actions>%1</actions></loop>").arg(script);
    const QString out = run(QStringLiteral("<s>%1</s>").arg(script), QStringLiteral("aaaa"));
    EXPECT_LE(out.count(QStringLiteral("<l>")), 4 * kMaxLoopDepth);
}

TEST(ExtractScript, LongPagesStayLinear)
{
    // Patterns that a naive search from the start would make quadratic.
    const QString page = QString(kMaxReplacements / 2, QLatin1Char('a')) + QStringLiteral("b");
    QElapsedTimer timer;
    timer.start();
    // The "b" eats its way to the front one "a" at a time, so every replacement makes the next
    // match. Half of kMaxReplacements letters means that many replacements, and all of them must
    // be carried out.
    EXPECT_EQ(ExtractReplace(page, QStringLiteral("ab"), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(ExtractReplace(page, QStringLiteral("aa"), QStringLiteral("a")).size(), 2);
    EXPECT_EQ(ExtractNoTag(QString(200000, QLatin1Char('<')) + QStringLiteral(">x"), QString()), QStringLiteral("x"));
    // Every letter is a hit in the chain, and nothing follows the last one.
    EXPECT_EQ(ExtractLast(QString(400000, QLatin1Char('a')), QStringLiteral("a"), QString()).size(), 0);
    EXPECT_LT(timer.elapsed(), 20000); // generous: a quadratic run takes minutes
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit. No digits at all give 0, and a number too large for int gives INT_MAX instead of wrapping
// around.
TEST(ExtractScript, NumbersReadAsTheCLibraryDoes)
{
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"12", 12}, {"  7 pages", 7}, {"-3", -3}, {"+4", 4}, {"x1", 0}, {"", 0}, {"99999999999", INT_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(CDecimalValue(QString::fromUtf8(c.text)), c.value) << c.text;
}
