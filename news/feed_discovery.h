// Feeds that a web page announces ("link" elements with rel "alternate" and a feed type), and
// the loading of an XML document from an address or a file with the encoding handling and
// entity repair of the feed fetch.
#pragma once

#include "news/rss_folders.h"
#include "platform/xml.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace news {

// A new root-flagged folder, outside the news tree, with one channel (title and feed URL) per
// qualifying link in page order; possibly empty.
std::unique_ptr<RSSFolders> DiscoverFeedLinks(const QString& pageUrl, const QString& html);

// Loads `url` into `document`: an http or https address, or, only when `userChoseFile` says
// the user picked it, a local path or file: URL.
// 1 loaded; -1 not XML even after repair, or another status; -2 no network, host not resolved
// or connection refused; -3 status 404; -4 time-out.
std::int32_t LoadXmlFileWithEncoding(const QString& url, platform::xml::Document& document, bool allowPrompt,
                                     bool userChoseFile = false);

// Makes LoadXmlFileWithEncoding the loader of the XML document base class's mode 3 (whose
// callers pass addresses from documents: http and https only).
void InstallXmlEncodingLoader();

} // namespace news
