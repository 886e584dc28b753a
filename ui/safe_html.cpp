/*
 * Turns text, links and HTML descriptions into markup for display. EscapeHtml handles plain text,
 * and SafeLinkHtml builds a link from it when IsSafeLinkUrl accepts the address.
 * CleanDescriptionHtml parses a description with libxml2, lets cleanChildren prune the tree in
 * place, and serialises what is left. Address attributes inside descriptions go through the same
 * IsSafeLinkUrl test, so a change to its list of schemes affects both links and descriptions.
 */
#include "ui/safe_html.h"

#include <QSet>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace shell {

namespace {

// Freeing the document frees the nodes still linked in it, so no node pointer may be used after
// the owning unique_ptr has gone.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct BufferFree {
    void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

// Names are lowered here because the sets and comparisons below are written in lower case;
// "animateColor" has to match "animatecolor".
QString nameOf(const xmlChar* name)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(name)).toLower();
}

// An element named here goes with everything under it, so the text inside a form disappears too.
bool droppedElement(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("script"), QStringLiteral("noscript"), QStringLiteral("iframe"), QStringLiteral("frame"),
        QStringLiteral("frameset"), QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("applet"),
        QStringLiteral("param"), QStringLiteral("form"), QStringLiteral("input"), QStringLiteral("button"),
        QStringLiteral("select"), QStringLiteral("textarea"), QStringLiteral("option"), QStringLiteral("keygen"),
        QStringLiteral("base"), QStringLiteral("meta"), QStringLiteral("link"), QStringLiteral("portal"),
    };
    return names.contains(name);
}

// Expects `name` in lower case. A missing attribute and one without a value both come back as an
// empty string.
QString attributeText(xmlNode* node, const char* name)
{
    for (xmlAttr* attr = node->properties; attr; attr = attr->next)
        if (nameOf(attr->name) == QLatin1String(name)) {
            // libxml2 allocates this string for the caller, so it is released once the QString has
            // its own copy.
            xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
            xmlFree(value);
            return text;
        }
    return QString();
}

// An SVG animation that sets a link's address (href, xlink:href) could make it a script
// address whatever the link said.
bool animatesAddress(xmlNode* node, const QString& name)
{
    static const QSet<QString> animations{QStringLiteral("animate"), QStringLiteral("set"),
                                          QStringLiteral("animatecolor"), QStringLiteral("animatemotion"),
                                          QStringLiteral("animatetransform")};
    // An animation with attributeName="xlink:href" is dropped, while one that names "opacity"
    // stays.
    return animations.contains(name) && attributeText(node, "attributename").contains(QLatin1String("href"), Qt::CaseInsensitive);
}

// A style element is text to our parser and to a browser in HTML, but markup to a browser inside
// SVG or MathML: one that holds a "<" could let elements out there.
bool styleWithMarkup(xmlNode* node, const QString& name)
{
    if (name != QLatin1String("style"))
        return false;
    xmlChar* content = xmlNodeGetContent(node);
    const bool markup = content && std::strchr(reinterpret_cast<const char*>(content), '<');
    xmlFree(content);
    return markup;
}

bool addressAttribute(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("href"), QStringLiteral("src"), QStringLiteral("action"), QStringLiteral("formaction"),
        QStringLiteral("background"), QStringLiteral("poster"), QStringLiteral("lowsrc"), QStringLiteral("dynsrc"),
        QStringLiteral("cite"), QStringLiteral("longdesc"), QStringLiteral("usemap"), QStringLiteral("data"),
        QStringLiteral("codebase"), QStringLiteral("srcset"), QStringLiteral("ping"), QStringLiteral("manifest"),
        QStringLiteral("xlink:href"),
    };
    return names.contains(name);
}

