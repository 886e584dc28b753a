// OPML of the podcast tree: the import built apart and saved once, includes over loopback
// (one including itself), other readers' lists (liferea-data, newsboat) and our export read
// back by us and by newsboat.
#include "tests/podcast/pod_fixture.h"
#include "tests/support/loopback_http.h"

#include <QDirIterator>

#include <set>

namespace podtest {

namespace {

// Sets only type and body; the rest of the response keeps its defaults.
testsupport::ScriptedResponse opml(const std::string& body)
{
    testsupport::ScriptedResponse r;
    r.contentType = "text/x-opml";
    r.body = body;
    return r;
}

// "folder/channel" paths of the whole tree with feed addresses, sorted.
QStringList treeOf(const std::shared_ptr<CPodTreeManager>& m)
{
    QStringList out;
    // A std::function, because the lambda calls itself for each folder. The root is not listed,
    // and a channel ends its branch.
    std::function<void(const NodePtr&, const QString&)> walk = [&](const NodePtr& n, const QString& prefix) {
        for (const NodePtr& c : n->GetChildren()) {
            const QString path = prefix + QLatin1Char('/') + c->GetTitle();
            if (c->IsChannel())
                out << path + QLatin1Char(' ') + static_cast<ChannelNode&>(*c).GetFeedUrl();
            else {
                out << path;
                walk(c, path);
            }
        }
    };
    walk(m->GetRoot(), QString());
    // Sorted, so comparisons do not depend on the order of children in the tree.
    out.sort();
    return out;
}

} // namespace

// Adds nothing to the base; it gives the tests a suite of their own, also in the reopened
// namespace at the end.
class PodOpml : public PodTest {};

TEST_F(PodOpml, OutlinesAndTheirEdgeCases)
{
    const QString file = m_home->path(QStringLiteral("list.opml"));
    // The head has no title, so the import's folder is called "New Folders". The type is matched
    // whatever its case, and an outline with a feed address but no type is still a channel. An
    // empty title becomes "DefaultOutlineName". Left out are an rss outline without an address,
    // one with a file: address, the empty outline, and the link outline together with the feed
    // below it.
    testsupport::writeFile(file, R"(<?xml version="1.0"?>
<opml version="1.0"><head></head><body>
  <outline text="Sub">
    <outline type="RSS" text="Caps" xmlUrl="http://127.0.0.1/caps.xml"/>
    <outline type="rss" title="" url="http://127.0.0.1/url.xml"/>
    <outline type="rss" text="Nothing"/>
  </outline>
  <outline type="link" text="Ignored"><outline type="rss" text="Below" xmlUrl="http://127.0.0.1/below.xml"/></outline>
  <outline text="Typeless with feed" xmlUrl="http://127.0.0.1/typeless.xml"/>
  <outline type="rss" text="Local" xmlUrl="file:///etc/passwd"/>
  <outline/>
</body></opml>)");
    auto m = openPodcasts();
    EXPECT_EQ(m->ImportOPMLFile(file, true), 0);
    EXPECT_EQ(treeOf(m), (QStringList{QStringLiteral("/New Folders"), QStringLiteral("/New Folders/Sub"),
                                      QStringLiteral("/New Folders/Sub/Caps http://127.0.0.1/caps.xml"),
                                      QStringLiteral("/New Folders/Sub/DefaultOutlineName http://127.0.0.1/url.xml"),
                                      QStringLiteral("/New Folders/Typeless with feed http://127.0.0.1/typeless.xml")}));
    // Rows and memory agree: every node has its row.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastFolder")), QStringLiteral("3"));
    // The three folders are the root, "New Folders" and "Sub"; the three channels are "Caps",
    // "DefaultOutlineName" and the typeless one.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastChannel")), QStringLiteral("3"));
    // Not OPML: nothing.
    testsupport::writeFile(file, "<rss/>");
    // A failed import gives a negative result and leaves no empty folder behind: the count stays
    // at three.
    EXPECT_LT(m->ImportOPMLFile(file, true), 0);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastFolder")), QStringLiteral("3"));
}

TEST_F(PodOpml, IncludesAreSavedOnceAndLoopsEnd)
{
    testsupport::LoopbackHttpServer server;
    // The server must be running before the texts are built, as its address goes into them. The
    // list at this address includes that same address, which makes the loop.
    const std::string self = server.url("/self.opml");
    server.on("GET", "/self.opml",
              opml("<opml><head><title>Self</title></head><body><outline type=\"rss\" text=\"S\" xmlUrl=\"http://127.0.0.1/s.xml\"/>"
                   "<outline type=\"include\" text=\"again\" url=\"" + self + "\"/></body></opml>"));
    const QString file = m_home->path(QStringLiteral("outer.opml"));
    testsupport::writeFile(file, QByteArray::fromStdString(
                                     "<opml><head><title>Outer</title></head><body>"
                                     "<outline type=\"rss\" text=\"O\" xmlUrl=\"http://127.0.0.1/o.xml\"/>"
                                     "<outline type=\"include\" text=\"inc\" url=\"" + self + "\"/>"
                                     "<outline type=\"include\" text=\"local\" url=\"file:///etc/hosts\"/>"
                                     "</body></opml>"));
    auto m = openPodcasts();
    EXPECT_EQ(m->ImportOPMLFile(file, true), 0);
    // The included folder takes its name from the head title "Self", not from the outline text
    // "inc". Neither the inner include "again" nor the file: include leaves a folder.
    EXPECT_EQ(treeOf(m), (QStringList{QStringLiteral("/Outer"), QStringLiteral("/Outer/O http://127.0.0.1/o.xml"),
                                      QStringLiteral("/Outer/Self"), QStringLiteral("/Outer/Self/S http://127.0.0.1/s.xml")}));
    // One fetch of the include, one row per channel, no " (exist)" copies.
    EXPECT_EQ(server.requests().size(), 1u);
    // If the loop were followed once more, or the include saved a second time, S would show up
    // here again.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_title FROM PodcastChannel ORDER BY channel_title")),
              QStringLiteral("O\nS"));
    EXPECT_TRUE(boxes.notices().empty()); // no prompts
}

