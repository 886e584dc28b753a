// The reading shortcuts of the DOM: texts of leaves read without libxml2's copy, element walks,
// raw names, attributes found by name, and UTF-8 loads. Each must answer what the general
// path answers.
#include "platform/xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

using platform::xml::Document;
using platform::xml::Node;

namespace {

// xmlNodeGetContent as a text: what Node::text answered before its shortcut.
QString generalText(const Node& n)
{
    // libxml2 hands over an allocated copy that the caller must free. A null result becomes a null
    // QString, not an empty one, because the comparison below tells the two apart.
    xmlChar* s = xmlNodeGetContent(static_cast<xmlNodePtr>(n.handle()));
    const QString out = s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
    xmlFree(s);
    return out;
}

// Compares each element below n, at any depth, and its attributes with the general path. The node
// passed in is not compared itself, so starting from the document node is what brings in the root
// element.
void expectSameTexts(const Node& n)
{
    for (Node c = n.firstChild(); c; c = c.nextSibling()) {
        if (c.type() != platform::xml::NodeType::Element)
            continue;
        const QString t = c.text();
        EXPECT_EQ(t, generalText(c)) << qPrintable(c.xml());
        // QString treats null and empty as equal, so the comparison above would miss a text that
        // is null on one side only.
        EXPECT_EQ(t.isNull(), generalText(c).isNull()) << qPrintable(c.xml());
        for (const Node& a : c.attributes())
            EXPECT_EQ(a.text(), generalText(a)) << qPrintable(a.xml());
        expectSameTexts(c);
    }
}

} // namespace

TEST(XmlReading, LeafTextsAreWhatTheGeneralPathReads)
{
    Document d;
    // The leaves differ in what holds their text: one run, none, CDATA, an entity reference, or
    // several nodes. In mixed, three neighbouring nodes have to join to "onetwothree"; in noted,
    // only "kept" counts, not the comment or the processing instruction.
    ASSERT_TRUE(d.loadXml(QStringLiteral(
        "<!DOCTYPE r [<!ENTITY e 'ent'>]>"
        "<r a='1' b='&e;' c='' d='x&amp;y'>"
        "<plain>text é</plain><empty/><cdata><![CDATA[<p>&amp;</p>]]></cdata>"
        "<mixed>one<![CDATA[two]]>three</mixed><noted><!-- c -->kept<?pi data?></noted>"
        "<onlycomment><!-- c --></onlycomment><ref>a &e; b</ref><deep>x<i>y</i>z</deep>"
        "<space xml:space='preserve'>  </space></r>")));
    expectSameTexts(d.asNode());
    EXPECT_EQ(d.documentElement().text().isNull(), false);
}

TEST(XmlReading, ElementWalksAndRawNames)
{
    Document d;
    ASSERT_TRUE(d.loadXml(QStringLiteral("<r xmlns:dc='urn:dc'>lead<!-- c --><a/>mid<dc:b x='1'/><?p?><c/>tail</r>")));
    QStringList names;
    QStringList raw;
    // The step changes c in place and passes over text, comments and processing instructions, so
    // only three of the root's children are seen.
    for (Node c = d.documentElement().firstChildElement(); c; c.toNextSiblingElement()) {
        names << c.nodeName();
        // An element without a prefix gives an empty first part, hence "|a" beside "dc|b".
        raw << QString::fromUtf8(c.prefixUtf8().toByteArray()) + u'|' + QString::fromUtf8(c.localNameUtf8().toByteArray());
    }
    EXPECT_EQ(names, (QStringList{"a", "dc:b", "c"}));
    EXPECT_EQ(raw, (QStringList{"|a", "dc|b", "|c"}));
    EXPECT_TRUE(Node().firstChildElement().isNull());
    EXPECT_TRUE(d.documentElement().firstChild().firstChildElement().isNull()); // a text node
    // From a, the first sibling is the text "mid" and the second is dc:b, which carries x.
    Node attribute = d.documentElement().firstChildElement().nextSibling().nextSibling().attributeNode("x");
    ASSERT_FALSE(attribute.isNull());
    // An attribute has no sibling elements, so the step has to leave the node null.
    attribute.toNextSiblingElement();
    EXPECT_TRUE(attribute.isNull());
}