// Cleans everything below `parent` but does not test `parent` itself. The caller passes the root
// of the wrapper, so the description's own elements are all below it.
void cleanChildren(xmlNode* parent)
{
    xmlNode* node = parent->children;
    while (node) {
        // The sibling is fetched now because `node` may be freed before the loop moves on.
        xmlNode* next = node->next;
        if (node->type == XML_ELEMENT_NODE) {
            const QString name = nameOf(node->name);
            if (droppedElement(name) || animatesAddress(node, name) || styleWithMarkup(node, name)) {
                // Unlinking comes before freeing, or the neighbours and the parent would still
                // point at released memory. xmlFreeNode takes the whole subtree with it.
                xmlUnlinkNode(node);
                xmlFreeNode(node);
            } else {
                xmlAttr* attr = node->properties;
                while (attr) {
                    // xmlRemoveProp frees the attribute, so the next one is remembered first.
                    xmlAttr* nextAttr = attr->next;
                    QString name = nameOf(attr->name);
                    // The prefix is joined back on so that "href" in the xlink namespace is
                    // compared as "xlink:href". The ":href" ending tested below covers other
                    // prefixes.
                    if (attr->ns && attr->ns->prefix)
                        name = nameOf(attr->ns->prefix) + QLatin1Char(':') + name;
                    // Event handlers are matched by their first two letters, so no list of them
                    // has to be kept; any other attribute that begins with "on" goes as well.
                    bool drop = name.startsWith(QLatin1String("on"));
                    if (!drop && (addressAttribute(name) || name.endsWith(QLatin1String(":href")))) {
                        xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
                        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
                        xmlFree(value);
                        // A srcset holds a list of addresses with sizes, which cannot be judged as
                        // one address, so it goes whatever it says. Relative addresses go too:
                        // "images/a.png" has no scheme, and IsSafeLinkUrl returns false.
                        drop = name == QLatin1String("srcset") || !IsSafeLinkUrl(text);
                    }
                    if (drop)
                        xmlRemoveProp(attr);
                    attr = nextAttr;
                }
                // Only an element that stays is descended into; the children of a dropped one are
                // already freed.
                cleanChildren(node);
            }
        } else if (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE &&
                   node->type != XML_ENTITY_REF_NODE) {
            // Comments and processing instructions carry nothing a reader needs.
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
}

} // namespace

// Works in one pass, so the "&" of a reference just written is not escaped again. The reserve
// leaves an eighth more room for the longer references, and the string still grows when that is
// too little.
QString EscapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

bool IsSafeLinkUrl(const QString& url)
{
    const QString text = url.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Without a colon the index is -1, and with nothing before the colon it is 0; neither has a
    // scheme, so both are refused.
    if (colon <= 0)
        return false;
    // The scheme as the browser reads it: control characters and blanks inside are skipped.
    QString scheme;
    for (qsizetype i = 0; i < colon; ++i)
        if (text[i].unicode() > 0x20)
            scheme += text[i].toLower();
    if (scheme == QLatin1String("mailto"))
        return true;
    // Comparing the stripped, lowered scheme means that "HTTPS" passes, and that "javascript" with
    // a tab inside it is recognised as a scheme not on the list.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))
        return false;
    // A web or ftp scheme must also be written without gaps: "ht tp:" reads as "http" after
    // stripping, but the blank is no letter and the address is refused.
    for (qsizetype i = 0; i < colon; ++i)
        if (!text[i].isLetter())
            return false;
    return true;
}

QString SafeLinkHtml(const QString& link)
{
    if (link.isEmpty())
        return QString();
    const QString text = EscapeHtml(link);
    // The test sees the link as it came, while the output uses the escaped text, so a quote in the
    // link cannot end the href attribute.
    if (!IsSafeLinkUrl(link))
        return text;
    // One arg() call fills both places and does not search the inserted text, so a "%1" inside a
    // link stays as it is.
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(text);
}

QString CleanDescriptionHtml(const QString& html)
{
    if (html.trimmed().isEmpty())
        return QString();
    // The wrapper supplies html and body, which HTML_PARSE_NOIMPLIED keeps the parser from adding,
    // and a div whose children are the description.
    const QByteArray wrapped = QByteArrayLiteral("<html><body><div id=\"zemtu-root\">") + html.toUtf8() +
                               QByteArrayLiteral("</div></body></html>");
    // The encoding given matches toUtf8() above, and HTML_PARSE_NONET keeps the parser from
    // fetching anything over the network.
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
        wrapped.constData(), int(wrapped.size()), nullptr, "UTF-8",
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED));
    // Without a tree nothing can be pruned, so the description is shown as escaped text, with its
    // tags visible.
    if (!doc)
        return EscapeHtml(html);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        return EscapeHtml(html);
    cleanChildren(root);
    // The wrapper's children, serialised as HTML.
    xmlNode* body = root;
    for (xmlNode* n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && nameOf(n->name) == QLatin1String("body"))
            body = n;
    xmlNode* holder = body;
    // The wrapper's div opens before the description begins, so the first div directly under body
    // is the wrapper and the search stops there. If none is found, body itself serves as the
    // holder.
    for (xmlNode* n = body->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && nameOf(n->name) == QLatin1String("div")) {
            holder = n;
            break;
        }
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    for (xmlNode* n = holder->children; n; n = n->next)
        htmlNodeDump(buffer.get(), doc.get(), n);
    // The text is copied into the QString before the buffer and then the document are released on
    // return.
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

} // namespace shell
