/*
 * Reads an OPML document into the podcast tree as a new folder, and writes a subtree back out as
 * OPML. An import fetches the included documents first, reads the outlines into a tree of drafts,
 * and lets save turn the drafts into database rows and then into tree nodes. A Failure that
 * reaches ParseDocument or BuildDocument ends there as a plain false. The tasks run this work on
 * the manager's current node, and the RunOpml functions start them, wait and hand back the result.
 */
#include "podcast/tree/opml_parser.h"

#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "news/feed_reader_fetch.h"
#include "news/opml_import.h"

#include <QUrl>

#include <stdexcept>

namespace podcast {

using platform::xml::Node;

namespace {

// Ends an import or export that cannot go on; the text goes no further than the catch. Thrown
// inside an included document it stops at readOutlines, so only that document is lost.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The key under which a document is marked as visited and looked up among the fetched includes, so
// that two spellings of one address meet. A path of /a/../b.opml#top becomes /b.opml; text that is
// no valid URL is only trimmed.
QString canonical(const QString& url)
{
    const QUrl u(url.trimmed());
    return u.isValid() ? u.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).toString() : url.trimmed();
}

// Looks at direct children only and compares the case too. Without a match the answer is a null
// Node, which callers must test before use.
Node childElement(const Node& parent, const char* name)
{
    for (Node c = parent.firstChildElement(); c; c.toNextSiblingElement())
        if (c.nodeName() == QLatin1String(name))
            return c;
    return Node();
}

// A missing head is a Failure, but a missing or blank title only gives the fallback name.
QString headTitle(const Node& root)
{
    const Node head = childElement(root, "head");
    if (head.isNull())
        throw Failure("Failed to get opml.head node!");
    const Node title = childElement(head, "title");
    const QString text = title.isNull() ? QString() : title.text().trimmed();
    return text.isEmpty() ? QStringLiteral("New Folders") : text;
}

} // namespace

// A folder or channel as read, before any node or row exists for it. folder starts true, so a
// nested outline needs only its title; url is set for channels and children for folders.
struct COPMLParser::Draft {
    bool folder = true;
    QString title;
    QString url;
    std::vector<Draft> children;
};

COPMLParser::COPMLParser(int mode, std::shared_ptr<CTreeManager> manager, NodePtr importParent)
    : XmlParser(mode), m_manager(std::move(manager)), m_parent(std::move(importParent))
{
}

COPMLParser::~COPMLParser() = default;

bool COPMLParser::ParseDocument()
{
    try {
        const Node root = document().documentElement();
        if (root.isNull() || root.nodeName() != QLatin1String("opml"))
            return false;
        if (!m_parent || !m_manager)
            throw Failure("parser OPML Head failed!");
        // The includes are fetched before anything is written (no prompts, http and https only,
        // bounded); the import then reads them from memory.
        m_includes = news::FetchOpmlIncludes(document(), sourceText());
        Draft top;
        // The source itself counts as visited, so an include that points back at it is skipped.
        QSet<QString> visited{canonical(sourceText())};
        if (!readDocument(document(), top, 0, visited))
            return false;
        return save(top);
    } catch (const Failure&) {
        return false;
    }
}

// Serves the outer document and each include. It answers false when the root is not opml and
// throws when head or body is missing; both callers treat the two alike.
bool COPMLParser::readDocument(const platform::xml::Document& doc, Draft& folder, int depth, QSet<QString>& visited)
{
    const Node root = doc.documentElement();
    if (root.isNull() || root.nodeName() != QLatin1String("opml"))
        return false;
    folder.folder = true;
    folder.title = headTitle(root);
    const Node body = childElement(root, "body");
    if (body.isNull())
        throw Failure("Failed to get opml.body node!");
    readOutlines(body, folder, depth, visited);
    return true;
}

