// OPML of the news tree: the export (checked by xmllint and newsboat), the import's vocabulary
// and fallbacks, imports that fail without leaving anything behind, nested documents, the
// feed lists of another reader and the round trip with newsboat.
#include "core/db_thread.h"
#include "news/feed_discovery.h"
#include "news/opml_export.h"
#include "news/opml_import.h"
#include "platform/sysinfo.h"
#include "tests/core/task_test_support.h"
#include "tests/news/news_fixture.h"
#include "tests/support/loopback_http.h"

#include <QDirIterator>
#include <QProcess>
#include <QSet>

using namespace newstest;

namespace {

// A tree flattened to plain strings. Ids and map keys are left out, so a tree can equal its own
// re-import although the rows got new ids.
struct Tree {
    QStringList folders;  // "path" of every folder
    QStringList channels; // "folder path|title|feed|site|kind"
};

// Walks depth first: a folder's entry comes first, then what lies below it, and the channels of
// the starting folder come last. The starting folder itself is not listed and its title is in no
// path, so a channel directly in it has an empty path: "|Caps|...". Lists expected by the tests
// depend on this order.
void collect(const RSSFolders& folder, const QString& path, Tree& out)
{
    for (const auto& [key, child] : folder.folderMap()) {
        const QString p = path + "/" + child->title;
        out.folders << p;
        collect(*child, p, out);
    }
    for (const auto& [key, ch] : folder.channelMap())
        out.channels << QStringLiteral("%1|%2|%3|%4|%5").arg(path, ch->title, ch->xmlUrl, ch->htmlUrl).arg(ch->channelKind);
}

Tree treeOf(const RSSFolders& folder)
{
    Tree t;
    collect(folder, QString(), t);
    return t;
}

class Opml : public NewsStoreTest {
protected:
    // The base fixture comes first because loadRoot reads from the store it prepares. The network
    // check is made to answer true, so the include tests do not depend on the machine's
    // connection.
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        platform::setNetworkAliveTest([](std::uint32_t*) { return true; });
        loadRoot();
    }
    // Undoes SetUp in reverse: the progress window and the network hook are set outside the
    // fixture and would carry over into the next test, and the tree is destroyed before the base
    // fixture takes the store down.
    void TearDown() override
    {
        news::SetOpmlImportProgressWindow({});
        platform::setNetworkAliveTest(nullptr);
        root.reset();
        NewsStoreTest::TearDown();
    }
    // Rows written by SQL reach the tree only through a new load, so tests call this after
    // insertFolder, insertChannel or exec. Pointers into the earlier tree dangle afterwards.
    void loadRoot()
    {
        // Create runs before the assignment destroys the old tree, so without this line two trees
        // of the same store would exist for a moment.
        root.reset();
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = home().path(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }
    // Imports a file (operation 1136's store side) into the root; answers the new folder.
    RSSFolders* importFile(const QString& path, std::int32_t expected = 1)
    {
        // Starts as null and is not written by a failing import, so a caller's ASSERT_TRUE on the
        // answer catches the failure.
        RSSFolders* folder = nullptr;
        EXPECT_EQ(news::ImportRssOpmlFile(root.get(), path, true, &folder), expected) << news::LastOpmlImportError().toStdString();
        return folder;
    }
    // Packs both counts into one number, so one comparison covers both tables: 2 folders and 3
    // channels give 2003. The number is unambiguous below 1000 channels.
    int rows() const { return count("SELECT (SELECT COUNT(*) FROM RSSFolder) * 1000 + (SELECT COUNT(*) FROM RSSChannel)"); }
    // Imports a file with a window taking the progress; answers the percentages it was told,
    // once `expected` of them arrived (or the wait ran out).
    std::vector<platform::LParam> progressOf(const QString& path, std::size_t expected)
    {
        // The list and its mutex are declared before the window, so they are destroyed after it.
        // The handler holds references to both.
        std::vector<platform::LParam> seen;
        std::mutex m;
        platform::MessageThread window;
        EXPECT_TRUE(window.start([&](const platform::Message& msg) {
            if (msg.id == static_cast<std::uint32_t>(news::OpmlImportMessage::WM_IMPORT_PROGRESS)) {
                std::lock_guard lock(m);
                seen.push_back(msg.lParam);
            }
            return platform::MsgResult(0);
        }));
        news::SetOpmlImportProgressWindow(window.handle());
        EXPECT_TRUE(importFile(path));
        // The window is deregistered as soon as the import returns. Messages sent before that may
        // still be on their way, hence the wait that follows.
        news::SetOpmlImportProgressWindow({});
        EXPECT_TRUE(tasktest::waitFor([&] {
            std::lock_guard lock(m);
            // More messages than expected end the wait too; the caller's comparison of the whole
            // list then shows the surplus.
            return seen.size() >= expected;
        }));
        // The returned value is made before the lock is released, so a late message cannot change
        // the list while it is handed over.
        std::lock_guard lock(m);
        return seen;
    }

    std::unique_ptr<RSSFolders> root;
};

// Wraps outlines into a complete document. The head is a parameter because the import takes the
// new folder's title from it: with the default head that folder is called "Imported".
QByteArray opml(const QByteArray& body, const QByteArray& head = "<head><title>Imported</title></head>")
{
    return "<?xml version=\"1.0\"?><opml version=\"1.0\">" + head + "<body>" + body + "</body></opml>";
}

} // namespace