TEST_F(PodOpml, OtherReadersListsAndRoundTrips)
{
    auto m = openPodcasts();
    // liferea-data's lists: outlines with xmlUrl and no type are channels.
    QDirIterator lists(QStringLiteral("/usr/share/liferea/opml"), {QStringLiteral("feedlist_es.opml")});
    // Needs the liferea-data package; without it the test fails here instead of skipping.
    ASSERT_TRUE(lists.hasNext()) << "liferea-data is missing";
    EXPECT_EQ(m->ImportOPMLFile(lists.next(), true), 0);
    // A set, so a feed that stands in several folders counts once, and lists can be compared
    // whatever their order.
    std::set<QString> feeds;
    for (const ChannelPtr& c : m->GetChannels())
        feeds.insert(c->GetFeedUrl());
    const int liferea = static_cast<int>(feeds.size());
    // Guards the comparisons below, which an empty import would pass without showing anything.
    EXPECT_GT(liferea, 5);

    // Our export: newsboat reads every feed of it.
    const QString out = m_home->path(QStringLiteral("export.opml"));
    // ExportOPML is given only a file name, so the current node is set to the root to have the
    // whole tree written.
    m->SetCurrentNode(m->GetRoot());
    ASSERT_TRUE(m->ExportOPML(out));
    const QString urls = m_home->path(QStringLiteral("urls"));
    testsupport::writeFile(urls, "");
    // The list of addresses and the cache are both named and lie in the test's home, so the user's
    // own newsboat data is not touched.
    auto imported = platform::runProcess(QStringLiteral("newsboat"), {QStringLiteral("-u"), urls, QStringLiteral("-c"),
                                                                      m_home->path(QStringLiteral("cache.db")), QStringLiteral("-i"), out});
    ASSERT_TRUE(imported.succeeded()) << imported.standardError.toStdString();
    const QString urlText = QString::fromUtf8(testsupport::readFile(urls));
    // Counts the text "http", which works as long as no address contains it twice. The number must
    // match the distinct feeds, not the channels.
    EXPECT_EQ(urlText.count(QStringLiteral("http")), liferea);

    // newsboat's export imports with the same feeds.
    auto exported = platform::runProcess(QStringLiteral("newsboat"), {QStringLiteral("-u"), urls, QStringLiteral("-c"),
                                                                      m_home->path(QStringLiteral("cache.db")), QStringLiteral("-e")});
    ASSERT_TRUE(exported.succeeded());
    const QString nbFile = m_home->path(QStringLiteral("nb.opml"));
    // With -e newsboat writes its OPML to standard output, so it is saved here for the import to
    // read.
    testsupport::writeFile(nbFile, exported.standardOutput);
    // A store of its own in Other.db, so the feeds found in it can only come from newsboat's list.
    // It does not go through openPodcasts, so it is closed at the end of the test.
    auto fresh = std::make_shared<CPodTreeManager>(std::make_shared<CPodTreeDB>(podFolder + QStringLiteral("/Other.db")));
    fresh->CreateRoot();
    ASSERT_TRUE(fresh->GetStore()->Connect());
    ASSERT_TRUE(fresh->SortAllTreeNode());
    EXPECT_EQ(fresh->ImportOPMLFile(nbFile, true), 0);
    std::set<QString> fromNewsboat;
    for (const ChannelPtr& c : fresh->GetChannels())
        fromNewsboat.insert(c->GetFeedUrl());
    EXPECT_EQ(fromNewsboat, feeds);

    // Our export read back by us: the same folders, titles and addresses.
    auto back = std::make_shared<CPodTreeManager>(std::make_shared<CPodTreeDB>(podFolder + QStringLiteral("/Back.db")));
    back->CreateRoot();
    ASSERT_TRUE(back->GetStore()->Connect());
    ASSERT_TRUE(back->SortAllTreeNode());
    EXPECT_EQ(back->ImportOPMLFile(out, true), 0);
    QStringList original = treeOf(m);
    QStringList again = treeOf(back);
    // The export's head title is the root's; the import puts everything under a folder of it.
    for (QString& line : again) {
        const qsizetype second = line.indexOf(QLatin1Char('/'), 1);
        line = second < 0 ? QString() : line.mid(second);
    }
    again.removeAll(QString());
    // The suffix is taken out of both lists, so a title that gained it in only one of the trees
    // still compares equal.
    for (QStringList* list : {&original, &again})
        for (QString& line : *list)
            line.remove(QStringLiteral(" (exist)"));
    // Cutting text out of the lines can change their order, so both lists are sorted again.
    original.sort();
    again.sort();
    EXPECT_EQ(again, original);
    // Closed here because TearDown only closes the managers it was handed by openPodcasts and
    // openPlaylists.
    fresh->Close();
    back->Close();
    // With --noout xmllint prints no document; its exit code tells whether the export is
    // well-formed XML.
    const auto lint = platform::runProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out});
    EXPECT_TRUE(lint.succeeded());
}

} // namespace podtest

