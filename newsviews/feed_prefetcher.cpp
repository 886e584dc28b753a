/*
 * Downloads a list of feeds on several threads ahead of the code that uses them, but only a
 * limited number beyond what was already used. The threads claim addresses in list order and store
 * each result in the slot of its index; the consumer collects them with Take for a given index or
 * TakeAny for whichever is ready, or gives one up with Skip. Both sides share one State under one
 * mutex and wake each other through its condition variable. Fetching and preparing run outside the
 * lock.
 */
#include "newsviews/feed_prefetcher.h"

#include "core/web_request.h"
#include "news/feed_channel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <vector>

namespace newsviews {

// Held by shared_ptr from the prefetcher and from each thread, so it lasts until the last thread
// ends. What changes after the constructor is guarded by the mutex; the cancel token is also used
// without it.
struct FeedPrefetcher::State {
    struct Slot {
        bool done = false;
        // Set in release() alone, so a slot counts once in `consumed`. Stop() sets `dropped`
        // without it.
        bool taken = false;
        bool dropped = false; // skipped or taken: its feed is no longer wanted
        int result = -1;
        std::unique_ptr<news::FeedChannel> feed;
    };

    std::mutex mutex;
    std::condition_variable changed;
    QList<QString> urls;
    QList<news::FeedValidators> conditional;
    std::vector<Slot> entries;
    FetchFunction fetch;
    PrepareFunction prepare;
    std::shared_ptr<core::CancelToken> cancel;
    bool allowPrompt = false;
    int window = 1;
    int next = 0;     // next address to fetch
    int consumed = 0; // addresses taken or skipped: those started and not yet taken are the window's
    int allowed = 0;  // addresses below this one may be fetched
    std::set<int> ready; // read and not yet taken or skipped
    bool cancelled = false;

    // Under the lock: the slot is taken or skipped, once.
    void release(int index)
    {
        Slot& slot = entries[std::size_t(index)];
        if (slot.taken)
            return;
        slot.taken = true;
        slot.dropped = true;
        ready.erase(index);
        // Moves the window on by one, which may let a waiting fetcher start; hence the wake-up.
        ++consumed;
        changed.notify_all();
    }