// The order of the tests decides what an outline becomes: include first, then feed, then any other
// type, which is skipped; what is left has no type and is a folder. Nested folders pass depth on
// unchanged, because it counts documents within documents, not outlines.
void COPMLParser::readOutlines(const Node& parent, Draft& folder, int depth, QSet<QString>& visited)
{
    for (Node o = parent.firstChildElement(); o; o.toNextSiblingElement()) {
        if (o.nodeName() != QLatin1String("outline"))
            continue; // "Node name not match <outline>"
        // Presence decides here, not content: an outline with an empty title attribute takes the
        // default name even if it has a text.
        QString name;
        if (o.hasAttribute(QStringLiteral("title")))
            name = o.attribute(QStringLiteral("title"));
        else if (o.hasAttribute(QStringLiteral("text")))
            name = o.attribute(QStringLiteral("text"));
        else
            continue; // "Failed to get 'text' attributes!"
        if (name.isEmpty())
            name = QStringLiteral("DefaultOutlineName");
        const QString type = o.attribute(QStringLiteral("type"));
        const bool hasType = o.hasAttribute(QStringLiteral("type"));
        const QString url = (o.hasAttribute(QStringLiteral("xmlUrl")) ? o.attribute(QStringLiteral("xmlUrl"))
                                                                      : o.attribute(QStringLiteral("url"))).trimmed();
        if (type.compare(QLatin1String("include"), Qt::CaseInsensitive) == 0) {
            const QString key = canonical(url);
            const auto* includes = static_cast<const news::OpmlIncludes*>(m_includes.get());
            // Only an include raises the depth, and the outer document has depth 0. Were the limit
            // 3, documents at depths 0 and 1 could include others, while at depth 2 the test 2 + 1
            // >= 3 skips the include.
            if (!news::IsHttpAddress(url) || depth + 1 >= news::kMaxOpmlIncludeDepth || visited.contains(key) || !includes)
                continue;
            const auto found = includes->documents.find(key);
            if (found == includes->documents.end() || !found->second)
                continue;
            // Marked before it is read, so a document that includes itself, directly or through
            // another, does not recurse. The mark stays for the whole import: a second reference
            // elsewhere makes no folder, even if the first reading failed.
            visited.insert(key);
            Draft nested;
            try {
                if (readDocument(*found->second, nested, depth + 1, visited))
                    folder.children.push_back(std::move(nested));
            } catch (const Failure&) {
                // A broken included document is left out; the outer import goes on.
            }
            continue;
        }
        // An outline with a feed address is a channel whatever its type says.
        if (o.hasAttribute(QStringLiteral("xmlUrl")) || type.compare(QLatin1String("rss"), Qt::CaseInsensitive) == 0) {
            if (url.isEmpty())
                continue;
            // Only a channel with an unsupported address is counted for the caller; one with an
            // empty address is passed over uncounted.
            if (!news::IsHttpAddress(url)) {
                ++skippedChannels;
                continue;
            }
            Draft channel;
            channel.folder = false;
            channel.title = name;
            channel.url = url;
            folder.children.push_back(std::move(channel));
            continue;
        }
        if (hasType)
            continue; // "link" and the rest: nothing, and nothing below
        Draft sub;
        sub.title = name;
        readOutlines(o, sub, depth, visited);
        folder.children.push_back(std::move(sub));
    }
}

