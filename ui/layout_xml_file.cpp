/*
 * Keeps layout sections as children of one root element in an XML document held in memory. open()
 * has to succeed first: until then section() and replaceSection() give null nodes and save()
 * refuses. Sections are read or swapped in memory, and the disk is written only by save().
 */
#include "ui/layout_xml_file.h"

#include <QFileInfo>

namespace shell {

namespace xml = platform::xml;

bool LayoutXmlFile::open(const QString& path)
{
    m_path = path;
    m_doc = xml::Document();
    // The flags are cleared before anything can fail, so a failed open() leaves the object closed
    // even if an earlier one had succeeded.
    m_open = false;
    m_loaded = false;
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        // The file is read into a local document and reaches m_doc only after its root has been
        // checked.
        xml::Document loaded;
        if (!loaded.loadFile(path) || !loaded.documentElement()
            || loaded.documentElement().nodeName() != QLatin1String(kRoot))
            return false;
        m_doc = loaded;
        m_loaded = true;
    } else {
        m_doc.appendChild(m_doc.createProcessingInstruction(QStringLiteral("xml"),
                                                            QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        m_doc.appendChild(m_doc.createElement(QLatin1String(kRoot)));
    }
    m_open = !m_doc.isNull() && m_doc.documentElement();
    return m_open;
}

xml::Node LayoutXmlFile::section(const QString& name) const
{
    if (!m_open)
        return xml::Node();
    for (const xml::Node& c : m_doc.documentElement().childNodes())
        if (c.type() == xml::NodeType::Element && c.nodeName() == name)
            return c;
    return xml::Node();
}

xml::Node LayoutXmlFile::replaceSection(const QString& name)
{
    if (!m_open)
        return xml::Node();
    xml::Node root = m_doc.documentElement();
    xml::Node fresh = m_doc.createElement(name);
    if (xml::Node old = section(name)) {
        // The new element goes in while the old one still marks the place, so a replaced section
        // keeps its position among the others.
        root.insertBefore(fresh, old);
        root.removeChild(old);
    } else {
        root.appendChild(fresh);
    }
    return fresh;
}

bool LayoutXmlFile::save() const
{
    if (!m_open || m_path.isEmpty() || QFileInfo(m_path).isDir())
        return false;
    xml::Document doc = m_doc;
    indent(doc);
    return doc.save(m_path);
}

namespace {
void indentNode(xml::Document& doc, xml::Node n, int depth)
{
    // This list is separate from the node, so removing children below does not disturb the loop.
    QList<xml::Node> children = n.childNodes();
    bool onlyElements = !children.isEmpty();
    for (const xml::Node& c : children) {
        // Blank text is dropped before new padding is added; otherwise each load and save would
        // pile up more line breaks.
        if (c.type() == xml::NodeType::Text && c.nodeValue().trimmed().isEmpty())
            n.removeChild(c);
        else if (c.type() != xml::NodeType::Element && c.type() != xml::NodeType::Comment)
            onlyElements = false;
    }
    if (!onlyElements)
        return;
    // At depth 0 the children get a line break and two spaces and the closing tag a bare line
    // break; at depth 1 it is four spaces and two.
    const QString pad = QStringLiteral("\n") + QString(2 * (depth + 1), QLatin1Char(' '));
    for (const xml::Node& c : n.childNodes()) {
        n.insertBefore(doc.createTextNode(pad), c);
        if (c.type() == xml::NodeType::Element)
            indentNode(doc, c, depth + 1);
    }
    n.appendChild(doc.createTextNode(QStringLiteral("\n") + QString(2 * depth, QLatin1Char(' '))));
}
} // namespace

void LayoutXmlFile::indent(xml::Document& doc)
{
    if (xml::Node root = doc.documentElement())
        indentNode(doc, root, 0);
}

QString xmlSectionName(const QString& text)
{
    QString out;
    // A digit, "-" or "." may not come first, so "9a b-c" becomes "_a_b-c": the digit and the
    // blank are replaced and the later "-" stays.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool ok = c.isLetterOrNumber() || c == u'_' || (i > 0 && (c == u'-' || c == u'.'));
        out += (ok && (i > 0 || !c.isDigit())) ? c : QChar(u'_');
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

} // namespace shell
