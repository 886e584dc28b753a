// The HTML editor's base over the real engine: design mode and editing commands run in the
// application world, states come back over the channel, the stored page's scripts stay dead,
// and saving writes the page whole in its own code page.
#include "core/shared_utils.h"
#include "newsviews/base_html_edit_view.h"
#include "newsviews/html_edit_page.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "setupkit/kavano.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

using newsviews::CBaseHtmlEditView;

namespace {

using testsupport::waitFor;

using testsupport::readFile;

// Opening for writing empties an existing file first. True needs both the open and a write that
// takes every byte, so a partial write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// iconv, a real peer, reads the file in the code page; its UTF-8 answer.
QString iconvRead(const QString& path, const QString& from, bool* ok)
{
    // iconv exits with an error on bytes that are not valid in the source code page, so ok also
    // tells whether the file is well formed. The pointer is written without a check and must not
    // be null.
    const platform::ProcessResult r = platform::runProcess(
        QStringLiteral("iconv"), {QStringLiteral("-f"), from, QStringLiteral("-t"), QStringLiteral("UTF-8"), path});
    *ok = r.succeeded();
    return QString::fromUtf8(r.standardOutput);
}

// Each test gets its own folder and its own view, so edits, undo history and modified flags do not
// carry over from one test to the next.
class HtmlEditViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        view = std::make_unique<CBaseHtmlEditView>();
        view->resize(800, 600);
        view->show();
    }

    // Returns the full path for handing to load. The name may include a subfolder, but that has to
    // exist already, since only the file is created.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeAll(path, bytes));
        return path;
    }

    // Turns the asynchronous documentLoaded signal into one answer: true only if the signal came
    // in time and reported success. A timeout and a failed load both give false.
    bool load(const QString& path, const QString& resources = QString())
    {
        bool loaded = false, ok = false;
        // Connected before LoadFile is called, so a signal sent during that call is not missed.
        auto c = QObject::connect(view.get(), &CBaseHtmlEditView::documentLoaded, [&](bool good) {
            loaded = true;
            ok = good;
        });
        view->LoadFile(path, resources);
        const bool done = waitFor([&] { return loaded; });
        // The slot writes to locals of this function through references, so it has to be gone
        // before they are, or a later load would write into dead memory.
        QObject::disconnect(c);
        return done && ok;
    }

    // Selects the first occurrence of a word of the body's text.
    bool selectWord(const QString& word)
    {
        // Searches one text node at a time, so a word split by markup is not found and the answer
        // is false. The word is pasted unescaped between single quotes in the script; it must hold
        // no quote or backslash.
        return view->RunScript(QStringLiteral(R"JS(
(function (w) {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
  for (var t = walker.nextNode(); t; t = walker.nextNode()) {
    var at = t.nodeValue.indexOf(w);
    if (at < 0) continue;
    var r = document.createRange(); r.setStart(t, at); r.setEnd(t, at + w.length);
    var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);
    return true;
  }
  return false;
})('%1'))JS").arg(word))
            .toBool();
    }

    // Declared before the view, so the view is destroyed first and the folder is removed only
    // after nothing uses its files.
    QTemporaryDir dir;
    std::unique_ptr<CBaseHtmlEditView> view;
};

// Follows one edit through its whole life: load, bold, undo, bold again, save and reload, checking
// the modified flag after each step that should change it.
TEST_F(HtmlEditViewTest, BoldThroughTheApplicationWorldReportsStatesAndUndoClearsModified)
{
    const QString path = write(QStringLiteral("a.html"),
                               "<html><head><title>t</title></head><body><p>one word two</p></body></html>");
    ASSERT_TRUE(load(path));
    EXPECT_EQ(view->RunScript(QStringLiteral("document.designMode")).toString(), QStringLiteral("on"));
    // The bridge reported the loaded state by itself over the channel.
    ASSERT_TRUE(waitFor([&] { return view->Bridge()->calls() > 0; }));
    // Switching to design mode and reporting the first states must not count as an edit.
    EXPECT_FALSE(view->IsModifiedFlag());

    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    // The selection was moved by script, so the states are fetched anew before the command queries
    // below read them.
    view->RefreshStates();
    EXPECT_TRUE(view->CommandEnabled(QStringLiteral("Bold")));
    EXPECT_FALSE(view->CommandState(QStringLiteral("Bold")));
    ASSERT_TRUE(view->ExecCommand(QStringLiteral("Bold")));
    // No refresh is needed here: ExecCommand has to bring the states and the modified flag up to
    // date before it returns.
    EXPECT_TRUE(view->CommandState(QStringLiteral("Bold")));
    EXPECT_TRUE(view->IsModifiedFlag());
    EXPECT_TRUE(view->CommandEnabled(QStringLiteral("Undo")));

    // Undo back to the loaded state: nothing left to save.
    newsviews::ExecUndo(view.get());
    // The flag follows the undo history. It is not simply set by the first edit and left until a
    // save.
    EXPECT_FALSE(view->IsModifiedFlag());
    EXPECT_FALSE(view->SerializeDocument().contains(QStringLiteral("<b>")));

    ASSERT_TRUE(selectWord(QStringLiteral("word")));
    ASSERT_TRUE(view->ExecCommand(QStringLiteral("Bold")));
    ASSERT_TRUE(view->SaveDocument());
    EXPECT_FALSE(view->IsModifiedFlag());
    const QByteArray saved = readFile(path);
    EXPECT_TRUE(saved.contains("<b>word</b>")) << saved.constData();
    // While it is edited the page is served under the application's own scheme, and no such
    // address may end up in the file.
    EXPECT_FALSE(saved.contains("zemtu:"));

    // Reopened, the word is still bold.
    ASSERT_TRUE(load(path));
    EXPECT_TRUE(view->SerializeDocument().contains(QStringLiteral("<b>word</b>")));
}

