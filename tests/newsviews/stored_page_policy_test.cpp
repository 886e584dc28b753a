// A library document opened later, in the browser and in the HTML editor, loads only from its
// own resource folder: whatever the saved page still names on the web is not fetched (so the
// site never learns that it was read), while its saved frames and pictures show.
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/schema_library.h"
#include "library/bm_folders.h"
#include "library/rpt_document_store.h"
#include "library/rpt_operations.h"
#include "newsviews/base_html_edit_view.h"
#include "platform/web/web_view.h"
#include "tests/core/db_files_fixture.h"
#include "tests/newsviews/probe_server.h"
#include "tests/support/event_wait.h"
#include "tests/support/store_test.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using testsupport::waitFor;

// A local probe server plays the web: the saved page and its saved frame name thirteen of its
// paths beside their own picture and frame. SetUp writes these files into the document's folder
// and adds the document through the database thread. Each test opens it in one kind of view, waits
// for the load, checks that the own picture has a width and then, after a further wait, that the
// server has seen no connection. The database, its operations, the thread and the scheme handler
// must be up before the document is added and opened.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives late requests time to arrive. A connection count read straight after the load would say
// nothing about fetches that start later, such as media or prefetch.
void settleFor(int ms)
{
    testsupport::runEventsFor(ms);
}

// Everything a saved page may still name on the web, in one head and body; `own` is the name of
// the document's resource folder.
QByteArray savedPage(const probetest::ProbeServer& web, const QString& own)
{
    // `%1` becomes the server's base address and `%2` the resource folder's name, so `%1img.png`
    // is a web address and `%2/own.png` a path relative to the main file. One arg() call fills
    // both, so a percent sign inside the first value is not taken for a marker.
    const QString page = QStringLiteral(
        "<html><head><title>stored</title>"
        "<link rel=\"stylesheet\" href=\"%1style.css\"><link rel=\"icon\" href=\"%1favicon.ico\">"
        "<link rel=\"preconnect\" href=\"%1\"><link rel=\"prefetch\" href=\"%1prefetch\">"
        "<style>@font-face { font-family: W; src: url(%1font.woff); } body { font-family: W; background: url(%1bg.png); }</style>"
        "</head><body><p>stored text</p>"
        "<img id=\"web\" src=\"%1img.png\"><img id=\"own\" src=\"%2/own.png\">"
        "<object data=\"%1object.swf\"></object><embed src=\"%1embed.swf\">"
        "<video src=\"%1video.mp4\" poster=\"%1poster.png\" autoplay></video><audio src=\"%1audio.mp3\" autoplay></audio>"
        "<iframe src=\"%1frame.html\"></iframe><iframe id=\"frame\" src=\"%2/frame.html\"></iframe>"
        "</body></html>")
                             .arg(web.url(QString()), own);
    return page.toUtf8();
}

// A saved frame: its own text and picture, and one more web picture.
QByteArray savedFrame(const probetest::ProbeServer& web)
{
    // The frame lies inside the resource folder, so its picture is plain `own.png`, where the main
    // page has to name the folder as well.
    return QStringLiteral("<html><body><p>saved frame</p><img id=\"i\" src=\"own.png\"><img src=\"%1inframe.png\"></body></html>")
        .arg(web.url(QString()))
        .toUtf8();
}

// googletest builds a new fixture object for each test, so the server's connection count starts
// from zero every time.
class StoredPagePolicy : public dbtest::DbFilesTest {
protected:
    void SetUp() override
    {
        DbFilesTest::SetUp();
        ASSERT_TRUE(core::CreateRptDb());
        library::RegisterLibraryOperations();
        ASSERT_TRUE(core::CDbThread::Start());
        shell::InstallZemtuSchemeHandler();
        ASSERT_TRUE(web.listening());
        for (const char* path : {"style.css", "favicon.ico", "prefetch", "font.woff", "bg.png", "img.png", "object.swf",
                                 "embed.swf", "video.mp4", "poster.png", "audio.mp3", "frame.html", "inframe.png"})
            web.serve(QLatin1String(path), "text/plain", "x");
        // A library document with its resource folder.
        document.storeKind = news::RSS_STORE_LIBRARY;
        // Must come before the file paths are worked out: they are built from the folder, name and
        // type that the document reports after this call.
        document.SaveContentAsFile(QStringLiteral("http://example.com/saved.html"), QStringLiteral("html"));
        document.title = QStringLiteral("saved");
        files = library::RptDocumentFilesOf(document.FileFolder(), document.FileName(), document.FileType());
        // The document's file name is also the folder name used in the page's relative links.
        ASSERT_TRUE(testsupport::writeFile(files.mainFile, savedPage(web, document.FileName())));
        ASSERT_TRUE(testsupport::writeFile(files.resourceFolder + QStringLiteral("/own.png"), png()));
        ASSERT_TRUE(testsupport::writeFile(files.resourceFolder + QStringLiteral("/frame.html"), savedFrame(web)));
        // The browser test opens the document by its id, so it has to be in the store first. The
        // result is read right after the call, which relies on DoDbAction returning only once the
        // work is done.
        library::RptAddNewsItemRecord add{&root, &document, false};
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RPT_ADD_NEWS_ITEM, &add);
        ASSERT_TRUE(add.result);
    }
    void TearDown() override
    {
        // The database thread stops before the base class takes down what the thread works on, in
        // the reverse order of SetUp.
        storetest::StopDbThread();
        DbFilesTest::TearDown();
    }

    probetest::ProbeServer web;
    library::BMFolders root{true, 1};
    news::RSSNews document;
    library::RptDocumentFiles files;
};

