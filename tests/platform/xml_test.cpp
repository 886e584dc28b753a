/*
 * Checks the XML document and node classes from input to saved output. Documents go in through
 * loadXml, loadBytes or loadFile, and the tests read the tree back through node handles, comparing
 * names, text, attributes and path queries. Saved files are judged by the external xmllint tool
 * and loaded again, so a mistake shared by reader and writer still has a chance to show. Other
 * cases feed malformed, oversized or entity-heavy input and expect a refusal with a reason, or a
 * tree that holds nothing from outside the document. Tests that write files run on the
 * TempHomeTest fixture.
 */
#include "platform/codepage.h"
#include "platform/xml.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

using platform::xml::Document;
using platform::xml::Node;
using platform::xml::NodeType;

namespace {

// A helper that returns a value cannot use ASSERT, so a failed load is recorded here and the test
// goes on with whatever document came back.
Document parse(const QString& text)
{
    Document doc;
    EXPECT_TRUE(doc.loadXml(text)) << qPrintable(doc.parseError().toString());
    return doc;
}

// Turning nodes into a name list lets one comparison check count, order and kind together, since
// unnamed nodes show up as "#text", "#comment" and the like.
QStringList names(const QList<Node>& nodes)
{
    QStringList out;
    for (const Node& n : nodes)
        out << n.nodeName();
    return out;
}

// xmllint is the independent judge of what we write.
bool xmllintAccepts(const QString& path, QString* output = nullptr)
{
    // A missing tool counts as a test failure, not as a skip, so the check cannot silently drop
    // out of a run.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "xmllint is not installed (libxml2-utils)";
        return false;
    }
    QProcess p;
    // With --noout the tool does not echo the document, and --nonet keeps it from fetching a DTD
    // over the network.
    p.start(tool, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
    // This is false both when the tool could not be started and when 30 seconds pass; the caller's
    // output string then stays as it was.
    if (!p.waitForFinished(30000))
        return false;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash has to be ruled out as
    // well.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Two tests share this feed and rely on its exact shape: channel has six children, five of them
// elements, and there are two items and one comment. The indentation is blank text that the tree
// drops, while the three spaces in pre survive through xml:space. Adding or moving a node means
// changing the child indexes and path counts below.
const char* kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss xmlns:dc="http://purl.org/dc/elements/1.1/" version="2.0">
  <!-- made by hand -->
  <channel>
    <title>A <b>bold</b> title</title>
    <dc:date>2024-05-01</dc:date>
    <?render fast?>
    <item type="a" n="2"><title><![CDATA[x & <y>]]></title></item>
    <item type="b"><title>second</title></item>
    <pre xml:space="preserve">   </pre>
  </channel>
</rss>
)";

} // namespace

