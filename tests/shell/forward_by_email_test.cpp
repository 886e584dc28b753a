// Forwarding by e-mail over xdg-email: fakes of xdg-email and xdg-settings first on PATH record
// what they were given; a loopback server answers the pages.
#include "newsviews/base_web_view.h"
#include "platform/paths.h"
#include "shell/forward_by_email.h"
#include "tests/shell/fake_mail_desktop.h"
#include "tests/shell/main_frame_fixtures.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_http.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace shell;
using namespace mainframetest;
using shelltest::FakeMailDesktop;

namespace {

// Adds a bounded wait to the main frame fixture. The tests below read two results: the runs
// recorded by the fake mailer and the message boxes collected in host.boxes.
class ForwardTest : public MainFrameTest {
protected:
    // Mail goes out on sender threads, so runs and boxes are final only after this returns true.
    // It gives up after 20 seconds and returns false; callers assert on it so that they don't read
    // half-finished results.
    bool waitSenders() { return CSendDocumentThread::WaitForAll(std::chrono::seconds(20)); }
};

} // namespace

TEST_F(ForwardTest, PagesAndFilesReachTheMailProgramOrSayWhyNot)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/doc.pdf", testsupport::ScriptedResponse{200, "application/pdf", {}, "%PDF-1.4 loopback"});
    server.on("GET", "/page.html", testsupport::ScriptedResponse{200, "text/html; charset=utf-8", {}, "<html><body>hi</body></html>"});
    server.on("GET", "/missing.pdf", testsupport::ScriptedResponse{404, "text/plain", {}, "no"});
    server.on("GET", "/broken.pdf", testsupport::ScriptedResponse{500, "text/plain", {}, "no"});
    // The slow case is played by a 408 status, so the row tests its text without any real delay.
    server.on("GET", "/slow.pdf", testsupport::ScriptedResponse{408, "text/plain", {}, "no"});
    const QString base = QString::fromStdString(server.baseUrl());
    const QString localPdf = home().path(QStringLiteral("mine.pdf"));
    testsupport::writeFile(localPdf, "%PDF local");

    // A row is either a delivery, with attachedName set and failureText 0, or a refusal, with
    // attachedName empty and the id of the text the box must show. The loop picks its branch by
    // attachedName alone, so a new row must keep the two fields consistent.
    struct Case {
        const char* name;
        QString url;
        QString title;
        QString ext;
        bool local;
        QString attachedName; // empty: nothing sent
        int failureText;      // 0: none
        QByteArray startsWith;
    };
    const Case cases[] = {
        {"local pdf in place", localPdf, QStringLiteral("Mine"), QStringLiteral("pdf"), true, QStringLiteral("mine.pdf"), 0, "%PDF local"},
        {"pdf with a charset-less answer", base + "/doc.pdf", QStringLiteral("Report"), QStringLiteral("pdf"), false,
         QStringLiteral("Report.pdf"), 0, "%PDF-1.4"},
        {"page with a charset", base + "/page.html", QStringLiteral("A page"), QStringLiteral("html"), false,
         QStringLiteral("A page.html"), 0, ""},
        {"empty title", base + "/page.html", QString(""), QStringLiteral("html"), false, QStringLiteral("forward.html"), 0, ""},
        {"404", base + "/missing.pdf", QStringLiteral("x"), QStringLiteral("pdf"), false, {}, 6526, ""},
        {"500", base + "/broken.pdf", QStringLiteral("x"), QStringLiteral("pdf"), false, {}, 6527, ""},
        {"408", base + "/slow.pdf", QStringLiteral("x"), QStringLiteral("pdf"), false, {}, 6528, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailDesktop desktop(true);
        // The host outlives the loop, so boxes from the previous row must go before the counts
        // below mean anything.
        host.boxes.clear();
        // A failed download is already known when the call returns: the 404, 500 and 408 rows
        // expect 0, the others 1.
        EXPECT_EQ(ForwardPageByEmail(c.url, c.title, c.ext, c.local), c.attachedName.isEmpty() ? 0 : 1);
        ASSERT_TRUE(waitSenders());
        const auto runs = desktop.runs();
        if (c.attachedName.isEmpty()) {
            EXPECT_TRUE(runs.isEmpty());
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].title, LoadText(6013));
            EXPECT_EQ(host.boxes[0].content, LoadText(c.failureText));
            // A refusal has no recorded run, so the checks on runs[0] below must not be reached.
            continue;
        }
        EXPECT_TRUE(host.boxes.empty());
        ASSERT_EQ(runs.size(), 1);
        // Exactly two arguments: a name with a blank, such as "A page.html", must arrive as part
        // of one path and not be split.
        ASSERT_EQ(runs[0].size(), 2);
        EXPECT_EQ(runs[0][0], QStringLiteral("--attach"));
        const QFileInfo attached(runs[0][1]);
        EXPECT_EQ(attached.fileName(), c.attachedName);
        // A local file is attached from where it lies, without a copy. A downloaded one must lie
        // in the private temp folder under the name made from the title.
        if (c.local) {
            EXPECT_EQ(attached.absoluteFilePath(), QFileInfo(localPdf).absoluteFilePath());
        } else {
            EXPECT_TRUE(attached.absoluteFilePath().startsWith(platform::privateTempFolder()));
        }
        EXPECT_TRUE(testsupport::readFile(attached.absoluteFilePath()).startsWith(c.startsWith));
        if (c.ext == QLatin1String("html")) {
            EXPECT_TRUE(testsupport::readFile(attached.absoluteFilePath()).contains("hi"));
        }
    }
    EXPECT_TRUE(QFile::exists(localPdf)); // the user's own file stays
}

