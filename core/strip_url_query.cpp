/*
 * Shortens the address in place, query first, so that slashes and dots inside the query cannot
 * mislead the search for the last segment.
 */
#include "core/strip_url_query.h"

namespace core {

void StripUrlQuery(QString& url)
{
    const qsizetype query = url.indexOf(QLatin1Char('?'));
    if (query >= 0)
        url.truncate(query);
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return;
    const qsizetype lastSlash = url.lastIndexOf(QLatin1Char('/'));
    // With "://" at index 4, its last slash is at 6.
    if (lastSlash <= scheme + 2) // the slashes of "://" are not a path
        return;
    if (url.indexOf(QLatin1Char('.'), lastSlash) >= 0)
        url.truncate(lastSlash + 1);
}

} // namespace core
