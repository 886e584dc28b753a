// The result and related-search parsers over outside XML: no crash, and the position counter
// grows by exactly the records handed out.
#include "search/search_item.h"

#include <cstdint>
#include <cstdlib>

// Each input is parsed once per search kind, and a broken rule ends in abort, which a fuzzer
// reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const search::SearchKindFlags& kind : {search::SearchKindFlags::Web(), search::SearchKindFlags::News(),
                                                search::SearchKindFlags::Feed()}) {
        // A start of 7 shows that the parser continues the caller's counter: three records must
        // leave it at 10.
        int position = 7;
        const auto chain = search::ParseSearchResults(1, xml, position, kind);
        if (position != 7 + search::ChainLength(chain.get()))
            std::abort();
        // The first record must carry 8, the next 9, hence the increment before each comparison.
        int n = 7;
        for (const search::CSearchItem* i = chain.get(); i; i = i->m_pNext.get())
            if (i->m_nPosition != ++n || (kind.m_bFeed && (i->m_strFeedUrl.isEmpty() || i->m_strFeedUrl.contains(QLatin1String(".rdf")))))
                std::abort();
    }
    // Starting from zero, the counter must equal the chain's length itself.
    int counter = 0;
    const auto related = search::ParseRelatedSearches(2, xml, counter);
    if (counter != search::ChainLength(related.get()))
        std::abort();
    return 0;
}
