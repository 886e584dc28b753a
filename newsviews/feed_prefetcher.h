// Fetching and reading the feeds of a refresh ahead of the walk that stores them: a few threads
// fetch the addresses in order, at most a window of results started and not yet taken, and the
// walk takes each result either in the order of the addresses or as soon as it is read, so that
// a slow feed holds back no other. A stop ends the wait at once and cancels the transfers in
// flight through the fetchers' shared token; what they read by then is dropped.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace core {
class CancelToken;
}
namespace news {
class FeedChannel;
struct FeedValidators;
}

namespace newsviews {

class FeedPrefetcher {
public:
    // The fetch of one address: fills the feed and answers the fetch result (0 or 1 read,
    // negative the fetch's error codes); it ends soon once `cancel` is set. Tests replace it;
    // the default is news::ParseFeedFromUrl, conditional on the feed's `conditional` validators.
    using FetchFunction = std::function<int(const QString& url, news::FeedChannel& feed, bool allowPrompt,
                                            const std::shared_ptr<core::CancelToken>& cancel)>;

    // What is done with a feed read (result 0 or 1) on its fetcher's thread, before it is handed
    // over: work of each feed that would otherwise wait its turn on the taker's thread.
    using PrepareFunction = std::function<void(int index, news::FeedChannel& feed)>;

    // `conditional`, when given, holds for each address the validators its fetch sends (set as
    // the feed's `conditional` before the fetch). `gated`: no address is fetched before Allow
    // lets it (the taker readies each channel before its feed is asked for).
    FeedPrefetcher(QList<QString> urls, int threads, int window, bool allowPrompt, FetchFunction fetch = {},
                   QList<news::FeedValidators> conditional = {}, PrepareFunction prepare = {}, bool gated = false);
    ~FeedPrefetcher(); // Stop(); never waits for a transfer in flight
    FeedPrefetcher(const FeedPrefetcher&) = delete;
    FeedPrefetcher& operator=(const FeedPrefetcher&) = delete;

    // Ends the fetchers and cancels their transfers in flight; no result is handed over after.
    // Any thread.
    void Stop();

    // Waits for the result of address `index` (taken in increasing order); false when
    // `stopped` said yes first (asked every `poll`). The feed is handed over.
    bool Take(int index, int& result, std::unique_ptr<news::FeedChannel>& feed, const std::function<bool()>& stopped,
              std::chrono::milliseconds poll = std::chrono::milliseconds(50));
    // Waits for any result not yet taken, the lowest address first of those read; false when
    // `stopped` said yes first or every address was taken or skipped.
    bool TakeAny(int& index, int& result, std::unique_ptr<news::FeedChannel>& feed, const std::function<bool()>& stopped,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(50));
    // Index `index` will not be taken (its channel is gone): frees its slot in the window.
    void Skip(int index);
    // A gated fetcher may fetch the addresses below `upTo`.
    void Allow(int upTo);

    static FetchFunction DefaultFetch();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace newsviews
