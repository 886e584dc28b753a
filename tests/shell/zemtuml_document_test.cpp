// The handed-over document: its reader, its time format, the actions on a publication and
// the kind-driven dispatch of the opener.
#include "core/settings.h"
#include "platform/messages.h"
#include "shell/main_window_messages.h"
#include "shell/zemtuml_document.h"
#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace shell;

namespace {

// Feeds the document code with XML built here: one helper wraps a body in the root element,
// another parses it, and the opener tests write the same bytes to a file first. The parse fills a
// document and records its kind, which can stay set when the parse fails; the opener chooses its
// action by that kind. Actions reach the main window as messages to a receiver found by name, so
// WindowLog has to exist before a document is opened, and the last test relies on no such receiver
// being there. Time and path tests set the time zone or the data folder before they parse.
QByteArray doc(const QByteArray& body, const QByteArray& rootAttributes = "xsdVersion=\"1.0\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><zemtuml " + rootAttributes + ">" + body + "</zemtuml>";
}

// Hands the document back even when the parse failed, so a test can look at what was recorded up
// to then. Each call starts from an empty one.
ZemtuMLDocument load(const QByteArray& bytes, bool* ok = nullptr)
{
    ZemtuMLDocument d;
    const bool loaded = LoadZemtuMLBytes(bytes, d);
    if (ok)
        *ok = loaded;
    return d;
}

// A time zone with daylight saving in summer, for the whole test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        // The old value is copied, since the pointer from getenv may no longer hold after setenv.
        // tzset makes the C library take up the new zone.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    // Empty stands for no zone to put back: the variable is then removed.
    std::string m_old;
};

// The main window as the actions reach it.
struct WindowLog {
    // In order of arrival and kept over the whole test, so a single comparison at the end covers
    // order, content and messages that must not come.
    std::vector<std::pair<std::uint32_t, QString>> messages;
    // The lambda holds this object's address, so a WindowLog has to stay where it was made. What a
    // message points to is copied into a QString at once, and nothing refers to the sender's
    // memory afterwards.
    platform::Receiver receiver{[this](const platform::Message& m) -> platform::MsgResult {
        if (m.id == WM_HANDOFF_IMPORT_BACKUP) {
            const auto* d = reinterpret_cast<const ZemtuMLDocument*>(m.wParam);
            messages.emplace_back(m.id, d ? d->backup.title : QString());
            return answerBackup;
        }
        // lParam is the length in UTF-16 units, not in bytes.
        messages.emplace_back(m.id, QString::fromUtf16(reinterpret_cast<const char16_t*>(m.wParam), qsizetype(m.lParam)));
        return 0;
    }};
    // Read when a backup message arrives, so a test can change it between two documents; zero
    // means success.
    platform::MsgResult answerBackup = 0;
    // The opener finds its window by this name; without it no message would arrive here.
    WindowLog() { receiver.registerName(QString::fromLatin1(MainWindowReceiverName)); }
};

} // namespace

TEST(ZemtuMLTime, FormsAndDaylightSavingOff)
{
    // Central European time, with summer time from the last Sunday in March to the last in
    // October. 12 May lies within it, so the test tells the two readings apart: 10:20:30 gives
    // 09:20:30 UTC with daylight saving off and would give 08:20:30 with it on.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2009-05-12 10:20:30 at UTC+1, daylight saving taken as off.
    const std::int64_t expected = QDateTime(QDate(2009, 5, 12), QTime(9, 20, 30), Qt::UTC).toSecsSinceEpoch();
    // Without separators and zone the accepted rows all come down to 20090512T102030, 15
    // characters, with the T in either case. The fraction adds a 16th, and the row with a space
    // has no T.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2009-05-12T10:20:30", true},
        {"20090512T102030Z", true},
        {"2009-05-12t10:20:30+08:00", true}, // the zone is ignored
        {"2009_05_12T10.20.30", true},
        {"2009-05-12T10:20:30.5", false},   // 16 characters
        {"2009-05-12 10:20:30", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // A marker value: a refused text has to leave the caller's variable as it was.
        std::int64_t t = 7;
        EXPECT_EQ(ParseDocumentTime(QString::fromLatin1(c.text), t), c.ok) << c.text;
        EXPECT_EQ(t, c.ok ? expected : 7) << c.text;
    }
}

