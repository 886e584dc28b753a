/*
 * Builds the pop-up notices: the constructors copy the texts and set the kind, and the channel
 * notices put their count into the message on request. A text notice settles its width at
 * construction.
 */
#include "newsviews/popup_msg_info.h"

#include "core/language_manager.h"

#include <algorithm>

namespace newsviews {

RSSChannelsInfo::RSSChannelsInfo(const QString& title, int newCount) : count(newCount), channelTitle(title)
{
    kind = POPUP_MSG_NEWS_CHANNEL;
}

QString RSSChannelsInfo::GetMessageText() const
{
    return LoadText(5073).replace(QLatin1String("%d"), QString::number(count));
}

PODChannelsInfo::PODChannelsInfo(const QString& title, int newCount) : count(newCount), channelTitle(title)
{
    kind = POPUP_MSG_PODCAST_CHANNEL;
}

QString PODChannelsInfo::GetMessageText() const
{
    return LoadText(5073).replace(QLatin1String("%d"), QString::number(count));
}

StringMsgInfo::StringMsgInfo(bool fixedWidth, const QString& captionText, const QString& messageText)
    : caption(captionText), message(messageText)
{
    setWidth(fixedWidth);
}

StringMsgInfo::StringMsgInfo(bool fixedWidth, int captionId, int messageId)
    : caption(LoadText(captionId)), message(LoadText(messageId))
{
    setWidth(fixedWidth);
}

void StringMsgInfo::setWidth(bool fixedWidth)
{
    kind = POPUP_MSG_TEXT;
    if (fixedWidth) {
        widthChars = 40;
        measure = false;
    } else {
        // Counts characters, not pixels: a caption of 10 and a message of 30 give 36, which
        // GetWindowSize turns into 288 pixels.
        widthChars = int(std::max(caption.size(), message.size())) + 6;
        measure = true;
    }
}

int MeasuredPopupWidth(int textWidth)
{
    // Adds 50 pixels but never goes below 240: 100 gives 240, 300 gives 350.
    return std::max(textWidth + 50, 240);
}

} // namespace newsviews
