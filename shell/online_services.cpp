#include "shell/online_services.h"

#include "newsviews/dialog_rss01.h"
#include "newsviews/member_service_link.h"
#include "shell/firstrun/wizard_channels_dlg.h"
#include "sync/online/online_manager.h"
#include "ui/default_channel_lists.h"

#include <memory>

namespace shell {

namespace {

class ChannelSharing : public newsviews::OnlineChannelSharing {
public:
    void PushChannel(const QString& title, const QString& feedUrl) override
    {
        online::OnlineManager::PushChannel(title, feedUrl);
    }
};

QMap<int, QString> channelLists(const QList<int>& locales)
{
    QMap<int, QString> files;
    online::OnlineManager::QueryDefaultChannels(locales, files);
    return files;
}

QMap<int, QString> podcastLists(const QList<int>& locales)
{
    QMap<int, QString> files;
    online::OnlineManager::QueryDefaultPodcasts(locales, files);
    return files;
}

} // namespace

void InstallOnlineServices()
{
    newsviews::SetOnlineChannelSharing(std::make_shared<ChannelSharing>());
    // The share commands ask for the host often: the known host, never a request.
    newsviews::SetMemberServiceHost([] { return online::KnownMemberServiceHost(); });
    SetDefaultChannelQuery(channelLists);
    SetDefaultPodcastQuery(podcastLists);
}

void RemoveOnlineServices()
{
    newsviews::SetOnlineChannelSharing(nullptr);
    newsviews::SetMemberServiceHost({});
    SetDefaultChannelQuery({});
    SetDefaultPodcastQuery({});
}

} // namespace shell