TEST_F(StoredPagePolicy, BrowserShowsTheSavedFramesAndPicturesAndReachesNoSite)
{
    platform::web::WebView view;
    view.resize(600, 500);
    view.show();
    bool loaded = false;
    // Connected before navigate(), so the signal cannot be missed. Its success flag is ignored,
    // because the checks on the page's content decide.
    QObject::connect(view.webPage(), &QWebEnginePage::loadFinished, &view, [&](bool) { loaded = true; });
    view.navigate(QUrl(shell::StorePageUrl(news::RSS_STORE_LIBRARY, document.id)));
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    // Turns the asynchronous script call into a plain return value: events run until the callback
    // has stored the answer. If none comes within 5 seconds, the check fails and the invalid
    // QVariant converts to 0, false or an empty string.
    const auto ask = [&](const QString& script) {
        QVariant answer;
        bool done = false;
        view.runInAppWorld(script, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 5000));
        return answer;
    };
    // Asked again until true, since the frame's picture may come after the main page.
    // contentDocument is null for a frame of a foreign origin, and `complete` also holds for a
    // broken picture, hence the test of naturalWidth.
    EXPECT_TRUE(waitFor([&] {
        return ask(QStringLiteral("(function (f) { var d = f && f.contentDocument; var i = d && d.getElementById('i');"
                                  " return !!(i && i.complete && i.naturalWidth > 0 && d.body.innerText.indexOf('saved frame') >= 0); })"
                                  "(document.getElementById('frame'))"))
            .toBool();
    })) << "the saved frame did not show with its picture";
    EXPECT_GT(ask(QStringLiteral("document.getElementById('own').naturalWidth")).toInt(), 0);
    EXPECT_EQ(ask(QStringLiteral("document.title")).toString(), QStringLiteral("stored"));
    settleFor(1500);
    // Connections are counted, not requests: the preconnect link would open a connection without
    // asking for anything.
    EXPECT_EQ(web.connections(), 0) << web.requests().join(QLatin1Char(' ')).toStdString();
}

TEST_F(StoredPagePolicy, EditorOpensTheSavedPageWithoutReachingAnySite)
{
    newsviews::CBaseHtmlEditView editor;
    editor.resize(600, 500);
    editor.show();
    bool loaded = false, ok = false;
    QObject::connect(&editor, &newsviews::CBaseHtmlEditView::documentLoaded, &editor, [&](bool good) {
        loaded = true;
        ok = good;
    });
    // Opened by path here, not through the store's page address, so this covers a second way of
    // loading the same files.
    editor.LoadFile(files.mainFile, files.resourceFolder);
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(waitFor([&] { return editor.RunScript(QStringLiteral("document.getElementById('own').naturalWidth")).toInt() > 0; }, 5000));
    settleFor(1500);
    EXPECT_EQ(web.connections(), 0) << web.requests().join(QLatin1Char(' ')).toStdString();
    // What is saved is the page as it was: the web addresses stay in the file.
    ASSERT_TRUE(editor.SaveDocument());
    const QString saved = QString::fromUtf8(testsupport::readFile(files.mainFile));
    EXPECT_TRUE(saved.contains(web.url(QStringLiteral("img.png")))) << saved.toStdString();
    // However the editor keeps the page from loading web content, no such policy text may end up
    // in the stored file.
    EXPECT_FALSE(saved.contains(QLatin1String("Content-Security-Policy"))) << saved.toStdString();
}

} // namespace
