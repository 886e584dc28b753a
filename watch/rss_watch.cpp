#include "watch/rss_watch.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "watch/watch_db.h"
#include "watch/watch_operations.h"

#include <QDateTime>

#include <atomic>

namespace watch {

using core::CDbThread;
using core::DbOperation;

namespace {

std::atomic<RSSWatch*> g_watchRoot{nullptr};

int runClean(DbOperation op, WatchChannels* watch, int value)
{
    WatchCleanRecord record;
    record.watch = watch;
    record.value = value;
    if (CDbThread::DoDbAction(op, &record) != 1)
        return -1;
    return record.result;
}

} // namespace

RSSWatch* WatchRoot()
{
    return g_watchRoot.load();
}

void SetWatchRoot(RSSWatch* root)
{
    g_watchRoot.store(root);
}

WatchChannels* FindWatchChannel(int id)
{
    RSSWatch* root = WatchRoot();
    if (!root)
        return nullptr;
    auto it = root->watches.find(id);
    return it == root->watches.end() ? nullptr : it->second.get();
}

// ---- WatchChannels ----

WatchChannels::WatchChannels()
    : news::RSSCommon(news::RSS_NODE_WATCH), creationDate(QDateTime::currentSecsSinceEpoch())
{
}

WatchChannels::~WatchChannels() = default;

QString WatchChannels::JoinKeywords()
{
    QString text;
    for (const QString& keyword : keywords) {
        // The separator goes only after something: empty keywords at the start leave no trace.
        if (!text.isEmpty())
            text += QLatin1Char(';');
        text += keyword;
    }
    if (text.isNull())
        text = QLatin1String("");
    SetTitle(text);
    keywordText = text;
    return text;
}

QString WatchChannels::JoinKeywords(QString& out)
{
    out = JoinKeywords();
    return out;
}

int WatchChannels::CleanNewsByCount(int keepCount)
{
    return runClean(DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT, this, keepCount);
}

int WatchChannels::CleanNewsByAge(int maxAge)
{
    return runClean(DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AGE, this, maxAge);
}

int WatchChannels::CleanNews(int keepCount, int maxAge)
{
    if (keepCount == 0 && maxAge == 0)
        return 0;
    int sum = 0;
    if (maxAge != 0)
        sum += CleanNewsByAge(maxAge);
    if (keepCount != 0)
        sum += CleanNewsByCount(keepCount);
    return sum;
}

// ---- RSSWatch ----

RSSWatch::RSSWatch() : news::RSSCommon(news::RSS_NODE_WATCH_ROOT)
{
    title = QStringLiteral("我的關鍵字");
}

RSSWatch::~RSSWatch()
{
    DeleteAllChannels();
    RSSWatch* self = this;
    g_watchRoot.compare_exchange_strong(self, nullptr);
}

std::unique_ptr<RSSWatch> RSSWatch::Create()
{
    auto root = std::make_unique<RSSWatch>();
    root->rootFolderId = 1;
    if (!WatchDB::LoadTree(root.get()))
        return nullptr; // the watches loaded so far go with the root
    return root;
}

void RSSWatch::DeleteAllChannels()
{
    watches.clear();
}

WatchChannels* RSSWatch::GetFirstChannel() const
{
    return watches.empty() ? nullptr : watches.begin()->second.get();
}

WatchChannels* RSSWatch::GetNextChannel(const WatchChannels* watch) const
{
    if (!watch)
        return nullptr;
    auto it = watches.find(watch->id);
    if (it == watches.end() || it->second.get() != watch)
        return nullptr;
    ++it;
    return it == watches.end() ? nullptr : it->second.get();
}

int RSSWatch::CleanNews(int keepCount, int maxAge)
{
    if (keepCount == 0 && maxAge == 0)
        return 0;
    int sum = 0;
    for (auto& entry : watches)
        sum += entry.second->CleanNews(keepCount, maxAge);
    CDbThread::DoDbActionAsync(DbOperation::WM_DB_SYNC_WATCH_CHANNELS, platform::WParam(0));
    return sum;
}

} // namespace watch
