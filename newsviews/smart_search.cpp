/*
 * Holds one process-wide callback that receives search text, with a mutex around each access to
 * it, and builds a keyword string from query words without touching that shared state.
 */
#include "newsviews/smart_search.h"

#include <mutex>

namespace newsviews {

namespace {

std::mutex& sinkLock()
{
    static std::mutex m;
    return m;
}
SmartSearchSink& sink()
{
    static SmartSearchSink s;
    return s;
}

} // namespace

void SetSmartSearchSink(SmartSearchSink s)
{
    std::lock_guard lock(sinkLock());
    sink() = std::move(s);
}

bool HasSmartSearchSink()
{
    std::lock_guard lock(sinkLock());
    return bool(sink());
}

bool RunSmartSearch(const QString& text)
{
    SmartSearchSink s;
    {
        // The lock covers the copy alone. The callback runs after it is released, so it may call
        // these functions itself without a deadlock.
        std::lock_guard lock(sinkLock());
        s = sink();
    }
    if (!s || text.trimmed().isEmpty())
        return false;
    s(text);
    return true;
}

QString ComposeSearchKeywords(const SearchQueryWords& words)
{
    if (!words.currentQuery.isEmpty())
        return words.currentQuery;
    QString out = words.firstQuery;
    for (const QString& w : words.currentWords)
        out += QLatin1Char(' ') + w;
    return out;
}

} // namespace newsviews
