// The cleaning of item descriptions over arbitrary markup. Its output, read again as HTML, holds
// nothing that can run or load a page: no script, frame, object, form, base or meta element, no
// style element with markup inside (SVG's style is markup to a browser), no event handler,
// no address attribute that leads to a script or an inline document, and no SVG animation of a
// link's address. Text that merely mentions such things is no fault.
#include "ui/safe_html.h"

#include <QSet>
#include <QString>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

QString text(const xmlChar* s)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(s)).toLower();
}

QString attributeValue(xmlNode* node, xmlAttr* attr)
{
    xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
    const QString out = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// The scheme a browser reads from an address: blanks and control characters in front are
// skipped, tabs and line ends anywhere are ignored.
QString schemeOf(const QString& address)
{
    QString s;
    for (const QChar c : address)
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            s += c;
    qsizetype start = 0;
    while (start < s.size() && s[start].unicode() <= 0x20)
        ++start;
    const qsizetype colon = s.indexOf(QLatin1Char(':'), start);
    if (colon < 0)
        return QString();
    const QString scheme = s.mid(start, colon - start).toLower();
    for (const QChar c : scheme)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return QString();
    return scheme;
}

bool runsOrLoads(xmlNode* node)
{
    static const QSet<QString> elements{
        QStringLiteral("script"),   QStringLiteral("iframe"),   QStringLiteral("frame"),    QStringLiteral("frameset"),
        QStringLiteral("object"),   QStringLiteral("embed"),    QStringLiteral("applet"),   QStringLiteral("portal"),
        QStringLiteral("form"),     QStringLiteral("base"),     QStringLiteral("meta"),     QStringLiteral("link"),
        // Markup or text depending on whether the page runs scripts.
        QStringLiteral("noscript"), QStringLiteral("textarea"),
    };
    static const QSet<QString> animations{QStringLiteral("animate"), QStringLiteral("set"), QStringLiteral("animatecolor"),
                                          QStringLiteral("animatemotion"), QStringLiteral("animatetransform")};
    static const QSet<QString> scriptSchemes{QStringLiteral("javascript"), QStringLiteral("vbscript"), QStringLiteral("data")};
    const QString name = text(node->name);
    if (elements.contains(name))
        return true;
    if (name == QLatin1String("style")) {
        xmlChar* content = xmlNodeGetContent(node);
        const bool markup = content && QString::fromUtf8(reinterpret_cast<const char*>(content)).contains(QLatin1Char('<'));
        xmlFree(content);
        if (markup)
            return true;
    }
    for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
        const QString attrName = text(attr->name);
        const QString value = attributeValue(node, attr);
        if (attrName.startsWith(QLatin1String("on")))
            return true;
        if (animations.contains(name) && attrName == QLatin1String("attributename") && value.contains(QLatin1String("href"), Qt::CaseInsensitive))
            return true;
        // Any attribute a browser may follow or load: the address forms and every prefixed href.
        static const QSet<QString> addresses{
            QStringLiteral("href"),   QStringLiteral("src"),       QStringLiteral("action"),   QStringLiteral("formaction"),
            QStringLiteral("data"),   QStringLiteral("background"), QStringLiteral("poster"),  QStringLiteral("codebase"),
            QStringLiteral("srcset"), QStringLiteral("ping"),      QStringLiteral("lowsrc"),   QStringLiteral("dynsrc"),
        };
        if ((addresses.contains(attrName) || attrName.endsWith(QLatin1String(":href"))) && scriptSchemes.contains(schemeOf(value)))
            return true;
    }
    return false;
}

bool anyRunsOrLoads(xmlNode* node)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && runsOrLoads(n))
            return true;
        if (n->children && anyRunsOrLoads(n->children))
            return true;
    }
    return false;
}

void check(const QString& cleaned)
{
    if (cleaned.isEmpty())
        return;
    const QByteArray bytes = QByteArrayLiteral("<html><body>") + cleaned.toUtf8() + QByteArrayLiteral("</body></html>");
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (doc && anyRunsOrLoads(xmlDocGetRootElement(doc.get())))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString once = shell::CleanDescriptionHtml(html);
    check(once);
    check(shell::CleanDescriptionHtml(once));
    shell::EscapeHtml(html);
    shell::IsSafeLinkUrl(html);
    return 0;
}
