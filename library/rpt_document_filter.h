// The library's document filter: the documents of a folder tree whose title, description or
// main file holds a text.
#pragma once

#include "library/bm_folders.h"
#include "news/rss_news.h"

#include <QString>

namespace library {

// Appends a copy of every document of the folder and its sub-folders (depth first) whose title,
// description or main file holds the filter text. False for an empty text or a store failure;
// the list keeps what was appended before.
bool RptFolderFilterDoc(BMFolders* folder, const QString& filterText, news::RSSNewsList& list);
// Whether the record's main file holds the text (any occurrence with `cjk`, else a whole word).
bool RptDocumentMatchesFilter(const news::RSSNews* record, const QString& filterText, bool cjk);
// Whole-word search in already lower-cased text.
bool ContainsWholeWord(const QString& text, const QString& word);

} // namespace library