    // The fetchers' loop: the next address while it lies within the window.
    static void work(std::shared_ptr<State> self)
    {
        pthread_setname_np(pthread_self(), "feed-fetch");
        for (;;) {
            int index = 0;
            QString url;
            news::FeedValidators conditional;
            {
                std::unique_lock lock(self->mutex);
                // With window 3 and 2 slots consumed, indexes up to 4 may start, provided they lie
                // below `allowed`. The wait also ends on a cancel or at the end of the list, so
                // the cause is tested again below.
                self->changed.wait(lock, [&] {
                    return self->cancelled || self->next >= int(self->urls.size()) ||
                           (self->next < self->consumed + self->window && self->next < self->allowed);
                });
                if (self->cancelled || self->next >= int(self->urls.size()))
                    return;
                index = self->next++;
                // Skipped before its turn: no fetch is made and `done` stays false, so a Take of
                // this index would wait until it is stopped or cancelled.
                if (self->entries[index].dropped)
                    continue;
                url = self->urls[index];
                // QList::value gives a default entry beyond the end, so the list may be shorter
                // than the addresses or empty.
                conditional = self->conditional.value(index);
            }
            auto feed = std::make_unique<news::FeedChannel>();
            feed->conditional = std::move(conditional);
            const int result = self->fetch(url, *feed, self->allowPrompt, self->cancel);
            // Runs on the fetcher's thread without the lock, possibly for several indexes at once,
            // so the function must cope with parallel calls.
            if (result >= 0 && self->prepare && !self->cancel->IsCancelled())
                self->prepare(index, *feed);
            std::lock_guard lock(self->mutex);
            Slot& slot = self->entries[index];
            slot.done = true;
            slot.result = result;
            // The slot may have been skipped or stopped during the transfer; the feed is then
            // freed here and never becomes ready.
            if (!slot.dropped) {
                slot.feed = std::move(feed);
                self->ready.insert(index);
            }
            self->changed.notify_all();
        }
    }
};

FeedPrefetcher::FetchFunction FeedPrefetcher::DefaultFetch()
{
    return [](const QString& url, news::FeedChannel& feed, bool allowPrompt,
              const std::shared_ptr<core::CancelToken>& cancel) {
        // The same feed is passed as the target of the parse, so its validators go along as a
        // copy.
        const news::FeedValidators conditional = feed.conditional;
        return int(news::ParseFeedFromUrl(url, feed, allowPrompt, cancel, conditional));
    };
}

FeedPrefetcher::FeedPrefetcher(QList<QString> urls, int threads, int window, bool allowPrompt, FetchFunction fetch,
                               QList<news::FeedValidators> conditional, PrepareFunction prepare, bool gated)
    : m_state(std::make_shared<State>())
{
    m_state->cancel = std::make_shared<core::CancelToken>();
    m_state->urls = std::move(urls);
    m_state->conditional = std::move(conditional);
    m_state->entries.resize(m_state->urls.size());
    m_state->fetch = fetch ? std::move(fetch) : DefaultFetch();
    m_state->prepare = std::move(prepare);
    m_state->allowPrompt = allowPrompt;
    m_state->window = std::max(1, window);
    // A gated prefetcher starts nothing until Allow() raises this limit.
    m_state->allowed = gated ? 0 : int(m_state->urls.size());
    // No more threads than addresses: 8 threads for 3 addresses become 3. An empty list still gets
    // one, which ends at once.
    const int count = std::clamp(threads, 1, std::max(1, int(m_state->urls.size())));
    for (int i = 0; i < count; ++i) {
        // Detached: a stop must not wait for a transfer in flight; the state outlives us.
        std::thread(State::work, m_state).detach();
    }
}

FeedPrefetcher::~FeedPrefetcher()
{
    Stop();
}

void FeedPrefetcher::Stop()
{
    // The transfers first: a fetcher ends its transfer soon and finds its slot dropped.
    m_state->cancel->Cancel();
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    // Frees the feeds nobody collected and makes a fetcher still at work discard its result. A
    // second call, as from the destructor, changes nothing more.
    for (auto& slot : m_state->entries) {
        slot.dropped = true;
        slot.feed.reset();
    }
    m_state->changed.notify_all();
}

bool FeedPrefetcher::Take(int index, int& result, std::unique_ptr<news::FeedChannel>& feed,
                          const std::function<bool()>& stopped, std::chrono::milliseconds poll)
{
    std::unique_lock lock(m_state->mutex);
    if (index < 0 || index >= int(m_state->entries.size()))
        return false;
    State::Slot& slot = m_state->entries[index];
    while (!slot.done) {
        // Called with the mutex held, so `stopped` must not call back into this prefetcher. Its
        // change wakes nobody, which is why the wait below ends after `poll` at the latest.
        if (m_state->cancelled || (stopped && stopped()))
            return false;
        m_state->changed.wait_for(lock, poll);
    }
    // A result that came in after a cancel may be a cut-off transfer: it is never handed over.
    if (m_state->cancelled || m_state->cancel->IsCancelled())
        return false;
    result = slot.result;
    feed = std::move(slot.feed);
    // After the feed is moved out, since this lets the next address into the window. `done` stays
    // set, so a second Take of the index answers true with a null feed.
    m_state->release(index);
    return true;
}

bool FeedPrefetcher::TakeAny(int& index, int& result, std::unique_ptr<news::FeedChannel>& feed,
                             const std::function<bool()>& stopped, std::chrono::milliseconds poll)
{
    std::unique_lock lock(m_state->mutex);
    while (m_state->ready.empty()) {
        // Once each slot is taken or skipped nothing more can become ready, so a caller may loop
        // until this answers false.
        if (m_state->cancelled || (stopped && stopped()) || m_state->consumed >= int(m_state->entries.size()))
            return false;
        m_state->changed.wait_for(lock, poll);
    }
    if (m_state->cancelled || m_state->cancel->IsCancelled())
        return false;
    // The set is ordered, so with 4 and 2 ready, 2 comes first.
    index = *m_state->ready.begin();
    State::Slot& slot = m_state->entries[std::size_t(index)];
    result = slot.result;
    feed = std::move(slot.feed);
    m_state->release(index);
    return true;
}

void FeedPrefetcher::Allow(int upTo)
{
    std::lock_guard lock(m_state->mutex);
    // The limit never goes down: Allow(3) after Allow(5) has no effect.
    if (upTo <= m_state->allowed)
        return;
    m_state->allowed = std::min(upTo, int(m_state->urls.size()));
    m_state->changed.notify_all();
}

void FeedPrefetcher::Skip(int index)
{
    std::lock_guard lock(m_state->mutex);
    if (index < 0 || index >= int(m_state->entries.size()))
        return;
    // Frees a feed that was already read. A transfer still running is not interrupted; work()
    // drops its result.
    m_state->entries[index].feed.reset();
    m_state->release(index);
}

} // namespace newsviews
