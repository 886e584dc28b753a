// The extraction scripts of the engine configuration: small XML programs that cut result lists
// out of a result page with start and end markers, repeat over the items of a list, clean the
// pieces up and wrap them in tags. A script element is compiled once into an immutable
// ExtractScript, which any number of search threads may run at the same time.
//
// Scripts come from outside (the configuration file), so every step ends and stays small:
// loops, replacements, output sizes and nesting are capped, and page text never becomes
// structure of the output (CDATA is split around "]]>", text inside a labelled element is
// escaped, characters that XML cannot carry become U+FFFD).
#pragma once

#include "platform/xml.h"

#include <QString>

#include <memory>

namespace search {

inline constexpr int kMaxLoopPieces = 5000;          // further separators a loop accepts
inline constexpr int kMaxReplacements = 100000;      // occurrences one "replace" step replaces
inline constexpr qsizetype kMaxStepOutput = 8 << 20; // code units a loop or replace may yield
inline constexpr int kMaxLoopDepth = 8;              // loops inside loops

class ExtractScript;
using ExtractScriptPtr = std::shared_ptr<const ExtractScript>;

// None for a null node.
ExtractScriptPtr CompileExtractScript(const platform::xml::Node& element);

// The script's output over a page: an XML text when the script labels its output; empty text
// without a script.
QString RunExtractScript(const ExtractScript* script, const QString& page);
inline QString RunExtractScript(const ExtractScriptPtr& script, const QString& page)
{
    return RunExtractScript(script.get(), page);
}
QString RunExtractScript(const platform::xml::Node& element, const QString& page);

// The single steps, with the parameters their elements carry. Positions are UTF-16 code
// units; a step that ignores case lowers one code unit at a time, so cuts fit the original.
QString ExtractFirst(const QString& text, const QString& start, const QString& end, bool caseSensitive = true);
QString ExtractLast(const QString& text, const QString& start, const QString& end, bool caseSensitive = true);
QString ExtractRemove(const QString& text, const QString& start, const QString& end, bool caseSensitive,
                      bool includeStart, bool includeEnd, bool skipIfFirstNotFound);
// Every occurrence, searching again from the start after each one (so "aa" -> "a" turns "aaaa"
// into "a"). An empty old text, a new text that holds the old one, or more than the caps allow
// leave the text unchanged.
QString ExtractReplace(const QString& text, const QString& oldText, const QString& newText, bool caseSensitive = true);
QString ExtractNoTag(const QString& text, const QString& tag);
QString ExtractNormalize(const QString& text);

// Each code unit lowered on its own: the length never changes.
QString LowerCodeUnits(const QString& text);
// A decimal number read as the C library's atoi does (0 when there is none), clamped to int.
int CDecimalValue(const QString& text);

} // namespace search
