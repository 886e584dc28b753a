// Captions of the podcast item pages: the download and play states of an episode, its rating
// and play time, in the UI language of the moment.
#pragma once

#include <QString>

namespace newsviews {

class CWebString {
public:
    // Reads every caption from the language pack.
    void Load();

    QString GetDownloadStatusCaption(int downloadState) const;
    QString GetPlayStatusCaption(int downloadState) const;

    QString notDownloaded;
    QString noEnclosure;
    QString stopped;
    QString incomplete;
    QString waiting;
    QString downloading;
    QString downloaded;
    QString playStatus;
    QString played;
    QString nowPlaying;
    QString ratingFormat; // "%d" stands for the stars
    QString playtime;
};

} // namespace newsviews
