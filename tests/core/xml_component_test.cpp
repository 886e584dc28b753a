/*
 * Checks loading and saving through the two XML base classes, plus the free node helpers, by
 * comparing result codes, hook calls and the bytes left on disk. Load leads to the ParseDocument
 * override in Reader and Save to the BuildDocument override in Writer; both record what they saw
 * in public fields that the tests read afterwards. The encoding loader and the URL fetcher are
 * installed through global setters, so tests put them in place with scope objects that clear them
 * on exit. Real files live under the temporary home directory of the fixture.
 */
#include "core/xml_component.h"
#include "platform/codepage.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using core::xml_component;
using core::XmlParser;
using platform::xml::Node;

namespace {

// The answer passed to the constructor becomes the hook's return value, so a test can make a
// well-formed document end in -102.
class Reader : public XmlParser {
public:
    explicit Reader(int mode, bool answer = true) : XmlParser(mode), m_answer(answer) {}

    int parseCalls = 0;
    QString rootName;
    bool hadRootElement = false;
    bool throwInHook = false;

protected:
    // Looks at the root in two ways: rootElement() is what the base prepared beforehand, while
    // rootName is read from the document itself. That is why rootName can be filled while
    // hadRootElement stays false.
    bool ParseDocument() override
    {
        ++parseCalls;
        hadRootElement = !rootElement().isNull();
        // Throws a QString, which a handler for std::exception would not catch. The call is
        // already counted by then.
        if (throwInHook)
            throw QStringLiteral("get root element failed~");
        rootName = document().documentElement().nodeName();
        return m_answer;
    }

private:
    bool m_answer;
};

class Writer : public xml_component {
public:
    explicit Writer(int mode, bool answer = true) : xml_component(mode), m_answer(answer) {}

