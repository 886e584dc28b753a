/*
 * Builds a singly linked chain of records from the XML text of one result page. The item elements
 * are collected from the root, their fields are read by element name, and a builder with a tail
 * pointer appends each record, so the chain keeps the order of the page. The caller's position or
 * counter is advanced in place: handing the same variable to the next page continues the
 * numbering. Text that is empty or does not parse gives a null chain and leaves that number as it
 * was.
 */
#include "search/search_item.h"

#include "addrlib/url_util.h"
#include "core/xml_component.h"

namespace search {

namespace {

using platform::xml::Node;
using platform::xml::NodeType;

// The text of the item's first child element of that name; empty text without one.
QString firstChildText(const Node& item, const QString& name)
{
    for (Node c = item.firstChild(); c; c = c.nextSibling())
        if (c.type() == NodeType::Element && c.nodeName() == name)
            return c.text();
    return QString();
}

// The "item" children of the root element of a text, or none when it does not parse.
QList<Node> itemsOf(const QString& xml, platform::xml::Document& doc)
{
    QList<Node> items;
    // The document is the caller's, so it is still there while the caller reads the returned
    // nodes.
    if (xml.isEmpty() || doc.isNull() || !doc.loadXml(xml))
        return items;
    const Node root = doc.documentElement();
    for (Node c = root.firstChild(); c; c = c.nextSibling())
        if (c.type() == NodeType::Element && c.nodeName() == QLatin1String("item"))
            items.append(c);
    return items;
}

class ChainBuilder {
public:
    void append(std::unique_ptr<CSearchItem> item)
    {
        // Taken before the move, after which item is null.
        CSearchItem* raw = item.get();
        if (m_tail)
            m_tail->m_pNext = std::move(item);
        else
            m_head = std::move(item);
        m_tail = raw;
    }
    // Ends the builder's use: m_tail still points into the chain handed out.
    std::unique_ptr<CSearchItem> take() { return std::move(m_head); }

private:
    std::unique_ptr<CSearchItem> m_head;
    CSearchItem* m_tail = nullptr;
};

} // namespace

CSearchItem::~CSearchItem()
{
    // Plain member destruction would nest one destructor call in the next for the whole chain and
    // could exhaust the stack; the loop keeps the depth constant.
    std::unique_ptr<CSearchItem> next = std::move(m_pNext);
    while (next)
        next = std::move(next->m_pNext); // the old record goes with an empty successor
}

std::unique_ptr<CSearchItem> ParseSearchResults(int engine, const QString& xml, int& position,
                                                const SearchKindFlags& kind)
{
    platform::xml::Document doc = core::CreateXmlDocument();
    ChainBuilder chain;
    for (const Node& item : itemsOf(xml, doc)) {
        const QString url = firstChildText(item, QStringLiteral("url"));
        QString title = firstChildText(item, QStringLiteral("title"));
        QString desc = firstChildText(item, QStringLiteral("desc"));
        QString time;
        if (kind.m_bNews || kind.m_bBlog)
            time = firstChildText(item, QStringLiteral("time"));
        QString feedUrl;
        if (kind.m_bFeed) {
            feedUrl = firstChildText(item, QStringLiteral("feed_url"));
            // Tested before the position is raised, so a dropped item leaves no gap: with the
            // second of three dropped, the others get 1 and 2. The ".rdf" test is case-sensitive.
            if (feedUrl.isEmpty() || feedUrl.contains(QLatin1String(".rdf")))
                continue;
        }
        auto record = std::make_unique<CSearchItem>();
        URLUtil_Decode(url, record->m_strUrl);
        URLUtil_EscapeXmlEntity(title);
        URLUtil_EscapeXmlEntity(desc);
        record->m_strTitle = title;
        record->m_strDesc = desc;
        record->m_strTime = time;
        record->m_nEngine = engine;
        // Raised first, then stored: a page entered with 10 starts at 11.
        record->m_nPosition = ++position;
        record->m_strFeedUrl = feedUrl;
        chain.append(std::move(record));
    }
    return chain.take();
}

std::unique_ptr<CSearchItem> ParseSearchResults(int engine, const QString& xml, int& position)
{
    return ParseSearchResults(engine, xml, position, SearchKindFlags::From(GetSearchRequest()));
}

std::unique_ptr<CSearchItem> ParseRelatedSearches(int engine, const QString& xml, int& counter)
{
    platform::xml::Document doc = core::CreateXmlDocument();
    ChainBuilder chain;
    for (const Node& item : itemsOf(xml, doc)) {
        QString title = firstChildText(item, QStringLiteral("title")).toLower();
        URLUtil_EscapeXmlEntity(title);
        auto record = std::make_unique<CSearchItem>();
        record->m_strTitle = title;
        record->m_nEngine = engine;
        record->m_nPosition = ++counter;
        chain.append(std::move(record));
    }
    return chain.take();
}

int ChainLength(const CSearchItem* head)
{
    int n = 0;
    for (; head; head = head->m_pNext.get())
        ++n;
    return n;
}

} // namespace search
