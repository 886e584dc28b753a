// Small pictures of the notices and the feed buttons, drawn in code: the feed picture (lit when
// a page offers feeds, grey otherwise) and the four notice icons by their resource ids.
#pragma once

#include <QPixmap>

namespace shell {

enum NoticeImage : int {
    IDB_FEED_NONE = 248,     // no feed on the page
    IDB_FEED_DETECTED = 299, // the page offers feeds
    IDI_NOTICE_NEWS = 580,
    IDI_NOTICE_PODCAST = 581,
    IDI_NOTICE_TEXT = 582,
    IDI_NOTICE_PODCAST_TEXT = 583,
};

// The picture of one of the ids above at the given size; a grey square for other ids.
QPixmap NoticePicture(int id, int size);

} // namespace shell