TEST(XmlReading, AttributesAreFoundByTheirQualifiedName)
{
    Document d;
    // The names are chosen to be confused easily: a and x:a share a local name, ab begins with a,
    // and two names hold characters that take more than one byte in UTF-8.
    ASSERT_TRUE(d.loadXml(QStringLiteral(
        "<r xmlns:x='urn:x' xmlns:é='urn:e' a='1' x:a='2' xml:base='b' é:n='3' lé='4' ab='5'/>")));
    const Node r = d.documentElement();
    EXPECT_EQ(r.attribute("a"), "1");
    EXPECT_EQ(r.attribute("x:a"), "2");
    EXPECT_EQ(r.attribute("xml:base"), "b");
    EXPECT_EQ(r.attribute(QString::fromUtf8("é:n")), "3");
    EXPECT_EQ(r.attribute(QString::fromUtf8("lé")), "4");
    EXPECT_EQ(r.attribute("ab"), "5");
    // A namespace declaration is answered like an attribute, although libxml2 keeps it apart from
    // the attribute list.
    EXPECT_EQ(r.attribute("xmlns:x"), "urn:x");
    // Near misses of names that exist: a bare prefix, an empty prefix or local part, an undeclared
    // prefix, a longer name, another case, and "n", which is only found as é:n.
    for (const char* missing : {"", "x", "x:", ":a", "a:", "y:a", "x:ab", "abc", "A", "n", "l"})
        EXPECT_FALSE(r.hasAttribute(QString::fromUtf8(missing))) << missing;
}

TEST(XmlReading, Utf8LoadsAnswerAsTheTextLoad)
{
    // The declared windows-1252 must not change how the bytes are read, since both loads take them
    // as UTF-8. The last case needs its explicit length of 11, because a plain C string would end
    // at the embedded null.
    const QByteArray cases[] = {
        "<a>x</a>",
        "\xEF\xBB\xBF<a>bom</a>",
        "\xEF\xBB\xBF\xEF\xBB\xBF<a>two marks</a>",
        "<?xml version='1.0' encoding='windows-1252'?><a>\xC3\xA9</a>",
        "<a>&nbsp;</a>",
        "",
        "<a>unclosed",
        QByteArray("<a>nul\0</a>", 11),
    };
    for (const QByteArray& bytes : cases) {
        Document byBytes;
        Document byText;
        const bool a = byBytes.loadUtf8(bytes);
        const bool b = byText.loadXml(QString::fromUtf8(bytes));
        EXPECT_EQ(a, b) << bytes.constData();
        // This is compared after failed loads too, so a refused input has to leave both documents
        // serialising alike.
        EXPECT_EQ(byBytes.toBytes(), byText.toBytes()) << bytes.constData();
        EXPECT_EQ(byBytes.parseError().toString(), byText.parseError().toString()) << bytes.constData();
    }
}

namespace {

// The CDATA contents and the elements' names and lines of a tree, in document order.
QStringList cdataAndLines(xmlNodePtr first)
{
    QStringList out;
    for (xmlNodePtr n = first; n; n = n->next) {
        if (n->type == XML_CDATA_SECTION_NODE)
            out << QStringLiteral("cdata:") + QString::fromUtf8(reinterpret_cast<const char*>(n->content));
        else if (n->type == XML_ELEMENT_NODE)
            out << QString::fromUtf8(reinterpret_cast<const char*>(n->name)) + u'@' + QString::number(xmlGetLineNo(n));
        // Children follow directly after their element, which gives document order. Other node
        // types are not entered.
        if (n->type == XML_ELEMENT_NODE)
            out << cdataAndLines(n->children);
    }
    return out;
}

} // namespace

