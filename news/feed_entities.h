// Two text helpers of the feed readers: the repair of a document that did not load as XML
// (control characters and stray ampersands outside markup), and the short title made from an
// item's description.
#pragma once

#include <QString>

#include <functional>

namespace news {

// Appends the repaired text to `out`: outside tags and comments, characters below U+0020 are
// dropped, a reference by an HTML name that XML lacks ("&nbsp;") becomes its numeric reference,
// and every other "&" whose next ";" lies more than 7 characters away is dropped; XML's own
// names, numeric references and unknown names are copied as written.
void DecodeHtmlEntities(const QString& text, QString& out);

// A title of at most 50 characters (plus "...") from the first paragraph of the description's
// main text; empty when that has no paragraph.
QString MakeSummaryText(const QString& description);

// The main-text extraction that the summaries use: (HTML, address, title) -> a text page of
// "<p>" paragraph "</p>" lines separated by "\n", each paragraph HTML-escaped (a paragraph that
// ended a line keeps its "\r"); empty when nothing was extracted. The text analysis installs its
// extractor at start; until then the description's text without tags stands as one paragraph.
using MainTextExtractor = std::function<QString(const QString& html, const QString& url, const QString& title)>;
void SetMainTextExtractor(MainTextExtractor extractor);

} // namespace news