TEST_F(ForwardTest, NoHandlerIsRefusedBeforeAnyRequest)
{
    // No answers are scripted, because the point is that the request list stays empty.
    testsupport::LoopbackHttpServer server;
    FakeMailDesktop desktop(false);
    // The result is 1 although nothing was sent, unlike the 0 of a failed download. So 1 doesn't
    // prove delivery; the box and the empty run list do.
    EXPECT_EQ(ForwardPageByEmail(QString::fromStdString(server.url("/doc.pdf")), QStringLiteral("x"), QStringLiteral("pdf"), false), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].content, LoadText(6531));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(desktop.runs().isEmpty());
    // With the handler still missing, an empty address gives 0 and not 1, so it is told apart from
    // the missing-handler case.
    EXPECT_EQ(ForwardPageByEmail(QString(), QStringLiteral("x"), QStringLiteral("pdf"), false), 0);
}

TEST_F(ForwardTest, ATitleOfShellCharactersArrivesAsOneSafeName)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/doc.pdf", testsupport::ScriptedResponse{200, "application/pdf", {}, "%PDF"});
    const QString marker = home().path(QStringLiteral("ran"));
    // If a shell ever evaluated the title, the touch would create the marker file, which is
    // checked for below. The slashes and the line break test what a file name can't or shouldn't
    // carry.
    const QString title = QStringLiteral("\"quoted\" $(touch %1); rm -rf / a/b\nnext").arg(marker);
    FakeMailDesktop desktop(true);
    EXPECT_EQ(ForwardPageByEmail(QString::fromStdString(server.url("/doc.pdf")), title, QStringLiteral("pdf"), false), 1);
    ASSERT_TRUE(waitSenders());
    const auto runs = desktop.runs();
    ASSERT_EQ(runs.size(), 1);
    ASSERT_EQ(runs[0].size(), 2);
    const QFileInfo attached(runs[0][1]);
    EXPECT_FALSE(attached.fileName().contains(QLatin1Char('/')));
    EXPECT_FALSE(attached.fileName().contains(QLatin1Char('\n')));
    // Quotes, dollar sign and parenthesis are kept as they are. The comparison stops before the
    // marker path, whose slashes can't survive in a file name.
    EXPECT_TRUE(attached.fileName().startsWith(QLatin1String("\"quoted\" $(touch ")));
    EXPECT_TRUE(attached.exists());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(SafeAttachmentName(QStringLiteral(".."), QStringLiteral("html")), QStringLiteral("forward.html"));
    // A leading dash gets an underscore in front, so that the name can't be taken for an option.
    EXPECT_EQ(SafeAttachmentName(QStringLiteral("-rf"), QStringLiteral("pdf")), QStringLiteral("_-rf.pdf"));
    // The limit counts UTF-8 bytes, not characters. This character takes 3 bytes, so 300 of them
    // make 900; beside the 4 bytes of ".pdf" at most 83 fit, giving 253.
    EXPECT_LE(SafeAttachmentName(QString(300, QChar(0x4e2d)), QStringLiteral("pdf")).toUtf8().size(), 255);
}

TEST_F(ForwardTest, ExitCodesOfTheMailerMapToTheirTexts)
{
    const QString localPdf = home().path(QStringLiteral("mine.pdf"));
    testsupport::writeFile(localPdf, "%PDF local");
    // Pairs the mailer's exit code with the whole box text. Codes 2 and 5 share one text, the
    // failure texts end with the file's path, and 0 must show no box.
    const std::pair<int, QString> codes[] = {
        {2, LoadText(6532) + "\n" + localPdf},
        {5, LoadText(6532) + "\n" + localPdf},
        {3, LoadText(6535) + "\n" + localPdf},
        {4, LoadText(6530) + " : \n" + localPdf},
        {0, QString()},
    };
    for (const auto& [code, text] : codes) {
        SCOPED_TRACE(code);
        FakeMailDesktop desktop(true, code);
        host.boxes.clear();
        // The return value is ignored here: the exit code is known only once the sender has run
        // the mailer, so the box carries the outcome.
        ForwardPageByEmail(localPdf, QStringLiteral("Mine"), QStringLiteral("pdf"), true);
        ASSERT_TRUE(waitSenders());
        if (text.isEmpty()) {
            EXPECT_TRUE(host.boxes.empty());
        } else {
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].content, text);
        }
    }
    FakeMailDesktop noMailer(true, 0, false);
    host.boxes.clear();
    ForwardPageByEmail(localPdf, QStringLiteral("Mine"), QStringLiteral("pdf"), true);
    ASSERT_TRUE(waitSenders());
    ASSERT_EQ(host.boxes.size(), 1u);
    // A handler is set but the mailer itself is absent. This has its own text, distinct from 6531
    // for a missing handler.
    EXPECT_EQ(host.boxes[0].content, LoadText(6536));
}

