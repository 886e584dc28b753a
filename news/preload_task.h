// Preloading one item's web page for offline reading: a background task downloads the page at
// the item's link, stores it as the item's page in its store (news or keyword watch), marks the
// item preloaded and tells the list view. Each task is counted once in PreloadInfoCenter and
// leaves "waiting" exactly once, as succeeded or failed.
#pragma once

#include "core/task_item.h"
#include "news/rss_news.h"
#include "platform/messages.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace news {

// Posted to the view after a successful preload: wParam the item id, lParam 0.
enum class PreloadMessage : std::uint32_t {
    WM_ITEM_PRELOADED = 5168,
};

// Step results of a preload.
enum PreloadStep : int {
    PRELOAD_OK = 201,
    PRELOAD_DOWNLOAD_FAILED = 102,
    PRELOAD_NOTHING_TO_STORE = 103,
    PRELOAD_STORE_FAILED = 104,
    PRELOAD_MARK_FAILED = 105,
};

// Whether a content type may be preloaded: text/html, text/plain or application/xml, with any
// parameters after ";", letter case ignored.
bool IsPreloadContentType(const QString& contentType);
// The content type that an address names by its file extension alone, or an empty text.
QString ContentTypeFromAddress(const QString& url);

class PreloadDownTask : public core::CTaskItem {
public:
    ~PreloadDownTask() override;

    int DoTask() override;
    void Cancel() override;

    virtual bool LoadItemInfo(int itemId) = 0;
    virtual int SaveContent() = 0;
    virtual int MarkPreloaded() = 0;

    const RSSNews& item() const { return m_item; }
    bool isCounted() const { return m_counted; }

protected:
    PreloadDownTask(platform::ReceiverHandle view) : m_view(std::move(view)) {}
    // Names the task, gives it kind 19 and counts it when its item is not preloaded yet.
    void Init();
    bool IsNeeded();
    int DownloadPage();
    void ReportResult(int result);

    RSSNews m_item;
    // The saved page, allocated by the page saver.
    struct PageFree {
        void operator()(char* page) const;
    };
    std::unique_ptr<char, PageFree> m_page;
    std::int32_t m_pageLength = 0;
    QByteArray m_fileType;
    bool m_counted = false;
    platform::ReceiverHandle m_view;

private:
    // True for the first of the calls that take the task out of "waiting".
    bool Settle();
    std::atomic<bool> m_settled{false};
};

class RSSPreloadDownTask : public PreloadDownTask {
public:
    RSSPreloadDownTask(int itemId, platform::ReceiverHandle view);
    RSSPreloadDownTask(const RSSNews& item, platform::ReceiverHandle view);

    bool LoadItemInfo(int itemId) override;
    int SaveContent() override;
    int MarkPreloaded() override;
};

class WatchPreloadDownTask : public PreloadDownTask {
public:
    WatchPreloadDownTask(int itemId, platform::ReceiverHandle view);
    WatchPreloadDownTask(const RSSNews& item, platform::ReceiverHandle view);

    bool LoadItemInfo(int itemId) override;
    int SaveContent() override;
    int MarkPreloaded() override;
};

} // namespace news
