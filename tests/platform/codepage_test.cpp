/*
 * Checks the conversion between UTF-16 text and the bytes of numbered Windows code pages in both
 * directions, and the lookup from a charset name to such a number. Samples are encoded and decoded
 * again, then compared with known bytes, so an error made alike in both directions is noticed too.
 * The rest covers bad input. Undecodable bytes and unmappable characters are replaced and the call
 * still succeeds, while an unknown code page yields an empty result and a cleared flag.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace cp = platform::codepage;

namespace {

// The text points to a string literal, so a sample owns nothing and may be copied freely.
struct Sample {
    int codePage;
    const char16_t* text;
};

// A few characters of the script each code page is for.
const Sample kSamples[] = {
    {874, u"ภาษาไทย"},        {932, u"日本語カナ"},     {936, u"中文简体"},
    {949, u"한국어"},          {950, u"中文繁體"},       {1250, u"Zażółć gęślą"},
    {1251, u"Привет"},         {1252, u"café € œ"},      {1253, u"Ελληνικά"},
    {1254, u"Türkçe ğış"},     {1255, u"עברית"},         {1256, u"عربي"},
    {1257, u"Lietuvių ąč"},    {1258, u"Vi\u00eat đ\u01b0\u01a1ng"},
    {20866, u"Привет"},        {20932, u"日本語"},       {21866, u"Україна ґ"},
    {28591, u"café ÿ"},        {28592, u"Zażółć"},       {28593, u"ĝĥĵŝŭ"},
    {28594, u"ĀāĒēņų"},        {28595, u"Привет"},       {28596, u"عربي"},
    {28597, u"Ελληνικά"},      {28598, u"עברית"},        {28599, u"Türkçe ğış"},
    {28605, u"€ œ Š"},         {65001, u"日本 😀 é"},    {1200, u"A😀é"},
    {1201, u"A😀é"},           {54936, u"中文 😀"},      {50220, u"日本語"},
};

// Reads up to the terminating zero, so a text with a zero inside cannot be built this way.
QString q(const char16_t* s) { return QString::fromUtf16(s); }

} // namespace

TEST(CodePage, EveryListedCodePageRoundTripsItsScript)
{
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.codePage);
        const QString text = q(s.text);
        bool ok = false;
        const QByteArray bytes = cp::fromUtf16(text, s.codePage, &ok);
        ASSERT_TRUE(ok);
        ASSERT_FALSE(bytes.isEmpty());
        // In UTF-16 the byte 0x3f may be one half of some other character, so looking for "?"
        // bytes proves nothing there. In the other samples such a byte would mean that a character
        // was substituted. The check is needed because it names the cause, where the comparison
        // below would show just a difference.
        if (s.codePage != 1200 && s.codePage != 1201) {
            EXPECT_FALSE(bytes.contains('?')) << "a character was not mappable";
        }
        const QString back = cp::toUtf16(bytes, s.codePage, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(back, text);
    }
}

TEST(CodePage, KnownByteForms)
{
    struct Case {
        int codePage;
        const char16_t* text;
        QByteArray bytes;
    };
    // The two UTF-16 entries give their length, because a QByteArray made from a literal alone
    // ends at the first zero byte. Their bytes differ in order only: 1200 puts the low byte first,
    // 1201 the high byte.
    const Case cases[] = {
        {1252, u"€", QByteArray("\x80")},
        {936, u"中", QByteArray("\xd6\xd0")},
        {950, u"中", QByteArray("\xa4\xa4")},
        {932, u"日", QByteArray("\x93\xfa")},
        {949, u"한", QByteArray("\xc7\xd1")},
        {20866, u"П", QByteArray("\xf0")},
        {65001, u"😀", QByteArray("\xf0\x9f\x98\x80")},
        {1200, u"A", QByteArray("A\0", 2)},
        {1201, u"A", QByteArray("\0A", 2)},
        {0, u"é", QByteArray("\xc3\xa9")}, // the "ANSI" page is UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(cp::fromUtf16(q(c.text), c.codePage), c.bytes);
        EXPECT_EQ(cp::toUtf16(c.bytes, c.codePage), q(c.text));
    }
}

// Feeds, pages and OPML declared Latin-1 or US-ASCII carry Windows-1252 bytes.
TEST(CodePage, LatinOneAndAsciiLabelsReadAsWindows1252)
{
    // The bytes 0x80 to 0x9f are where Windows-1252 and true Latin-1 differ: 0x80 is the euro sign
    // in the first and a control in the second. 0x81 and 0x9d have no character in Windows-1252
    // and come through as the controls U+0081 and U+009D, without an error.
    const QByteArray bytes("\x93quoted\x94 \x96 \x80 \x85 \xe9 \x81\x9d", 19);
    const QString expected = q(u"\u201cquoted\u201d \u2013 \u20ac \u2026 \u00e9 \u0081\u009d");
    for (int page : {1252, 28591, 20127}) {
        SCOPED_TRACE(page);
        bool ok = false;
        EXPECT_EQ(cp::toUtf16(bytes, page, &ok), expected);
        EXPECT_TRUE(ok);
    }
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacters)
{
    struct Case {
        int codePage;
        QByteArray bytes;
        const char16_t* expected;
    };
    // In the UTF-8 rows each bad byte gets its own U+FFFD: two for the character cut after two
    // bytes, three for the encoded surrogate. In the 950 row just the lead byte is replaced, and
    // the blank after it survives, so a damaged character does not swallow the text that follows.
    const Case cases[] = {
        {65001, QByteArray("a\xff" "b"), u"a\uFFFDb"},
        {65001, QByteArray("a\xe4\xb8"), u"a\uFFFD\uFFFD"},           // cut at the end
        {65001, QByteArray("\xed\xa0\x80z"), u"\uFFFD\uFFFD\uFFFDz"},  // encoded surrogate
        {65001, QByteArray("\xc0\xafx"), u"\uFFFD\uFFFDx"},            // overlong "/"
        {936, QByteArray("\xd6\xd0\xd6"), u"中\uFFFD"},
        {950, QByteArray("\xa4\x20x"), u"\uFFFD x"},                    // bad trail byte
        {1200, QByteArray("A\0B", 3), u"A\uFFFD"},                      // odd last byte
        {1200, QByteArray("\x00\xd8" "A\0", 4), u"\uFFFDA"},            // lone high surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        bool ok = false;
        EXPECT_EQ(cp::toUtf16(c.bytes, c.codePage, &ok), q(c.expected));
        // The flag stays true for damaged input. It reports whether the code page is known, not
        // whether the bytes were valid.
        EXPECT_TRUE(ok);
    }
}

TEST(CodePage, UnmappableCharactersAndLoneSurrogatesOnEncode)
{
    EXPECT_EQ(cp::fromUtf16(q(u"a中b"), 1252), QByteArray("a?b"));
    EXPECT_EQ(cp::fromUtf16(q(u"a😀b"), 1251), QByteArray("a?b")); // one "?" for the pair
    // A high surrogate without its partner has no UTF-8 form, so U+FFFD is written, which is EF BF
    // BD in bytes.
    const QString lone = QString(QChar(0xD800)) + QLatin1Char('x');
    EXPECT_EQ(cp::fromUtf16(lone, 65001), QByteArray("\xef\xbf\xbdx"));
    // A shifted encoding stays in step around the substitute.
    EXPECT_EQ(cp::toUtf16(cp::fromUtf16(q(u"日€本"), 50220), 50220), q(u"日?本"));
}

TEST(CodePage, UnknownCodePageIsReportedNotGuessed)
{
    // Set to true first, so that false afterwards can only come from the call. The same is done
    // again before the second direction.
    bool ok = true;
    EXPECT_TRUE(cp::toUtf16("abc", 12345, &ok).isEmpty());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(cp::fromUtf16(QStringLiteral("abc"), 12345, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(cp::isSupported(12345));
    EXPECT_TRUE(cp::isSupported(1258));
}

TEST(CodePage, LargeInputIsConvertedWhole)
{
    // The pattern takes 1, 2 and 1 UTF-16 units and 3, 4 and 1 UTF-8 bytes, giving 80000 units and
    // 160000 bytes. A conversion done in blocks would soon have a block end inside a character.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += q(u"中😀a");
    const QByteArray utf8 = cp::fromUtf16(text, 65001);
    // Qt's own encoder serves as an independent measure. The round trips below could not reveal an
    // error that both directions share.
    EXPECT_EQ(utf8, text.toUtf8());
    EXPECT_EQ(cp::toUtf16(utf8, 65001), text);
    EXPECT_EQ(cp::toUtf16(cp::fromUtf16(text, 54936), 54936), text);
}

TEST(CodePage, CharsetNamesMapAsWindowsDoes)
{
    // Names are matched without case and without blanks around them. "ISO-8859-1" gives 1252 and
    // not 28591, in line with the decoding test above, while the other ISO names here keep their
    // own numbers.
    const std::pair<const char*, int> cases[] = {
        {"gb2312", 936},       {"GBK", 936},          {"Big5", 950},
        {"Shift_JIS", 932},    {"euc-kr", 949},       {"ks_c_5601-1987", 949},
        {"ISO-8859-1", 1252},  {"utf-8", 65001},      {" UTF-8 ", 65001},
        {"windows-1250", 1250}, {"Windows-1258", 1258}, {"cp1251", 1251},
        {"iso-8859-2", 28592}, {"iso-8859-9", 28599}, {"iso-8859-15", 28605},
        {"koi8-r", 20866},     {"KOI8-U", 21866},     {"euc-jp", 20932},
        {"tis-620", 874},      {"windows-874", 874},  {"utf-16", 1200},
        {"utf-16be", 1201},    {"gb18030", 54936},    {"iso-2022-jp", 50220},
    };
    for (const auto& [name, codePage] : cases) {
        SCOPED_TRACE(name);
        const auto found = cp::codePageForCharset(QString::fromLatin1(name));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, codePage);
        EXPECT_TRUE(cp::isSupported(*found));
    }
    EXPECT_FALSE(cp::codePageForCharset("klingon").has_value());
    EXPECT_FALSE(cp::codePageForCharset("").has_value());
    // A known prefix is not enough: the number after it has to be a supported one, and nothing may
    // follow it, as the "x" does in the next case.
    EXPECT_FALSE(cp::codePageForCharset("windows-1259").has_value());
    EXPECT_FALSE(cp::codePageForCharset("cp1252x").has_value());
}
