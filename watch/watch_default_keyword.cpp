/*
 * Turns a parsed XML document into the list of default watches, one entry for each item element
 * directly under the root. ParseDocument checks the root and its version, then passes the root to
 * ReadItems, which calls ReadKeywords on each item. Each method catches the failures it throws and
 * answers false, so the caller raises its own failure in turn and ParseDocument empties the list.
 */
#include "watch/watch_default_keyword.h"

namespace watch {

using platform::xml::Node;

namespace {

// A failure inside the reader; its text is internal.
struct ReadFailure {
    const char* text;
};

[[noreturn]] void fail(const char* text)
{
    throw ReadFailure{text};
}

} // namespace

WatchDefaultKeyword::WatchDefaultKeyword() : core::xml_component(core::XML_MODE_FILE) {}

WatchDefaultKeyword::~WatchDefaultKeyword()
{
    m_items.clear();
}

bool WatchDefaultKeyword::ParseDocument()
{
    // A repeated parse replaces the earlier watches instead of adding to them.
    m_items.clear();
    try {
        const Node root = document().documentElement();
        if (root.isNull())
            fail("Failed to get element~");
        const QString name = root.nodeName();
        if (name.isEmpty())
            fail("Failed to get root node name~");
        // The comparison is case-sensitive, so a root in other capitals is refused.
        if (name != QLatin1String("ZemtuWatch"))
            fail("the xml document is not zemtu default watch doc.");
        if (root.attributes().isEmpty())
            fail("get ZemtuWatch attributes failed!");
        const Node ver = root.attributeNode(QStringLiteral("ver"));
        if (ver.isNull())
            fail("get version info failed!");
        // Other versions are accepted and bring no default watch.
        if (ver.nodeValue() == QLatin1String("1.0") && !ReadItems(root))
            fail("parser version 1.0 ZemtuWatch doc failed~");
        return true;
    } catch (const ReadFailure&) {
        // No default watch at all, not those read before the failure.
        m_items.clear();
        return false;
    }
}

bool WatchDefaultKeyword::ReadItems(const Node& root)
{
    try {
        if (root.isNull())
            fail("xml node is null");
        for (const Node& child : root.childNodes()) {
            if (child.isNull())
                fail("get feed node failed!");
            // Children of other names are passed over; the first item that fails ends the walk.
            if (child.nodeName() == QLatin1String("item") && !ReadKeywords(child))
                fail("get keyword info failed!");
        }
        return true;
    } catch (const ReadFailure&) {
        return false;
    }
}

bool WatchDefaultKeyword::ReadKeywords(const Node& item)
{
    try {
        if (item.isNull())
            fail("xml node is null");
        watch_item_keyword entry;
        for (const Node& child : item.childNodes()) {
            if (child.isNull())
                fail("get feed node failed!");
            // Nothing is filtered here: an empty or repeated text is appended too.
            if (child.nodeName() == QLatin1String("keyword"))
                entry.m_keywords.append(child.text());
        }
        // An item without keywords still gets an entry: items with two keywords and none give
        // lists of sizes 2 and 0.
        m_items.append(entry);
        return true;
    } catch (const ReadFailure&) {
        return false;
    }
}

} // namespace watch
