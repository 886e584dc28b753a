/*
 * Connects the news and podcast views to online::OnlineManager through process-wide setters, so
 * the views need no knowledge of the client. InstallOnlineServices hands over two small sharing
 * adapters and several functions; a view that shares, exports or asks for default lists then calls
 * through them. RemoveOnlineServices goes through the same setters with null or empty values, so a
 * setter added to one belongs in the other too.
 */
#include "shell/online_services.h"

#include "newsviews/default_channel_lists.h"
#include "newsviews/dialog_rss01.h"
#include "newsviews/member_service_link.h"
#include "newsviews/opml_file_dialogs.h"
#include "podcastviews/podcast_dialogs.h"
#include "shell/firstrun/wizard_channels_dlg.h"
#include "sync/online/online_manager.h"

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

class PodcastSharing : public podcastviews::OnlinePodcastSharing {
public:
    void PushPodcast(const QString& title, const QString& feedUrl) override
    {
        online::OnlineManager::PushPodcast(title, feedUrl);
    }
};

// The service's podcast lists of a locale (local copies); none when it does not answer, and
// then the shipped list stands in.
QStringList defaultPodcasts(int lcid)
{
    // The finder takes a single locale while the manager takes a list, hence the list of one. The
    // paths come back through the second argument, and an empty list is the only sign of failure
    // the caller gets.
    QStringList paths;
    online::OnlineManager::FindDefaultPodcasts({lcid}, paths);
    return paths;
}

void setDefaultPodcastFinder(std::function<QStringList(int)> finder)
{
    // Reads the whole hook set, changes one member and writes it back, because
    // InstallPodcastFrameHooks keeps its export and import functions in the same set. Setting a
    // fresh PodcastOpmlHooks here would drop them.
    newsviews::PodcastOpmlHooks hooks = newsviews::GetPodcastOpmlHooks();
    hooks.findDefaultPodcasts = std::move(finder);
    newsviews::SetPodcastOpmlHooks(hooks);
}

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
    podcastviews::SetOnlinePodcastSharing(std::make_shared<PodcastSharing>());
    // The writer is moved on to the manager, and the result goes back as a plain int, so the
    // podcast views need not know the manager's type for it.
    podcastviews::SetOnlineOpmlExport([](std::function<bool(const QString&, bool)> writer) {
        return int(online::OnlineManager::ExportOpml(1, std::move(writer)));
    });
    setDefaultPodcastFinder(defaultPodcasts);
}

void RemoveOnlineServices()
{
    newsviews::SetOnlineChannelSharing(nullptr);
    newsviews::SetMemberServiceHost({});
    SetDefaultChannelQuery({});
    SetDefaultPodcastQuery({});
    podcastviews::SetOnlinePodcastSharing(nullptr);
    podcastviews::SetOnlineOpmlExport({});
    // Clears only the finder; the export and import functions of the Podcast frame stay in the
    // hook set.
    setDefaultPodcastFinder({});
}

} // namespace shell
