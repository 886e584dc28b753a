// Outside feed bytes through what the fetch does with a body: the byte-order mark, the declared
// encoding, the XML load with its repaired second attempt and the three readers. Whatever the
// bytes, nothing may crash or hang, and every item that a reader keeps has a link.
#include "core/response_decoding.h"
#include "news/feed_channel.h"
#include "news/feed_reader_fetch.h"
#include "news/feed_reader_rss.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    core::BomState bom;
    core::DetectBOM(bytes, bom);
    news::FeedChannel channel;
    platform::xml::Document document;
    if (!news::LoadXmlTextWithRepair(document, news::DecodeXmlBody(bytes, bom.wideText)))
        return 0;
    news::ReadFeedDocument(document, channel);
    for (const news::FeedItem* item = channel.FirstItem(); item; item = item->Next()) {
        if (item->link.isEmpty())
            std::abort();
    }
    return 0;
}