// CDATA sections are parsed apart from the rest of the document; the tree and the answer must
// be libxml2's own parse of the same bytes.
TEST(XmlReading, CDataSectionsReadAsTheParserReadsThem)
{
    const QByteArray cases[] = {
        "<r><a><![CDATA[x\r\ny\rz\n<b>&amp;</b>]]></a>\n<c/></r>",
        "<r>\n<![CDATA[one\n\ntwo]]>\n<a/><![CDATA[]]><b><![CDATA[]]]]></b>\n<c/></r>",
        "<r><![CDATA[a]]><![CDATA[b]]><d/><![CDATA[c]]>text<![CDATA[d]]></r>",
        "<r q='x>y' s=\"]]>\"><!-- <![CDATA[in a comment]]> --><?p <![CDATA[in a pi]]>?><b><![CDATA[yes]]></b></r>",
        "<r t='x>y'><![CDATA[\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \t]]></r>",
        "<?xml version='1.0'?>\n<!-- head -->\n<r><![CDATA[\n]]>\n<z/></r>\n<!-- tail -->",
        "<r><![CDATA[bad \x01 char]]></r>",
        "<r><![CDATA[bad \xEF\xBF\xBF char]]></r>",
        "<r><![CDATA[bad \xC0\xAF utf-8]]></r>",
        "<r><![CDATA[unclosed</r>",
        "<r><![CDATA[x]]></r><![CDATA[after the root]]>",
        "<!DOCTYPE r [<!ENTITY e '<![CDATA[from an entity]]>'>]><r>&e;<![CDATA[y]]></r>",
        "<r><![cdata[lower case]]></r>",
        "<r a='<![CDATA[x]]>'/>",
        "<r><![CDATA[cr at the end\r]]>\r<a/><![CDATA[\r\r\n]]></r>",
        "<r><!-- unclosed <![CDATA[x]]></r>",
        "<r><a x='unclosed><![CDATA[x]]></a></r>",
        QByteArray("<r><![CDATA[") + QByteArray(1100000, 'x') + "]]>\n<a/></r>", // past what is put back
    };
    for (const QByteArray& bytes : cases) {
        // The reference keeps CDATA as nodes of their own, since XML_PARSE_NOCDATA is not set.
        // XML_PARSE_IGNORE_ENC makes it disregard a declared encoding, and XML_PARSE_BIG_LINES
        // keeps line numbers beyond 65535.
        xmlDocPtr reference = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                            XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_BIG_LINES);
        Document d;
        const bool loaded = d.loadUtf8(bytes);
        // Without the recover option libxml2 returns null for input that is not well-formed, so
        // acceptance itself is compared.
        EXPECT_EQ(loaded, reference != nullptr) << bytes.constData();
        if (loaded && reference) {
            // The handle is the document node. Its leading fields are laid out as in xmlNode, so
            // the cast can reach children, and the walk covers the whole document.
            EXPECT_EQ(cdataAndLines(static_cast<xmlNodePtr>(d.asNode().handle())->children).join(u'|').toStdString(),
                      cdataAndLines(reference->children).join(u'|').toStdString())
                << bytes.constData();
        }
        if (!loaded) {
            EXPECT_FALSE(d.parseError().isNull()) << bytes.constData();
        }
        // The reference may be null here, which xmlFreeDoc accepts.
        xmlFreeDoc(reference);
    }
}

namespace {

// Node types, names and contents of a tree, in document order.
std::string shape(xmlNodePtr first)
{
    std::string out;
    for (xmlNodePtr n = first; n; n = n->next) {
        // Writes type:name, then =content if there is any, then an element's children in brackets.
        // "<r><a/>x</r>" gives "1:r(1:a() 3:text=x ) ", as libxml2 names its text nodes "text".
        out += std::to_string(int(n->type)) + ':' + (n->name ? reinterpret_cast<const char*>(n->name) : "");
        if (n->content)
            out += '=' + std::string(reinterpret_cast<const char*>(n->content));
        if (n->type == XML_ELEMENT_NODE)
            out += '(' + shape(n->children) + ')';
        out += ' ';
    }
    return out;
}

// libxml2's own tree with every whitespace-only text dropped where xml:space does not preserve it.
void dropSpace(xmlNodePtr parent)
{
    for (xmlNodePtr n = parent->children; n;) {
        // Taken before the node may be freed, since n->next cannot be read after that.
        xmlNodePtr next = n->next;
        if (n->type == XML_ELEMENT_NODE) {
            dropSpace(n);
        } else if (n->type == XML_TEXT_NODE && parent->type == XML_ELEMENT_NODE && xmlIsBlankNode(n) &&
                   xmlNodeGetSpacePreserve(parent) != 1) {
            // xmlFreeNode does not detach a node, so it has to be unlinked first or its neighbours
            // would point to freed memory.
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = next;
    }
}

} // namespace

// Whitespace between markup is dropped while the tree is built where it can be; the tree must be
// the one that dropping every such text afterwards leaves.
TEST(XmlReading, WhitespaceBetweenMarkupGoesAsIfDroppedAfterwards)
{
    // Whether a text is blank shows only once it is complete. In "<a> &amp; </a>" the spaces
    // belong to a text with an ampersand and stay, while "<b> &#32; </b>" is blank after the
    // reference is resolved and goes. With preserve on r and default on b, the spaces directly in
    // a stay and those in b go.
    const QByteArray cases[] = {
        "<r>\n  <a>x</a>\n  <b/>\n\t<!-- c -->\n <?p d?>\r\n</r>",
        "<r><a><![CDATA[x]]> <![CDATA[y]]></a><b><![CDATA[x]]><![CDATA[y]]></b> </r>",
        "<r><a> &amp; </a><b> &#32; </b><c>&#32;<d/></c><e>  &#x20;</e><f> <g/>text <h/> </f></r>",
        "<r xml:space='preserve'> <a> <b xml:space='default'> <c/> </b> </a> <d xml:space='other'> </d></r>",
        "<r>\xC3\xA9 <a/> \xC3\xA9<b> </b>\n \xE2\x82\xAC\n<c/></r>",
        "<!DOCTYPE r [<!ATTLIST a xml:space (default|preserve) 'preserve'>]><r> <a> <b/> </a> </r>",
        "<r>x</r>",
        "<r> </r>",
    };
    for (const QByteArray& bytes : cases) {
        xmlDocPtr reference = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                            XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_BIG_LINES);
        ASSERT_TRUE(reference) << bytes.constData();
        // The document is passed as a node so that the recursion starts above the root element.
        dropSpace(reinterpret_cast<xmlNodePtr>(reference));
        Document d;
        ASSERT_TRUE(d.loadUtf8(bytes)) << bytes.constData();
        EXPECT_EQ(shape(static_cast<xmlNodePtr>(d.documentElement().handle())), shape(xmlDocGetRootElement(reference)))
            << bytes.constData();
        xmlFreeDoc(reference);
    }
}

