/*
 * Checks how a URL is split into base, server, directory, file and port, how entities and escapes
 * in it are normalised, and how its path is cleaned. Three tables feed parameterised tests; where
 * a function has a QString and a QByteArray form, a row runs through both and must give the same
 * result. Plain tests add the length limit, a null port pointer and raw multi-byte text. The calls
 * return 0 even for text that cannot be split, so a caller has to judge by the parts.
 */
#include "addrlib/url_util.h"

#include <gtest/gtest.h>

namespace {

// A text that cannot be split gives an empty server, an empty file and port 0, and leaves base and
// directory as the caller had them.
struct ParseCase {
    const char* url;
    const char* base;       // "=" means: left as the caller's "keep"
    const char* server;
    const char* directory;  // "=" means: left as the caller's "keep"
    const char* file;
    int port;
};

// The directory runs to the last slash of the whole rest, even one in the query or fragment:
// "/a#frag/x" gives "/a#frag/" and "x". The base is set for http and https, with the scheme in
// lower case and without login or port. A missing port becomes 80, 443 or 21 by scheme, and one
// above 65535 makes the text unsplittable.
const ParseCase kParseCases[] = {
    {"http://host:8080/news/a/page.html?id=5", "http://host", "host", "/news/a/", "page.html?id=5", 8080},
    {"https://Host.example/", "https://Host.example", "Host.example", "/", "", 443},
    {"http://host", "http://host", "host", "/", "", 80},
    {"http://host:81", "http://host", "host", "/", "", 81},
    {"HTTP://host/x", "http://host", "host", "/", "x", 80},
    {"http://host?q=1", "http://host", "host", "/", "?q=1", 80},
    {"ftp://ftp.example.org/pub/file.txt", "=", "ftp.example.org", "/pub/", "file.txt", 21},
    {"file:///home/u/doc.html", "=", "", "/home/u/", "doc.html", 0},
    {"mailto:a@b", "=", "", "=", "a@b", 0},
    // Canonicalised path: blanks and unsafe characters escaped, dot segments resolved, the
    // query untouched.
    {"http://host/a b/c d.html?x=a b", "http://host", "host", "/a%20b/", "c%20d.html?x=a b", 80},
    {"http://host/a/./b/../c.html?x=a/../y", "http://host", "host", "/a/c.html?x=a/../", "y", 80},
    {"http://host/../../x", "http://host", "host", "/", "x", 80},
    {"http://host/\xe4\xb8\xad.html", "http://host", "host", "/", "%E4%B8%AD.html", 80},
    {"http://host/\xf0\x9f\x98\x80", "http://host", "host", "/", "%F0%9F%98%80", 80},
    {"http://host/a?u=http://x/y", "http://host", "host", "/a?u=http://x/", "y", 80},
    {"http://host/a#frag/x", "http://host", "host", "/a#frag/", "x", 80},
    {"http://user:pw@host:8000/x", "http://host", "host", "/", "x", 8000},
    {"http://[::1]:8080/x", "http://[::1]", "[::1]", "/", "x", 8080},
    {"  http://host/x  ", "http://host", "host", "/", "x", 80},
    // Texts that cannot be split.
    {"just some text", "=", "", "=", "", 0},
    {"http:/host/x", "=", "", "=", "", 0},
    {"http://:80/x", "=", "", "=", "", 0},
    {"http://host:99999/x", "=", "", "=", "", 0},
    {"http://host:8a/x", "=", "", "=", "", 0},
    {"", "=", "", "=", "", 0},
};

// GoogleTest finds this overload through the namespace of its argument and prints the URL of a
// failing row instead of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.url; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

void expectParts(const ParseCase& c, const QByteArray& base, const QByteArray& server,
                 const QByteArray& directory, const QByteArray& file, std::int32_t port)
{
    // The test puts this word into the outputs before the call, so an output that was not written
    // still holds it.
    const QByteArray keep("keep");
    EXPECT_EQ(base, qstrcmp(c.base, "=") == 0 ? keep : QByteArray(c.base));
    EXPECT_EQ(server, QByteArray(c.server));
    EXPECT_EQ(directory, qstrcmp(c.directory, "=") == 0 ? keep : QByteArray(c.directory));
    EXPECT_EQ(file, QByteArray(c.file));
    EXPECT_EQ(port, c.port);
}

TEST_P(ParseTable, WideAndNarrowFormsGiveTheSameParts)
{
    const ParseCase& c = GetParam();
    {
        QByteArray base("keep"), server("keep"), directory("keep"), file("keep");
        // No row expects -1, so a port that is not written shows up, also where 0 is expected.
        std::int32_t port = -1;
        EXPECT_EQ(URLUtil_Parse(QString::fromUtf8(c.url), base, server, directory, file, &port), 0);
        SCOPED_TRACE("wide");
        expectParts(c, base, server, directory, file, port);
    }
    {
        QByteArray base("keep"), server("keep"), directory("keep"), file("keep");
        std::int32_t port = -1;
        EXPECT_EQ(URLUtil_ParseA(QByteArray(c.url), base, server, directory, file, &port), 0);
        SCOPED_TRACE("narrow");
        expectParts(c, base, server, directory, file, port);
    }
}

INSTANTIATE_TEST_SUITE_P(Urls, ParseTable, ::testing::ValuesIn(kParseCases));

TEST(UrlParse, HostOrObjectLongerThanTheLimitCannotBeSplit)
{
    QByteArray base, server, directory, file;
    std::int32_t port = -1;
    const QString fits = QStringLiteral("http://host/") + QString(2083, u'a');
    URLUtil_Parse(fits, base, server, directory, file, &port);
    EXPECT_EQ(server, "host");
    EXPECT_EQ(file.size(), 2083);

    // Escaping counts: 700 blanks grow to 2100 characters.
    base.clear(); server.clear(); directory.clear(); file.clear();
    // Before escaping only 701 characters stand behind the slash, so this fails just because the
    // limit is applied to the escaped text. The "x" keeps the blanks away from the end, where they
    // would be trimmed.
    URLUtil_Parse(QStringLiteral("http://host/") + QString(700, u' ') + u'x', base, server, directory, file, &port);
    EXPECT_TRUE(server.isEmpty());
    EXPECT_TRUE(file.isEmpty());
    EXPECT_EQ(port, 0);

    URLUtil_Parse(QStringLiteral("http://") + QString(2085, u'h') + u'/', base, server, directory, file, &port);
    EXPECT_TRUE(server.isEmpty());
}

TEST(UrlParse, NullPortPointerIsAccepted)
{
    QByteArray base, server, directory, file;
    EXPECT_EQ(URLUtil_Parse(QStringLiteral("http://host/x"), base, server, directory, file, nullptr), 0);
    EXPECT_EQ(server, "host");
}

struct NormalizeCase {
    const char* in;
    const char* out;
};

// One "&amp;" is resolved per place and its result is not read again, so "a&amp;amp;b" stops at
// "a&amp;b". The escapes follow the rules of URLUtil_Decode: "+" turns into a blank, "%00"
// vanishes and "%E4" stays escaped.
const NormalizeCase kNormalizeCases[] = {
    {"http://host/x?p=1&amp;q=a+b%20c", "http://host/x?p=1&q=a b c"},
    {"http://host/%E4%B8%AD", "http://host/%E4%B8%AD"},
    {"a&amp;amp;b", "a&amp;b"},
    {"&amp;&amp;", "&&"},
    {"&amp", "&amp"},
    {"http://host/HOST:80/A", "http://host/HOST:80/A"},
    {"100%", "100%"},
    {"x%4", "x%4"},
    {"%41%00%42", "AB"},
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.in; }

class NormalizeTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTable, WideAndNarrow)
{
    const NormalizeCase& c = GetParam();
    QString wide = QString::fromUtf8(c.in);
    EXPECT_EQ(URLUtil_NormalizeURL(wide), 0);
    EXPECT_EQ(wide, QString::fromUtf8(c.out));
    QByteArray narrow(c.in);
    EXPECT_EQ(URLUtil_NormalizeURLA(narrow), 0);
    EXPECT_EQ(narrow, QByteArray(c.out));
}

