/*
 * Builds an OPML document in memory from one node of the news tree and saves it as the last step.
 * The export function writes the head, then the body, then either a single channel outline or a
 * recursive walk of a folder. Each step needs the element the step before it made, and a null node
 * or false from any of them ends the export before the save, so a failed step leaves the target
 * path untouched.
 */
#include "news/opml_export.h"

#include "news/rss_channels.h"
#include "news/rss_folders.h"

namespace news {

using platform::xml::Document;
using platform::xml::Node;

namespace {

// Folders nest no deeper than the store keeps them; a deeper (damaged) tree is not written.
constexpr int kMaxExportDepth = 1000;

// Replaces a null string with an empty one, so a missing title or address is still written, as an
// empty value.
QString textOf(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// With `suppress` the folder gets no outline and its children go straight into `parent`; the
// recursion passes false, so this can only affect the folder the walk starts from.
bool writeFolder(Document& document, Node parent, const RSSFolders& folder, bool suppress, int depth)
{
    // The starting folder has depth 0, so depth 1000 is still written; a folder at 1001 fails the
    // whole export rather than being cut off.
    if (depth > kMaxExportDepth)
        return false;
    Node container = parent;
    if (!suppress) {
        Node outline = document.createElement(QStringLiteral("outline"));
        if (outline.isNull() || !outline.setAttribute(QStringLiteral("title"), textOf(folder.title)) ||
            parent.appendChild(outline).isNull())
            return false;
        container = outline;
    }
    // Subfolders come before channels within each folder.
    for (const auto& [key, child] : folder.folderMap()) {
        if (!writeFolder(document, container, *child, false, depth + 1))
            return false;
    }
    for (const auto& [key, channel] : folder.channelMap()) {
        if (WriteRssOpmlChannel(document, container, *channel).isNull())
            return false;
    }
    return true;
}

} // namespace

Node WriteRssOpmlHead(Document& document, const QString& title)
{
    Node instruction = document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version='1.0' encoding='UTF-8'"));
    if (instruction.isNull() || document.appendChild(instruction).isNull())
        return {};
    Node root = document.createElement(QStringLiteral("opml"));
    if (root.isNull() || !root.setAttribute(QStringLiteral("xmlns:xsd"), QStringLiteral("http://www.w3.org/2001/XMLSchema")) ||
        !root.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance")) ||
        document.appendChild(root).isNull())
        return {};
    Node head = document.createElement(QStringLiteral("head"));
    Node titleNode = document.createElement(QStringLiteral("title"));
    if (head.isNull() || titleNode.isNull() || root.appendChild(head).isNull() || head.appendChild(titleNode).isNull() ||
        !titleNode.setText(textOf(title)))
        return {};
    return root;
}

Node WriteRssOpmlBody(Document& document, Node root)
{
    Node body = document.createElement(QStringLiteral("body"));
    if (body.isNull() || root.isNull() || root.appendChild(body).isNull())
        return {};
    return body;
}

bool WriteRssOpmlFolder(Document& document, Node parent, const RSSFolders& folder, bool suppress)
{
    return writeFolder(document, parent, folder, suppress, 0);
}

Node WriteRssOpmlChannel(Document& document, Node parent, const RSSChannels& channel)
{
    Node outline = document.createElement(QStringLiteral("outline"));
    // The outline is appended only after its attributes are set, so a failed attribute leaves no
    // partial outline in the tree.
    if (outline.isNull() || !outline.setAttribute(QStringLiteral("type"), QStringLiteral("rss")) ||
        !outline.setAttribute(QStringLiteral("text"), textOf(channel.title)) ||
        !outline.setAttribute(QStringLiteral("xmlUrl"), textOf(channel.xmlUrl)) ||
        !outline.setAttribute(QStringLiteral("htmlUrl"), textOf(channel.htmlUrl)) || parent.appendChild(outline).isNull())
        return {};
    return outline;
}

bool ExportRssOpml(const QString& path, const RSSCommon* node)
{
    if (path.isEmpty() || !node)
        return false;
    Document document = RSSChannels::CreateXmlDocument();
    if (document.isNull())
        return false;
    const Node root = WriteRssOpmlHead(document, node->title);
    const Node body = WriteRssOpmlBody(document, root);
    // A failed head gives a null root, which the body step answers with a null node, so this one
    // check covers both.
    if (body.isNull())
        return false;
    // The kind must match the object's real class, because the casts below are unchecked.
    if (node->nodeKind == RSS_NODE_CHANNEL) {
        if (WriteRssOpmlChannel(document, body, static_cast<const RSSChannels&>(*node)).isNull())
            return false;
    } else if (node->nodeKind == RSS_NODE_FOLDER) {
        // The head title already carries this folder's name: exporting "A" with subfolder "B"
        // gives the title "A" and an outline "B" directly in the body.
        if (!WriteRssOpmlFolder(document, body, static_cast<const RSSFolders&>(*node), true))
            return false;
    } else {
        return false;
    }
    return document.save(path);
}

} // namespace news
