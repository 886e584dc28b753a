// The reading shortcuts of the DOM: texts of leaves read without libxml2's copy, element walks,
// raw names, attributes found by name, and UTF-8 loads. Each must answer what the general
// path answers.
#include "platform/xml.h"

#include <libxml/tree.h>

#include <gtest/gtest.h>

using platform::xml::Document;
using platform::xml::Node;

namespace {

// xmlNodeGetContent as a text: what Node::text answered before its shortcut.
QString generalText(const Node& n)
{
    xmlChar* s = xmlNodeGetContent(static_cast<xmlNodePtr>(n.handle()));
    const QString out = s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
    xmlFree(s);
    return out;
}

void expectSameTexts(const Node& n)
{
    for (Node c = n.firstChild(); c; c = c.nextSibling()) {
        if (c.type() != platform::xml::NodeType::Element)
            continue;
        const QString t = c.text();
        EXPECT_EQ(t, generalText(c)) << qPrintable(c.xml());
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
    for (Node c = d.documentElement().firstChildElement(); c; c.toNextSiblingElement()) {
        names << c.nodeName();
        raw << QString::fromUtf8(c.prefixUtf8().toByteArray()) + u'|' + QString::fromUtf8(c.localNameUtf8().toByteArray());
    }
    EXPECT_EQ(names, (QStringList{"a", "dc:b", "c"}));
    EXPECT_EQ(raw, (QStringList{"|a", "dc|b", "|c"}));
    EXPECT_TRUE(Node().firstChildElement().isNull());
    EXPECT_TRUE(d.documentElement().firstChild().firstChildElement().isNull()); // a text node
    Node attribute = d.documentElement().firstChildElement().nextSibling().nextSibling().attributeNode("x");
    ASSERT_FALSE(attribute.isNull());
    attribute.toNextSiblingElement();
    EXPECT_TRUE(attribute.isNull());
}

TEST(XmlReading, AttributesAreFoundByTheirQualifiedName)
{
    Document d;
    ASSERT_TRUE(d.loadXml(QStringLiteral(
        "<r xmlns:x='urn:x' xmlns:é='urn:e' a='1' x:a='2' xml:base='b' é:n='3' lé='4' ab='5'/>")));
    const Node r = d.documentElement();
    EXPECT_EQ(r.attribute("a"), "1");
    EXPECT_EQ(r.attribute("x:a"), "2");
    EXPECT_EQ(r.attribute("xml:base"), "b");
    EXPECT_EQ(r.attribute(QString::fromUtf8("é:n")), "3");
    EXPECT_EQ(r.attribute(QString::fromUtf8("lé")), "4");
    EXPECT_EQ(r.attribute("ab"), "5");
    EXPECT_EQ(r.attribute("xmlns:x"), "urn:x");
    for (const char* missing : {"", "x", "x:", ":a", "a:", "y:a", "x:ab", "abc", "A", "n", "l"})
        EXPECT_FALSE(r.hasAttribute(QString::fromUtf8(missing))) << missing;
}

TEST(XmlReading, Utf8LoadsAnswerAsTheTextLoad)
{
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
        EXPECT_EQ(byBytes.toBytes(), byText.toBytes()) << bytes.constData();
        EXPECT_EQ(byBytes.parseError().toString(), byText.parseError().toString()) << bytes.constData();
    }
}