TEST(ZemtuMLReader, PublicationRulesAndRefusals)
{
    bool ok = false;
    // No xsdVersion: refused even with valid children.
    ZemtuMLDocument d = load(doc("<publication><feeds/></publication>", "version=\"1\""), &ok);
    EXPECT_FALSE(ok);
    // The children were not taken up either, or the kind would be that of a publication.
    EXPECT_EQ(d.kind, ZEMTUML_NONE);

    // packs then feeds: the later wins; types by the exact spellings; a comment ends the list.
    d = load(doc("<signature>s</signature><publication><title>T</title>"
                 "<packs><skinPack><link>http://p</link></skinPack></packs>"
                 "<feeds><feed type=\"rss\"><link>http://a/rss</link><panel>rss</panel></feed>"
                 "<x type=\"Rss\"><link>http://b/rss</link></x>"
                 "<!-- a comment --><feed type=\"atom\"><link>http://c</link></feed></feeds>"
                 "<categories><category>c1</category><other>no</other></categories>"
                 "<createdTime>2009-05-12T10:20:30</createdTime></publication><copyright>C</copyright>"),
             &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.kind, ZEMTUML_PUBLICATION);
    EXPECT_EQ(d.signature, QStringLiteral("s"));
    EXPECT_EQ(d.copyright, QStringLiteral("C"));
    // Both lists are in the document, packs first; reading the feeds replaces the kind and leaves
    // no packs behind.
    EXPECT_EQ(d.publication.linksKind, LINKS_FEEDS);
    EXPECT_TRUE(d.publication.packs.empty());
    ASSERT_EQ(d.publication.channels.size(), 2u) << "the comment ended the list";
    // The element's name plays no part in this list: <x> is read just as <feed> is. Only the exact
    // spelling of the type counts.
    EXPECT_EQ(d.publication.channels[0].type, 1537);
    EXPECT_EQ(d.publication.channels[1].type, -1) << "mixed case is no known type, but is read";
    // Here the name does count: <other> among the categories is skipped.
    EXPECT_EQ(d.publication.categories, QStringList{QStringLiteral("c1")});
    // The number of seconds depends on the local zone, so only its presence is checked; the time
    // test above fixes a zone and checks the value.
    EXPECT_NE(d.publication.createdTime, 0);

    // Whitespace between elements is no node.
    d = load(doc("<publication><feeds>\n  <feed type=\"rss\"><link>http://a</link></feed>\n  "
                 "<feed type=\"rss\"><link>http://b</link></feed>\n</feeds></publication>"));
    EXPECT_EQ(d.publication.channels.size(), 2u);

    // The last kind wins; a failing backup fails the parse but keeps its kind.
    d = load(doc("<reply/><backup><folders><folder><feed><link>x</link></feed></folder></folders></backup>"), &ok);
    // The opener relies on this pair of results: a failed parse that still tells its kind.
    EXPECT_FALSE(ok) << "a feed without type fails its folder";
    EXPECT_EQ(d.kind, ZEMTUML_BACKUP);

    // Broken XML, an entity from outside, a document over the cap.
    EXPECT_FALSE(LoadZemtuMLBytes("<zemtuml xsdVersion=\"1\"><publication>", d));
    // A new document, so that a signature found below can only come from this parse.
    d = ZemtuMLDocument();
    // The result is not checked, since refusing the document and reading it without the entity are
    // both acceptable; what counts is the signature.
    LoadZemtuMLBytes("<!DOCTYPE z [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><zemtuml xsdVersion=\"1\">"
                     "<signature>&e;</signature></zemtuml>", d);
    // The system's account file normally names root, so that word would show that the entity had
    // been filled in from it.
    EXPECT_FALSE(d.signature.contains(QLatin1String("root"))) << "no outside entity is read";
    // The body alone is as long as the cap; the root element around it takes the document over.
    EXPECT_FALSE(LoadZemtuMLBytes(doc(QByteArray(kMaxZemtuMLBytes, ' ')), d));
}

