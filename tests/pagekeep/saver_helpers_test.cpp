// The small shared operations and the small exports.
#include "pagekeep/content_saver.h"
#include "pagekeep/resource_map.h"
#include "pagekeep/saver_helpers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

using namespace pagekeep;

namespace {

// Results are byte offsets counted from the start of the whole text, or -1 for no match. In "aab"
// the first "a" starts a match that fails on its second letter, so the search has to try again
// from index 1 instead of skipping what it has already compared.
TEST(SaverHelpers, FindNoCaseFindsOverlapsAndPatternsAtTheEnd)
{
    EXPECT_EQ(FindNoCase("aab", "ab", 0), 1);
    EXPECT_EQ(FindNoCase("xxABC", "abc", 0), 2);
    EXPECT_EQ(FindNoCase("abc", "C", 0), 2);
    // The search begins at offset 1, so the match at 0 is passed over and the one at 3 is found.
    // The answer still counts from the start of the text, not from the offset.
    EXPECT_EQ(FindNoCase("abcabc", "abc", 1), 3);
    EXPECT_EQ(FindNoCase("abc", "abcd", 0), -1);
    // An empty pattern matches where the search starts, so the given offset comes back.
    EXPECT_EQ(FindNoCase("abc", "", 1), 1);
    EXPECT_EQ(FindNoCase("", "a", 0), -1);
}

TEST(SaverHelpers, DoctypeLineIsThePagesOwnOrTheFramesetOne)
{
    // The line is cut just after its ">" and given CRLF. The page's own "\n" is not carried over,
    // so the result has one line ending.
    EXPECT_EQ(MakeDoctypeLine("<!DOCTYPE html>\n<html>"), QByteArray("<!DOCTYPE html>\r\n"));
    EXPECT_EQ(MakeDoctypeLine("x <!doctype HTML PUBLIC \"a\"> y"), QByteArray("<!doctype HTML PUBLIC \"a\">\r\n"));
    // Fallback for a page whose doctype cannot be found or does not end. It carries its own CRLF,
    // so both outcomes can be written in front of a page in the same way.
    const QByteArray frameset("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\">\r\n");
    EXPECT_EQ(MakeDoctypeLine("<html></html>"), frameset);
    EXPECT_EQ(MakeDoctypeLine("<!DOCTYPE\nhtml>"), frameset);      // the search wants a blank
    EXPECT_EQ(MakeDoctypeLine("<html><!doctype never ends"), frameset); // one line, not the page
}

TEST(SaverHelpers, CharsetElementMovesInFrontOfTheFirstTagOfTheHead)
{
    // The meta element stands after the title and has to end up right behind <head>, before
    // anything that may hold non-ASCII text. The bytes are only reordered within the same array,
    // which is why the size must not change.
    QByteArray page("<html><head><title>T</title><meta charset=gbk><link></head>");
    const qsizetype length = page.size();
    MoveCharsetElementToHead(page);
    EXPECT_EQ(page, QByteArray("<html><head><meta charset=gbk><title>T</title><link></head>"));
    EXPECT_EQ(page.size(), length);

    // Here the charset element already comes before the head. Moving it into the head would put it
    // later in the page, so the page must stay byte for byte the same.
    QByteArray first("<meta charset=utf-8><!-- added --><html><head><title>");
    const QByteArray unchanged = first;
    MoveCharsetElementToHead(first);
    EXPECT_EQ(first, unchanged);

    QByteArray none("<html><head><title>T</title></head>");
    MoveCharsetElementToHead(none);
    EXPECT_EQ(none, QByteArray("<html><head><title>T</title></head>"));
}

TEST(SaverHelpers, PageExtensionTellsDocumentsApart)
{
    // The address is judged by its ending, without regard to case (".PDF") and without the query
    // ("a.docx?x=1"). A path that ends in a slash has no extension and counts as a page, while a
    // null address does not.
    EXPECT_TRUE(HasPageExtension("http://host/news/a.html"));
    EXPECT_TRUE(HasPageExtension("http://host/news/"));
    EXPECT_FALSE(HasPageExtension("http://host/report.PDF"));
    EXPECT_FALSE(HasPageExtension("http://host/a.docx?x=1"));
    EXPECT_TRUE(HasPageExtension("http://host/a.rdf")); // stored as a document, but a page name
    EXPECT_FALSE(HasPageExtension(nullptr));
}

TEST(SaverHelpers, FileNamesAndRandomNames)
{
    // Seven characters become "_" one for one, so the length stays the same. The colon and the
    // asterisk pass through here, unlike in safeResourceFileName below, which also replaces the
    // colon.
    EXPECT_EQ(MakeSafeFileName("a\\b/c?d\"e<f>g|h:i*j"), QByteArray("a_b_c_d_e_f_g_h:i*j"));
    // A length of zero or less gives an empty name, so callers may pass a computed length without
    // checking its sign.
    EXPECT_TRUE(MakeRandomHexName(0).isEmpty());
    EXPECT_TRUE(MakeRandomHexName(-3).isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(QString::fromLatin1(MakeRandomHexName(8))).hasMatch());
}

TEST(SaverHelpers, CharsetOfAContentType)
{
    // The value is lowercased, freed of either kind of quote and of blanks around "=", and ends at
    // ";" or at a character such as ">". From "x><script>" only "x" is left, so markup in a header
    // cannot get into a page through the charset. Without a charset value the result is empty.
    struct Case {
        const char* contentType;
        const char* charset;
    } cases[] = {
        {"text/html; charset=UTF-8", "utf-8"},
        {"text/html; charset=utf-8; foo=bar", "utf-8"},
        {"text/html; charset=\"utf-8\"", "utf-8"},
        {"text/html;charset = 'GBK'", "gbk"},
        {"text/html; charset=x><script>", "x"},
        {"text/html", ""},
        {"text/html; xcharset", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(charsetFromContentType(c.contentType), QByteArray(c.charset)) << c.contentType;
}

TEST(ResourceNames, UnsafeNamesAreReducedAndCollisionsGetTheirOwnName)
{
    // Blank, percent sign, hash, ampersand, both quotes and colon each turn into one "_". The
    // percent sign goes but its digits stay, so "%20" becomes "_20" and is not decoded.
    EXPECT_EQ(safeResourceFileName("a b%20c#d&e'f\"g:h.css"), QByteArray("a_b_20c_d_e_f_g_h.css"));
    EXPECT_EQ(safeResourceFileName(QByteArray("caf\xc3\xa9.png")), QByteArray("caf\xc3\xa9.png"));
    // Valid UTF-8 is kept as it is, but the stray byte 0xff and the control byte 0x01 are replaced
    // one by one, giving two underscores.
    EXPECT_EQ(safeResourceFileName(QByteArray("bad\xff\x01.png")), QByteArray("bad__.png"));
    // These two names mean folders to the file system, so a name of eight bytes takes their place.
    for (const char* dots : {".", ".."}) {
        const QByteArray name = safeResourceFileName(dots);
        EXPECT_EQ(name.size(), 8) << dots;
        EXPECT_NE(name, QByteArray(dots));
    }
    // A cut at three bytes would split the two-byte "é", so the whole character is dropped and two
    // bytes remain.
    EXPECT_EQ(cutToBytes(QByteArray("ab\xc3\xa9"), 3), QByteArray("ab"));

    // The object remembers the names it gave out and compares them without case, as some file
    // systems do. "APP.js" therefore collides with "app.js" and becomes "APP_2.js". The third
    // request gets "_3", since "app_2.js" would differ from "APP_2.js" in case alone.
    ResourceNames names;
    EXPECT_EQ(names.take("app.js"), QByteArray("app.js"));
    EXPECT_EQ(names.take("APP.js"), QByteArray("APP_2.js"));
    EXPECT_EQ(names.take("app.js"), QByteArray("app_3.js"));
    // A long name leaves little room for a suffix. The second one must still differ from the first
    // and yet stay within kMaxFileName.
    const QByteArray longName = QByteArray(50, 'x');
    EXPECT_EQ(names.take(longName), longName);
    const QByteArray second = names.take(longName);
    EXPECT_LE(second.size(), kMaxFileName);
    EXPECT_NE(second, longName);
}

TEST(SmallExports, SavedFromUrlIsReadBackWithItsBlank)
{
    // The address has 13 characters and comes back whole with the blank behind it, although the
    // count in the mark says 12. With the blank and the terminator the result takes 15 bytes.
    const char page[] = "<!-- saved from url=(0012)http://host/a -->\r\n<html>";
    char buffer[64];
    EXPECT_EQ(ContentSaver_GetSavedFromURL(page, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "http://host/a ");

    // With 14 bytes the terminator has no room. The call gives a positive number instead of a cut
    // address, and the "x" filled in beforehand shows that the start of the buffer was left alone.
    char small[14];
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(ContentSaver_GetSavedFromURL(page, small, sizeof(small)), 14); // one short of room
    EXPECT_EQ(small[0], 'x');
    char exact[15];
    EXPECT_EQ(ContentSaver_GetSavedFromURL(page, exact, sizeof(exact)), 0);

    // A page without the mark, a mark whose count is not closed by ")", and a null page are all
    // answered with -1, which callers can tell from the positive result for a small buffer.
    EXPECT_EQ(ContentSaver_GetSavedFromURL("<html>", buffer, sizeof(buffer)), -1);
    EXPECT_EQ(ContentSaver_GetSavedFromURL("<!-- saved from url=(0012 -->", buffer, sizeof(buffer)), -1);
    EXPECT_EQ(ContentSaver_GetSavedFromURL(nullptr, buffer, sizeof(buffer)), -1);
}

TEST(SmallExports, BaseElementsAreRemoved)
{
    // A base element goes whatever its case and whatever blank follows its name. A longer name
    // such as "basefont" and a base inside a comment stay. An element that is never closed is
    // removed up to the end of the page.
    struct Case {
        const char* page;
        const char* kept;
    } cases[] = {
        {"<head><base href='http://x/'><title>", "<head><title>"},
        {"<head><BASE\tHREF=x></head>", "<head></head>"},
        {"<basefont size=3><base>", "<basefont size=3><base>"},
        {"<!-- <base href=x> --><p>", "<!-- <base href=x> --><p>"},
        {"<p>text<base href='x'", "<p>text"},
        {"<b>bold</b><br>", "<b>bold</b><br>"},
    };
    for (const Case& c : cases) {
        char* out = nullptr;
        // The length works both ways: it holds the input size before the call and the output size
        // after it. It has to be set anew for every page.
        std::int32_t length = std::int32_t(std::strlen(c.page));
        EXPECT_EQ(ContentSaver_RemoveBaseTag(c.page, &out, &length), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(QByteArray(out, length), QByteArray(c.kept)) << c.page;
        // The terminator lies behind the reported length and is not counted in it.
        EXPECT_EQ(out[length], '\0');
        ContentSaver_MemFree(out);
    }
    // Only the first *length bytes are read.
    char* out = nullptr;
    std::int32_t length = 3;
    ContentSaver_RemoveBaseTag("<p>more", &out, &length);
    EXPECT_EQ(QByteArray(out, length), QByteArray("<p>"));
    ContentSaver_MemFree(out);
    // Freeing null is allowed, so cleanup code needs no check of its own.
    ContentSaver_MemFree(nullptr);
}

TEST(SmallExports, HtmlBytesAreDecodedToTerminatedUtf16)
{
    char16_t* text = nullptr;
    EXPECT_EQ(ContentSaver_HtmlContentDecode(936, "\xd6\xd0\xce\xc4<p>", &text), 0); // GBK
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QString::fromUtf16(text), QString::fromUtf8("中文<p>"));
    ContentSaver_MemFree(text);

    // Four UTF-8 bytes become two UTF-16 units, a surrogate pair. The buffer of the previous call
    // has been freed by now, because the call writes a new pointer over the old one.
    EXPECT_EQ(ContentSaver_HtmlContentDecode(65001, "\xf0\x9f\x98\x80", &text), 0);
    EXPECT_EQ(QString::fromUtf16(text), QString::fromUtf8("😀"));
    ContentSaver_MemFree(text);

    // This code page number gives a result of 0 with an empty, terminated string. A caller
    // therefore cannot take 0 to mean that there is text, and it still has a buffer to free.
    EXPECT_EQ(ContentSaver_HtmlContentDecode(4242, "abc", &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], u'\0');
    ContentSaver_MemFree(text);
}

} // namespace
