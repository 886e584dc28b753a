// The notices that the refresh notice button queues and shows one at a time: new items of a
// news or podcast channel, and plain text notices. Each carries copies of its texts, so a notice
// outlives the channel it speaks of.
#pragma once

#include <QSize>
#include <QString>

namespace newsviews {

enum PopupMsgKind : int {
    POPUP_MSG_TEXT = 0,
    POPUP_MSG_NEWS_CHANNEL = 1,
    POPUP_MSG_PODCAST_CHANNEL = 2,
    POPUP_MSG_SENDER_TEXT = 3, // a text notice whose sender set the kind (the podcast store's)
};

class PopupMsgInfo {
public:
    virtual ~PopupMsgInfo() = default;
    virtual QString GetCaption() const = 0;
    virtual QString GetMessageText() const = 0;
    virtual QSize GetWindowSize() const { return QSize(240, 80); }

    bool measure = false; // the pop-up's width is measured from the texts
    int kind = POPUP_MSG_TEXT;

protected:
    PopupMsgInfo() = default;
};

// "(%d) News Updated" under the channel's title.
class RSSChannelsInfo : public PopupMsgInfo {
public:
    RSSChannelsInfo(const QString& title, int newCount);
    QString GetCaption() const override { return channelTitle; }
    QString GetMessageText() const override;

    int count = 0;
    QString channelTitle;
};

class PODChannelsInfo : public PopupMsgInfo {
public:
    PODChannelsInfo(const QString& title, int newCount);
    QString GetCaption() const override { return channelTitle; }
    QString GetMessageText() const override;

    int count = 0;
    QString channelTitle;
};

// A caption and a message, each given as a text or as a string-table id. Fixed width: 40
// characters; otherwise the longer text plus 6, and the pop-up measures itself.
class StringMsgInfo : public PopupMsgInfo {
public:
    StringMsgInfo(bool fixedWidth, const QString& caption, const QString& message);
    StringMsgInfo(bool fixedWidth, int captionId, int messageId);
    QString GetCaption() const override { return caption; }
    QString GetMessageText() const override { return message; }
    QSize GetWindowSize() const override { return QSize(widthChars * 8, 80); }

    QString caption;
    QString message;
    int widthChars = 40;

private:
    void setWidth(bool fixedWidth);
};

// The width of a measured pop-up from the wider of its two texts (in pixels).
int MeasuredPopupWidth(int textWidth);

} // namespace newsviews