INSTANTIATE_TEST_SUITE_P(Urls, NormalizeTable, ::testing::ValuesIn(kNormalizeCases));

TEST(UrlNormalize, NarrowFormKeepsMultiByteCharacters)
{
    // The three raw bytes pass as they are, while their escaped spelling in the table stays
    // escaped, so neither form turns into the other.
    QByteArray url("http://host/\xe4\xb8\xad?a=1&amp;b=%7e");
    URLUtil_NormalizeURLA(url);
    EXPECT_EQ(url, QByteArray("http://host/\xe4\xb8\xad?a=1&b=~"));
}

// Cleaning reaches into the query, where "?x=/./y" becomes "?x=/y"; URLUtil_Parse leaves the query
// alone. Runs of slashes shrink to one, but the "//" of an address inside the query survives. A
// fragment behind a path is cut off unless a slash follows in it, as in "#x/b". Text without a
// scheme comes back unchanged.
const NormalizeCase kPathCases[] = {
    {"http://host/a/b/../c", "http://host/a/c"},
    {"http://host/../a/../b", "http://host/a/../b"},
    {"http://host/a/../../b", "http://host/b"},
    {"http://host/a/b/c/../../d", "http://host/a/d"},
    {"http://host/a/./b", "http://host/a/b"},
    {"http://host/a/././b/./", "http://host/a/b/"},
    {"http://host/a?x=/./y", "http://host/a?x=/y"},
    {"http://host/a/b#top", "http://host/a/b"},
    {"http://host/a#x/b", "http://host/a#x/b"},
    {"http://host//a///b", "http://host/a/b"},
    {"http://host/r?u=http://x", "http://host/r?u=http://x"},
    {"http://host/r?u=http://x//y", "http://host/r?u=http://x/y"},
    {"http://host#frag", "http://host#frag"},
    {"http://", "http://"},
    {"/a/../b", "/a/../b"},
    {"no scheme at all//x", "no scheme at all//x"},
    {"", ""},
};

class PathDecodeTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(PathDecodeTable, Cleans)
{
    const NormalizeCase& c = GetParam();
    // Old content has to be replaced here, whereas URLUtil_DecodeA would append to it.
    QByteArray out("previous");
    EXPECT_EQ(URLUtil_URLPathDecode(QByteArray(c.in), out), 0);
    EXPECT_EQ(out, QByteArray(c.out));
}

INSTANTIATE_TEST_SUITE_P(Urls, PathDecodeTable, ::testing::ValuesIn(kPathCases));

} // namespace
