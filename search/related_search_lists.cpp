/*
 * Merges repeated suggestions into one entry and hands out shared lists, each built on first call.
 */
#include "search/related_search_lists.h"

namespace search {

void RelatedSuggestions::Add(const QString& text, const QString& tag)
{
    // Exact, case-sensitive match: "jazz" tagged "(Google)", then added with "(bing)", holds
    // "(Google)(bing)".
    const qsizetype at = texts.indexOf(text);
    if (at >= 0) {
        tags[at] += tag;
        return;
    }
    texts.append(text);
    tags.append(tag);
}

RelatedSuggestions& GetWebPanelRelated()
{
    static RelatedSuggestions list;
    return list;
}

RelatedSuggestions& GetAdvancedPanelRelated()
{
    static RelatedSuggestions list;
    return list;
}

RelatedSearchList& GetRelatedSearchList()
{
    static RelatedSearchList list;
    return list;
}

} // namespace search