TEST(Xml, TreeKeepsQualifiedNamesCommentsAndInstructionsButNoBlankText)
{
    Document doc = parse(QString::fromUtf8(kFeed));
    const QList<Node> top = doc.childNodes();
    // The XML declaration appears as a node of its own ahead of the root, hence two. ASSERT
    // protects the indexing that follows.
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0].type(), NodeType::ProcessingInstruction);
    EXPECT_EQ(top[0].nodeName(), "xml");
    EXPECT_EQ(top[0].nodeValue(), R"(version="1.0" encoding="UTF-8")");

    const Node rss = doc.documentElement();
    EXPECT_EQ(rss.nodeName(), "rss");
    EXPECT_EQ(names(rss.childNodes()), QStringList({"#comment", "channel"}));
    EXPECT_EQ(rss.firstChild().nodeValue(), " made by hand ");
    EXPECT_EQ(rss.attribute("version"), "2.0");
    // A namespace declaration can be read like an ordinary attribute, under the name it is written
    // with.
    EXPECT_EQ(rss.attribute("xmlns:dc"), "http://purl.org/dc/elements/1.1/");
    EXPECT_TRUE(rss.hasAttribute("xmlns:dc"));
    EXPECT_FALSE(rss.hasAttribute("missing"));
    // QString compares null and empty as equal, so this value alone cannot tell a missing
    // attribute from an empty one; hasAttribute does that.
    EXPECT_EQ(rss.attribute("missing"), QString());

    const Node channel = rss.lastChild();
    EXPECT_EQ(names(channel.childNodes()), QStringList({"title", "dc:date", "render", "item", "item", "pre"}));
    const QList<Node> kids = channel.childNodes();
    // text() joins the text of all descendants in document order: "A ", "bold" and " title".
    EXPECT_EQ(kids[0].text(), "A bold title");
    EXPECT_EQ(kids[1].baseName(), "date");
    EXPECT_EQ(kids[1].prefix(), "dc");
    // The prefix is declared on rss, two levels up, so the lookup has to climb through the
    // ancestors.
    EXPECT_EQ(kids[1].namespaceURI(), "http://purl.org/dc/elements/1.1/");
    EXPECT_EQ(kids[2].type(), NodeType::ProcessingInstruction);
    EXPECT_EQ(kids[2].nodeValue(), "fast");
    EXPECT_EQ(kids[3].text(), "x & <y>");
    // From item to title to its only child: the CDATA section keeps its own node type instead of
    // turning into plain text.
    EXPECT_EQ(kids[3].firstChild().firstChild().type(), NodeType::CData);
    EXPECT_EQ(kids[5].text(), "   "); // xml:space="preserve" keeps it
    // Handles reached by different routes compare equal when they stand for the same node, and
    // sibling steps do not stop at the dropped blank text.
    EXPECT_EQ(kids[3].nextSibling(), kids[4]);
    EXPECT_EQ(kids[4].previousSibling(), kids[3]);
    EXPECT_EQ(kids[3].parentNode(), channel);

    QStringList attrs;
    // The joined list is compared as a whole, so the attributes must come in the order they were
    // written.
    for (const Node& a : kids[3].attributes())
        attrs << a.nodeName() + "=" + a.text();
    EXPECT_EQ(attrs, QStringList({"type=a", "n=2"}));
}

TEST(Xml, MixedContentKeepsTextThatIsNotBlank)
{
    Document doc = parse("<p>one <b>two</b> <i>three</i>\n</p>");
    // The blank between </b> and <i> goes, as with the old parser; "one " stays.
    EXPECT_EQ(names(doc.documentElement().childNodes()), QStringList({"#text", "b", "i"}));
    // Dropped blanks leave no trace: "one ", "two" and "three" join without a space before
    // "three", and the newline before the closing tag is gone too.
    EXPECT_EQ(doc.documentElement().text(), "one twothree");
}

TEST(Xml, SelectByPathMatchesQualifiedNamesAsWritten)
{
    Document doc = parse(QString::fromUtf8(kFeed));
    const Node rss = doc.documentElement();
    struct Case {
        const char* path;
        int count;
    };
    // Paths are evaluated from rss, so "channel/item" begins at its children, while a leading
    // slash begins at the document. In the position() row, 3 div 3 is 1 and picks the first item;
    // @n=2 compares as a number. The last three rows set the rule for bad input: a path that does
    // not parse, one that yields a number, and an empty one all give an empty list.
    const Case cases[] = {
        {"//item", 2},
        {"channel/item", 2},
        {"/rss/channel/dc:date", 1},
        {"channel/dc:*", 1},
        {"channel/*", 5}, // elements only, not the instruction
        {"channel/item[@type='a' and @n=2]", 1},
        {"channel/item[@type='a' or @type='b']", 2},
        {"channel/item[2]/title", 1},
        {"channel/item/@type", 2},
        {"child::channel/child::item", 2},
        {"//comment()", 1},
        {"//processing-instruction('render')", 1},
        {"channel/item[position() = 3 div 3]", 1},
        {"//nothing", 0},
        {"//[", 0},        // not a path: nothing
        {"count(//item)", 0}, // not a node set
        {"", 0},
    };
    for (const Case& c : cases) {
        // The count mismatch alone would not tell which row failed; the trace adds the path to the
        // message.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rss.selectNodes(QString::fromLatin1(c.path)).size(), c.count);
    }
    EXPECT_EQ(rss.selectSingleNode("channel/dc:date").text(), "2024-05-01");
    EXPECT_EQ(rss.selectSingleNode("channel/item[2]/title").text(), "second");
    EXPECT_EQ(doc.selectNodes("//item/@type").at(1).text(), "b");
    // A query without a match gives a null node that can be tested, so callers need no separate
    // count first.
    EXPECT_TRUE(rss.selectSingleNode("nothing").isNull());

    // A default namespace does not hide unprefixed names.
    Document atom = parse(R"(<feed xmlns="http://www.w3.org/2005/Atom" xmlns:m="urn:m">)"
                          R"(<entry><title>t1</title></entry><entry><m:x/></entry></feed>)");
    // In standard XPath 1.0 an unprefixed name matches only elements in no namespace, and "entry"
    // would find nothing in this feed. Here names match as written.
    EXPECT_EQ(atom.documentElement().selectNodes("entry").size(), 2);
    EXPECT_EQ(atom.selectSingleNode("/feed/entry[1]/title").text(), "t1");
    // The query passes no prefix mapping, so m has to be understood from the document itself.
    EXPECT_EQ(atom.selectNodes("//m:x").size(), 1);
    EXPECT_EQ(atom.documentElement().namespaceURI(), "http://www.w3.org/2005/Atom");
}