TEST(ZemtuMLReader, BackupTreeDepthAndTimes)
{
    ZemtuMLDocument d = load(doc("<backup><title>Mine</title><updatedTime>2009-01-01T00:00:00</updatedTime>"
                                 "<createdTime>2010-01-01T00:00:00</createdTime>"
                                 "<folders><feed type=\"rss\"><link>http://stray</link></feed>"
                                 "<folder name=\"A\"><folder name=\"B\"/><feed type=\"rss\"><title>F</title>"
                                 "<link>http://f/rss</link><referenceLink>http://f/</referenceLink></feed></folder>"
                                 "</folders></backup>"));
    EXPECT_EQ(d.kind, ZEMTUML_BACKUP);
    EXPECT_EQ(d.backup.title, QStringLiteral("Mine"));
    // Both time elements write the same field, so their order in the document decides, not their
    // names.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(d.backup.time).date().year(), 2010) << "the later element wins";
    // The root stands for <folders> itself, which has no name; a feed lying directly in it is kept
    // there and not dropped.
    EXPECT_FALSE(d.backup.root.hasName);
    ASSERT_EQ(d.backup.root.folders.size(), 1u);
    EXPECT_EQ(d.backup.root.feeds.size(), 1u);
    const news::BackupFolder& a = d.backup.root.folders[0];
    EXPECT_EQ(a.name, QStringLiteral("A"));
    EXPECT_EQ(a.folders.size(), 1u);
    ASSERT_EQ(a.feeds.size(), 1u);
    EXPECT_EQ(a.feeds[0].referenceLink, QStringLiteral("http://f/"));

    // The opening tags come first and the closing ones after, so the folders lie inside each other
    // and not side by side.
    QByteArray deep;
    for (int i = 0; i < kMaxZemtuMLFolderDepth; ++i)
        deep += "<folder name=\"f\">";
    // Copied before any closing tag is added. The extra folder closes itself, so the loop below
    // can give both texts the same number of closing tags.
    QByteArray deeper = deep + "<folder name=\"x\"/>";
    for (int i = 0; i < kMaxZemtuMLFolderDepth; ++i) {
        deep += "</folder>";
        deeper += "</folder>";
    }
    bool ok = false;
    load(doc("<backup><folders>" + deep + "</folders></backup>"), &ok);
    // The surrounding <folders> does not count towards the depth: exactly the permitted number of
    // <folder> elements passes.
    EXPECT_TRUE(ok) << "16 deep is taken";
    load(doc("<backup><folders>" + deeper + "</folders></backup>"), &ok);
    EXPECT_FALSE(ok) << "17 deep is refused";
}

TEST_F(TempHomeTest, PackFileNamesBecomeBaseNamesInTheirDownloadFolders)
{
    // Has to be set before the parse, which works out the download paths from it.
    core::settings().root.GGLOBALPATH = home().path(QStringLiteral("data"));
    const ZemtuMLDocument d = load(doc(
        "<publication><packs>"
        "<channelPack><fileName>..\\\\..\\\\evil.xml</fileName></channelPack>"
        "<langPack><fileName>/etc/lang_1031.txt</fileName></langPack>"
        "<skinPack><fileName>blue.qss</fileName><defaultLang><fileName>../x.txt</fileName></defaultLang></skinPack>"
        "<other><fileName>..\\\\keep</fileName></other>"
        "<podcastPack><fileName>..</fileName></podcastPack>"
        "</packs></publication>"));
    // An unknown kind and a file name that gives no path still count as packs, so the positions
    // below match the order in the document.
    ASSERT_EQ(d.publication.packs.size(), 5u);
    const QString root = home().path(QStringLiteral("data"));
    // Backslashes separate folders just as slashes do: everything up to the last one goes, and the
    // kind of pack chooses the folder.
    EXPECT_EQ(d.publication.packs[0].filePath, root + QStringLiteral("/DownloadPacks/config/evil.xml"));
    EXPECT_EQ(d.publication.packs[1].filePath, root + QStringLiteral("/DownloadPacks/translations/lang_1031.txt"));
    EXPECT_EQ(d.publication.packs[2].filePath, root + QStringLiteral("/DownloadPacks/styles/blue.qss"));
    // The language inside a skin pack follows the rule for language packs, not that of the skin
    // around it.
    EXPECT_EQ(d.publication.packs[2].defaultLanguage.filePath, root + QStringLiteral("/DownloadPacks/translations/x.txt"));
    EXPECT_EQ(d.publication.packs[3].kind, -1);
    EXPECT_EQ(d.publication.packs[3].filePath, QStringLiteral("..\\\\keep")) << "no place of ours: the text as it is";
    EXPECT_TRUE(d.publication.packs[4].filePath.isEmpty()) << "no base name, no path";
}