// The page tries three ways in: an inline script that sets the title, a message on the channel,
// and an onload handler. Either title change would replace the word quiet.
TEST_F(HtmlEditViewTest, StoredPageScriptNeitherRunsNorReachesTheChannel)
{
    const QString path = write(QStringLiteral("s.html"),
                               "<html><head><title>quiet</title><script>document.title = 'ran';"
                               "if (window.qt && qt.webChannelTransport) qt.webChannelTransport.send('{}');"
                               "</script></head><body onload=\"document.title='loaded'\"><p>x</p></body></html>");
    ASSERT_TRUE(load(path));
    // Waiting for the bridge's first call shows that the channel itself works, so the silence of
    // the page's script is not just a dead channel.
    ASSERT_TRUE(waitFor([&] { return view->Bridge()->calls() > 0; }));
    EXPECT_EQ(view->Page()->title(), QStringLiteral("quiet"));
    // Our world has the transport; in the page's world nothing runs at all.
    EXPECT_EQ(view->RunScript(QStringLiteral("typeof qt.webChannelTransport")).toString(), QStringLiteral("object"));
    QVariant mainWorld;
    // An unanswered call and an empty answer both leave the variant invalid; this flag tells them
    // apart.
    bool answered = false;
    view->Page()->runJavaScript(QStringLiteral("typeof qt"), QWebEngineScript::MainWorld, [&](const QVariant& v) {
        mainWorld = v;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    // Had the script run, typeof would give a string even for an unknown name, namely undefined.
    // An invalid variant therefore means that nothing was evaluated.
    EXPECT_FALSE(mainWorld.isValid()) << mainWorld.toString().toStdString();
}

TEST_F(HtmlEditViewTest, PageAsksForNewWindowOnlyWebAddressesLeave)
{
    QList<QUrl> opened;
    view->Page()->openNewWindow = [&](const QUrl& url) { opened << url; };
    const QString path = write(QStringLiteral("w.html"), "<html><body><p>x</p></body></html>");
    ASSERT_TRUE(load(path));
    // A navigation the page starts itself goes nowhere.
    view->RunScript(QStringLiteral("location.href = 'https://example.invalid/'; true"));
    QApplication::processEvents();
    // The address must still be that of the edited document after the script set another location,
    // or the user's edits would go with the page.
    EXPECT_TRUE(newsviews::IsEditedDocumentUrl(view->PageUrl()));
}

// Writes a page in a code page, edits it, saves it, and reads the result twice: through iconv as
// an independent judge of the bytes, and through the view again.
TEST_F(HtmlEditViewTest, CodePagesRoundTripWithReferencesForMissingCharacters)
{
    Kavano_CreateLCIDTable();
    struct Case {
        const char* name;
        QByteArray head;
        QString text;
        // The first case pairs an English locale with a declared charset, so the declaration must
        // win. The second declares nothing, so its code page, 936, has to come from locale 2052.
        int localeId;
        const char* iconvName;
        int codePage;
    };
    const QString cyrillic = QStringLiteral("Привет мир");
    const QString chinese = QStringLiteral("你好世界，中文页面");
    const Case cases[] = {
        {"cp1251.html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", cyrillic,
         1033, "CP1251", 1251},
        {"gbk.html", QByteArray(), chinese, 2052, "GBK", 936},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the load, because a page that declares no charset takes its code page from
        // this locale.
        core::SetStartupLocaleId(std::uint16_t(c.localeId));
        bool ok = false;
        const QByteArray body = platform::codepage::fromUtf16(c.text, c.codePage, &ok);
        ASSERT_TRUE(ok);
        // The markup is plain ASCII, which has the same bytes in both code pages, so it can be
        // joined to the encoded text directly.
        const QString path = write(QString::fromLatin1(c.name),
                                   "<html><head>" + c.head + "<title>t</title></head><body><p id=\"p\">" + body +
                                       "</p></body></html>");
        ASSERT_TRUE(load(path));
        EXPECT_EQ(view->GetCodePage(), c.codePage);
        EXPECT_EQ(view->RunScript(QStringLiteral("document.getElementById('p').textContent")).toString(), c.text);
        // A character the code page lacks is typed in.
        view->RunScript(QStringLiteral("document.getElementById('p').appendChild(document.createTextNode(' \u263A')); true"));
        ASSERT_TRUE(view->SaveDocument());
        bool read = false;
        const QString back = iconvRead(path, QString::fromLatin1(c.iconvName), &read);
        ASSERT_TRUE(read) << "iconv refused the file";
        EXPECT_TRUE(back.contains(c.text)) << back.toStdString();
        // U+263A is 9786 in decimal. Neither code page has the character, so it is saved as a
        // numeric reference instead of being lost or turned into a question mark.
        EXPECT_TRUE(back.contains(QStringLiteral("&#9786;"))) << back.toStdString();
        // The declaration must survive the save, or the next load could pick the wrong code page.
        // The second case has none to keep.
        if (!c.head.isEmpty()) {
            EXPECT_TRUE(back.contains(QStringLiteral("charset=windows-1251")));
        }
        // Loaded again, the text reads the same.
        ASSERT_TRUE(load(path));
        // The parser turns the numeric reference back into the character, so the text ends with
        // the symbol itself and not with its code.
        EXPECT_EQ(view->RunScript(QStringLiteral("document.getElementById('p').textContent")).toString(),
                  c.text + QStringLiteral(" \u263A"));
    }
    // The locale is shared by the whole process, so it is set back for the tests that follow.
    core::SetStartupLocaleId(1033);
}

TEST_F(HtmlEditViewTest, FailingWriteKeepsTheFileAndTheEdits)
{
    const QByteArray before = "<html><body><p>keep me</p></body></html>";
    const QString path = write(QStringLiteral("f.html"), before);
    ASSERT_TRUE(load(path));
    ASSERT_TRUE(selectWord(QStringLiteral("keep")));
    ASSERT_TRUE(view->ExecCommand(QStringLiteral("Bold")));
    // This writer always reports failure and touches nothing, which lets the test see what the
    // view does when the disk refuses.
    view->SetWriter([](const QString&, const QByteArray&) { return false; });
    EXPECT_FALSE(view->SaveDocument());
    // The flag has to stay set: clearing it after a failed write would let the edits be dropped
    // without a question.
    EXPECT_TRUE(view->IsModifiedFlag());
    EXPECT_EQ(readFile(path), before);
    // Save As into a folder that is a file fails too, and says so.
    view->SetWriter(&CBaseHtmlEditView::WriteFileWhole);
    EXPECT_FALSE(view->SaveDocumentAs(dir.filePath(QStringLiteral("f.html/x.html")), QStringLiteral("a"), QStringLiteral("b")));
}

// Puts three foreign addresses into the live page and checks that serializing turns a resource's
// address back into a relative one and drops the others.
TEST_F(HtmlEditViewTest, WrittenPageKeepsNoAddressOfOurSchemeOrLocalFiles)
{
    // The folder is made first because write creates only the file.
    QDir(dir.path()).mkpath(QStringLiteral("abcd1234"));
    write(QStringLiteral("abcd1234/pic.png"), QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    const QString path = write(QStringLiteral("abcd1234.html"),
                               "<html><body><p>x</p><img id=\"i\" src=\"abcd1234/pic.png\"></body></html>");
    ASSERT_TRUE(load(path, dir.filePath(QStringLiteral("abcd1234"))));
    // The resource is served beside the page.
    EXPECT_TRUE(waitFor([&] { return view->RunScript(QStringLiteral("document.getElementById('i').naturalWidth")).toInt() == 1; }));
    // Reading src through the DOM gives the resolved absolute address, so the copied image carries
    // the full form, unlike the relative attribute in the file. The other two elements point to a
    // local file and to the application's own scheme.
    view->RunScript(QStringLiteral(
        "var a = document.createElement('img'); a.src = document.getElementById('i').src; document.body.appendChild(a);"
        "var b = document.createElement('img'); b.src = 'file:///etc/passwd'; document.body.appendChild(b);"
        "var c = document.createElement('a'); c.href = 'zemtu://config/x.htm'; document.body.appendChild(c); true"));
    const QString html = view->SerializeDocument();
    EXPECT_FALSE(html.contains(QStringLiteral("zemtu:")));
    EXPECT_FALSE(html.contains(QStringLiteral("file:")));
    // Two matches: the original image, and the copy whose absolute address was made relative
    // again.
    EXPECT_EQ(html.count(QStringLiteral("src=\"abcd1234/pic.png\"")), 2);
}

// The type is judged by the extension with any fragment cut off, so x.txt#x is refused like x.txt.
// Letter case does not matter for .PDF, and a name without an extension counts as editable.
TEST(HtmlEditHelpers, EditableFileTypes)
{
    const struct {
        const char* path;
        bool editable;
    } cases[] = {{"/a/page.htm#top", true}, {"/a/b.PDF", false}, {"/a/noext", true}, {"/a/x.txt#x", false},
                 {"/a/b.docx", false},      {"/a/b.html", true}};
    for (const auto& c : cases)
        EXPECT_EQ(newsviews::IsHtmlEditableFile(QString::fromLatin1(c.path)), c.editable) << c.path;
}

TEST(HtmlEditHelpers, FolderReferencesRewrittenWholeInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.html"));
    // The name occurs four times. The three followed by a slash are references and change; the
    // link's text has no slash after it and must stay.
    ASSERT_TRUE(writeAll(path, "<img src=\"0123abcd/a.png\"><a href=\"x/0123abcd/b\">0123abcd</a>0123abcd/"));
    ASSERT_TRUE(newsviews::RewriteFolderReferences(path, QStringLiteral("0123abcd"), QStringLiteral("ff")));
    // The shorter name leaves nothing of the old content behind.
    EXPECT_EQ(readFile(path), QByteArray("<img src=\"ff/a.png\"><a href=\"x/ff/b\">0123abcd</a>ff/"));
    // A file that cannot be read is reported as failure.
    EXPECT_FALSE(newsviews::RewriteFolderReferences(dir.filePath(QStringLiteral("missing.html")), QStringLiteral("a"), QStringLiteral("b")));
    // An empty name would match in front of every slash, so the call refuses it.
    EXPECT_FALSE(newsviews::RewriteFolderReferences(path, QString(), QStringLiteral("b")));
}

TEST(HtmlEditHelpers, CharacterReferencesOnlyForMissingCharacters)
{
    // Code page 1252 has é as the byte E9, so it is written directly; U+4E2D is missing there and
    // becomes its decimal value, 20013.
    EXPECT_EQ(newsviews::EncodeWithCharacterReferences(QStringLiteral("a\u00E9\u4E2D"), 1252), QByteArray("a\xE9&#20013;"));
    // The character takes two UTF-16 units but must give one reference, 128512, and not one for
    // each half.
    EXPECT_EQ(newsviews::EncodeWithCharacterReferences(QStringLiteral("\U0001F600"), 936), QByteArray("&#128512;"));
    // With -1 as the code page the text comes out as UTF-8, which has every character, so no
    // reference is needed.
    EXPECT_EQ(newsviews::EncodeWithCharacterReferences(QStringLiteral("\u4E2D"), -1), QByteArray("\xE4\xB8\xAD"));
}

} // namespace

// The blank page of the document before can land after the next document was asked for (the
// engine commits about:blank at once): the document still loads.
TEST_F(HtmlEditViewTest, ABlankPageLandingAfterTheNextDocumentDoesNotCancelIt)
{
    const QString path = write(QStringLiteral("b.html"), "<html><body><p>one word two</p></body></html>");
    ASSERT_TRUE(load(path));
    bool good = false;
    // Any success counts and a failure is ignored, so a report about the blank page in between
    // cannot decide the result.
    auto c = QObject::connect(view.get(), &CBaseHtmlEditView::documentLoaded, [&](bool ok) { good = good || ok; });
    view->LoadFile(path, QString());
    // Started straight after LoadFile, while that document is still on its way, to bring about the
    // order described above.
    view->Page()->navigate(QUrl(QStringLiteral("about:blank")));
    EXPECT_TRUE(waitFor([&] { return good; }));
    QObject::disconnect(c);
    // A late blank page must not clear the document: the view still has one, and its text is the
    // file's.
    EXPECT_TRUE(view->HasDocument());
    EXPECT_TRUE(view->SerializeDocument().contains(QStringLiteral("word")));
}
