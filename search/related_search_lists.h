// The related searches the engines deliver, as the search panels keep them until a search ends,
// and the process-wide related-search list of the side pane. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

namespace search {

// Two parallel arrays: a text and the tags of the engines that gave it ("(Google)(bing)").
struct RelatedSuggestions {
    QStringList texts;
    QStringList tags;
    void clear()
    {
        texts.clear();
        tags.clear();
    }
    // Appends the tag to the text's entry, or adds the text.
    void Add(const QString& text, const QString& tag);
};

// The simple web panel's arrays and the advanced panel's.
RelatedSuggestions& GetWebPanelRelated();
RelatedSuggestions& GetAdvancedPanelRelated();

// Up to 50 entries and their count, filled by the related-search pane.
struct RelatedSearchList {
    static constexpr int kMax = 50;
    QStringList entries;
    int count = 0;
};
RelatedSearchList& GetRelatedSearchList();

} // namespace search