TEST_F(TempHomeTest, TheOpenerActsByTheKindTheParseRecorded)
{
    WindowLog window;
    // Each call overwrites the same file and returns the opener's result: 1 when the document was
    // dealt with, 0 when it was not.
    const auto open = [this](const QByteArray& bytes) {
        const QString path = home().path(QStringLiteral("doc.zemtu"));
        testsupport::writeFile(path, bytes);
        return OpenZemtuMLDocument(path);
    };
    // One "rss" channel: subscribed in News, its link in UTF-16 units.
    EXPECT_EQ(open(doc("<publication><feeds><feed type=\"rss\"><link>http://ä.example/rss</link><panel>rss</panel>"
                       "</feed></feeds></publication>")),
              1);
    // "podcast", any other panel, packs; two channels send nothing.
    EXPECT_EQ(open(doc("<publication><feeds><feed type=\"rss\"><link>http://p/</link><panel>podcast</panel></feed>"
                       "</feeds></publication>")),
              1);
    // The panel is compared with its letter case: "RSS" is not "rss", so the link is opened as an
    // address instead of subscribed.
    EXPECT_EQ(open(doc("<publication><feeds><feed type=\"rss\"><link>http://o/</link><panel>RSS</panel></feed>"
                       "</feeds></publication>")),
              1);
    // The list's kind goes before the panel: the same "rss" leads to an import here, not to a
    // subscription.
    EXPECT_EQ(open(doc("<publication><packs><channelPack><link>http://k/</link><panel>rss</panel></channelPack>"
                       "</packs></publication>")),
              1);
    EXPECT_EQ(open(doc("<publication><feeds><feed type=\"rss\"><link>http://1</link></feed>"
                       "<feed type=\"rss\"><link>http://2</link></feed></feeds></publication>")),
              1);
    // Only web addresses count.
    EXPECT_EQ(open(doc("<publication><feeds><feed type=\"rss\"><link>file:///etc/passwd</link><panel>rss</panel>"
                       "</feed></feeds></publication>")),
              0);
    // A reply is read and dropped; a broken document and a missing file do nothing.
    EXPECT_EQ(open(doc("<reply><title>r</title></reply>")), 1);
    // The reader gives up before any kind is recorded, so there is no action to choose.
    EXPECT_EQ(open("<zemtuml"), 0);
    EXPECT_EQ(OpenZemtuMLDocument(home().path(QStringLiteral("missing.zemtu"))), 0);
    // The backup goes to the window, which answers; a non-zero answer fails. A backup whose
    // parse failed later still goes by its kind.
    EXPECT_EQ(open(doc("<backup><title>B</title><folders/></backup>")), 1);
    // The message is still sent, so C appears in the list below; only the result changes with the
    // window's answer.
    window.answerBackup = -1;
    EXPECT_EQ(open(doc("<backup><title>C</title><folders/></backup>")), 0);

    // Documents missing here sent nothing, even those that returned 1. The ä checks the length:
    // the first address has 20 UTF-16 units but 21 bytes in UTF-8, so a byte count would read one
    // unit too many.
    const std::vector<std::pair<std::uint32_t, QString>> expected = {
        {WM_HANDOFF_SUBSCRIBE_NEWS_URL, QStringLiteral("http://ä.example/rss")},
        {WM_HANDOFF_SUBSCRIBE_PODCAST_URL, QStringLiteral("http://p/")},
        {WM_HANDOFF_OPEN_URL, QStringLiteral("http://o/")},
        {WM_HANDOFF_IMPORT_NEWS_OPML_URL, QStringLiteral("http://k/")},
        {WM_HANDOFF_IMPORT_BACKUP, QStringLiteral("B")},
        {WM_HANDOFF_IMPORT_BACKUP, QStringLiteral("C")},
    };
    EXPECT_EQ(window.messages, expected);
}

// No WindowLog exists here, so the one message cannot be delivered and the result is 0. Two
// channels, which have nothing to send, return 1 in the test above.
TEST_F(TempHomeTest, WithoutAMainWindowThePublicationFails)
{
    const QString path = home().path(QStringLiteral("doc.zemtu"));
    testsupport::writeFile(path, doc("<publication><feeds><feed type=\"rss\"><link>http://a</link></feed></feeds></publication>"));
    EXPECT_EQ(OpenZemtuMLDocument(path), 0);
}
