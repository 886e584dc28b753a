/*
 * Checks the helpers between raw bytes and text: byte order mark detection on a response body,
 * conversion from and to UTF-8, URL escaping and the making of boundary strings, plus the lookup
 * of a data folder path in the user's registry key. The conversions are plain calls with a fixed
 * answer. DetectBOM differs, since it edits the body it is given and carries a BomState from one
 * body to the next, which beginAttempt resets in part.
 */
#include "core/response_decoding.h"
#include "platform/registry.h"
#include "tests/support/temp_home.h"

#include <QRegularExpression>

using namespace core;

TEST(ResponseDecoding, ByteOrderMarks)
{
    struct Case {
        QByteArray body;
        int kind;
        QByteArray rest;
        bool wide;
    };
    // Bodies with zero bytes need an explicit length, or the literal would end early. FF FE 00 00
    // also starts with the UTF-16 little-endian mark FF FE, so the longer mark has to win over the
    // shorter.
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBF"), BOM_NONE, QByteArray("\xEF\xBB\xBF"), false}, // under 4 bytes
        {QByteArray("\xEF\xBB\xBF<r>"), BOM_UTF8, QByteArray("<r>"), false},
        {QByteArray("\x00\x00\xFE\xFF\x00\x00\x00<", 8), BOM_UTF32_BE, QByteArray("\x00\x00\x00<", 4), false},
        {QByteArray("\xFF\xFE\x00\x00\x41\x00", 6), BOM_UTF32_LE, QByteArray("\x41\x00", 2), false},
        {QByteArray("\xFE\xFF\x00\x41", 4), BOM_UTF16_BE, QByteArray("\x00\x41", 2), true},
        {QByteArray("\xFF\xFE\x41\x00", 4), BOM_UTF16_LE, QByteArray("\x41\x00", 2), true},
        {QByteArray("<rss"), BOM_NONE, QByteArray("<rss"), false},
        {QByteArray(), BOM_NONE, QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toHex().constData());
        QByteArray body = c.body;
        BomState state;
        EXPECT_EQ(DetectBOM(body, state), c.kind);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(state.wideText, c.wide);
        // A found mark is cut from the body in place; otherwise the body stays as it was.
        EXPECT_EQ(body, c.rest);
    }
}

TEST(ResponseDecoding, WideFlagIsOnlyEverSetAndKindClearsPerAttempt)
{
    BomState state;
    QByteArray first("\xFF\xFE\x41\x00", 4);
    DetectBOM(first, state);
    EXPECT_TRUE(state.wideText);
    // Clears the kind but not wideText, so the flag set by the UTF-16 body outlives the attempt.
    state.beginAttempt();
    EXPECT_EQ(state.kind, BOM_NONE);
    // The literal is split because a, b and c are hex digits and would otherwise extend the last
    // escape.
    QByteArray second("\xEF\xBB\xBF" "abc");
    EXPECT_EQ(DetectBOM(second, state), BOM_UTF8);
    EXPECT_TRUE(state.wideText);
    QByteArray plain("abcd");
    DetectBOM(plain, state);
    EXPECT_EQ(state.kind, BOM_UTF8); // no match changes nothing
}

TEST(ResponseDecoding, ToUtf8)
{
    QByteArray out("old");
    EXPECT_EQ(ToUTF8(QString(), out), 0);
    EXPECT_TRUE(out.isEmpty());

    EXPECT_EQ(ToUTF8(QString::fromUtf16(u"中文字"), out), 0);
    EXPECT_EQ(out.size(), 9); // three bytes a character
    EXPECT_EQ(out, QByteArray("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"));
    EXPECT_EQ(ToUTF8(QString::fromUtf16(u"😀"), out), 0);
    EXPECT_EQ(out, QByteArray("\xf0\x9f\x98\x80"));
    // A surrogate without its partner becomes U+FFFD, EF BF BD in UTF-8, and the call still
    // returns 0.
    EXPECT_EQ(ToUTF8(QString(QChar(0xDC00)), out), 0);
    EXPECT_EQ(out, QByteArray("\xef\xbf\xbd"));
}

