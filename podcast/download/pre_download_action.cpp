/*
 * Replaces a playlist link by the first media link inside it and registers the factory that
 * decides which links need this; a failed fetch or a playlist without a usable entry gives back
 * the original link.
 */
#include "podcast/download/pre_download_action.h"

#include "core/shared_utils.h"
#include "core/web_request.h"
#include "podcast/m3u_reader.h"

namespace podcast {

QString PlaylistDownAction::Run(const QString& link)
{
    core::CWebRequest request(true);
    request.m_nConnectTimeout = request.m_nSendTimeout = request.m_nReceiveTimeout = 30;
    request.m_nMaxBodyBytes = kPlaylistBodyCap;
    request.m_bMayAskUser = false;
    request.SetUserAgent(core::BrowserUserAgent());
    request.Send(core::CWebRequest::MODE_GET, link);
    // An answer over the cap is refused whole, since its last line could be a cut-off link.
    if (request.GetStatus() != 200 || request.IsBodyOverCap())
        return link;
    QByteArray body;
    if (!request.GetResponseText(body))
        return link;
    const QString entry = FirstHttpM3uEntry(body);
    return entry.isEmpty() ? link : entry;
}

std::unique_ptr<PreDownloadAction> MakePreDownloadAction(const QString& link)
{
    if (link.toLower().contains(QLatin1String(".m3u")))
        return std::make_unique<PlaylistDownAction>();
    return nullptr;
}

void InstallPreDownloadActions()
{
    SetPreDownloadFactory(MakePreDownloadAction);
}

} // namespace podcast