// Answers true or throws. On failure the nodes made so far go with the made list, and the tree has
// not been touched.
bool COPMLParser::save(const Draft& top)
{
    const auto store = m_manager->GetStore();
    if (!store)
        throw Failure("Save Imported nodes to database failed.");
    // Nodes made now, rows written in one transaction; the tree sees them only afterwards.
    struct Made {
        NodePtr parent;
        NodePtr node;
    };
    std::vector<Made> made;
    bool ok = true;
    {
        // Held from BEGIN to COMMIT or rollback, so that the whole import stays one transaction on
        // this connection. The block ends before the nodes are attached, so the tree work runs
        // without it.
        auto connection = store->LockConnection();
        if (!store->ExecuteOk(QStringLiteral("BEGIN;")))
            throw Failure("Save Imported nodes to database failed.");
        std::function<void(const Draft&, const NodePtr&)> write = [&](const Draft& d, const NodePtr& parent) {
            // After the first failed insert the siblings still in the loops above return here, and
            // nothing more is written.
            if (!ok)
                return;
            NodePtr node;
            if (d.folder) {
                node = m_manager->NewFolderNode(d.title);
                if (auto* f = dynamic_cast<CFolderNode*>(node.get()))
                    f->SetExpanded(false);
                node->SetParentId(parent->GetId());
                ok = store->InsertFolder(static_cast<CFolderNode&>(*node));
            } else {
                node = m_manager->NewChannelNode(d.title, d.url);
                node->SetParentId(parent->GetId());
                ok = store->InsertChannel(static_cast<ChannelNode&>(*node));
            }
            if (!ok)
                return;
            // Recorded only once its row is in, and before its children. The list therefore has
            // parents ahead of children, which the attaching below needs, and its first entry is
            // the import's own folder.
            made.push_back({parent, node});
            for (const Draft& c : d.children)
                write(c, node);
        };
        write(top, m_parent);
        // A failed insert skips the COMMIT, and a failed COMMIT lands here as well, so both end in
        // the rollback.
        if (!ok || !store->ExecuteOk(QStringLiteral("COMMIT;"))) {
            store->Rollback();
            ok = false;
        }
    }
    if (!ok)
        throw Failure("Save Imported nodes to database failed.");
    for (const Made& m : made)
        m_manager->AppendNodeNoSave(m.parent, m.node);
    importFolder = made.empty() ? nullptr : made.front().node;
    if (importFolder) {
        // From here on the new folder is the current node: a later import or export starts from it
        // unless its caller sets another.
        m_manager->SetCurrentNode(importFolder);
        m_manager->UpdateTreeItem(importFolder);
        m_manager->SelectNode(importFolder);
    }
    return true;
}

// ---- export ----