    int buildCalls = 0;
    bool sawRootBefore = false;

protected:
    bool BuildDocument() override
    {
        ++buildCalls;
        // Refusing comes before the document is touched, so sawRootBefore keeps its initial false.
        if (!m_answer)
            return false;
        // An existing root means an earlier save's document is still held. Appending another opml
        // element would give two roots, which XML does not allow.
        sawRootBefore = !document().documentElement().isNull();
        if (sawRootBefore)
            return true;
        Node opml = document().appendChild(document().createElement("opml"));
        if (opml.isNull() || !opml.setAttribute("version", "1.0"))
            return false;
        Node body = opml.appendChild(document().createElement("body"));
        Node outline = body.appendChild(document().createElement("outline"));
        // The ampersand is raw here; escaping it is left to the serializer, and the save test
        // looks for the escaped form in the UTF-8 bytes.
        return outline.setAttribute("text", QString::fromUtf16(u"Nachrichten & 新闻"));
    }

private:
    bool m_answer;
};

// A missing tool is recorded as a test failure, not skipped.
bool xmllintAccepts(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (tool.isEmpty()) {
        ADD_FAILURE() << "xmllint is not installed";
        return false;
    }
    QProcess p;
    p.start(tool, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
    // The order matters: the exit status and code mean something only once the process has
    // finished, and the code only after a normal exit. A failed start or a run beyond 30 seconds
    // gives false.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Installs a hook for one test and takes it out again.
struct EncodingLoaderScope {
    explicit EncodingLoaderScope(core::XmlEncodingLoader loader) { core::SetLoadXmlFileWithEncoding(std::move(loader)); }
    // Clears the loader instead of restoring an earlier one, so these scopes should not be nested.
    ~EncodingLoaderScope() { core::SetLoadXmlFileWithEncoding(nullptr); }
};
// Declare the scope after any locals its lambda captures by reference; it is then destroyed first
// and the hook never outlives them.
struct UrlFetcherScope {
    explicit UrlFetcherScope(core::XmlUrlFetcher fetcher) { core::SetXmlUrlFetcher(std::move(fetcher)); }
    ~UrlFetcherScope() { core::SetXmlUrlFetcher(nullptr); }
};

} // namespace

TEST_F(TempHomeTest, FileModeLoadsAndCallsTheHook)
{
    Reader missing(core::XML_MODE_FILE);
    EXPECT_EQ(missing.Load(home().path("absent.xml")), -101);
    EXPECT_EQ(missing.parseCalls, 0);
    // The source is remembered even when loading fails.
    EXPECT_EQ(missing.sourceText(), home().path("absent.xml"));

    const QString path = home().path("Watch_Default.xml");
    const QString text = QString::fromUtf16(u"<?xml version=\"1.0\" encoding=\"gb2312\"?><watches><w>中文</w></watches>");
    // The bytes are written in code page 936 to agree with the gb2312 declaration inside the text.
    ASSERT_TRUE(testsupport::writeFile(path, platform::codepage::fromUtf16(text, 936)));
    Reader reader(core::XML_MODE_FILE);
    EXPECT_EQ(reader.Load(path), 0);
    EXPECT_EQ(reader.parseCalls, 1);
    EXPECT_EQ(reader.rootName, "watches");
    EXPECT_FALSE(reader.hadRootElement); // fetched by the base in text mode only

    // Same good file as above, so -102 can come only from the hook's refusal, unlike -101 for a
    // failed load.
    Reader refusing(core::XML_MODE_FILE, false);
    EXPECT_EQ(refusing.Load(path), -102);

    // XML predefines no nbsp entity and nothing here declares it, so the file is not well-formed.
    ASSERT_TRUE(testsupport::writeFile(home().path("bad.xml"), "<r>&nbsp;</r>"));
    Reader bad(core::XML_MODE_FILE);
    EXPECT_EQ(bad.Load(home().path("bad.xml")), -101);
    EXPECT_EQ(bad.parseCalls, 0);
}

TEST(XmlComponent, TextModeResults)
{
    struct Case {
        const char* text;
        bool hookAnswer;
        int result;
        int calls;
    };
    // Text mode reports -103 when parsing fails or leaves no root element, as with a lone comment,
    // and the hook is then not called. A refusing hook gives -102 after one call.
    const Case cases[] = {
        {"<response/>", true, 0, 1},
        {"<response code='0'><a/></response>", false, -102, 1},
        {"", true, -103, 0},
        {"<r>&nbsp;</r>", true, -103, 0},
        {"<!-- only a comment -->", true, -103, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(core::XML_MODE_TEXT, c.hookAnswer);
        EXPECT_EQ(reader.Load(QString::fromUtf8(c.text)), c.result);
        EXPECT_EQ(reader.parseCalls, c.calls);
        // The flag is set inside the hook, so it says nothing when the hook did not run.
        if (c.calls > 0) {
            EXPECT_TRUE(reader.hadRootElement);
        }
    }
    Reader throwing(core::XML_MODE_TEXT);
    // An exception from the hook must come back as -102, the same as returning false.
    throwing.throwInHook = true;
    EXPECT_EQ(throwing.Load("<r/>"), -102);
}

// A result of 0 does not prove that anything was parsed: with these modes the text is ignored and
// the hook stays unused.
TEST(XmlComponent, NewDocumentLoadsNothing)
{
    Reader reader(core::XML_MODE_NEW);
    EXPECT_EQ(reader.Load("<r/>"), 0);
    EXPECT_EQ(reader.parseCalls, 0);
    Reader other(7);
    EXPECT_EQ(other.Load("<r/>"), 0);
    EXPECT_EQ(other.parseCalls, 0);
}

TEST_F(TempHomeTest, WriterSavesOneUtf8Declaration)
{
    const QString path = home().path("export.opml");
    Writer writer(core::XML_MODE_NEW);
    ASSERT_TRUE(writer.Save(path));
    const QByteArray bytes = testsupport::readFile(path);
    EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n<opml version=\"1.0\">")) << bytes.constData();
    // Guards against a second declaration being written next to the first.
    EXPECT_EQ(bytes.count("<?xml"), 1);
    EXPECT_TRUE(bytes.contains(QString::fromUtf16(u"Nachrichten &amp; 新闻").toUtf8()));
    EXPECT_TRUE(xmllintAccepts(path));
    EXPECT_EQ(writer.sourceText(), path);

    // A second save builds onto the first document.
    ASSERT_TRUE(writer.Save(path));
    EXPECT_TRUE(writer.sawRootBefore);

    Writer failing(core::XML_MODE_NEW, false);
    const QString none = home().path("none.opml");
    EXPECT_FALSE(failing.Save(none));
    EXPECT_EQ(failing.lastErrorText(), "fill XML content failed!");
    // A refused build must leave no file behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(none));

    // A directory occupies the target name, so the build succeeds but writing fails, which gives a
    // different error text from a refused build.
    ASSERT_TRUE(QDir().mkpath(home().path("taken.opml")));
    Writer blocked(core::XML_MODE_NEW);
    EXPECT_FALSE(blocked.Save(home().path("taken.opml")));
    EXPECT_EQ(blocked.lastErrorText(), "save xml document failed");

    Writer wpl(core::XML_MODE_WPL);
    ASSERT_TRUE(wpl.Save(home().path("list.wpl")));
    EXPECT_TRUE(testsupport::readFile(home().path("list.wpl")).startsWith("<?wpl version='1.0' encoding='UTF-8'?>"));
}

// Loaded content must not leak into a save. The writer finds no root after Load, whereas a second
// Save does find the one built by the first.
TEST_F(TempHomeTest, SaveAfterLoadWritesOnlyWhatIsBuilt)
{
    const QString in = home().path("in.opml");
    ASSERT_TRUE(testsupport::writeFile(in, "<opml><secret>loaded</secret></opml>"));
    Writer writer(core::XML_MODE_FILE);
    ASSERT_EQ(writer.Load(in), 0);
    const QString out = home().path("out.opml");
    ASSERT_TRUE(writer.Save(out));
    const QByteArray bytes = testsupport::readFile(out);
    EXPECT_FALSE(bytes.contains("secret"));
    EXPECT_FALSE(writer.sawRootBefore);
    EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='UTF-8'?>"));
    EXPECT_TRUE(xmllintAccepts(out));
}

TEST_F(TempHomeTest, EncodingModeUsesTheInstalledLoader)
{
    const QString path = home().path("feed.xml");
    ASSERT_TRUE(testsupport::writeFile(path, "<rss><channel/></rss>"));
    {
        // Without the feed code's loader: plain load of a local file, addresses fail plainly.
        Reader local(core::XML_MODE_ENCODING);
        EXPECT_EQ(local.Load(path), 0);
        EXPECT_EQ(local.rootName, "rss");
        Reader remote(core::XML_MODE_ENCODING);
        // With no loader installed an address gives -1 and the hook is not reached.
        EXPECT_EQ(remote.Load("http://127.0.0.1:1/feed.xml"), -1);
        EXPECT_EQ(remote.parseCalls, 0);
    }
    QString seenUrl;
    // Starts as true so that the later false can only have come from the loader call.
    bool seenPrompt = true;
    // Captured by reference, so changing it later changes what the installed loader returns. The
    // value -3 is passed straight through by Load, while 1 counts as success and becomes 0.
    int answer = -3;
    EncodingLoaderScope scope([&](const QString& url, platform::xml::Document& doc, bool prompt) {
        seenUrl = url;
        seenPrompt = prompt;
        if (answer == 1)
            doc.loadXml("<feed/>");
        return answer;
    });
    Reader notFound(core::XML_MODE_ENCODING);
    EXPECT_EQ(notFound.Load("http://example.invalid/feed"), -3);
    EXPECT_EQ(notFound.parseCalls, 0);
    EXPECT_EQ(seenUrl, "http://example.invalid/feed");
    EXPECT_FALSE(seenPrompt); // the default: do not ask

    answer = 1;
    Reader ok(core::XML_MODE_ENCODING);
    ok.setAskForCredentials(true);
    EXPECT_EQ(ok.Load("http://example.invalid/feed"), 0);
    EXPECT_TRUE(seenPrompt);
    EXPECT_EQ(ok.rootName, "feed");

    // The loader still answers 1 here, so the -102 comes from the hook.
    Reader refusing(core::XML_MODE_ENCODING, false);
    EXPECT_EQ(refusing.Load("http://example.invalid/feed"), -102);
}

TEST(XmlComponent, FileModeReadsAddressesOnlyThroughTheFetcher)
{
    Reader without(core::XML_MODE_FILE);
    EXPECT_EQ(without.Load("https://example.invalid/list.opml"), -101);

    QStringList fetched;
    UrlFetcherScope scope([&](const QString& url) -> std::optional<QByteArray> {
        fetched << url;
        return QByteArray("<opml/>");
    });
    Reader with(core::XML_MODE_FILE);
    EXPECT_EQ(with.Load("https://example.invalid/list.opml"), 0);
    EXPECT_EQ(with.rootName, "opml");
    Reader ftp(core::XML_MODE_FILE);
    EXPECT_EQ(ftp.Load("ftp://example.invalid/list.opml"), -101);
    Reader gopher(core::XML_MODE_FILE);
    EXPECT_EQ(gopher.Load("gopher://example.invalid/x"), -101);
    // One entry shows that the ftp and gopher addresses were turned down without asking the
    // fetcher.
    EXPECT_EQ(fetched, QStringList({"https://example.invalid/list.opml"}));
}

TEST(XmlComponent, NodeHelpers)
{
    platform::xml::Document doc = core::CreateXmlDocument();
    ASSERT_FALSE(doc.isNull());
    // There is no whitespace between the tags, since it could add text nodes and shift what
    // firstChild and nextSibling return.
    ASSERT_TRUE(doc.loadXml("<r id='7'><name>Alice</name><list><b x='1'>t</b></list><empty/></r>"));
    const Node r = doc.documentElement();
    const Node name = r.firstChild();
    const Node list = name.nextSibling();

    EXPECT_EQ(core::GetXmlAttribute(r, "id"), "7");
    // Null and empty QStrings compare equal, so these checks accept either one.
    EXPECT_EQ(core::GetXmlAttribute(r, "nope"), QString());
    EXPECT_EQ(core::GetXmlAttribute(name.firstChild(), "id"), QString()); // a text node has none
    EXPECT_EQ(core::GetXmlNodeAttribute(r, "id"), "7");
    EXPECT_EQ(core::GetXmlNodeAttribute(r, "nope"), QString());
    EXPECT_EQ(core::GetXmlNodeAttribute(Node(), "id"), QString());

    EXPECT_EQ(core::GetXmlNodeValue(name), "Alice");
    EXPECT_EQ(core::GetXmlNodeValue(list), QString()); // first child is an element
    EXPECT_EQ(core::GetXmlNodeValue(list.nextSibling()), QString());
    EXPECT_EQ(core::GetXmlNodeValue(Node()), QString());

    // The inner XML is serialized again, not copied from the source: x='1' comes back with double
    // quotes, and the list tags themselves are left out.
    EXPECT_EQ(core::GetXmlNodeInnerXml(list), "<b x=\"1\">t</b>");
    EXPECT_EQ(core::GetXmlNodeInnerXml(list.nextSibling()), QString());

    EXPECT_EQ(core::GetXmlAttributeValue(r, "id"), "7");
    EXPECT_EQ(core::GetXmlAttributeValue(r, ""), QString());
    EXPECT_EQ(core::GetXmlAttributeValue(r, "nope"), QString());
    EXPECT_EQ(core::GetXmlAttributeValue(Node(), "id"), QString());
}