TEST_F(TempHomeTest, FilesAreReadInTheirDeclaredEncoding)
{
    namespace cp = platform::codepage;
    struct Case {
        const char* label;
        // The code page the bytes are really written in. It can be wider than the label: the
        // iso-8859-1 and us-ascii rows are written as 1252 and contain the euro sign, which
        // neither labelled set has.
        int codePage;
        const char16_t* text;
    };
    // 喆 is in GBK but not in GB2312: "gb2312" means code page 936, as on Windows.
    const Case cases[] = {
        {"gb2312", 936, u"中文标题 喆"},
        {"GBK", 936, u"中文"},
        {"Big5", 950, u"繁體中文"},
        {"windows-1252", 1252, u"café € “quoted”"},
        {"iso-8859-1", 1252, u"naïve €"},
        {"us-ascii", 1252, u"“quoted” – €"}, // what US-ASCII feeds hold is 1252
        {"Shift_JIS", 932, u"日本語"},
        {"ks_c_5601-1987", 949, u"한국어"},
        {"koi8-r", 20866, u"Привет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString text = QString::fromUtf16(c.text);
        // The two-argument form of arg() replaces both markers in one pass, so a percent sign
        // inside the text could not be taken for a marker. %2 occurs twice, which puts the same
        // text in an attribute and in an element.
        const QString source = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<r a=\"%2\"><t>%2</t></r>")
                                   .arg(QString::fromLatin1(c.label), text);
        const QString path = home().path(QStringLiteral("doc-%1.xml").arg(QString::fromLatin1(c.label)));
        ASSERT_TRUE(testsupport::writeFile(path, cp::fromUtf16(source, c.codePage)));
        Document doc;
        ASSERT_TRUE(doc.loadFile(path)) << qPrintable(doc.parseError().toString());
        EXPECT_EQ(doc.documentElement().text(), text);
        EXPECT_EQ(doc.documentElement().attribute("a"), text);

        // Saved again: UTF-8, one declaration that says so, accepted by xmllint.
        const QString out = home().path(QStringLiteral("out-%1.xml").arg(QString::fromLatin1(c.label)));
        ASSERT_TRUE(doc.save(out));
        const QByteArray saved = testsupport::readFile(out);
        EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved.constData();
        EXPECT_EQ(saved.count("<?xml"), 1);
        // Searching for the UTF-8 bytes means that character references in place of the text would
        // fail here.
        EXPECT_TRUE(saved.contains(text.toUtf8()));
        EXPECT_TRUE(xmllintAccepts(out));
    }
}