TEST(ResponseDecoding, Utf8ToWide)
{
    // Null gives no value at all, while an empty string gives an empty text.
    EXPECT_FALSE(UTF8ToWide(nullptr).has_value());
    ASSERT_TRUE(UTF8ToWide("").has_value());
    EXPECT_TRUE(UTF8ToWide("")->isEmpty());
    EXPECT_EQ(*UTF8ToWide("caf\xc3\xa9"), QString::fromUtf16(u"café"));
    EXPECT_EQ(*UTF8ToWide("\xf0\x9f\x98\x80"), QString::fromUtf16(u"😀"));
    EXPECT_EQ(*UTF8ToWide("a\xff" "b"), QString::fromUtf16(u"a\uFFFDb"));
    EXPECT_EQ(*UTF8ToWide("ab\0cd"), QString("ab")); // up to the terminator
}

TEST(ResponseDecoding, EscapeUrlBytes)
{
    struct Case {
        const char16_t* value;
        bool keepHyphen;
        const char* escaped;
    };
    // ASCII letters and digits pass through; the other characters here become lower-case %xx for
    // each UTF-8 byte, so é (C3 A9) gives %c3%a9. keepHyphen spares the hyphen, but not the dot,
    // underscore, tilde or asterisk.
    const Case cases[] = {
        {u" ", false, "%20"},
        {u"\t", false, "%09"},
        {u"é", false, "%c3%a9"},
        {u"-", false, "%2d"},
        {u"-", true, "-"},
        {u"AZaz09", false, "AZaz09"},
        {u"._~*", true, "%2e%5f%7e%2a"},
        {u"a b&c=d", false, "a%20b%26c%3dd"},
        {u"中", false, "%e4%b8%ad"},
        {u"😀", false, "%f0%9f%98%80"},
        {u"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(EscapeURLBytes(QString::fromUtf16(c.value), c.keepHyphen), QString::fromLatin1(c.escaped));
    }
    // The text ends at an embedded zero character, although three characters were passed.
    EXPECT_EQ(EscapeURLBytes(QString::fromUtf16(u"a\0b", 3), false), "a");
}

TEST(ResponseDecoding, BoundaryFormat)
{
    static const QRegularExpression form(QStringLiteral("^--ZEMTU-[0-9a-f]{32}-$"));
    const QString a = MakeBoundary();
    const QString b = MakeBoundary();
    // 8 characters for "--ZEMTU-", 32 hex digits and 1 closing hyphen make 41.
    EXPECT_EQ(a.size(), 41);
    EXPECT_TRUE(form.match(a).hasMatch()) << qPrintable(a);
    EXPECT_NE(a, b);
}

TEST_F(TempHomeTest, DataFolderPathFromTheUsersKey)
{
    using platform::registry::Key;
    using platform::registry::Root;
    const QString keyPath = QStringLiteral("Software\\Zemtu\\Zemtu2");
    EXPECT_FALSE(ReadDataFolderPath(keyPath).has_value()); // no key

    auto key = Key::create(Root::CurrentUser, keyPath);
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(ReadDataFolderPath(keyPath).has_value()); // no value

    ASSERT_TRUE(key->writeString("GRSSPATH", QString()));
    EXPECT_FALSE(ReadDataFolderPath(keyPath).has_value()); // empty value

    ASSERT_TRUE(key->writeString("GRSSPATH", "/data/Zemtu2/RSS"));
    ASSERT_TRUE(ReadDataFolderPath(keyPath).has_value());
    EXPECT_EQ(*ReadDataFolderPath(keyPath), "/data/Zemtu2/RSS");

    // 1023 characters and the terminator fill the 2048-byte buffer; one more does not fit.
    ASSERT_TRUE(key->writeString("GRSSPATH", QString(1023, 'p')));
    EXPECT_TRUE(ReadDataFolderPath(keyPath).has_value());
    ASSERT_TRUE(key->writeString("GRSSPATH", QString(1024, 'p')));
    EXPECT_FALSE(ReadDataFolderPath(keyPath).has_value());

    ASSERT_TRUE(key->deleteValue("GRSSPATH"));
    // A number is not converted: the DWORD 7 gives no path rather than the text "7".
    ASSERT_TRUE(key->writeDword("GRSSPATH", 7));
    EXPECT_FALSE(ReadDataFolderPath(keyPath).has_value()); // not text
}
