// Extraction scripts over outside pages. With a NUL in the input, the bytes before it are a whole
// script and the rest the page: the run must end without a crash. Every input also runs a
// result-list script whose markers come from the input's first lines over the rest as the page,
// and the items read from its output must be exactly the loop's pieces, whatever the page holds.
#include "core/xml_component.h"
#include "search/extract_script.h"
#include "search/search_item.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

using platform::xml::Document;
using platform::xml::Node;

Node element(Document& doc, Node parent, const char* name, const char* label = nullptr)
{
    Node e = doc.createElement(QString::fromLatin1(name));
    if (label)
        e.setAttribute(QStringLiteral("label"), QString::fromLatin1(label));
    parent.appendChild(e);
    return e;
}

void marker(Document& doc, Node parent, const char* name, const QString& text)
{
    Node e = element(doc, parent, name);
    if (!text.isEmpty())
        e.appendChild(doc.createTextNode(text));
}

// The loop's pieces counted on their own, as the loop cuts them.
int expectedPieces(const QString& page, const QString& sep)
{
    if (sep.isEmpty())
        return 0;
    qsizetype p = page.indexOf(sep);
    if (p < 0)
        return 0;
    int n = 0;
    for (;;) {
        if (n >= search::kMaxLoopPieces)
            return 0;
        const qsizetype from = p + sep.size();
        if (from > page.size())
            break;
        const qsizetype q = page.indexOf(sep, from);
        if (q < 0)
            break;
        p = q + sep.size();
        ++n;
    }
    return n + 1;
}

void checkItemRule(const QString& input)
{
    QStringList lines = input.split(QLatin1Char('\n'));
    while (lines.size() < 4)
        lines.append(QString());
    const QString sep = lines[0], a = lines[1], b = lines[2], tag = lines[3];
    const QString page = lines.mid(4).join(QLatin1Char('\n'));

    Document doc = core::CreateXmlDocument();
    Node root = doc.createElement(QStringLiteral("s"));
    root.setAttribute(QStringLiteral("label"), QStringLiteral("r"));
    doc.appendChild(root);
    Node loop = element(doc, root, "loop", "item");
    loop.setAttribute(QStringLiteral("counts"), QStringLiteral("*"));
    marker(doc, loop, "separator", sep);
    Node url = element(doc, element(doc, loop, "actions", "url"), "first");
    marker(doc, url, "start", a);
    marker(doc, url, "end", b);
    Node title = element(doc, element(doc, loop, "actions", "title"), "loop");
    title.setAttribute(QStringLiteral("counts"), QStringLiteral("*"));
    marker(doc, title, "separator", a);
    element(doc, title, "actions");
    Node desc = element(doc, loop, "actions", "desc");
    Node remove = element(doc, desc, "remove");
    remove.setAttribute(QStringLiteral("include_start"), QStringLiteral("1"));
    marker(doc, remove, "start", b);
    marker(doc, remove, "end", a);
    Node replace = element(doc, desc, "replace");
    replace.setAttribute(QStringLiteral("case_sensitive"), QStringLiteral("0"));
    marker(doc, replace, "old", a);
    marker(doc, replace, "new", b);
    element(doc, desc, "notag").setAttribute(QStringLiteral("tag"), tag);
    element(doc, desc, "normalize");
    Node raw = element(doc, element(doc, loop, "actions"), "last");
    marker(doc, raw, "start", b);

    const QString xml = search::RunExtractScript(root, page);
    int position = 0;
    const auto items = search::ParseSearchResults(0, xml, position, search::SearchKindFlags::Web());
    if (search::ChainLength(items.get()) != expectedPieces(page, sep) || position != search::ChainLength(items.get()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        Document doc = core::CreateXmlDocument();
        if (doc.loadXml(QString::fromUtf8(bytes.left(nul)))) {
            const QString page = QString::fromUtf8(bytes.mid(nul + 1));
            const QString out = search::RunExtractScript(doc.documentElement(), page);
            int position = 0;
            (void)search::ParseSearchResults(0, out, position, search::SearchKindFlags::Feed());
            // With plain names for every label and one for the root, whatever the page holds
            // the output is one well-formed element.
            bool plainLabels = !doc.documentElement().attribute(QStringLiteral("label")).isEmpty();
            static const QRegularExpression name(QStringLiteral("^([A-Za-z_][A-Za-z0-9_.-]*)?$"));
            for (const Node& label : doc.selectNodes(QStringLiteral("//@label")))
                plainLabels = plainLabels && name.match(label.text()).hasMatch();
            Document check = core::CreateXmlDocument();
            if (plainLabels && !check.loadXml(out))
                std::abort();
        }
        return 0;
    }
    checkItemRule(QString::fromUtf8(bytes));
    return 0;
}