TEST(Xml, ByteOrderMarksAndUnicodeForms)
{
    namespace cp = platform::codepage;
    // The label says UTF-16 in all forms but the one that replaces it, so the UTF-32 forms and the
    // last one load only if the byte pattern outweighs the label. The emoji lies beyond U+FFFF and
    // takes a surrogate pair in UTF-16.
    const QString source = QString::fromUtf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>日本 😀</r>");
    const QString expected = QString::fromUtf16(u"日本 😀");
    // Code pages 1200 and 1201 are UTF-16 in little and big endian, 12000 and 12001 the same for
    // UTF-32. The UTF-32 marks need the explicit length 4 because they contain zero bytes, where
    // the plain constructor would stop. FF FE 00 00 also starts with the UTF-16 mark FF FE, so a
    // reader has to consider the longer mark first.
    const QByteArray forms[] = {
        QByteArray("\xFF\xFE") + cp::fromUtf16(source, 1200),
        QByteArray("\xFE\xFF") + cp::fromUtf16(source, 1201),
        cp::fromUtf16(source, 1200), // no mark: told by the "<?" pattern
        cp::fromUtf16(source, 1201),
        QByteArray("\xFF\xFE\0\0", 4) + cp::fromUtf16(source, 12000),
        QByteArray("\0\0\xFE\xFF", 4) + cp::fromUtf16(source, 12001),
        cp::fromUtf16(source, 12000),
        cp::fromUtf16(source, 12001),
        QByteArray("\xEF\xBB\xBF") + source.toUtf8().replace("UTF-16", "UTF-8"),
        source.toUtf8(), // labelled UTF-16 but plainly UTF-8
    };
    for (const QByteArray& bytes : forms) {
        Document doc;
        ASSERT_TRUE(doc.loadBytes(bytes)) << qPrintable(doc.parseError().toString());
        EXPECT_EQ(doc.documentElement().text(), expected);
    }
}

TEST(Xml, TextIsParsedAsUtf8WhateverItsDeclarationSays)
{
    // A QString is already decoded, so its label describes bytes that no longer exist. Obeying it
    // would garble the text.
    Document doc = parse(QString::fromUtf16(u"<?xml version=\"1.0\" encoding=\"gb2312\"?><r>中文 😀</r>"));
    EXPECT_EQ(doc.documentElement().text(), QString::fromUtf16(u"中文 😀"));
}

TEST(Xml, MalformedDocumentsFailWithReasonAndLine)
{
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"<r>&nbsp;</r>", 1},
        {"<r>\n<a>\n&nbsp;</a></r>", 3},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html>&nbsp;</html>", 1},
        {"<a><b></a>", 1},
        {"<a>", 1},
        {"<a/><b/>", 1},
        {"<a xmlns:x=''><x:b/></a>", 1}, // a prefix declared empty
        {"just text", 1},
        {"<a b='1' b='2'/>", 1},
        {"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        EXPECT_FALSE(doc.loadXml(QString::fromUtf8(c.text)));
        EXPECT_FALSE(doc.parseError().reason.isEmpty());
        EXPECT_EQ(doc.parseError().line, c.line);
        // A failed load leaves no partial tree behind, even where the error comes after the root
        // was opened.
        EXPECT_TRUE(doc.documentElement().isNull());
    }
    Document doc;
    EXPECT_FALSE(doc.loadXml(QString()));
    EXPECT_FALSE(doc.parseError().isNull());
    EXPECT_TRUE(doc.loadXml("<ok/>"));
    // The same Document has just failed twice over an empty string's error state, so this shows
    // that a successful load clears the earlier error.
    EXPECT_TRUE(doc.parseError().isNull());
    // Invalid UTF-8 is not well-formed.
    EXPECT_FALSE(doc.loadBytes(QByteArray("<r>\xff</r>")));
    // The content is plain ASCII, so the unknown label alone causes the refusal, and the reason
    // has to quote it.
    EXPECT_FALSE(doc.loadBytes(QByteArray("<?xml version='1.0' encoding='x-klingon'?><r/>")));
    EXPECT_TRUE(doc.parseError().reason.contains("x-klingon"));
}

TEST(Xml, AnUndeclaredPrefixIsReadAsTheNameWritten)
{
    Document doc;
    // Compare the malformed table above, where a prefix declared with an empty name is refused. A
    // prefix with no declaration at all is accepted, keeps its written name and has no namespace.
    ASSERT_TRUE(doc.loadXml(QStringLiteral("<rss><x:a y:href='h'>t</x:a></rss>"))) << doc.parseError().reason.toStdString();
    const Node a = doc.documentElement().firstChild();
    EXPECT_EQ(a.nodeName(), "x:a");
    EXPECT_EQ(a.prefix(), "x");
    EXPECT_EQ(a.baseName(), "a");
    EXPECT_TRUE(a.namespaceURI().isEmpty());
    EXPECT_EQ(a.attribute("y:href"), "h");
    EXPECT_EQ(a.text(), "t");
}