// The tree is a root with the folder "A & B" and the channel "top"; the folder holds "Empty" and
// "in A". The ampersands in a title and an address make the file well-formed only if the export
// escapes them.
TEST_F(Opml, ExportWritesFoldersBeforeChannelsAndLeavesOutTheNodesOwnOutline)
{
    const int a = insertFolder("A & B", 1);
    insertChannel("in A", a, "http://a.example/feed?x=1&y=2");
    insertChannel("top", 1, "http://top.example/rss");
    insertFolder("Empty", a);
    loadRoot();

    const QString path = home().path("root.opml");
    ASSERT_TRUE(news::ExportRssOpml(path, root.get()));
    QProcess lint;
    // Needs xmllint on the PATH. If it cannot be started, waitForFinished answers false and the
    // test fails instead of passing unchecked.
    lint.start("xmllint", {"--noout", path});
    ASSERT_TRUE(lint.waitForFinished(20000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    platform::xml::Document doc;
    ASSERT_TRUE(doc.loadFile(path));
    const auto r = doc.documentElement();
    EXPECT_EQ(r.nodeName(), "opml");
    EXPECT_FALSE(r.hasAttribute("version"));
    EXPECT_EQ(r.attribute("xmlns:xsd"), "http://www.w3.org/2001/XMLSchema");
    EXPECT_EQ(r.attribute("xmlns:xsi"), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(r.selectSingleNode("head/title").text(), root->title);
    const auto top = r.selectNodes("body/outline");
    // Two outlines directly under body, the folder and "top", show that the root was not written
    // as an outline around them. Its title is in the head instead.
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0].attribute("title"), "A & B");
    EXPECT_EQ(top[0].selectNodes("outline").size(), 2);
    // "Empty" was inserted after the channel "in A" but is written before it, as folders precede
    // channels at this level too.
    EXPECT_EQ(top[0].selectNodes("outline")[0].attribute("title"), "Empty");
    EXPECT_EQ(top[1].attribute("text"), "top");
    QStringList names;
    for (const auto& attr : top[1].attributes())
        names << attr.nodeName();
    // Compares names and order, so an added attribute fails here as well, for example a chnType on
    // an ordinary channel.
    EXPECT_EQ(names, (QStringList{"type", "text", "xmlUrl", "htmlUrl"}));
    const QByteArray raw = testsupport::readFile(path);
    // Both quoting styles of the XML declaration are accepted; the encoding must be UTF-8 in
    // either.
    EXPECT_TRUE(raw.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") || raw.startsWith("<?xml version='1.0' encoding='UTF-8'?>"))
        << raw.left(60).toStdString();

    // One channel: a body with its one outline.
    ASSERT_TRUE(news::ExportRssOpml(path, root->GetFirstChannel()));
    ASSERT_TRUE(doc.loadFile(path));
    // The path is the one used for the whole tree above, so a count of one also shows that the
    // earlier file was replaced.
    EXPECT_EQ(doc.selectNodes("/opml/body/outline").size(), 1);
    EXPECT_EQ(doc.selectSingleNode("/opml/head/title").text(), "top");
    EXPECT_FALSE(news::ExportRssOpml(QString(), root.get()));
    EXPECT_FALSE(news::ExportRssOpml(path, nullptr));
}

// Exports the folder "News" rather than the root. Its title travels in the head and becomes the
// title of the folder the import creates, so both trees can be compared from that folder down.
TEST_F(Opml, ExportAndImportReproduceTheTree)
{
    const int a = insertFolder("News", 1);
    const int b = insertFolder("Deep", a);
    insertChannel("one", a, "http://one.example/rss");
    insertChannel("two", b, "http://two.example/atom");
    // Gives "two" a page address that differs from its feed address. The import falls back to the
    // feed address when htmlUrl is missing, so equal values would not show whether htmlUrl was
    // carried over.
    ASSERT_EQ(exec("UPDATE RSSChannel SET channel_htmlURL='http://two.example/' WHERE channel_title='two'"), SQLITE_OK);
    loadRoot();
    const QString path = home().path("news.opml");
    ASSERT_TRUE(news::ExportRssOpml(path, root->LookupFolder(a)));
    // The snapshot is taken now because the reload below destroys the folder it is read from.
    const Tree exported = treeOf(*root->LookupFolder(a));

    // A fresh store: no feed is known yet.
    ASSERT_EQ(exec("DELETE FROM RSSChannel; DELETE FROM RSSFolder WHERE folder_id>1;"), SQLITE_OK);
    // With the channels gone from both store and tree, the imported titles get no " (exist)"
    // suffix, which would break the comparison with the exported ones.
    loadRoot();
    RSSFolders* imported = importFile(path);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->title, "News");
    const Tree back = treeOf(*imported);
    EXPECT_EQ(back.folders, exported.folders);
    EXPECT_EQ(back.channels, exported.channels);

    // What memory holds is what RSS.db holds.
    const int id = imported->id;
    // The imported folder is destroyed by this reload, which is why its id was kept. The folder is
    // then looked up again in the tree built from the stored rows.
    loadRoot();
    ASSERT_TRUE(root->LookupFolder(id));
    EXPECT_EQ(treeOf(*root->LookupFolder(id)).channels, exported.channels);
}

// One document holds the accepted spellings and the fallbacks: the type is matched in either case,
// url stands in for xmlUrl, title for text, the feed address for a missing htmlUrl or an empty
// text, and an xmlUrl makes a channel without any type.
TEST_F(Opml, VocabularyAndFallbacks)
{
    const QString path = write("v.opml", opml(R"(
  <outline type="RSS" text="Caps" xmlUrl="http://caps.example/rss"/>
  <outline text="By text"><outline type="rss" title="Titled" url="http://only-url.example/feed"/></outline>
  <outline title="Empty folder"/>
  <outline type="rss" text="Kind" xmlUrl="http://kind.example/rss" chnType="2"/>
  <outline type="rss" text="No feed" xmlUrl="" htmlUrl="http://x/"/>
  <outline type="link" text="a link" url="http://link.example/"/>
  <outline type="rss" text="" xmlUrl="http://untitled.example/rss"/>
  <outline text="Typeless feed" xmlUrl="http://typeless.example/rss" htmlUrl="http://typeless.example/"/>)"));
    RSSFolders* f = importFile(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, "Imported");
    const Tree t = treeOf(*f);
    // "Empty folder" has neither type nor address and so becomes a folder. "No feed" with its
    // empty xmlUrl and the outline of type "link" leave nothing behind, and neither makes the
    // import fail.
    EXPECT_EQ(t.folders, (QStringList{"/By text", "/Empty folder"}));
    EXPECT_EQ(t.channels, (QStringList{"/By text|Titled|http://only-url.example/feed|http://only-url.example/feed|0",
                                       "|Caps|http://caps.example/rss|http://caps.example/rss|0",
                                       "|http://untitled.example/rss|http://untitled.example/rss|http://untitled.example/rss|0",
                                       "|Typeless feed|http://typeless.example/rss|http://typeless.example/|0"}));
    // A channel of another kind lands in the root of the target's tree.
    bool kindInRoot = false;
    // Searches the direct channels of the root, not those of the new folder. The positive id shows
    // that the channel was also given a row.
    for (RSSChannels* c = root->GetFirstChannel(); c; c = root->GetNextChannel(c))
        kindInRoot |= c->title == "Kind" && c->channelKind == 2 && c->id > 0;
    EXPECT_TRUE(kindInRoot);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel WHERE channel_kind=2 AND channel_parentid=1"), 1);

    // A second import of the same feeds marks them.
    RSSFolders* again = importFile(path);
    ASSERT_TRUE(again);
    // A repeat is recognised by its address and is still added; only its title changes, from
    // "Caps" to "Caps (exist)".
    EXPECT_EQ(again->GetFirstChannel()->title, "Caps (exist)");
}

// An empty title and a missing title lead to the same default name. A document without any head is
// a different matter: it is refused, as the failure cases below show.
TEST_F(Opml, HeadTitles)
{
    RSSFolders* empty = importFile(write("e.opml", opml(R"(<outline title="x"/>)", "<head><title></title></head>")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title, "New Folders");
    RSSFolders* none = importFile(write("n.opml", opml(R"(<outline title="x"/>)", "<head/>")));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->title, "New Folders");
}

TEST_F(Opml, CommentsAndInstructionsBetweenOutlinesAreSkipped)
{
    RSSFolders* f = importFile(write("c.opml", opml(R"(<!-- a comment --><outline type="rss" text="a" xmlUrl="http://a/r"/>
  <?pi data?><outline text="f"><!-- inside --><outline type="rss" text="b" xmlUrl="http://b/r"/></outline>)")));
    ASSERT_TRUE(f);
    // "a" follows a comment in the body and "b" follows one inside a folder, so a count of two
    // covers both levels.
    EXPECT_EQ(treeOf(*f).channels.size(), 2);
}

// Runs each failing document against the same tree and store, and compares both with their state
// before the first one, so a leftover of an earlier case would show in the later ones too.
TEST_F(Opml, FailedImportsLeaveTreeAndStoreAsTheyWere)
{
    insertChannel("existing", 1);
    loadRoot();
    const Tree before = treeOf(*root);
    const int rowsBefore = rows();
    // Result 0 stands for a document that was read but refused, -1 for one that could not be
    // parsed. Two cases put a valid channel before the faulty outline: that channel must not
    // survive either. A missing xmlUrl refuses the whole document, while an empty one merely drops
    // its outline.
    struct Case {
        QByteArray bytes;
        const char* error;
        std::int32_t result;
    } cases[] = {
        {"<html><body/></html>", "illegal opml format!", 0},
        {opml(""), "Outline tag is not exist!", 0},
        {"<opml><body><outline title='x'/></body></opml>", "Failed to get opml.head node!", 0},
        {opml(R"(<outline type="rss" text="ok" xmlUrl="http://ok/r"/><outline title="f"><outline type="rss" text="n"/></outline>)"),
         "Failed to get 'xmlUrl/url' attributes!", 0},
        {opml(R"(<outline type="rss" text="ok" xmlUrl="http://ok/r"/><outline/>)"), "Failed to get folder attributes!", 0},
        {"<opml><head><title>broken", "\r\nFailed to load OPML!", -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = write(QStringLiteral("f%1.opml").arg(n++), c.bytes);
        // A marker address that is compared and never dereferenced. It shows that a failing import
        // leaves the out parameter alone and does not even set it to null.
        RSSFolders* out = reinterpret_cast<RSSFolders*>(0x1);
        EXPECT_EQ(news::ImportRssOpmlFile(root.get(), path, true, &out), c.result) << c.error;
        EXPECT_EQ(news::LastOpmlImportError(), QString::fromUtf8(c.error));
        EXPECT_EQ(out, reinterpret_cast<RSSFolders*>(0x1)); // not handed out
        EXPECT_EQ(rows(), rowsBefore) << c.error;
        EXPECT_EQ(treeOf(*root).channels, before.channels);
        EXPECT_EQ(treeOf(*root).folders, before.folders);
    }

    // A store that refuses the writes: rolled back, nothing attached.
    makeFilesReadOnly();
    const QString good = write("good.opml", opml(R"(<outline text="f"><outline type="rss" text="a" xmlUrl="http://a/r"/></outline>)"));
    // A caller that does not need the new folder may pass null for it.
    EXPECT_EQ(news::ImportRssOpmlFile(root.get(), good, true, nullptr), 0);
    // Removes the path mapper before counting, so the rows are read from the store under its own
    // path.
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(rows(), rowsBefore);
    EXPECT_EQ(treeOf(*root).folders, before.folders);

    // Without RSS.db: the open failure is flagged.
    QFile::remove(rssDb());
    // The result is 0 as for a refused document; the error text and the flag tell that the store
    // was the cause.
    EXPECT_EQ(news::ImportRssOpmlFile(root.get(), good, true, nullptr), 0);
    EXPECT_EQ(news::LastOpmlImportError(), "RSS.db is not exist;");
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(Opml, ImportTextUsesTheDocumentsOwnLoaderAndKeepsKindsInTheTarget)
{
    const int a = insertFolder("target", 1);
    loadRoot();
    // The target is a folder below the root, so that the place of the kind channel can be told
    // apart: ImportRssOpmlFile puts such a channel into the root, this call into the target.
    RSSFolders* target = root->LookupFolder(a);
    const QString path = write("t.opml", opml(R"(<outline type="rss" text="k" xmlUrl="http://k/r" chnType="1"/>)"));
    RSSFolders* f = nullptr;
    // Despite its name, the call is given a path here and not the text of a document.
    ASSERT_TRUE(news::ImportRssOpmlText(path, target, true, &f));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->parent, target);
    EXPECT_EQ(target->GetChannelCount(), 1); // the kind target of 1135 is the target itself
    // A missing file and a null target both give a plain false; there is no separate value for an
    // unreadable file as there is with ImportRssOpmlFile.
    EXPECT_FALSE(news::ImportRssOpmlText(home().path("missing.opml"), target, true, &f));
    EXPECT_FALSE(news::ImportRssOpmlText(path, nullptr, true, &f));
}

// Each followed include becomes a folder named after the title in its own head. The checks read
// the resulting paths and the server's request list.
TEST_F(Opml, IncludesOverHttpOnceEachAndBounded)
{
    testsupport::LoopbackHttpServer server;
    auto serve = [&](const std::string& p, const QByteArray& body) {
        testsupport::ScriptedResponse r;
        r.contentType = "text/xml";
        r.body = body.toStdString();
        server.on("GET", p, r);
    };
    const QByteArray self = QByteArray::fromStdString(server.url("/self.opml"));
    // This document includes its own address, so an import without a memory of visited addresses
    // would fetch it again and again.
    serve("/self.opml", opml("<outline type=\"rss\" text=\"s\" xmlUrl=\"http://s/r\"/><outline type=\"include\" url=\"" + self + "\"/>",
                             "<head><title>Self</title></head>"));
    // A chain deeper than the limit.
    for (int i = 0; i < 12; ++i) {
        // Documents 0 to 11 each include the next one. The test can reach the depth limit only
        // while that limit is no larger than this chain.
        const QByteArray next = QByteArray::fromStdString(server.url("/chain" + std::to_string(i + 1) + ".opml"));
        serve("/chain" + std::to_string(i) + ".opml",
              opml("<outline type=\"include\" url=\"" + next + "\"/>", "<head><title>L" + QByteArray::number(i) + "</title></head>"));
    }
    // This file exists and is valid, so its absence from the result is due to its file address and
    // not to a failed load. Its channel is named "secret" to be easy to find.
    const QString local = write("local.opml", opml(R"(<outline type="rss" text="secret" xmlUrl="http://secret/r"/>)"));
    // Mixes includes that work with a local file, a missing document and an include without an
    // address. The ordinary channel comes last to show that none of these ends the import early.
    const QString top = write("top.opml", opml("<outline type=\"include\" url=\"" + self + "\"/>"
                                               "<outline type=\"include\" url=\"" + QByteArray::fromStdString(server.url("/chain0.opml")) + "\"/>"
                                               "<outline type=\"include\" url=\"file://" + local.toUtf8() + "\"/>"
                                               "<outline type=\"include\" url=\"" + QByteArray::fromStdString(server.url("/missing.opml")) + "\"/>"
                                               "<outline type=\"include\"/>"
                                               "<outline type=\"rss\" text=\"after\" xmlUrl=\"http://after/r\"/>"));
    RSSFolders* f = importFile(top);
    ASSERT_TRUE(f);
    const Tree t = treeOf(*f);
    EXPECT_TRUE(t.folders.contains("/Self"));
    EXPECT_TRUE(t.channels.contains("/Self|s|http://s/r|http://s/r|0"));
    EXPECT_TRUE(t.channels.contains("|after|http://after/r|http://after/r|0"));
    for (const QString& c : t.channels)
        EXPECT_FALSE(c.contains("secret")) << c.toStdString();
    // The chain stops at the depth limit.
    int depth = 0;
    // The number of slashes is the number of nested folders: "/L0/L1" counts as 2.
    for (const QString& folder : t.folders)
        depth = std::max<int>(depth, folder.count('/'));
    EXPECT_EQ(depth, news::kMaxOpmlIncludeDepth);
    int selfFetches = 0;
    for (const auto& r : server.requests())
        selfFetches += r.path == "/self.opml";
    // The address is named twice, by the top document and by the included document itself, yet it
    // is requested once.
    EXPECT_EQ(selfFetches, 1);
}

// Only http and https feed addresses become channels; the others are counted.
TEST_F(Opml, OnlyWebFeedAddressesBecomeChannels)
{
    // Two of the seven addresses are web addresses, one of them with an upper-case scheme that is
    // kept as written. One entry needs the raw string delimiter R"x( because its text contains a
    // bracket followed by a quote, which would end a plain raw string.
    const QString path = write("schemes.opml", opml(R"(<outline type="rss" text="web" xmlUrl="http://a/r"/>)"
                                                    R"(<outline type="rss" text="tls" xmlUrl="HTTPS://b/r"/>)"
                                                    R"(<outline type="rss" text="passwd" xmlUrl="file:///etc/passwd"/>)"
                                                    R"x(<outline type="rss" text="js" xmlUrl="javascript:alert(1)"/>)x"
                                                    R"(<outline text="typeless" xmlUrl="ftp://c/r"/>)"
                                                    R"(<outline type="rss" text="kind" chnType="2" xmlUrl="file:///x"/>)"
                                                    R"(<outline text="Sub"><outline type="rss" text="data" url="data:text/xml,x"/></outline>)"));
    RSSFolders* f = nullptr;
    // Starts at a value that is no valid count, so the check below also shows that the import
    // wrote it.
    int skipped = -1;
    ASSERT_EQ(news::ImportRssOpmlFile(root.get(), path, true, &f, nullptr, &skipped), 1);
    ASSERT_TRUE(f);
    // Looks at the whole tree and not just at the new folder, because a channel with a chnType
    // would have landed in the root.
    const Tree t = treeOf(*root);
    EXPECT_EQ(t.channels, (QStringList{"/Imported|web|http://a/r|http://a/r|0", "/Imported|tls|HTTPS://b/r|HTTPS://b/r|0"}));
    // The five are the file, javascript, ftp and data addresses and the kind channel with its file
    // address.
    EXPECT_EQ(skipped, 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSChannel"), 2);
}

// Imported channels are filed under their new ids; before, a new id equal to another
// channel's temporary key left it under the stale key, and later moves went wrong.
TEST_F(Opml, ImportedChannelsAreFiledUnderTheirIds)
{
    // These two channels take rows 1 and 2, so the imported ones get 3, 4 and 5 while their
    // temporary keys are 1, 2 and 3. The new id of "a" is then the temporary key of "c", which is
    // the collision this test needs.
    insertChannel("x", 1, "http://x/1");
    insertChannel("y", 1, "http://x/2");
    loadRoot();
    const QString path = write("three.opml", opml(R"(<outline type="rss" text="a" xmlUrl="http://a/r"/>)"
                                                  R"(<outline type="rss" text="b" xmlUrl="http://b/r"/>)"
                                                  R"(<outline type="rss" text="c" xmlUrl="http://c/r"/>)"));
    RSSFolders* f = importFile(path);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->channelMap().size(), 3u);
    for (const auto& [key, channel] : f->channelMap()) {
        EXPECT_EQ(key, channel->id) << channel->title.toStdString();
        EXPECT_EQ(f->LookupChannel(channel->id), channel.get());
    }
    EXPECT_EQ(f->LookupChannel(1), nullptr); // no channel of this folder has id 1
    // Every channel moves, in memory and in RSS.db alike.
    const int other = root->AddNewFolder("Other");
    ASSERT_GT(other, 0);
    RSSFolders* target = root->LookupFolder(other);
    // The ids are copied first because each move takes a channel out of the map, which must not
    // happen while that map is being walked.
    std::vector<int> ids;
    for (const auto& [key, channel] : f->channelMap())
        ids.push_back(channel->id);
    for (int id : ids) {
        // The move answers the channel's id, and that id stays the same in the new folder.
        EXPECT_EQ(f->moveChannelTo(id, target), id);
        EXPECT_EQ(target->LookupChannel(id)->id, id);
        EXPECT_EQ(q(QStringLiteral("SELECT channel_parentid FROM RSSChannel WHERE channel_id=%1").arg(id)), QString::number(other));
    }
    EXPECT_TRUE(f->channelMap().empty());
}

TEST_F(Opml, ManyChannelsOfAFolderTakeTheirRowsInOrder)
{
    // More channels than one statement writes, with addresses stored before the import, repeated
    // in one statement's rows and repeated across statements: each row and object as a
    // one-by-one insert makes them (ids in document order, " (exist)" on each repeat).
    insertChannel("stored", 1, "http://feeds/3");
    loadRoot();
    QByteArray body = "<outline text=\"f\">";
    QStringList expected;
    // Mirrors what the import has to know: the stored address from the start, and each further
    // address once its outline has been passed.
    QSet<QString> seen{"http://feeds/3"};
    for (int i = 0; i < 70; ++i) {
        // Three titles end up marked: c3 because its address is stored, c10 because it repeats
        // address 5, and c50 because it repeats address 7.
        const int feed = i == 10 ? 5 : i == 50 ? 7 : i; // 10 repeats 5 (one statement), 50 repeats 7 (another)
        const QString url = QStringLiteral("http://feeds/%1").arg(feed);
        body += "<outline type=\"rss\" text=\"c" + QByteArray::number(i) + "\" xmlUrl=\"" + url.toUtf8() + "\"/>";
        // The mark is worked out before the address is added to the set; the other way round, each
        // title would be marked.
        expected << QStringLiteral("c%1%2").arg(i).arg(seen.contains(url) ? " (exist)" : "");
        seen.insert(url);
    }
    RSSFolders* f = importFile(write("many.opml", opml(body + "</outline>")));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->folderMap().size(), 1u);
    // The outlines are wrapped in the folder "f", so the channels lie one level below the folder
    // that importFile answers.
    RSSFolders* folder = f->folderMap().begin()->second.get();
    QStringList titles, rowsInMemory;
    int previous = 0;
    for (const auto& [key, channel] : folder->channelMap()) {
        titles << channel->title;
        // Strictly rising ids in map order show that rows were numbered in document order.
        EXPECT_GT(channel->id, previous);
        previous = channel->id;
        // Builds the same text as the query below, so that memory and store can be compared as one
        // string with one line per channel.
        rowsInMemory << QStringLiteral("%1|%2|%3|%4").arg(channel->id).arg(channel->title, channel->xmlUrl).arg(folder->id);
    }
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_id || '|' || channel_title || '|' || channel_xmlURL || '|' || channel_parentid "
                               "FROM RSSChannel WHERE channel_parentid=%1 ORDER BY channel_id").arg(folder->id)),
              rowsInMemory.join('\n'));
}

// A false answer has to be certain, since such a document is not searched for includes, while a
// needless true merely costs that search. The title "Included feeds" therefore gives true although
// no outline there includes anything.
TEST(OpmlIncludeScan, OnlyDocumentsThatCannotNameAnIncludeAreLeftUnread)
{
    const struct {
        const char* name;
        QByteArray bytes;
        // True is expected wherever the word could be present without its plain letters: through a
        // character reference such as &#105; for "i", through entities of a document type, or in
        // an encoding whose bytes differ from ASCII. The UTF-16 sample states its length of 14
        // because a zero byte would otherwise end the literal.
        bool mayName;
    } cases[] = {
        {"plain list", "<?xml version=\"1.0\"?><opml><body><outline type=\"rss\" xmlUrl=\"http://a/\"/></body></opml>", false},
        {"declared latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><opml><body/></opml>", false},
        {"an include", "<opml><body><outline type=\"include\" url=\"http://a/\"/></body></opml>", true},
        {"an include in capitals", "<opml><body><outline type=\"INCLUDE\" url=\"http://a/\"/></body></opml>", true},
        {"the word anywhere", "<opml><head><title>Included feeds</title></head></opml>", true},
        {"a character reference", "<opml><body><outline type=\"&#105;nclude\" url=\"http://a/\"/></body></opml>", true},
        {"a document type", "<!DOCTYPE opml [<!ENTITY a \"inc\">]><opml/>", true},
        {"UTF-16", QByteArray("<\0o\0p\0m\0l\0/\0>\0", 14), true},
        {"not starting with a tag", "\x4C\x6F\xA7\x94\x93", true},
        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><opml/>", true},
        {"byte-order mark, then a plain list", "\xEF\xBB\xBF  <opml><body/></opml>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(news::MayNameOpmlIncludes(c.bytes), c.mayName) << c.name;
}

TEST_F(Opml, RekeyingIsTotal)
{
    // Filing the channels one by one would go wrong here: moving the first from key 1 to key 3
    // meets the channel still filed under 3. The new keys have to be worked out for the whole map
    // together.
    RSSFolders folder(false);
    // Temporary keys 1, 2, 3 whose rows got ids 3, 4, 1: every one collides with another's key.
    const int ids[] = {3, 4, 1};
    for (int i = 0; i < 3; ++i)
        folder.CreateChannel();
    int k = 0;
    // Assigns 3, 4 and 1 in key order. Only the ids change in this loop, so walking the map stays
    // valid, and until RekeyChildren runs the keys no longer match the ids.
    for (const auto& [key, channel] : folder.channelMap())
        channel->id = ids[k++];
    folder.RekeyChildren();
    std::vector<std::pair<int, int>> filed;
    for (const auto& [key, channel] : folder.channelMap())
        filed.emplace_back(key, channel->id);
    // Three entries, each under its own id, show that none was lost in a collision.
    EXPECT_EQ(filed, (std::vector<std::pair<int, int>>{{1, 1}, {3, 3}, {4, 4}}));
}

// Includes are fetched at most 50 times per import; through the database thread only what the
// caller fetched beforehand is followed.
TEST_F(Opml, IncludesAreCappedPerImport)
{
    testsupport::LoopbackHttpServer server;
    QByteArray body;
    // Sixty includes are more than the cap allows. Each has its own address, so fetching an
    // address just once cannot lower the count.
    for (int i = 0; i < 60; ++i) {
        const std::string p = "/inc" + std::to_string(i) + ".opml";
        testsupport::ScriptedResponse r;
        r.contentType = "text/xml";
        r.body = opml("<outline type=\"rss\" text=\"c" + QByteArray::number(i) + "\" xmlUrl=\"http://c/" + QByteArray::number(i) + "\"/>",
                      "<head><title>I" + QByteArray::number(i) + "</title></head>")
                     .toStdString();
        server.on("GET", p, r);
        body += "<outline type=\"include\" url=\"" + QByteArray::fromStdString(server.url(p)) + "\"/>";
    }
    const QString path = write("many.opml", opml(body));
    const auto includes = news::FetchOpmlIncludes(path);
    ASSERT_TRUE(includes);
    // The counter, the stored documents and the server's own list must agree; the last shows that
    // nothing beyond the cap was even requested.
    EXPECT_EQ(includes->fetched, news::kMaxOpmlIncludes);
    EXPECT_EQ(int(includes->documents.size()), news::kMaxOpmlIncludes);
    EXPECT_EQ(int(server.requests().size()), news::kMaxOpmlIncludes);

    RSSFolders* f = nullptr;
    // The fetched set is lent to the import as a raw pointer and stays owned by the test, so it
    // has to live until the call returns.
    ASSERT_EQ(news::ImportRssOpmlFile(root.get(), path, true, &f, includes.get()), 1);
    ASSERT_TRUE(f);
    // The includes beyond the cap leave no folder and do not make the import fail.
    EXPECT_EQ(int(f->folderMap().size()), news::kMaxOpmlIncludes);
    EXPECT_EQ(int(server.requests().size()), news::kMaxOpmlIncludes); // nothing fetched again
}

TEST_F(Opml, ProgressReachesTheWindow)
{
    const std::vector<platform::LParam> seen = progressOf(
        write("p.opml", opml(R"(<outline text="f"><outline type="rss" text="a" xmlUrl="http://a/r"/></outline>
        <outline type="rss" text="b" xmlUrl="http://b/r"/><outline type="rss" text="c" xmlUrl="http://c/r"/>)")),
        4);
    // The document has four outlines, the folder "f" and the channels a, b and c, so each step
    // adds 25. Folders count like channels.
    EXPECT_EQ(seen, (std::vector<platform::LParam>{25, 50, 75, 100}));
}

// The progress counts the outlines as the path "//outline" selects them: under a default
// namespace too, never a prefixed one, never one inside an entity.
TEST_F(Opml, ProgressCountsTheOutlinesThePathSelects)
{
    // Holds three outlines: the folder "f", "a" inside it, and "b". The cases below add a fourth
    // in different ways.
    const QByteArray three = R"(<outline text="f"><outline type="rss" text="a" xmlUrl="http://a/r"/></outline>
        <outline type="rss" text="b" xmlUrl="http://b/r"/>)";
    // In the first two cases a fourth ordinary outline counts, giving steps of 25, and the
    // prefixed one adds no step. In the last case the fourth comes from an entity and is not
    // counted: the total stays 3 and the percentages are rounded down, 100/3 to 33 and 200/3 to
    // 66.
    const struct {
        const char* name;
        QByteArray document;
        std::vector<platform::LParam> percents;
    } cases[] = {
        {"a default namespace",
         "<opml xmlns=\"urn:example:outlines\" version=\"2.0\"><head><title>N</title></head><body>" + three +
             R"(<outline type="rss" text="c" xmlUrl="http://c/r"/></body></opml>)",
         {25, 50, 75, 100}},
        {"a prefixed outline",
         "<opml version=\"1.0\"><head><title>P</title></head><body>" + three +
             R"(<x:outline xmlns:x="urn:x" text="p"/><outline type="rss" text="c" xmlUrl="http://c/r"/></body></opml>)",
         {25, 50, 75, 100}},
        {"an entity", "<!DOCTYPE opml [<!ENTITY e \"<outline type='rss' text='e' xmlUrl='http://e/r'/>\">]>"
                      "<opml version=\"1.0\"><head><title>E</title></head><body>" + three + "&e;</body></opml>",
         {33, 66, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name and one tree, so later imports meet feeds that are already
        // stored. That changes titles but not the percentages compared here.
        EXPECT_EQ(progressOf(write("count.opml", c.document), c.percents.size()), c.percents);
    }
}

// Compares each installed list with an independent count of its web feeds. The lists go into one
// tree; a feed met again is added once more with a marked title, so the counts stay equal.
TEST_F(Opml, ImportsTheFeedListsOfAnotherReader)
{
    // Without the installed lists the loop does not run at all; the check on the number of files
    // at the end turns that into a failure.
    QDirIterator it("/usr/share/liferea/opml", {"*.opml"});
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        RSSFolders* f = importFile(path);
        ASSERT_TRUE(f) << path.toStdString();
        const Tree t = treeOf(*f);
        EXPECT_GE(t.folders.size(), 5) << path.toStdString();
        // Every web feed of the list ("hhttps://" typos are not), and none of its search folders.
        platform::xml::Document doc;
        ASSERT_TRUE(doc.loadFile(path));
        int feeds = 0;
        for (const auto& o : doc.selectNodes("//outline[@xmlUrl]")) {
            // Blanks around an address are cut off before it is judged, so the import is expected
            // to accept such an address too.
            const QString url = o.attribute("xmlUrl").trimmed();
            feeds += url.startsWith("http://", Qt::CaseInsensitive) || url.startsWith("https://", Qt::CaseInsensitive);
        }
        int channels = 0;
        // A std::function, because the lambda calls itself for the subfolders and needs a name it
        // can capture.
        std::function<void(const RSSFolders&)> walk = [&](const RSSFolders& folder) {
            for (const auto& [k, child] : folder.folderMap())
                walk(*child);
            for (const auto& [k, ch] : folder.channelMap()) {
                ++channels;
                EXPECT_TRUE(ch->xmlUrl.contains("://")) << ch->xmlUrl.toStdString();
            }
        };
        walk(*f);
        // Keeps the comparison that follows from passing with nothing on either side.
        EXPECT_GE(feeds, 10) << path.toStdString();
        EXPECT_EQ(channels, feeds) << path.toStdString();
    }
    EXPECT_GT(files, 10) << "liferea-data is not installed";
}

namespace {

// newsboat with its own home; answers its exit code.
int newsboat(const QString& homeDir, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    // Starts from the current environment so that newsboat is still found on the PATH, then
    // redirects the home and both XDG directories, which keeps the user's own feeds and cache out
    // of the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", homeDir);
    env.insert("XDG_CONFIG_HOME", homeDir + "/.config");
    env.insert("XDG_DATA_HOME", homeDir + "/.local/share");
    p.setProcessEnvironment(env);
    p.start("newsboat", args);
    // Covers a program that could not be started as well as one that runs longer than 30 seconds.
    // The output argument is left untouched then, and the QProcess destructor ends a process still
    // running.
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode();
}

// Takes the third field of "path|title|feed|site|kind". As a set it ignores order and repeats; a
// "|" in a folder or channel title would shift the fields.
QSet<QString> feedUrlsIn(const Tree& t)
{
    QSet<QString> urls;
    for (const QString& c : t.channels)
        urls.insert(c.split('|').value(2));
    return urls;
}

} // namespace

// Sends the feeds out through newsboat's import and back through its export. Just the addresses
// are compared, not titles or folders; the ampersand and the non-ASCII letters show whether
// escaping and UTF-8 survive both ways.
TEST_F(Opml, RoundTripWithNewsboat)
{
    const int a = insertFolder("Tech", 1);
    insertChannel("One", a, "http://one.example/feed.xml");
    insertChannel("Two", 1, "http://two.example/rss?a=1&b=2");
    insertChannel("Three", a, QString::fromUtf8("http://three.example/ünï"));
    loadRoot();
    const QSet<QString> ours = feedUrlsIn(treeOf(*root));
    const QString exported = home().path("ours.opml");
    ASSERT_TRUE(news::ExportRssOpml(exported, root.get()));

    const QString nbHome = home().path("nb");
    QDir().mkpath(nbHome);
    ASSERT_EQ(newsboat(nbHome, {"-i", exported}), 0);
    // The urls file may lie in the dot directory or in the XDG one, so both places are read and
    // joined.
    const QByteArray urls = testsupport::readFile(nbHome + "/.newsboat/urls") + testsupport::readFile(nbHome + "/.config/newsboat/urls");
    QSet<QString> theirs;
    // A line may carry more after the address, separated by a space, so only the first word is
    // used.
    for (const QByteArray& line : urls.split('\n')) {
        if (!line.trimmed().isEmpty())
            theirs.insert(QString::fromUtf8(line.split(' ').front()));
    }
    EXPECT_EQ(theirs, ours);

    QByteArray back;
    ASSERT_EQ(newsboat(nbHome, {"-e"}, &back), 0);
    ASSERT_EQ(exec("DELETE FROM RSSChannel; DELETE FROM RSSFolder WHERE folder_id>1;"), SQLITE_OK);
    loadRoot();
    RSSFolders* f = importFile(write("theirs.opml", back));
    ASSERT_TRUE(f);
    EXPECT_EQ(feedUrlsIn(treeOf(*f)), ours);
}

namespace {

// Runs the import as operations of the database thread instead of calling it directly. The tests
// hand records over with DoDbAction and read the results from them.
class OpmlOperations : public Opml {
protected:
    // The dialog host and the operations are in place before the thread starts, so the thread
    // never runs without them.
    void SetUp() override
    {
        Opml::SetUp();
        core::setDialogHost(&host);
        news::RegisterOpmlOperations();
        ASSERT_TRUE(core::CDbThread::Start());
    }
    // The database thread is stopped and waited for before its operations are unregistered, so
    // none is running when it disappears. The task agent ends next, and the dialog host and the
    // tree go only after both have ended.
    void TearDown() override
    {
        core::CDbThread::Quit();
        EXPECT_TRUE(core::CDbThread::WaitEnded(std::chrono::seconds(10)));
        core::UnregisterDbOperation(core::DbOperation::WM_DB_RSS_IMPORT_OPML);
        core::UnregisterDbOperation(core::DbOperation::WM_DB_RSS_IMPORT_OPML_FILE);
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(std::chrono::seconds(20)));
        // The host is a member of this fixture, so the pointer registered in SetUp must be cleared
        // before the fixture is destroyed.
        core::setDialogHost(nullptr);
        Opml::TearDown();
    }
    tasktest::ScriptedDialogHost host;
};

} // namespace

// Checks that the answer of DoDbAction and the result field of the record agree, for both
// operations and for success and failure. The record lies on the test's stack and is read as soon
// as the call returns.
TEST_F(OpmlOperations, ResultsThroughTheDatabaseThread)
{
    news::RssImportOpmlRecord file;
    file.url = write("ok.opml", opml(R"(<outline type="rss" text="a" xmlUrl="http://a/r"/>)"));
    file.folder = root.get();
    EXPECT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, &file), 1);
    EXPECT_EQ(file.result, 1);
    ASSERT_TRUE(file.newFolder);
    EXPECT_EQ(file.newFolder->parent, root.get());

    news::RssImportOpmlRecord missing;
    missing.url = home().path("missing.opml");
    missing.folder = root.get();
    // The file operation tells an unreadable file apart with -1, whereas the text operation below
    // answers 0 for the same path.
    EXPECT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, &missing), -1);
    EXPECT_EQ(missing.result, -1);

    news::RssImportOpmlRecord text;
    text.url = file.url;
    text.folder = root.get();
    EXPECT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_IMPORT_OPML, &text), 1);
    EXPECT_EQ(text.result, 1);
    // The record is used a second time, so its result must change from 1 to 0 and cannot simply be
    // left over.
    text.url = missing.url;
    EXPECT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_IMPORT_OPML, &text), 0);
    EXPECT_EQ(text.result, 0);
}

// The database thread waits on no network: includes come fetched with the record.
TEST_F(OpmlOperations, IncludesAreFetchedBeforeTheDatabaseThread)
{
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse r;
    r.contentType = "text/xml";
    r.body = opml(R"(<outline type="rss" text="n" xmlUrl="http://n/r"/>)", "<head><title>Nested</title></head>").toStdString();
    server.on("GET", "/n.opml", r);
    const QString path =
        write("inc.opml", opml("<outline type=\"include\" url=\"" + QByteArray::fromStdString(server.url("/n.opml")) + "\"/>"
                               R"(<outline type="rss" text="a" xmlUrl="http://a/r"/><outline type="rss" text="f" xmlUrl="file:///f"/>)"));
    // A record without fetched includes. The include is passed over: the import succeeds, no
    // folder appears for it and the server sees no request.
    news::RssImportOpmlRecord bare;
    bare.url = path;
    bare.folder = root.get();
    EXPECT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, &bare), 1);
    ASSERT_TRUE(bare.newFolder);
    EXPECT_TRUE(bare.newFolder->folderMap().empty());
    EXPECT_TRUE(server.requests().empty());
    // The one skipped entry is the channel with the file address; the include that was not
    // followed is not counted here.
    EXPECT_EQ(bare.skipped, 1);

    news::RssImportOpmlRecord fetched;
    fetched.url = path;
    fetched.folder = root.get();
    // Fetches on the calling thread, which accounts for the single request. The count is still 1
    // after the operation, so the import used the fetched copy.
    fetched.includes = news::FetchOpmlIncludes(path);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_IMPORT_OPML_FILE, &fetched), 1);
    ASSERT_TRUE(fetched.newFolder);
    ASSERT_EQ(fetched.newFolder->folderMap().size(), 1u);
    EXPECT_EQ(fetched.newFolder->folderMap().begin()->second->title, "Nested");
    EXPECT_EQ(server.requests().size(), 1u);
}
