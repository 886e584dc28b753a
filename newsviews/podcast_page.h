// The podcast item pages: which markers each fill kind touches and the HTML that goes into
// them for an episode or a channel. Texts of the feed are escaped or cleaned; links keep the
// safe schemes only.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>

namespace podcast {
class CPodItem;
class CPodChannel;
}

namespace newsviews {

class CWebString;

// Fill kinds: 0 everything, 1 an episode without enclosure, 2 a channel page, 3 an episode
// page, 4 the play state, 5 the rating, 6 the download state.
enum PodcastFillKind : int {
    POD_FILL_ALL = 0,
    POD_FILL_NO_ENCLOSURE = 1,
    POD_FILL_CHANNEL = 2,
    POD_FILL_EPISODE = 3,
    POD_FILL_PLAY_STATE = 4,
    POD_FILL_RATING = 5,
    POD_FILL_DOWNLOAD_STATE = 6,
};

inline constexpr const char* kPodcastEpisodePage = "PodHtmlPage.htm";
inline constexpr const char* kPodcastChannelPage = "PodHtmlPageChannel.htm";
// The stored link of an episode that has none.
inline constexpr const char* kPodcastNullLink = "zemtuNullLink";

QSet<QString> PodcastMarkersOfKind(int kind);

// Marker id -> inner HTML for the markers of `kind`; the channel markers come from `channel`
// (or the episode's own channel when none is given). An episode without enclosure turns the
// kind into 1.
QMap<QString, QString> PodcastMarkerHtml(int kind, podcast::CPodItem* item, podcast::CPodChannel* channel,
                                         const CWebString& captions);

// "%H:%M:%S" of a duration in seconds, hours within the day.
QString FormatPodcastDuration(qint64 seconds);

} // namespace newsviews