TEST(Xml, InternalEntitiesReadAndSaveBack)
{
    Document doc = parse("<!DOCTYPE r [<!ENTITY who \"world\">]><r>hello &who;</r>");
    EXPECT_EQ(doc.documentElement().text(), "hello world");
    // The bytes are judged by parsing them again, not by exact comparison, so the writer may keep
    // the entity with its declaration or write out the expanded text.
    const QByteArray bytes = doc.toBytes();
    Document again;
    ASSERT_TRUE(again.loadBytes(bytes)) << bytes.constData();
    EXPECT_EQ(again.documentElement().text(), "hello world");
}

TEST_F(TempHomeTest, ExternalEntitiesAndDtdsAreNeverRead)
{
    const QString secretPath = home().path("secret.txt");
    ASSERT_TRUE(testsupport::writeFile(secretPath, "TOP-SECRET-MARKER"));
    const QString secretUrl = QUrl::fromLocalFile(secretPath).toString();
    // The routes differ: a general entity by URL and by bare path, a parameter entity used inside
    // the internal subset, and an external subset.
    const QStringList docs = {
        R"(<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)",
        QStringLiteral(R"(<!DOCTYPE r [<!ENTITY x SYSTEM "%1">]><r>&x;</r>)").arg(secretUrl),
        QStringLiteral(R"(<!DOCTYPE r [<!ENTITY x SYSTEM "%1">]><r a="b">&x;</r>)").arg(secretPath),
        QStringLiteral(R"(<!DOCTYPE r [<!ENTITY % p SYSTEM "%1"> %p;]><r/>)").arg(secretUrl),
        QStringLiteral(R"(<!DOCTYPE r SYSTEM "%1"><r>&x;</r>)").arg(secretUrl),
    };
    for (const QString& text : docs) {
        SCOPED_TRACE(qPrintable(text));
        Document doc;
        // Either outcome passes: the load may be refused, but if it succeeds, neither the tree nor
        // the saved bytes may contain the file's text.
        if (doc.loadXml(text)) {
            EXPECT_FALSE(doc.documentElement().text().contains("root:"));
            EXPECT_FALSE(doc.toBytes().contains("root:"));
            EXPECT_FALSE(doc.documentElement().text().contains("TOP-SECRET"));
            EXPECT_FALSE(doc.toBytes().contains("TOP-SECRET"));
        }
    }
}

TEST(Xml, NothingIsFetchedFromTheNetwork)
{
    testsupport::LoopbackHttpServer server;
    testsupport::ScriptedResponse dtd;
    dtd.contentType = "application/xml-dtd";
    // Were this DTD fetched, x would be declared and the text would read FETCHED.
    dtd.body = "<!ENTITY x \"FETCHED\">";
    server.on("GET", "/evil.dtd", dtd);
    server.on("GET", "/evil.ent", dtd);
    const QString base = QString::fromStdString(server.baseUrl());
    const QStringList docs = {
        QStringLiteral(R"(<!DOCTYPE r SYSTEM "%1/evil.dtd"><r>&x;</r>)").arg(base),
        QStringLiteral(R"(<!DOCTYPE r [<!ENTITY x SYSTEM "%1/evil.ent">]><r>&x;</r>)").arg(base),
        QStringLiteral(R"(<!DOCTYPE r [<!ENTITY % p SYSTEM "%1/evil.dtd"> %p;]><r>&x;</r>)").arg(base),
    };
    for (const QString& text : docs) {
        Document doc;
        if (doc.loadXml(text)) {
            EXPECT_FALSE(doc.documentElement().text().contains("FETCHED"));
        }
    }
    Document doc;
    EXPECT_FALSE(doc.loadFile(base + "/evil.dtd"));
    // The request list is the stronger check: a document that failed to load must not have opened
    // a connection either.
    EXPECT_TRUE(server.requests().empty());
}