bool COPMLParser::BuildDocument()
{
    if (!m_parent)
        return false;
    try {
        platform::xml::Document& doc = document();
        Node opml = doc.createElement(QStringLiteral("opml"));
        if (opml.isNull())
            throw Failure("Unable to create 'opml' XML node!");
        opml.setAttribute(QStringLiteral("xmlns:xsd"), QStringLiteral("http://www.w3.org/2001/XMLSchema"));
        opml.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
        opml = doc.appendChild(opml);
        if (opml.isNull())
            throw Failure("Unable to move 'opml' XML node!");
        Node head = opml.appendChild(doc.createElement(QStringLiteral("head")));
        Node title = head.appendChild(doc.createElement(QStringLiteral("title")));
        if (head.isNull() || title.isNull() || !title.setText(m_parent->GetTitle()))
            throw Failure("Unable to insert new 'title'!");
        Node body = opml.appendChild(doc.createElement(QStringLiteral("body")));
        if (body.isNull())
            throw Failure("Unable to create 'body' XML node!");
        // The exported node gets no outline of its own: its title stands in the head and its
        // children go straight into the body. An import makes its folder from the head title, so
        // the pair restores the same shape.
        writeNode(body, m_parent, true);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// A channel is a leaf of type rss. A folder gets a title and no type, which is just what
// readOutlines takes for a folder.
void COPMLParser::writeNode(Node& element, const NodePtr& node, bool top)
{
    platform::xml::Document& doc = document();
    if (node->IsChannel()) {
        const auto* c = static_cast<const ChannelNode*>(node.get());
        Node o = element.appendChild(doc.createElement(QStringLiteral("outline")));
        if (o.isNull())
            throw Failure("Unable to create 'outline channel' XML node!");
        o.setAttribute(QStringLiteral("type"), QStringLiteral("rss"));
        o.setAttribute(QStringLiteral("text"), c->GetTitle());
        o.setAttribute(QStringLiteral("xmlUrl"), c->GetFeedUrl());
        o.setAttribute(QStringLiteral("htmlUrl"), c->siteLink);
        return;
    }
    Node target = element;
    if (!top) {
        target = element.appendChild(doc.createElement(QStringLiteral("outline")));
        if (target.isNull() || !target.setAttribute(QStringLiteral("title"), node->GetTitle()))
            throw Failure("Unable to create 'outline folder' XML node!");
    }
    for (const NodePtr& child : node->GetChildren())
        writeNode(target, child, false);
}

// ---- tasks ----

COpmlImportTask::COpmlImportTask(std::shared_ptr<CTreeManager> manager, QString source, int mode)
    : m_manager(std::move(manager)), m_source(std::move(source)), m_mode(mode)
{
    SetKind(2);
    SetName(mode == core::XML_MODE_ENCODING ? QStringLiteral("Import OPML from URL.") : QStringLiteral("Import OPML file."));
}

int COpmlImportTask::DoTask()
{
    // The current node is read when the task runs, not when it is made, so it must be set before
    // the start and left alone until then.
    COPMLParser reader(m_mode, m_manager, m_manager->GetCurrentNode());
    result = reader.Load(m_source);
    return core::TASK_STATE_FINISHED;
}

COpmlImportProgressTask::COpmlImportProgressTask(std::shared_ptr<CTreeManager> manager, QString source, int mode)
    : m_manager(std::move(manager)), m_source(std::move(source)), m_mode(mode)
{
    SetKind(2);
    SetName(mode == core::XML_MODE_ENCODING ? QStringLiteral("Import OPML from URL.") : QStringLiteral("Import OPML file."));
    GetProgressBox().SetTitle(LoadText(4209));
    GetProgressBox().SetContent(m_source);
}

int COpmlImportProgressTask::DoTask()
{
    COPMLParser reader(m_mode, m_manager, m_manager->GetCurrentNode());
    result = reader.Load(m_source);
    return core::TASK_STATE_FINISHED;
}

CExportOPML::CExportOPML(std::shared_ptr<CTreeManager> manager, QString path)
    : m_manager(std::move(manager)), m_path(std::move(path))
{
    SetKind(0);
    SetName(QStringLiteral("Export OPML file"));
}

int CExportOPML::DoTask()
{
    COPMLParser writer(core::XML_MODE_NEW, m_manager, m_manager->GetCurrentNode());
    written = writer.Save(m_path);
    return core::TASK_STATE_FINISHED;
}

int RunOpmlImport(const std::shared_ptr<CTreeManager>& manager, const QString& source, int mode, bool silent)
{
    if (!manager)
        return -100;
    const auto host = manager->GetHost();
    if (host && host->HasTreeControl())
        host->TreeSetRedraw(false);
    // A silent import must not depend on what was current before, such as the folder that an
    // earlier import left there.
    if (silent)
        manager->SetCurrentNode(manager->GetRoot());
    int result = -100;
    if (silent) {
        auto task = std::make_shared<COpmlImportTask>(manager, source, mode);
        task->SetName(QStringLiteral("Import OPML file silent."));
        task->ExecuteAndWait(-1);
        // The task's result starts at -100, so a task that never ran answers the same as a missing
        // manager.
        result = task->result.load();
        task->Release();
    } else {
        auto task = std::make_shared<COpmlImportProgressTask>(manager, source, mode);
        task->ExecuteAndWait(-1);
        result = task->result.load();
        task->Release();
    }
    if (host && host->HasTreeControl())
        host->TreeSetRedraw(true);
    return result;
}

bool RunOpmlExport(const std::shared_ptr<CTreeManager>& manager, const QString& path)
{
    if (!manager)
        return false;
    auto task = std::make_shared<CExportOPML>(manager, path);
    task->ExecuteAndWait(-1);
    // Starts false, so an export that never ran counts as failed.
    const bool ok = task->written.load();
    task->Release();
    return ok;
}

} // namespace podcast
