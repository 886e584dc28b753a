// Base of the nodes of the news and watch trees: the node kind and the title.
#pragma once

#include <QString>

namespace news {

enum RSSNodeKind : int {
    RSS_NODE_FOLDER = 1,     // RSSFolders
    RSS_NODE_CHANNEL = 2,    // RSSChannels
    RSS_NODE_WATCH_ROOT = 3, // the watch tree's root
    RSS_NODE_WATCH = 4,      // a keyword watch
};

class RSSCommon {
public:
    explicit RSSCommon(int kind) : nodeKind(kind) {}
    virtual ~RSSCommon() = default;
    RSSCommon(const RSSCommon&) = delete;
    RSSCommon& operator=(const RSSCommon&) = delete;

    // A null text leaves the title as it is.
    void SetTitle(const QString& text)
    {
        if (!text.isNull())
            title = text;
    }

    int nodeKind;
    QString title; // null: no title
};

} // namespace news