TEST(Xml, EntityExpansionStaysBounded)
{
    QString laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">)";
    laughs += R"(<!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">)";
    // Every level repeats the one before ten times: lol1 holds 10 copies, lol2 100, and lol9 a
    // thousand million, about 3 GB of text from less than 1 KB of input.
    for (int i = 2; i <= 9; ++i) {
        const QString prev = QStringLiteral("&lol%1;").arg(i - 1);
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">").arg(i).arg(prev.repeated(10));
    }
    laughs += "]><lolz>&lol9;</lolz>";
    Document doc;
    EXPECT_FALSE(doc.loadXml(laughs));
    EXPECT_FALSE(doc.parseError().reason.isEmpty());

    // One large entity used many times (quadratic blow-up).
    QString quadratic = QStringLiteral("<!DOCTYPE r [<!ENTITY a \"%1\">]><r>").arg(QString(20000, 'a'));
    // 20,000 uses of a 20,000-character entity make 400 million characters from about 80 KB.
    // Nothing is nested, so a limit on depth would not stop it; the total has to be bounded.
    quadratic += QString("&a;").repeated(20000) + "</r>";
    Document doc2;
    EXPECT_FALSE(doc2.loadXml(quadratic));
    EXPECT_TRUE(doc2.parseError().reason.contains("expansion"));
}

TEST_F(TempHomeTest, SavedDocumentHasOneDeclarationAndIsUserOnly)
{
    Document doc;
    // A default-constructed Document is an empty tree ready to be built on, not a null one.
    ASSERT_FALSE(doc.isNull());
    ASSERT_FALSE(doc.appendChild(doc.createProcessingInstruction("xml", "version='1.0' encoding='UTF-8'")).isNull());
    Node root = doc.appendChild(doc.createElement("opml"));
    ASSERT_FALSE(root.isNull());
    EXPECT_TRUE(root.setAttribute("xmlns:itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd"));
    // The element is created without a parent, so its prefix can only be resolved through the
    // declaration on root once it is attached; namespaceURI() is checked further down.
    Node item = root.appendChild(doc.createElement("itunes:author"));
    EXPECT_TRUE(item.setAttribute("note", "a \"quoted\" <value> & more"));
    EXPECT_TRUE(item.setAttribute("who", QString::fromUtf16(u"中文")));
    item.appendChild(doc.createTextNode(QString::fromUtf16(u"Tom & <Jerry> 中文 😀")));
    root.appendChild(doc.createComment(" kept "));
    root.appendChild(doc.createCDataSection("raw <b>"));
    // A second "xml" node must not give a second declaration.
    doc.appendChild(doc.createProcessingInstruction("xml", "version='1.0'"));
    EXPECT_EQ(item.namespaceURI(), "http://www.itunes.com/dtds/podcast-1.0.dtd");

    const QString path = home().path("out.opml");
    ASSERT_TRUE(doc.save(path));
    const QByteArray bytes = testsupport::readFile(path);
    // The declaration is written as the node gave it, single quotes included.
    EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n<opml")) << bytes.constData();
    EXPECT_EQ(bytes.count("<?xml"), 1);
    EXPECT_TRUE(bytes.contains(QString::fromUtf16(u"中文 😀").toUtf8())); // raw UTF-8, not references
    EXPECT_TRUE(bytes.contains(QString::fromUtf16(u"who=\"中文\"").toUtf8()));
    QString lint;
    EXPECT_TRUE(xmllintAccepts(path, &lint)) << qPrintable(lint);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits; what remains must be exactly read and write for the
    // owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Document back;
    ASSERT_TRUE(back.loadFile(path));
    const Node author = back.selectSingleNode("/opml/itunes:author");
    EXPECT_EQ(author.text(), QString::fromUtf16(u"Tom & <Jerry> 中文 😀"));
    EXPECT_EQ(author.attribute("note"), "a \"quoted\" <value> & more");
    // Comment and CDATA section come back as their own node types, not merged into neighbouring
    // text.
    EXPECT_EQ(names(back.documentElement().childNodes()), QStringList({"itunes:author", "#comment", "#cdata-section"}));

    // Without an "xml" node there is no declaration at all.
    Document bare;
    bare.appendChild(bare.createElement("sync"));
    EXPECT_EQ(bare.toBytes(), QByteArray("<sync/>\n"));

    // A place where the file cannot go: nothing written, false.
    ASSERT_TRUE(QDir().mkpath(home().path("blocked/out.xml")));
    // mkpath has made a folder under the very name the file should get. In the next check the
    // parent folder is absent, and save does not create it.
    EXPECT_FALSE(doc.save(home().path("blocked/out.xml")));
    EXPECT_FALSE(doc.save(home().path("missing/folder/out.xml")));
}

