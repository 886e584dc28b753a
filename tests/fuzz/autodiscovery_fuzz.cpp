// Feed links found in outside HTML: any page, read as UTF-8, must scan to its end; every link
// taken stands in a tag of its own, so there are never more channels than "<" in the page.
#include "news/feed_discovery.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& page : {QStringLiteral("http://site.example/dir/page.html"), QStringLiteral("file:///tmp/page.html")}) {
        auto folder = news::DiscoverFeedLinks(page, html);
        if (!folder || folder->GetChannelCount() > html.count(QLatin1Char('<')))
            std::abort();
    }
    return 0;
}
