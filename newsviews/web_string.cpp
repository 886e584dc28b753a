/*
 * Fills the captions from numbered texts of the language manager and picks one by the state number
 * of an episode. Load comes before the two getters, which until then return empty strings.
 */
#include "newsviews/web_string.h"

#include "core/language_manager.h"

namespace newsviews {

void CWebString::Load()
{
    const QString status = LoadText(33143) + LoadText(33146);
    notDownloaded = status + LoadText(33123);
    noEnclosure = LoadText(33128);
    stopped = status + LoadText(4141);
    incomplete = status + LoadText(33133);
    waiting = status + LoadText(4165);
    downloading = status + LoadText(33125);
    downloaded = status + LoadText(33130);
    playStatus = LoadText(33144);
    played = playStatus + LoadText(33131);
    nowPlaying = playStatus + LoadText(33129);
    ratingFormat = LoadText(33137);
    playtime = LoadText(4176) + LoadText(33146);
}

QString CWebString::GetDownloadStatusCaption(int s) const
{
    if (s == -1)
        return noEnclosure;
    if (s == 3)
        return notDownloaded;
    if (s == 4)
        return stopped;
    if (s == 5)
        return incomplete;
    if (s == 6)
        return waiting;
    if (s >= 7 && s <= 11)
        return downloading;
    if (s >= 12 && s <= 14)
        return downloaded;
    // Any other number, such as 0 or 15, gets the same caption as 5.
    return incomplete;
}

QString CWebString::GetPlayStatusCaption(int s) const
{
    // 13 and 14 also lie in the downloaded range 12 to 14 of GetDownloadStatusCaption; 12 gets the
    // bare prefix here.
    if (s == 13)
        return played;
    if (s == 14)
        return nowPlaying;
    return playStatus;
}

} // namespace newsviews