namespace podtest {

namespace {

// Notes each box before passing it on to the scripted host, which still gives the answer.
class BoxRecorder : public tasktest::ScriptedDialogHost {
public:
    std::vector<QString> shown;
    int showBox(int style, const QString& title, const QString& text, const std::vector<core::DialogButton>& buttons) override
    {
        shown.push_back(title + QLatin1Char('|') + text);
        return tasktest::ScriptedDialogHost::showBox(style, title, text, buttons);
    }
};

} // namespace

TEST_F(PodOpml, ImportFromAnAddress)
{
    BoxRecorder recorder;
    // The recorder lives only in this test body, so the fixture's own host is put back at the end.
    core::setDialogHost(&recorder);
    testsupport::LoopbackHttpServer server;
    server.on("GET", "/list.opml", opml("<opml><head><title>Web</title></head><body>"
                                        "<outline type=\"rss\" text=\"W\" xmlUrl=\"http://127.0.0.1/w.xml\"/></body></opml>"));
    // The bare "<" makes this text not well-formed, so the fetch succeeds and the reading fails.
    server.on("GET", "/bad.opml", opml("this is not < xml"));
    auto m = openPodcasts();
    m->SetCurrentNode(m->GetRoot());
    EXPECT_EQ(m->ImportOPMLURL(QString::fromStdString(server.url("/list.opml"))), 0);
    EXPECT_EQ(treeOf(m), (QStringList{QStringLiteral("/Web"), QStringLiteral("/Web/W http://127.0.0.1/w.xml")}));
    EXPECT_EQ(server.requests().size(), 1u) << "the list is fetched once";
    EXPECT_TRUE(recorder.shown.empty());
    // Set again so that both imports start from the same node.
    m->SetCurrentNode(m->GetRoot());
    // The layer tells nothing itself: the dialog that asked shows the one box.
    EXPECT_LT(m->ImportOPMLURL(QString::fromStdString(server.url("/bad.opml"))), 0);
    EXPECT_TRUE(recorder.shown.empty());
    // The one channel is "W" from the first list; the failed import added none.
    EXPECT_EQ(m->GetChannelCounts(), 1);
    core::setDialogHost(&boxes);
}

} // namespace podtest
