// Smart search: the words a user selected in a page go to the Search frame's input panes. The
// search views install the sink (it switches the main window to Search mode and puts the text
// into every visible input pane); until then the command does nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace newsviews {

using SmartSearchSink = std::function<void(const QString& text)>;
void SetSmartSearchSink(SmartSearchSink sink);
bool HasSmartSearchSink();
// False when no sink is installed or the text is blank.
bool RunSmartSearch(const QString& text);

// What the Search frame's result views tell the browser pane for its highlighting.
struct SearchQueryWords {
    QString currentQuery;     // the query text of the current result view
    QString firstQuery;       // the query text of the first result view
    QStringList currentWords; // the current result view's word list
};
// The current view's query; when that is empty, the first view's query followed by each word
// of the current view's list, each after one blank.
QString ComposeSearchKeywords(const SearchQueryWords& words);

} // namespace newsviews
