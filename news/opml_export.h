// Writes a folder of the news tree, or one channel, as an OPML file: the outline vocabulary
// that the podcast tree and the sync export share ("outline" with "title" for folders, and
// "type", "text", "xmlUrl", "htmlUrl" for channels).
#pragma once

#include "platform/xml.h"

#include <QString>

namespace news {

class RSSChannels;
class RSSCommon;
class RSSFolders;

// False for an empty path, a missing node or any failure; nothing is shown.
bool ExportRssOpml(const QString& path, const RSSCommon* node);

// The steps: the declaration, root and head with its title; the body; one folder outline with
// its subtree (without its own outline when `suppress`); one channel outline. Each answers the
// element it made, or a null node on failure.
platform::xml::Node WriteRssOpmlHead(platform::xml::Document& document, const QString& title);
platform::xml::Node WriteRssOpmlBody(platform::xml::Document& document, platform::xml::Node root);
bool WriteRssOpmlFolder(platform::xml::Document& document, platform::xml::Node parent, const RSSFolders& folder,
                        bool suppress);
platform::xml::Node WriteRssOpmlChannel(platform::xml::Document& document, platform::xml::Node parent,
                                        const RSSChannels& channel);

} // namespace news
