// Our URL scheme serves only its three places, and what item data puts into our pages is
// escaped or cleaned.
#include "platform/paths.h"
#include "platform/web/web_scheme.h"
#include "ui/safe_html.h"
#include "newsviews/zemtu_scheme_handler.h"

#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include <gtest/gtest.h>

namespace {

using shell::MapZemtuRequest;
using shell::ZemtuRequest;

TEST(ZemtuScheme, MapsOnlyItsThreePlaces)
{
    const struct {
        const char* url;
        ZemtuRequest::Kind kind;
        const char* name;
        // 1 is news, 2 is watch and 3 is library. It stays 0 for the other places and for refused
        // addresses.
        int storeKind;
        // Ids run from 1 to 2147483647, the largest signed 32-bit value. One more is refused
        // rather than wrapped round, and so are 0 and -1.
        int id;
    } cases[] = {
        {"zemtu://config/HtmlPage01.htm?newsid=7&type=1", ZemtuRequest::Config, "HtmlPage01.htm", 0, 0},
        {"zemtu://config/dnserror.htm", ZemtuRequest::Config, "dnserror.htm", 0, 0},
        {"zemtu://temp/0123abcd.jpg", ZemtuRequest::Temp, "0123abcd.jpg", 0, 0},
        {"zemtu://store/news/7", ZemtuRequest::Store, "", 1, 7},
        {"zemtu://store/watch/12", ZemtuRequest::Store, "", 2, 12},
        {"zemtu://store/library/2147483647", ZemtuRequest::Store, "", 3, 2147483647},
        {"zemtu://store/library/2147483648", ZemtuRequest::Invalid, "", 0, 0},
        // A library page's own address and the files of its resource folder below it.
        {"zemtu://store/library/5/", ZemtuRequest::Store, "", 3, 5},
        {"zemtu://store/library/5/0123abcd/img/i.png", ZemtuRequest::Store, "", 3, 5},
        {"zemtu://store/library/5/0123abcd/%2E%2E/x.html", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://store/library/5/0123abcd//x.png", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://store/news/7/", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://store/news/0", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://store/news/-1", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://store/news/7/x", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://store/podcast/7", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://config/../RSS.db", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://config/%2E%2E%2Fsecret", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://config/a%2Fb.htm", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://config/a%5Cb.htm", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://config/", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://temp/a%00b", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://files/etc/passwd", ZemtuRequest::Invalid, "", 0, 0},
        {"zemtu://user@config/x.htm", ZemtuRequest::Invalid, "", 0, 0},
        {"file:///etc/passwd", ZemtuRequest::Invalid, "", 0, 0},
        {"http://config/x.htm", ZemtuRequest::Invalid, "", 0, 0},
    };
    for (const auto& c : cases) {
        // The host part of the address picks the place. The query is dropped from the file name,
        // so HtmlPage01.htm?newsid=7&type=1 gives HtmlPage01.htm. Separators, dots and a zero byte
        // written as percent codes are refused just like plain ones.
        const ZemtuRequest r = MapZemtuRequest(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(r.kind, c.kind) << c.url;
        // A refused address must also leave the name, the store kind and the id at their empty
        // values, so nothing half parsed gets through.
        EXPECT_EQ(r.fileName, QString::fromLatin1(c.name)) << c.url;
        EXPECT_EQ(r.storeKind, c.storeKind) << c.url;
        EXPECT_EQ(r.id, c.id) << c.url;
    }
}

TEST(ZemtuScheme, ServesConfigPagesWithThePolicyAndNothingElse)
{
    const QString config = QDir(platform::programDataFolder()).filePath(QStringLiteral("config"));
    // Asserted first, so a missing config folder is reported with its path and not as a page that
    // was not served.
    ASSERT_TRUE(QFileInfo(config + QStringLiteral("/HtmlPage01.htm")).isFile()) << config.toStdString();
    const shell::ZemtuReply page = shell::AnswerZemtuRequest(MapZemtuRequest(QUrl(QStringLiteral("zemtu://config/HtmlPage01.htm?newsid=1"))));
    ASSERT_TRUE(page.found);
    EXPECT_EQ(page.mimeType, QByteArray("text/html"));
    const QString body = QString::fromUtf8(page.body);
    const qsizetype csp = body.indexOf(QLatin1String("Content-Security-Policy"));
    ASSERT_GE(csp, 0);
    // A policy in a meta tag governs only what comes after it, so it has to stand before the
    // page's own markup.
    EXPECT_LT(csp, body.indexOf(QLatin1String("<html")));
    EXPECT_TRUE(body.contains(QLatin1String("script-src 'none'")));
    // A file type of the folder that is not a page, style sheet or image is not served.
    EXPECT_FALSE(shell::AnswerZemtuRequest(MapZemtuRequest(QUrl(QStringLiteral("zemtu://config/Watch_Default.xml")))).found);
    // This name maps to a valid config request; it is the lookup of the file that fails.
    EXPECT_FALSE(shell::AnswerZemtuRequest(MapZemtuRequest(QUrl(QStringLiteral("zemtu://config/missing.htm")))).found);
    // A default request, which never went through the mapping, gets no answer either.
    EXPECT_FALSE(shell::AnswerZemtuRequest(ZemtuRequest{}).found);
}

TEST(ZemtuScheme, ResourceFilesAreServedAsTheyWereFetchedOrAsTheirNameBeforeTheQuerySays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("page17"));
    // In these names the query follows the extension after an underscore. main_2.css_v=3.1 shows
    // why neither the first underscore nor the last dot can decide: the type must come from .css.
    // A recorded type wins over the name, but "not a type" is ignored, so odd.png goes by its
    // extension. With neither to go by, blob is sent as plain bytes.
    const struct {
        const char* name;
        const char* recorded; // what the page save wrote on the file, if anything
        const char* mime;
    } cases[] = {
        {"main.css_v=3", nullptr, "text/css"},
        {"main_2.css_v=3.1", nullptr, "text/css"},
        {"my_file.css", nullptr, "text/css"},
        {"0123abcd.png_w=300_h=200", nullptr, "image/png"},
        {"font.woff2_v=1", nullptr, "font/woff2"},
        {"css_family=Roboto", "text/css", "text/css"},
        {"style.php_ver=2", "text/css", "text/css"},
        {"photo", "image/jpeg", "image/jpeg"},
        {"odd.png", "not a type", "image/png"},
        {"blob", nullptr, "application/octet-stream"},
        {"frame.html_x=1", nullptr, "text/html"},
    };
    for (const auto& c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        // The page17 folder is not created beforehand; writeFile has to make it.
        ASSERT_TRUE(testsupport::writeFile(path, "body"));
        if (c.recorded) {
            // The type is stored as an extended attribute, without the closing zero byte. The file
            // system under the temporary folder has to support user attributes, or the test stops
            // here.
            ASSERT_EQ(::setxattr(QFile::encodeName(path).constData(), "user.mime_type", c.recorded, std::strlen(c.recorded), 0), 0);
        }
        const shell::ZemtuReply reply = shell::ResourceFileReply(folder, {QString::fromLatin1(c.name)});
        ASSERT_TRUE(reply.found) << c.name;
        EXPECT_EQ(reply.mimeType, QByteArray(c.mime)) << c.name;
    }
    // A page among the resources still goes out with the policy in front.
    EXPECT_TRUE(shell::ResourceFileReply(folder, {QStringLiteral("frame.html_x=1")}).body.contains("Content-Security-Policy"));
    // This file exists and has a type that is served, so the refusal below can only be due to the
    // ".." step out of the folder.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("outside.css")), "x"));
    EXPECT_FALSE(shell::ResourceFileReply(folder, {QStringLiteral(".."), QStringLiteral("outside.css")}).found);
    EXPECT_FALSE(shell::ResourceFileReply(folder, {QStringLiteral("missing.css")}).found);
}

TEST(ZemtuScheme, PolicyGoesAfterTheDoctypeOnly)
{
    // The doctype has to stay first, or a browser would show the page in quirks mode. The
    // character set and the policy follow right behind it.
    const QString out = QString::fromUtf8(platform::web::servedHtml(QStringLiteral("<!DOCTYPE html><html><head></head></html>")));
    EXPECT_TRUE(out.startsWith(QLatin1String("<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\"")));
    // Without a doctype the tags go to the very front, so they come before the script.
    const QString bare = QString::fromUtf8(platform::web::servedHtml(QStringLiteral("<script>x</script>")));
    EXPECT_TRUE(bare.startsWith(QLatin1String("<meta charset=\"utf-8\">")));
}

TEST(SafeHtml, EscapesTextsAndKeepsOnlySafeLinks)
{
    // Both kinds of quote are escaped, so the result also fits inside an attribute value in either
    // quoting style.
    EXPECT_EQ(shell::EscapeHtml(QStringLiteral("<img src=x onerror=\"a('b')\"> & more")),
              QStringLiteral("&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt; &amp; more"));
    // The address is used twice, as the href value and as the visible text, and must be escaped in
    // both places.
    EXPECT_EQ(shell::SafeLinkHtml(QStringLiteral("http://a.example/?q=1&r=\"2\"")),
              QStringLiteral("<a href=\"http://a.example/?q=1&amp;r=&quot;2&quot;\">http://a.example/?q=1&amp;r=&quot;2&quot;</a>"));
    // A refused address is still shown, but as plain text without a link around it.
    EXPECT_EQ(shell::SafeLinkHtml(QStringLiteral("javascript:alert(1)")), QStringLiteral("javascript:alert(1)"));
    // Browsers drop leading blanks and embedded tabs when they read an address, so the second
    // entry would run as javascript: if it were compared as written. Our own scheme is refused
    // too, so item data can't link into the store.
    for (const char* bad : {"javascript:x", " JaVa\tScRiPt:x", "data:text/html,x", "file:///etc/passwd", "vbscript:x", "/relative", "zemtu://store/news/1"})
        EXPECT_FALSE(shell::IsSafeLinkUrl(QString::fromLatin1(bad))) << bad;
    // The scheme is compared without regard to case, as HTTPS shows.
    for (const char* good : {"http://a", "HTTPS://a/b", "ftp://a/f", "mailto:a@b.example"})
        EXPECT_TRUE(shell::IsSafeLinkUrl(QString::fromLatin1(good))) << good;
}

TEST(SafeHtml, DescriptionsKeepMarkupButNothingThatRuns)
{
    const QString out = shell::CleanDescriptionHtml(QStringLiteral(
        "<p class=\"x\" onclick=\"evil()\">Text <b>bold</b> <a href=\"javascript:evil()\">js</a> "
        "<a href=\"https://ok.example/\" onmouseover=\"evil()\">ok</a></p>"
        "<script>evil()</script><iframe src=\"http://e/\"></iframe><object data=\"x\"></object>"
        "<form action=\"http://e/\"><input name=q></form><base href=\"http://e/\"><meta http-equiv=\"refresh\" content=\"0\">"
        "<img src=\"http://img.example/a.png\" onerror=\"evil()\"><img src=\"data:image/png;base64,AA\">"
        "<svg><a xlink:href=\"javascript:evil()\">s</a></svg><!-- note -->"));
    // The word occurs in the handlers, in the javascript: links and in the script's body, so one
    // check covers them all. Dropping only the script tags and leaving their text would fail here.
    EXPECT_FALSE(out.contains(QLatin1String("evil")));
    // Searched without regard to case, so a tag written back in capitals would be found too.
    for (const char* gone : {"<script", "<iframe", "<object", "<form", "<input", "<base", "<meta", "onclick", "onerror", "data:", "<!--"})
        EXPECT_FALSE(out.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << " in " << out.toStdString();
    // Cleaning works on single attributes: the paragraph loses its onclick but keeps its class,
    // and the link loses its onmouseover but keeps its href.
    for (const char* kept : {"<p class=\"x\">", "<b>bold</b>", "href=\"https://ok.example/\"", "src=\"http://img.example/a.png\""})
        EXPECT_TRUE(out.contains(QLatin1String(kept))) << kept << " in " << out.toStdString();
    // A null string compares equal to an empty one in Qt, so either result passes; what counts is
    // that no wrapper markup is added around nothing.
    EXPECT_EQ(shell::CleanDescriptionHtml(QString()), QString());
}

} // namespace
