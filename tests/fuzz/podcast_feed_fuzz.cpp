// Outside bytes through the podcast feed reader (decoded as a fetch decodes them): any input
// reads or fails cleanly; every kept episode has what the reader requires; the writer's
// document of what was read reads again.
#include "news/feed_reader_fetch.h"
#include "podcast/podcasts/podcast_feed_parser.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    podcast::PodcastFeedParser reader(core::XML_MODE_TEXT);
    if (reader.Load(news::DecodeXmlBody(bytes, false)) != 0)
        return 0;
    if (static_cast<std::size_t>(reader.itemCount) < reader.items.size())
        std::abort();
    for (const podcast::PodItemPtr& item : reader.items) {
        if (item->title.isEmpty() && item->description.isEmpty())
            std::abort();
        if (item->link.isEmpty() && item->enclosureLink.isEmpty())
            std::abort();
        if (item->enclosureLength.load() < 0)
            std::abort();
    }
    podcast::PodcastFeedParser writer(core::XML_MODE_NEW);
    writer.channel = reader.channel;
    writer.items = reader.items;
    const QString out = dir.path() + QStringLiteral("/out.xml");
    if (!writer.Save(out))
        return 0; // texts that XML cannot hold
    podcast::PodcastFeedParser again(core::XML_MODE_FILE);
    if (again.Load(out) != 0)
        std::abort();
    return 0;
}