// The page a browser view shows (Qt WebEngine offscreen): it arrives as an .html file that starts
// with the BASE tag of its folder, named by the document's title, "forward" without one.
TEST_F(ForwardTest, ABrowserPageArrivesWithTheBaseTagOfItsFolder)
{
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/dir/page.html",
              testsupport::ScriptedResponse{200, "text/html; charset=utf-8", {},
                                            "<html><head><title>Pier &amp; \"more\"</title></head><body><img src=\"pic.png\">New pier</body></html>"});
    server.on("GET", "/dir/untitled.html",
              testsupport::ScriptedResponse{200, "text/html; charset=utf-8", {}, "<html><body>No title</body></html>"});
    const QString base = QString::fromStdString(server.baseUrl());
    EXPECT_EQ(ForwardViewByEmail(nullptr, false), 0);

    newsviews::CBaseWebView view;
    view.resize(400, 300);
    view.show();
    // Connects before navigating so that a quick finish isn't missed. True means that loading
    // ended within 20 seconds, not that it succeeded, since the signal's flag is dropped.
    const auto load = [&](const QString& address) {
        bool done = false;
        auto c = QObject::connect(view.Browser(), &QWebEngineView::loadFinished, &view, [&](bool) { done = true; });
        view.Browser()->navigate(QUrl(address));
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 20000)
            testsupport::restBriefly();
        // The lambda writes to the local variable done, so the connection must be gone before this
        // returns; a later load would otherwise write to a dead stack slot.
        QObject::disconnect(c);
        return done;
    };
    // Waiting for senders alone isn't enough: the page is read from the browser first, so a sender
    // may not exist yet. This polls until a run or a box appears, then waits for the threads to
    // end.
    const auto sent = [&](FakeMailDesktop& desktop) {
        QElapsedTimer t;
        t.start();
        while (desktop.runs().isEmpty() && host.boxes.empty() && t.elapsed() < 20000)
            testsupport::restBriefly();
        EXPECT_TRUE(waitSenders());
        return desktop.runs();
    };

    struct Case {
        const char* name;
        QString path;
        QString attachedName;
        QByteArray contains;
    };
    // The first title checks that the entity &amp; arrives as a plain & and that quotes stay in
    // the name. Its query holds a slash on purpose, for the BASE check below.
    const Case cases[] = {
        {"titled page", QStringLiteral("/dir/page.html?q=a/b"), QStringLiteral("Pier & \"more\".html"), "New pier"},
        {"untitled page", QStringLiteral("/dir/untitled.html"), QStringLiteral("forward.html"), "No title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(base + c.path));
        FakeMailDesktop desktop(true);
        host.boxes.clear();
        EXPECT_EQ(ForwardViewByEmail(&view, false), 1);
        const auto runs = sent(desktop);
        EXPECT_TRUE(host.boxes.empty());
        ASSERT_EQ(runs.size(), 1);
        ASSERT_EQ(runs[0].size(), 2);
        EXPECT_EQ(runs[0][0], QStringLiteral("--attach"));
        const QFileInfo attached(runs[0][1]);
        EXPECT_EQ(attached.fileName(), c.attachedName);
        EXPECT_TRUE(attached.absoluteFilePath().startsWith(platform::privateTempFolder()));
        const QByteArray bytes = testsupport::readFile(attached.absoluteFilePath());
        // The folder must come from the path without the query. Cutting the full address at its
        // last slash would give "/dir/page.html?q=a/" instead of "/dir/".
        EXPECT_TRUE(bytes.startsWith("<BASE HREF=\"" + (base + QStringLiteral("/dir/")).toUtf8() + "\" />\n")) << bytes.left(120).toStdString();
        EXPECT_TRUE(bytes.contains(c.contains));
    }

    // No mail handler: refused before the page is read.
    FakeMailDesktop none(false);
    host.boxes.clear();
    EXPECT_EQ(ForwardViewByEmail(&view, false), 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].content, LoadText(6531));
    // Runs the event loop for up to 200 ms, so that a page read started by mistake could still
    // reach the mailer and be seen in the next check.
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(none.runs().isEmpty());
}
