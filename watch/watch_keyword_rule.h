// When an item's title or description holds a watch keyword. Only A-Z are folded; every other
// character compares by its UTF-16 code unit, so accented capitals stay as they are.
#pragma once

#include <QString>

namespace news {
class RSSNews;
}

namespace watch {

// A copy with A-Z replaced by a-z, and nothing else changed.
QString FoldAsciiCase(const QString& text);
// Separator or a unit of the CJK ranges: a word ends there.
bool IsKeywordBoundary(QChar c);
// The keyword (already folded) occurs in the folded text with a word boundary on both sides.
bool HasBoundedOccurrence(const QString& foldedKeyword, const QString& foldedText);

// The word rule: the keyword occurs in the title or the description; a keyword with a CJK
// character matches anywhere, any other keyword only where a boundary is on both sides of an
// occurrence. An empty keyword matches nothing.
bool MatchesWatchKeyword(const QString& keyword, const QString& title, const QString& description);

// The text test: the keyword, A-Z folded, occurs in the title or in the description once its
// tags are gone.
bool ContainsWatchText(const QString& keyword, const QString& title, const QString& description);

// The rule that decides whether an item belongs to a watch of the keyword, for new items, for
// stored news that fill a watch and for the watch text filter: the text test, and for a
// keyword without CJK characters the word rule as well. A keyword seen only inside markup
// never matches.
bool WatchRuleMatches(const QString& keyword, const QString& title, const QString& description);
bool WatchRuleMatches(const QString& keyword, const news::RSSNews& item);

} // namespace watch