TEST(Xml, NodeHandlesStayValid)
{
    Node kept;
    {
        Document doc = parse("<r><a>1</a><b>2</b></r>");
        Node r = doc.documentElement();
        Node a = r.firstChild();
        ASSERT_EQ(r.removeChild(a), a);
        EXPECT_EQ(names(r.childNodes()), QStringList({"b"}));
        EXPECT_EQ(a.text(), "1");           // removed, still readable
        EXPECT_EQ(r.appendChild(a), a);     // and usable again
        EXPECT_EQ(names(r.childNodes()), QStringList({"b", "a"}));

        // Adjacent text nodes are not merged away under a handle.
        Node t1 = a.appendChild(doc.createTextNode("x"));
        Node t2 = a.appendChild(doc.createTextNode("y"));
        // The three are "1", "x" and "y". Merging them would leave t1 and t2 without nodes of
        // their own.
        EXPECT_EQ(a.childNodes().size(), 3);
        EXPECT_EQ(t2.nodeValue(), "y");
        EXPECT_EQ(a.text(), "1xy");

        Node old = a.firstChild();
        EXPECT_TRUE(a.setText("new"));
        // setText detaches the old children instead of overwriting them, so a handle to the first
        // one still reads its former value.
        EXPECT_EQ(old.nodeValue(), "1");
        EXPECT_EQ(a.text(), "new");

        // Refused: a node into itself or its own child, a second root, text at the top.
        EXPECT_TRUE(a.appendChild(a).isNull());
        EXPECT_TRUE(a.appendChild(r).isNull());
        EXPECT_TRUE(doc.appendChild(doc.createElement("second")).isNull());
        EXPECT_TRUE(doc.appendChild(doc.createTextNode("x")).isNull());
        Document other;
        // A node made by another document is refused, not silently imported.
        EXPECT_TRUE(r.appendChild(other.createElement("foreign")).isNull());
        EXPECT_TRUE(doc.createElement("bad name").isNull());
        EXPECT_TRUE(doc.createElement("").isNull());

        // insertBefore puts the node in place.
        Node first = r.insertBefore(doc.createElement("first"), r.firstChild());
        EXPECT_EQ(names(r.childNodes()), QStringList({"first", "b", "a"}));
        EXPECT_EQ(first.parentNode(), r);

        Node attr = r.attributeNode("missing");
        EXPECT_TRUE(attr.isNull());
        EXPECT_TRUE(r.setAttribute("k", "v1"));
        attr = r.attributeNode("k");
        EXPECT_TRUE(r.setAttribute("k", "v2"));
        // The handle follows the attribute while it is in place. After removeAttribute it is
        // detached and keeps its last value, "v2".
        EXPECT_EQ(attr.text(), "v2");
        EXPECT_TRUE(r.removeAttribute("k"));
        EXPECT_EQ(attr.text(), "v2");
        EXPECT_FALSE(r.hasAttribute("k"));
        kept = r.lastChild();
    }
    // The document is gone as a variable but lives on under the handle.
    EXPECT_EQ(kept.nodeName(), "a");
    // One node handle keeps the whole tree alive, not only its own subtree: the way up to the root
    // still works.
    EXPECT_EQ(kept.ownerDocument().documentElement().nodeName(), "r");
}

TEST_F(TempHomeTest, LoadFileFailures)
{
    Document doc;
    EXPECT_FALSE(doc.loadFile(home().path("absent.xml")));
    EXPECT_FALSE(doc.parseError().reason.isEmpty());
    EXPECT_FALSE(doc.loadFile(home().root())); // a folder
    EXPECT_FALSE(doc.loadFile("https://example.invalid/feed.xml"));
    EXPECT_FALSE(doc.loadFile(QString()));

    const QString path = home().path("ok.xml");
    ASSERT_TRUE(testsupport::writeFile(path, "<ok/>"));
    // A file URL is accepted as well as a plain path, whereas the https address above is refused.
    EXPECT_TRUE(doc.loadFile(QUrl::fromLocalFile(path).toString()));

    QByteArray huge(platform::xml::kMaxDocumentBytes + 1, ' ');
    // Three spaces give way to three characters, so the length stays one byte over the limit.
    huge.replace(0, 3, "<r>");
    EXPECT_FALSE(doc.loadBytes(huge));
    // The document still held the tree from ok.xml; a failed load empties it instead of keeping
    // the old content.
    EXPECT_TRUE(doc.documentElement().isNull());
}
