// The sync's events and their observers: the notifier passes them on to the companion app as
// command words (progress, the channel, the file being copied); the progress dialog (ui/)
// shows them to the user.
#pragma once

#include <QString>

#include <cstdint>

namespace devsync {

class SyncCommon;
class Remoter;

enum SyncEvent : int {
    SYNC_EVENT_TEXT = 0,
    SYNC_EVENT_CHANNEL_START = 101,
    SYNC_EVENT_DATA_SENT = 102,
    SYNC_EVENT_CHANNEL_DONE = 103,
    SYNC_EVENT_UPDATE = 104,
    SYNC_EVENT_FILE = 105,
    SYNC_EVENT_STEP_DONE = 201,
    SYNC_EVENT_CHUNK = 202,
    SYNC_EVENT_ALL_DONE = 203,
};

struct SyncVariant {
    const SyncCommon* record = nullptr; // events 101 to 103
    QString text;
    std::intptr_t extra = 0;
    void Clear() { *this = SyncVariant{}; }
};

class ISyncObserver {
public:
    virtual ~ISyncObserver() = default;
    virtual void Notify(int event, const SyncVariant* payload) = 0;
};

class SyncNotifier : public ISyncObserver {
public:
    void Notify(int event, const SyncVariant* payload) override;
    void Reset(int share, Remoter* transport);

    int share = 10000;
    int advanced = 0;
    int total = 0;
    int unreported = 0;
    Remoter* transport = nullptr;

private:
    void SendProgress(int amount);
};

} // namespace devsync
