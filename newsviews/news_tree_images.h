// The 16 x 16 images of the channel tree: 0 folder, 1 channel, 2 watch root, 3 watch, 4 library
// folder, 5 to 8 a channel being refreshed (the spinner's four steps), 9 a channel of the second
// icon family and 10 to 13 its spinner steps.
#pragma once

#include <QIcon>
#include <QList>

namespace newsviews {

enum NewsTreeImage : int {
    NEWS_IMAGE_FOLDER = 0,
    NEWS_IMAGE_CHANNEL = 1,
    NEWS_IMAGE_SPIN_FIRST = 5,
    NEWS_IMAGE_SPECIAL_CHANNEL = 9,
    NEWS_IMAGE_SPECIAL_SPIN_FIRST = 10,
    NEWS_IMAGE_COUNT = 14,
};

// Drawn once per process (UI thread).
const QList<QIcon>& NewsTreeImages();

} // namespace newsviews
