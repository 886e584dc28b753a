/*
 * Turns the events of a running sync into command words for the companion app and keeps the
 * progress sum. Reset must hand it a transport first; until then Notify drops what it gets.
 */
#include "sync/sync_notifier.h"

#include "sync/remoter.h"
#include "sync/sync_records.h"

namespace devsync {

void SyncNotifier::Reset(int newShare, Remoter* newTransport)
{
    share = newShare;
    advanced = 0;
    total = 0;
    unreported = 0;
    transport = newTransport;
}

void SyncNotifier::SendProgress(int amount)
{
    total += amount;
    unreported += amount;
    // The device hears of progress at most once a per cent.
    if (unreported >= 100) {
        unreported = 0;
        transport->SendCommand(QStringLiteral("SyncProgress"), QString::number(total));
    }
}

void SyncNotifier::Notify(int event, const SyncVariant* payload)
{
    if (!transport)
        return;
    switch (event) {
    case SYNC_EVENT_DATA_SENT:
        if (payload && payload->record)
            transport->SendCommand(QStringLiteral("SyncData"), payload->record->GetTitle());
        break;
    case SYNC_EVENT_UPDATE:
        if (payload && !payload->text.isEmpty())
            transport->SendCommand(QStringLiteral("SyncUpdate"), payload->text);
        break;
    case SYNC_EVENT_FILE:
        if (payload && !payload->text.isEmpty())
            transport->SendCommand(QStringLiteral("SyncFile"), payload->text);
        break;
    case SYNC_EVENT_STEP_DONE:
        SendProgress(share - advanced);
        advanced = 0;
        break;
    // With a share of 10000 a chunk is worth 10. The strict test keeps chunks below the share, so
    // a large file cannot run past it, and step done adds the rest; a share under 1000 moves only
    // there.
    case SYNC_EVENT_CHUNK: {
        const int step = share / 1000;
        if (step != 0 && advanced + step < share) {
            SendProgress(step);
            advanced += step;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace devsync
