/*
 * Pins what the text functions of the URL library do to single characters: percent decoding, blank
 * escaping, entity references and control characters. Tables of input and expected output drive
 * the two parameterised tests, and plain tests cover long texts, several threads and prepared
 * buffers. The decoders append to the caller's buffer, the encoder replaces it, and the entity and
 * control character functions change their argument in place.
 */
#include "addrlib/url_util.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct TextCase {
    const char* in;
    const char* out;
};

// A character that is no hex digit counts as 0, so "%2z" is 0x20, a blank, and "%zz" is 0. A zero
// vanishes from the output, while the escapes for 0x7F, 0xE9 and 0xFF stay as written, in their
// own upper or lower case.
const TextCase kDecodeCases[] = {
    {"a+b%41%7e%7F%E9%00", "a bA~%7F%E9"},
    {"%2z", " "},
    {"%zz", ""},
    {"%7E%7e", "~~"},
    {"%20%3A", " :"},
    {"%ff%FF", "%ff%FF"},
    // A "%" without two characters behind it stays with its tail.
    {"%", "%"},
    {"ab%", "ab%"},
    {"ab%4", "ab%4"},
    {"ab%41", "abA"},
    {"", ""},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.in; }

class DecodeTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(DecodeTable, WideAndNarrowAppend)
{
    const TextCase& c = GetParam();
    QString wide = QStringLiteral(">");
    EXPECT_EQ(URLUtil_Decode(QString::fromUtf8(c.in), wide), 0);
    EXPECT_EQ(wide, QStringLiteral(">") + QString::fromUtf8(c.out));
    QByteArray narrow(">");
    EXPECT_EQ(URLUtil_DecodeA(QByteArray(c.in), narrow), 0);
    EXPECT_EQ(narrow, QByteArray(">") + c.out);
}

INSTANTIATE_TEST_SUITE_P(Escapes, DecodeTable, ::testing::ValuesIn(kDecodeCases));

TEST(UrlDecode, NonAsciiCharactersPassAndCountAsZeroDigits)
{
    QString out;
    URLUtil_Decode(QString::fromUtf8("\xc3\xa9%41%\xc3\xa9\xc3\xa9x"), out);
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(out, QString::fromUtf8("\xc3\xa9" "Ax"));
}

TEST(UrlEncode, OnlyBlanksAreEscaped)
{
    QByteArray out("old");
    EXPECT_EQ(URLUtil_URLEncode(QByteArray("a b+c  d%"), out), 0);
    EXPECT_EQ(out, "a%20b+c%20%20d%");
}

// Names are resolved first and numbers in a second pass, so "&amp;#65;" becomes "&#65;" and then
// "A". The name pass does not search its own output again, which leaves "&amp;lt;" at "&lt;".
const TextCase kEntityCases[] = {
    {"&lt;b&gt; &amp;amp;", "<b> &amp;"},
    {"&amp;#65;", "A"},
    {"&amp;lt;", "&lt;"},
    {"&#65;&#66;", "AB"},
    {"&#x41;", "A"},
    {"&#X41;", "A"},
    {"&#65abc;", "A"},
    {"&#1234567;", "&#1234567;"},
    {"&#0;", "&#0;"},
    {"&#-5;", "&#-5;"},
    {"&#;", "&#;"},
    {"&#", "&#"},
    {"&# 32;", " "},
    {"&nbsp;", " "},
    {"a&shy;&zwnj;&zwj;&lrm;&rlm;b", "ab"},
    {"&NBSP;", "&NBSP;"},
    {"AT&T; x", "AT&T; x"},
    {"&apos;&quot;&hellip;&trade;&euro;", "'\"\xe2\x80\xa6\xe2\x84\xa2\xe2\x82\xac"},
    {"&Agrave;&yuml;&iexcl;&szlig;", "\xc3\x80\xc3\xbf\xc2\xa1\xc3\x9f"},
    {"&alpha;&rarr;&sum;", "&alpha;&rarr;&sum;"},
    {"& lt;", "& lt;"},
    // An "&" (or "&#") with no ";" behind it ends its pass.
    {"&lt;&gt &amp", "<&gt &amp"},
    {"&#65;&#66 x", "A&#66 x"},
    // Above U+FFFF a reference becomes its surrogate pair.
    {"&#65536;", "\xf0\x90\x80\x80"},
    {"[&#99999;]&#65;", "[\xf0\x98\x9a\x9f]A"},
    {"&#xffff;", "\xef\xbf\xbf"},
    {"&#x1f600;", "&#x1f600;"},
    // A failed name's "&" is passed, and the search goes on right behind it.
    {"&x&lt;", "&x<"},
    {"&&lt;;", "&<;"},
    {"&#&#65;", "&#A"},
};

class EntityTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(EntityTable, Decodes)
{
    const TextCase& c = GetParam();
    QString text = QString::fromUtf8(c.in);
    EXPECT_EQ(URLUtil_EscapeXmlEntity(text), 0);
    EXPECT_EQ(text, QString::fromUtf8(c.out));
}

INSTANTIATE_TEST_SUITE_P(References, EntityTable, ::testing::ValuesIn(kEntityCases));

TEST(EscapeXmlEntity, ALongTextWithManyReferences)
{
    // A description of escaped markup has a reference every few characters.
    QString text, expected;
    for (int i = 0; i < 2000; ++i) {
        text += QStringLiteral("&lt;p&gt;x&amp;#65;&#66;&nosuch; ");
        expected += QStringLiteral("<p>xAB&nosuch; ");
    }
    URLUtil_EscapeXmlEntity(text);
    EXPECT_EQ(text, expected);
}

TEST(EscapeXmlEntity, FirstUseFromManyThreadsAgrees)
{
    std::vector<std::thread> threads;
    std::vector<QString> results(8, QStringLiteral("&copy;&mdash;&#65;"));
    // Each thread changes its own element, and the vector keeps its size until the joins, so the
    // references stay valid.
    for (auto& text : results)
        threads.emplace_back([&text] { URLUtil_EscapeXmlEntity(text); });
    for (auto& t : threads)
        t.join();
    for (const auto& text : results)
        EXPECT_EQ(text, QString::fromUtf8("\xc2\xa9\xe2\x80\x94" "A"));
}

TEST(RemoveInvisibleChars, DeletesEveryControlUnitIncludingRuns)
{
    QString text = QStringLiteral("two\twords");
    EXPECT_EQ(URLUtil_RemoveInvisibleChars(text), 0);
    EXPECT_EQ(text, QStringLiteral("twowords"));

    // Four control units in a row would expose a loop that steps over the unit behind a deleted
    // one.
    text = QString::fromUtf8("a\r\n\x01\x1f" "b\x7f \xc3\xa9");
    URLUtil_RemoveInvisibleChars(text);
    EXPECT_EQ(text, QString::fromUtf8("ab\x7f \xc3\xa9"));
}

} // namespace
