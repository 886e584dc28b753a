// A real page saved whole from a loopback nginx: images, style sheets with url() and @import,
// scripts, background images and frames. Every reference in the saved files must point at a
// local file inside the page's resource folder that holds what the server served.
#include "tests/pagekeep/save_support.h"

#include "tests/support/nginx_server.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using namespace pagekeep_test;

namespace {

// One reference in the order of the text. The tag decides later whether the target has to be a
// local copy, a saved frame or an address on the web.
struct Reference {
    QString tag; // the element, or "css" for a style-sheet reference
    QByteArray value;
};

// Collects the references of a style sheet in order. Comments are the first alternative of the
// pattern, so a url() inside one is consumed with it and skipped. For main.css below this gives
// "print.css", "../img/paper.png" and the data: address, but not never.png. An @import with url()
// is matched by the url() part and counts once.
QList<Reference> styleReferences(const QByteArray& css)
{
    static const QRegularExpression pattern(
        QStringLiteral("/\\*.*?\\*/|url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^)]*?))\\s*\\)|@import\\s+(?:\"([^\"]*)\"|'([^']*)')"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    QList<Reference> refs;
    for (auto it = pattern.globalMatch(QString::fromUtf8(css)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("/*")))
            continue;
        for (int group = 1; group <= 5; ++group) {
            // Tests whether the group took part in the match, not whether it holds text, so an
            // empty reference such as url("") is still counted.
            if (m.capturedStart(group) >= 0) {
                refs.append({QStringLiteral("css"), m.captured(group).toUtf8()});
                break;
            }
        }
    }
    return refs;
}

// Comments, scripts and style elements are matched whole, so markup inside them is not taken for
// elements: the img that the fixture's script writes does not count. Style text goes on to
// styleReferences(), and the results stay in page order, which the comparison by index depends on.
QList<Reference> pageReferences(const QByteArray& html)
{
    static const QRegularExpression pattern(
        QStringLiteral("<!--.*?-->|<script\\b([^>]*)>.*?</script>|<style\\b[^>]*>(.*?)</style>|<([a-zA-Z]+)\\b([^>]*)>"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    // The name has to follow a blank or the start of the text, so the src in "data-src" is not
    // picked up. An unquoted value ends at a blank or ">".
    static const QRegularExpression attribute(
        QStringLiteral("(?:^|\\s)(src|href|background)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Reference> refs;
    auto attributes = [&](const QString& tag, const QString& text) {
        for (auto a = attribute.globalMatch(text); a.hasNext();) {
            const QRegularExpressionMatch m = a.next();
            for (int group = 2; group <= 4; ++group) {
                if (m.capturedStart(group) >= 0) {
                    refs.append({tag, m.captured(group).toUtf8()});
                    break;
                }
            }
        }
    };
    for (auto it = pattern.globalMatch(QString::fromUtf8(html)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(1) >= 0)
            attributes(QStringLiteral("script"), m.captured(1));
        else if (m.capturedStart(2) >= 0)
            refs.append(styleReferences(m.captured(2).toUtf8()));
        else if (m.capturedStart(3) >= 0)
            attributes(m.captured(3).toLower(), m.captured(4));
    }
    return refs;
}

// Walks a saved document and its served original side by side. It collects the local files in a
// set shared by all nested calls, so a file referenced twice counts once.
class SavedPageCheck {
public:
    SavedPageCheck(QString siteRoot, QString resourceRoot, QUrl topPage)
        : m_siteRoot(std::move(siteRoot)), m_resourceRoot(std::move(resourceRoot)), m_topPage(std::move(topPage))
    {
    }

    // Compares a saved document with what the server has at its address, reference by
    // reference, and goes on into the saved style sheets and frames.
    void check(const QString& savedFile, const QUrl& original, bool styleSheet, QList<QUrl> pages = {})
    {
        // The traces of nested calls add up, so a failure inside an imported style sheet also
        // names the documents that led to it.
        SCOPED_TRACE(savedFile.toStdString());
        const QByteArray saved = readAll(savedFile);
        const QByteArray served = readAll(servedFile(original));
        const QList<Reference> before = styleSheet ? styleReferences(served) : pageReferences(served);
        const QList<Reference> after = styleSheet ? styleReferences(saved) : pageReferences(saved);
        // The lists are compared by index, so the save must neither drop nor add a reference; what
        // it inserts must carry no src, href or background. On failure ASSERT_ returns from this
        // call alone, and an outer call goes on with its next reference.
        ASSERT_EQ(before.size(), after.size()) << saved.constData();
        // Holds the chain of pages from the top down to this one. The list is passed by value, so
        // what one frame adds is not seen by its siblings. Style sheets are left out because
        // frames are what is looked up in it.
        if (!styleSheet)
            pages.append(original);
        for (qsizetype i = 0; i < before.size(); ++i) {
            const QByteArray& was = before[i].value;
            const QByteArray& is = after[i].value;
            SCOPED_TRACE(was.toStdString() + " -> " + is.toStdString());
            const QString tag = before[i].tag;
            // Has to come before the test for "#" below: even the link "#top" is expected as a
            // full web address, whereas other references that start with "#" stay as they are.
            if (tag == QLatin1String("a") || tag == QLatin1String("area")) {
                EXPECT_TRUE(is.startsWith("http://")) << "links go to the web";
                continue;
            }
            if (was.startsWith("data:") || was.startsWith('#') || was == "about:blank") {
                EXPECT_EQ(is, was);
                continue;
            }
            // Resolved against the document that holds it: "../img/paper.png" in
            // /news/css/main.css becomes /news/img/paper.png.
            const QUrl target = original.resolved(QUrl(QString::fromUtf8(was)));
            EXPECT_FALSE(is.contains(':')) << "not a local reference";
            // Folding the ".." parts first makes the prefix test below meaningful; otherwise
            // "page17/../../x" would pass it. The slash added to the prefix there keeps a
            // neighbour such as "page170" out.
            const QString local = QDir::cleanPath(QFileInfo(savedFile).absolutePath() + QLatin1Char('/') + QString::fromUtf8(is));
            ASSERT_TRUE(local.startsWith(m_resourceRoot + QLatin1Char('/')));
            ASSERT_TRUE(QFileInfo(local).isFile());
            m_files.insert(local);
            if (tag == QLatin1String("frame") || tag == QLatin1String("iframe")) {
                // Without this case the walk would not end, since index.html frames itself and
                // frame.html frames index.html. The save breaks the circle with an empty file, and
                // the check expects just that.
                if (pages.contains(target))
                    EXPECT_EQ(QFileInfo(local).size(), 0) << "a frame back to a page being saved";
                else
                    check(local, target, false, pages);
            } else if (target.path().endsWith(QLatin1String(".css"))) {
                // Follows @import as deep as it goes. Nothing here stops a circle of style sheets,
                // so the fixture must not contain one.
                check(local, target, true, pages);
            } else {
                EXPECT_EQ(readAll(local), readAll(servedFile(target)));
            }
        }
    }

    int filesChecked() const { return int(m_files.size()); }

private:
    // Leaves out the query, so img/photo.jpg?size=2 is compared with the file photo.jpg that nginx
    // serves for it.
    QString servedFile(const QUrl& url) const { return m_siteRoot + url.path(); }

    QString m_siteRoot;
    QString m_resourceRoot;
    QUrl m_topPage;
    QSet<QString> m_files;
};

// The name makes each image distinct, so a mixed-up copy fails the comparison. The tail starts
// with a zero byte and therefore needs its explicit length; with it, code that treats images as
// text would be noticed.
QByteArray png(const char* name)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + name + QByteArray("\0\x01\x02\xff", 4);
}

class NginxFullSave : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(site.isValid());
        // Needed before the files are written, because site.css contains an address with host and
        // port.
        port = testsupport::freeLoopbackPort();
        const QByteArray origin = "127.0.0.1:" + QByteArray::number(port);
        // Each entry brings a case of its own: two app.js in different folders that would clash
        // under one name, quoted and bare attributes, a commented-out image, a reference that
        // starts with "//", a style sheet that imports another, and paper.png used by both the
        // page and its frame.
        const struct {
            const char* path;
            QByteArray bytes;
        } files[] = {
            {"news/index.html",
             "<!DOCTYPE html>\n<html><head><title>Fixture</title>\n"
             "<link rel=\"stylesheet\" href=\"css/main.css\">\n"
             "<link rel=\"stylesheet\" href=\"/shared/site.css\">\n"
             "<script src=\"js/app.js\"></script><script src=\"lib/app.js\"></script>\n"
             "<script>if (a<b) document.write('<img src=\"nope.gif\">');</script>\n"
             "<style>@import url(\"css/extra.css\"); .hero { background: url(img/hero.png) }</style>\n"
             "</head>\n<body background=\"img/bg.gif\">\n"
             "<table background='img/table.gif'><tr><td background=img/td.gif>cell</td></tr></table>\n"
             "<!-- <img src=\"commented.png\"> -->\n"
             "<img src=\"img/logo.png\" alt=\"logo\"><IMG SRC='img/logo.png'>\n"
             "<img src=\"img/photo.jpg?size=2\">\n"
             "<iframe src=\"frame.html\"></iframe><iframe src=\"about:blank\"></iframe>"
             "<iframe src=\"index.html\"></iframe>\n"
             "<a href=\"page2.html\">next</a> <a href=\"#top\">top</a>\n</body></html>\n"},
            {"news/frame.html",
             "<html><head><link rel=stylesheet href=css/frame.css></head>"
             "<body><img src='img/inframe.png'><iframe src='index.html'></iframe></body></html>"},
            {"news/css/main.css",
             "@import \"print.css\";\nbody { background: url('../img/paper.png') no-repeat }\n"
             ".x { background: url(data:image/png;base64,AAAA) }\n/* url(never.png) */\n"},
            {"news/css/print.css", ".p { background-image: url(\"/img/abs.png\"); }\n"},
            {"news/css/extra.css", ".e { background: url(../img/extra.png) }\n"},
            {"news/css/frame.css", ".f { background: url(../img/paper.png) }\n"},
            {"shared/site.css", "div { background: url(//" + origin + "/news/img/sr.png) }\n"},
            {"news/js/app.js", "var fromJs = 1;\n"},
            {"news/lib/app.js", "var fromLib = 2;\n"},
            {"news/img/bg.gif", "GIF89a-bg"},
            {"news/img/table.gif", "GIF89a-table"},
            {"news/img/td.gif", "GIF89a-td"},
            {"news/img/logo.png", png("logo")},
            {"news/img/photo.jpg", "\xff\xd8\xff\xe0photo"},
            {"news/img/hero.png", png("hero")},
            {"news/img/paper.png", png("paper")},
            {"news/img/extra.png", png("extra")},
            {"news/img/sr.png", png("sr")},
            {"news/img/inframe.png", png("inframe")},
            {"img/abs.png", png("abs")},
        };
        for (const auto& f : files)
            ASSERT_TRUE(site.write(QStringLiteral("site/") + QString::fromLatin1(f.path), f.bytes)) << f.path;
        // The charset line makes nginx name utf-8 in the type of HTML pages, which the charset
        // element expected at the top of the saved page relies on. The first placeholder takes the
        // port, the second the site folder.
        const QString blocks = QStringLiteral(
            "  types { text/html html; text/css css; application/javascript js; image/png png;"
            " image/gif gif; image/jpeg jpg; }\n"
            "  charset utf-8;\n"
            "  server { listen 127.0.0.1:%1; root %2; }\n")
                                   .arg(port)
                                   .arg(site.path(QStringLiteral("site")));
        // Where nginx cannot be started the test is skipped, not failed. Skipping in SetUp also
        // keeps the test body from running.
        if (!nginx.start(site, blocks, port))
            GTEST_SKIP() << nginx.error().toStdString();
    }

    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Declared before nginx and so destroyed after it: the folder outlives the server object that
    // reads from it.
    testsupport::SharedFolder site;
    testsupport::NginxServer nginx;
    int port = 0;
};

TEST_F(NginxFullSave, EveryReferenceOfTheSavedPagePointsAtAServedCopy)
{
    const QString store = home().path(QStringLiteral("store"));
    const FullSaveResult r = fullSave(url("/news/index.html"), store, "page17");
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.handedOut);
    const QString pageFile = store + QStringLiteral("/page17.html");
    // The library hands the page back in memory and writes just the resources. The test stores the
    // page beside the folder page17, since its references are relative to that place.
    ASSERT_TRUE(writeAll(pageFile, r.page));

    EXPECT_TRUE(r.page.startsWith("<!DOCTYPE html>\r\n<!-- saved from url=(0038)" + QByteArray::fromStdString(url("/news/index.html"))
                                  + " -->\r\n<meta charset=utf-8><!-- added by Zemtu -->"))
        << r.page.left(200).constData();
    EXPECT_TRUE(r.page.contains("document.write('<img src=\"nope.gif\">')"));

    const QString resources = store + QStringLiteral("/page17");
    SavedPageCheck served(site.path(QStringLiteral("site")), resources, QUrl(QString::fromStdString(url("/news/index.html"))));
    served.check(pageFile, QUrl(QString::fromStdString(url("/news/index.html"))), false);
    // The fixture leads to five style sheets, two scripts, eleven different images and three frame
    // files, so a walk that missed a branch would be likely to fall below 20.
    EXPECT_GE(served.filesChecked(), 20);

    // Every file the save made lies in the resource folder under a safe name.
    const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9._~!$()*+,;=@-]+$"));
    int files = 0;
    for (QDirIterator it(resources, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QFileInfo info(it.next());
        EXPECT_TRUE(safeName.match(info.fileName()).hasMatch()) << info.filePath().toStdString();
        EXPECT_FALSE(info.isSymLink());
        // Folders have their names checked as well, but only files add to the count.
        files += info.isFile();
    }
    EXPECT_GE(files, 20);
    // Hidden entries are listed too, so a temporary file left beside the page would fail this.
    EXPECT_EQ(QDir(store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("page17"), QStringLiteral("page17.html")}));
}

} // namespace