namespace {

// The stream's events as one text: "<p:name a=v>" on entry, "|text|" for each text, "</>".
class RecordingReader : public platform::xml::StreamReader {
public:
    std::string events;
    // Number of the element, counted from 1, at which the reader asks to stop. With the default 0
    // the countdown runs -1, -2 and so on, so it does not stop.
    int stopAtElement = 0;

    bool startElement(QByteArrayView prefix, QByteArrayView local, const Attribute* attributes, int count) override
    {
        events += '<';
        if (!prefix.isEmpty())
            events += prefix.toByteArray().toStdString() + ':';
        events += local.toByteArray().toStdString();
        for (int i = 0; i < count; ++i) {
            events += ' ';
            if (!attributes[i].prefix.isEmpty())
                events += attributes[i].prefix.toByteArray().toStdString() + ':';
            events += attributes[i].local.toByteArray().toStdString() + '=' + attributes[i].value.toByteArray().toStdString();
        }
        events += '>';
        // With stopAtElement at 2, the first element leaves 1 and continues; the second leaves 0
        // and returns false.
        return --stopAtElement != 0;
    }
    void endElement() override { events += "</>"; }
    void text(QByteArrayView utf8) override { events += '|' + utf8.toByteArray().toStdString() + '|'; }
};

} // namespace

// The stream keeps the texts the document keeps, decodes values as attribute() answers them,
// and answers false for whatever the document would not load or it leaves to the document.
TEST(XmlReading, StreamReadsWhatTheDocumentKeeps)
{
    const QByteArray doc = "<?xml version='1.0'?>\n<r xmlns:a='urn:a'>\n  <a:e u='x&amp;y&#38;z&lt;' b:q='1'>t &amp; u<!-- c -->"
                           "v\r\nw</a:e>\n  <f> <![CDATA[ c ]]> <g/> </f><h xml:lang='en'>&#233;</h>\n</r>\n";
    RecordingReader reader;
    ASSERT_TRUE(platform::xml::readUtf8Stream(doc, reader));
    // The comment splits the text of a:e into two events, and its \r\n arrives as \n. Spaces
    // between markup give no event, but those inside the CDATA stay. The xmlns declaration is not
    // passed as an attribute, while b:q is, although its prefix is undeclared.
    EXPECT_EQ(reader.events, "<r><a:e u=x&y&z< b:q=1>|t & u||v\nw|</><f>| c |<g></></><h xml:lang=en>|\xC3\xA9|</></>");
    Document d;
    ASSERT_TRUE(d.loadUtf8(doc));
    EXPECT_EQ(d.documentElement().firstChildElement().attribute(QStringLiteral("u")), QStringLiteral("x&y&z<"));

    // The first three are no well-formed documents. The rest are well-formed but hold a document
    // type, xml:space, xml:id or a byte-order mark, which the stream does not take on.
    const struct {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"empty", ""},
        {"not well-formed", "<r><e></r>"},
        {"undefined entity", "<r>&nbsp;</r>"},
        {"document type", "<!DOCTYPE r><r/>"},
        {"xml:space", "<r xml:space='preserve'> </r>"},
        {"xml:id", "<r xml:id='a'/>"},
        {"byte-order mark", "\xEF\xBB\xBF<r/>"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        RecordingReader any;
        // Only the answer is checked: events may already have reached the reader before a false,
        // so a caller cannot take them as a complete document.
        EXPECT_FALSE(platform::xml::readUtf8Stream(r.bytes, any));
    }
    RecordingReader stopping;
    stopping.stopAtElement = 2;
    // The reader's own stop also comes back as false, so false alone does not mean that the input
    // is bad.
    EXPECT_FALSE(platform::xml::readUtf8Stream("<r><e/><e/></r>", stopping));
    // Nothing follows the stop, not even the endElement calls for the two elements still open.
    EXPECT_EQ(stopping.events, "<r><e>");
}
