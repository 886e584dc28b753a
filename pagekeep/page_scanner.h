// The page scanner: copies the HTML of a fetched page into the text stored for offline
// reading, pointing image, script, style-sheet, background and frame references at local
// copies (registered in the resource map), making links and the base address absolute and
// pointing the url() and @import references of style elements at local copies too.
#pragma once

#include "pagekeep/resource_map.h"

#include <QByteArray>

#include <functional>

namespace pagekeep {

// Saves the frame at the resolved address and answers what replaces its value in the page.
using FrameHandler = std::function<QByteArray(const QByteArray& resolvedAddress)>;

// The host fragment of the site whose pages are cut behind their last "</html>".
inline constexpr const char* kSpecialSiteName = "zemtu.com";

// Scans `page` (the body fetched from pageAddress) and answers the rewritten page; base
// elements are removed at the end. Every local name starts with resourceFolder and "/".
QByteArray ScanAndRewritePage(const QByteArray& pageAddress, const QByteArray& resourceFolder,
                              QByteArray page, ResourceMap& map, const FrameHandler& frames);

} // namespace pagekeep
