/*
 * Keeps the keyword watches in memory and passes their clean-up requests to the database thread. A
 * global pointer leads to the current root, whose map is walked by copying shared pointers under
 * the lock and then working on the copies. A watch starts with its own lock and takes over the
 * root's on insertion, so later keyword edits and map changes exclude each other. Clean-ups travel
 * as a record that carries the answer back, and a small summing class turns the separate answers
 * into one total.
 */
#include "watch/rss_watch.h"

#include "core/db_operations.h"
#include "core/db_thread.h"
#include "news/rss_folders.h"
#include "watch/watch_db.h"
#include "watch/watch_operations.h"

#include <QDateTime>

#include <atomic>

namespace watch {

using core::CDbThread;
using core::DbOperation;

namespace {

// Atomic for the pointer alone: it neither owns the root nor keeps it alive for a reader.
std::atomic<RSSWatch*> g_watchRoot{nullptr};

int runClean(DbOperation op, WatchChannels* watch, int value)
{
    WatchCleanRecord record;
    record.watch = watch;
    record.value = value;
    // The record sits on this stack frame, so the call must not return before the database thread
    // is done with it.
    if (CDbThread::DoDbAction(op, &record) != 1)
        return -1;
    return record.result;
}

// Sums clean-up answers: a failed request adds nothing, and only all failing answers -1 (a
// sum of -1s would read as a huge unsigned count in the purge dialog).
class CleanSum {
public:
    void add(int answer)
    {
        ++m_asked;
        if (answer < 0)
            return;
        ++m_done;
        m_removed += answer;
    }
    // Answers 5 and -1 give 5, with the tally marked failed; -1 and -1 give -1; nothing asked
    // gives 0.
    int result() const { return m_asked > 0 && m_done == 0 ? -1 : m_removed; }
    void into(news::CleanTally* tally) const
    {
        if (!tally)
            return;
        tally->removed = m_removed;
        tally->failed = m_done < m_asked;
    }

private:
    int m_asked = 0;
    int m_done = 0;
    int m_removed = 0;
};

void cleanOne(WatchChannels& watch, int keepCount, int maxAge, CleanSum& sum)
{
    // A limit of 0 skips its request altogether, so it counts neither as asked nor as failed.
    if (maxAge != 0)
        sum.add(watch.CleanNewsByAge(maxAge));
    if (keepCount != 0)
        sum.add(watch.CleanNewsByCount(keepCount));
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
    // The temporary shared pointer ends with this statement, so the plain pointer is good only
    // while the map or another holder keeps the watch.
    return FindWatch(id).get();
}

WatchPtr FindWatch(int id)
{
    // Read once, so the null test and the call see the same root even if another thread swaps it
    // in between.
    RSSWatch* root = WatchRoot();
    return root ? root->Find(id) : nullptr;
}

// ---- WatchChannels ----

WatchChannels::WatchChannels()
    : news::RSSCommon(news::RSS_NODE_WATCH), creationDate(QDateTime::currentSecsSinceEpoch())
{
}

WatchChannels::~WatchChannels() = default;

// The caller must already hold guard(): the mutex is not recursive, so locking again here would
// deadlock. Only leading empty keywords vanish: "", "a", "", "b" gives "a;;b".
QString WatchChannels::joinLocked()
{
    QString text = QLatin1String("");
    for (const QString& keyword : keywords) {
        // The separator goes only after something: empty keywords at the start leave no trace.
        if (!text.isEmpty())
            text += QLatin1Char(';');
        text += keyword;
    }
    SetTitle(text);
    keywordText = text;
    return text;
}

QString WatchChannels::JoinKeywords()
{
    std::lock_guard lock(guard());
    return joinLocked();
}

QString WatchChannels::JoinKeywords(QString& out)
{
    out = JoinKeywords();
    return out;
}

QStringList WatchChannels::Keywords() const
{
    std::lock_guard lock(guard());
    return keywords;
}

// Title and keyword text keep their old values until JoinKeywords runs; ReplaceKeywords does both
// steps under one lock.
void WatchChannels::SetKeywords(const QStringList& list)
{
    std::lock_guard lock(guard());
    keywords = list;
}

QString WatchChannels::KeywordText() const
{
    std::lock_guard lock(guard());
    return keywordText;
}

void WatchChannels::SetKeywordText(const QString& text)
{
    std::lock_guard lock(guard());
    keywordText = text;
}

QString WatchChannels::Title() const
{
    std::lock_guard lock(guard());
    return title;
}

int WatchChannels::AppendKeywords(const QStringList& list)
{
    std::lock_guard lock(guard());
    keywords += list;
    joinLocked();
    // Duplicates and empty keywords count too, as the list is appended to unfiltered.
    return static_cast<int>(keywords.size());
}

void WatchChannels::ReplaceKeywords(const QStringList& list)
{
    std::lock_guard lock(guard());
    keywords = list;
    joinLocked();
}

int WatchChannels::CleanNewsByCount(int keepCount)
{
    return runClean(DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AMOUNT, this, keepCount);
}

int WatchChannels::CleanNewsByAge(int maxAge)
{
    return runClean(DbOperation::WM_DB_WATCH_CLEAN_NEWS_BY_AGE, this, maxAge);
}

int WatchChannels::CleanNews(int keepCount, int maxAge, news::CleanTally* tally)
{
    CleanSum sum;
    if (keepCount != 0 || maxAge != 0)
        cleanOne(*this, keepCount, maxAge, sum);
    sum.into(tally);
    return sum.result();
}

// ---- RSSWatch ----

RSSWatch::RSSWatch() : news::RSSCommon(news::RSS_NODE_WATCH_ROOT)
{
    title = QStringLiteral("我的關鍵字");
}

RSSWatch::~RSSWatch()
{
    // The exchange needs a modifiable expected value, hence the copy of this. The global is
    // cleared only while it still names this root, so a replacement published earlier stays.
    RSSWatch* self = this;
    g_watchRoot.compare_exchange_strong(self, nullptr);
    DeleteAllChannels();
}

// The new root is not published here: WatchRoot() finds it only after SetWatchRoot.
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
    WatchMap gone;
    {
        std::lock_guard lock(*m_lock);
        gone.swap(watches);
    }
    // The objects go here, outside the lock; those still held elsewhere live on.
}

WatchChannels* RSSWatch::GetFirstChannel() const
{
    std::lock_guard lock(*m_lock);
    return watches.empty() ? nullptr : watches.begin()->second.get();
}

WatchChannels* RSSWatch::GetNextChannel(const WatchChannels* watch) const
{
    if (!watch)
        return nullptr;
    std::lock_guard lock(*m_lock);
    auto it = watches.find(watch->id);
    // Comparing the address as well as the id refuses a watch whose id now belongs to another
    // object in the map.
    if (it == watches.end() || it->second.get() != watch)
        return nullptr;
    ++it;
    return it == watches.end() ? nullptr : it->second.get();
}

int RSSWatch::CleanNews(int keepCount, int maxAge, news::CleanTally* tally)
{
    CleanSum sum;
    // Resets the caller's tally to 0 removed and not failed, so the early return below leaves no
    // old values in it.
    sum.into(tally);
    if (keepCount == 0 && maxAge == 0)
        return 0;
    // No lock across the waits: the watches are held by the snapshot.
    for (const WatchPtr& watch : Snapshot())
        cleanOne(*watch, keepCount, maxAge, sum);
    CDbThread::DoDbActionAsync(DbOperation::WM_DB_SYNC_WATCH_CHANNELS, platform::WParam(0));
    sum.into(tally);
    return sum.result();
}

std::vector<WatchPtr> RSSWatch::Snapshot() const
{
    std::lock_guard lock(*m_lock);
    std::vector<WatchPtr> list;
    list.reserve(watches.size());
    for (const auto& entry : watches)
        list.push_back(entry.second);
    return list;
}

WatchPtr RSSWatch::Find(int id) const
{
    std::lock_guard lock(*m_lock);
    auto it = watches.find(id);
    return it == watches.end() ? nullptr : it->second;
}

std::size_t RSSWatch::Count() const
{
    std::lock_guard lock(*m_lock);
    return watches.size();
}

void RSSWatch::Insert(WatchPtr watch)
{
    if (!watch || watch->id == 0)
        return;
    std::lock_guard lock(*m_lock);
    // Parent and lock are set before the watch enters the map, so a thread that finds it there
    // already uses the root's lock.
    watch->parent = this;
    watch->m_guard = m_lock;
    // std::move is merely a cast, so the id can still be read here. A watch already stored under
    // that id is replaced.
    watches[watch->id] = std::move(watch);
}

WatchPtr RSSWatch::Remove(int id)
{
    std::lock_guard lock(*m_lock);
    auto it = watches.find(id);
    if (it == watches.end())
        return nullptr;
    // Moved out first, as erase could otherwise drop the last reference. The removed watch goes on
    // using the root's lock.
    WatchPtr gone = std::move(it->second);
    watches.erase(it);
    return gone;
}

} // namespace watch
