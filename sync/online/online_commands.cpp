/*
 * Supplies the concrete exchanges by filling in the steps that OnlineCmd::Execute runs:
 * constructors choose the page, and overrides collect input, add form fields and act on the
 * answer. FindServiceUrlCmd stores the member host that the other commands pick up in PrepareUrl,
 * so it has to run before them to have an effect; otherwise they use the built-in one. Sign-in and
 * upload ask the user before anything is sent. The default-list commands first read addresses from
 * the answer and then download each list with a request of its own.
 */
#include "sync/online/online_commands.h"

#include "core/credential_info.h"
#include "core/db_operations.h"
#include "core/db_thread.h"
#include "core/language_manager.h"
#include "core/module_version.h"
#include "core/safe_file_names.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "platform/paths.h"
#include "sync/online/online_prompts.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace online {

namespace {

// Languages and identifiers go only with the user's consent.
QString uiLanguage()
{
    // Without consent the callers still set their field, with an empty text.
    return HasUsageConsent() ? core::GetUILanguageParam() : QString();
}

} // namespace

// ---- find host ----

FindServiceUrlCmd::FindServiceUrlCmd()
{
    SetPath(QStringLiteral("/remoting/findServiceUrl.cmd"));
    // PrepareUrl below does not call the base version, so this host stays in place for the
    // exchange.
    m_host = MakerWebHost();
}

// With a host already known the exchange is skipped: the throw comes before anything is sent, and
// the pack, just cleared by Execute, is marked as INFO. The class's empty OnError swallows this
// code like the others, so Execute returns normally here.
void FindServiceUrlCmd::PrepareUrl()
{
    if (!GetMemberServiceHost().isEmpty()) {
        m_pack->messageType = CmdDataPack::TYPE_INFO;
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_NOT_NEEDED};
    }
}

void FindServiceUrlCmd::ParseResponse()
{
    FindHostResponse response;
    if (response.Load(m_answer) != 0)
        return;
    // The pack is filled even when the host is then refused. In that case no host is stored and
    // later commands keep the built-in one.
    TakeAnswer(response);
    // Only a host under the service's own domains may receive the sign-in.
    if (!response.host.isEmpty() && IsAllowedMemberHost(response.host))
        SetMemberServiceHost(response.host.trimmed());
}

// ---- sign-in ----

CheckAuthStatusCmd::CheckAuthStatusCmd()
{
    // Adds no fields and keeps the base steps, so the outcome is read from the pack or from the
    // exception.
    SetPath(QStringLiteral("/remoting/checkAuthStatus.cmd"));
}

MemberLoginCmd::MemberLoginCmd()
{
    SetPath(QStringLiteral("/remoting/login.cmd"));
    m_secure = true;
}

// Looks up the stored account under GetBaseUrl, which is why the host must be settled before this
// step, and offers it in the prompt. Without a stored record the prompt starts from the members as
// they are. A cancel throws before anything is sent, and m_save is then left unchanged.
void MemberLoginCmd::PrepareData()
{
    // 1. The stored account of this service's address.
    core::RSSAuthInfo stored;
    stored.SetTag(GetBaseUrl());
    stored.type = core::AUTH_TYPE_WEB;
    if (core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL, &stored) == 1 && stored.id >= 0) {
        m_account = stored.userName;
        m_password = stored.password;
    }
    // 2., 3.
    std::int32_t save = 0;
    if (!onlinePrompts().askAccount(LoadText(32300), LoadText(32301), LoadText(32302), m_account, m_password, save))
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_CANCELLED};
    m_save = save;
}

void MemberLoginCmd::AddParameters()
{
    // The password travels only in this form, over https.
    SetParam(QStringLiteral("account"), m_account);
    SetParam(QStringLiteral("password"), m_password);
    SetParam(QStringLiteral("language_gui"), uiLanguage());
}

// Runs after CheckResult, so an ERROR answer does not get here. The account is stored only for an
// INFO answer with the save flag set; a WARN answer shows its message and stores nothing.
void MemberLoginCmd::OnSuccess()
{
    if (m_pack->messageType == CmdDataPack::TYPE_WARN) {
        onlinePrompts().showMessage(OnlinePrompts::MESSAGE_WARNING, LoadText(6016), m_pack->message);
        return;
    }
    if (m_pack->messageType != CmdDataPack::TYPE_INFO || m_save == 0)
        return;
    // Kept enciphered in the credential store, nowhere else.
    core::RSSAuthInfo record;
    record.SetTag(GetBaseUrl());
    record.type = core::AUTH_TYPE_WEB;
    const bool found =
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_GET_ITEM_BY_URL, &record) == 1 && record.id >= 0;
    // Set after the lookup, because the lookup fills the same record and would otherwise put the
    // old values back.
    record.SetUserName(m_account);
    record.SetPassword(m_password);
    if (found) {
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_UPDATE_ITEM, &record);
    } else {
        // Clears whatever id the unsuccessful lookup may have left before the record is added as a
        // new one.
        record.id = -1;
        core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_AUTH_ADD_ITEM, &record);
    }
}

// ---- upload ----

ExportOpmlCmd::ExportOpmlCmd(bool podcast, OpmlWriter writer) : m_podcast(podcast ? 1 : 0), m_writer(std::move(writer))
{
    SetPath(QStringLiteral("/remoting/exportOpml.cmd"));
}

// Covers exits between writing the file and the upload, such as a missing network, where
// CheckHttpStatus never gets to remove it.
ExportOpmlCmd::~ExportOpmlCmd()
{
    removeLocalFile();
}

// May be called repeatedly, as a file already gone is passed over. The path is kept, so
// GetLocalFile still names it after the removal.
void ExportOpmlCmd::removeLocalFile()
{
    if (!m_localFile.isEmpty() && QFile::exists(m_localFile))
        QFile::remove(m_localFile);
}

void ExportOpmlCmd::PrepareData()
{
    // 1.
    const int scope = onlinePrompts().askExportScope();
    // Any answer but the two known scopes counts as a cancel.
    if (scope != OnlinePrompts::EXPORT_ALL && scope != OnlinePrompts::EXPORT_SELECTED)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_CANCELLED};
    // 2. In this run's private folder, under a name of its own.
    const QString folder = platform::privateTempFolder();
    if (folder.isEmpty() || !m_writer)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_OTHER};
    // The path is stored before the writer runs, so that a partly written file can be found and
    // removed. The random UUID keeps two uploads from sharing a name.
    m_localFile = folder + QStringLiteral("/vark-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".opml");
    if (!m_writer(m_localFile, scope == OnlinePrompts::EXPORT_ALL) || !QFile::exists(m_localFile)) {
        removeLocalFile();
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_OTHER};
    }
}

void ExportOpmlCmd::AddParameters()
{
    SetParam(QStringLiteral("folderType"), m_podcast ? QStringLiteral("Podcast_PC") : QStringLiteral("Channel_PC"));
    SetParam(QStringLiteral("language_gui"), uiLanguage());
}

// Replaces the form post with a file upload; the network check and the reading of the answer stay
// in SendRequest. A cancel or a refused redirect leaves RunRequest as an exception, so the file is
// removed on that way out too.
void ExportOpmlCmd::CheckHttpStatus()
{
    const QString url = BuildUrl();
    const QString file = m_localFile;
    int status = -1;
    try {
        status = RunRequest([&](core::CWebRequest& request) { return request.UploadFile(file, url); });
    } catch (...) {
        removeLocalFile();
        throw;
    }
    // Sent or not, the copy of the tree is not kept.
    removeLocalFile();
    if (status != 200)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_HTTP_STATUS};
}

// Every type other than WARN that passed CheckResult, an unknown one included, is shown as
// information.
void ExportOpmlCmd::OnSuccess()
{
    if (m_pack->messageType == CmdDataPack::TYPE_WARN)
        onlinePrompts().showMessage(OnlinePrompts::MESSAGE_WARNING, LoadText(6016), m_pack->message);
    else
        onlinePrompts().showMessage(OnlinePrompts::MESSAGE_INFORMATION, LoadText(32306), m_pack->message);
}

// ---- default lists ----

FindDefaultChannelCmd::FindDefaultChannelCmd(const QList<std::int32_t>& locales) : m_locales(locales)
{
    SetPath(QStringLiteral("/remoting/findDefaultChannel.cmd"));
}

void FindDefaultChannelCmd::AddParameters()
{
    if (m_locales.isEmpty())
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_OTHER};
    // AddParam is used because SetParam replaces a field of the same name: locales 7 and 12 must
    // send localeId twice, while SetParam would leave only 12.
    for (std::int32_t locale : std::as_const(m_locales))
        m_request.AddParam(QStringLiteral("localeId"), QString::number(locale));
    if (HasUsageConsent())
        SetParam(QStringLiteral("internalCode"), core::GetInstallationCode());
}

// Loading fills m_addresses through the pointer given to the response. The pack's result stays
// empty, because this response type does not fill one. An unreadable answer leaves major version 0
// for CheckResult to report.
void FindDefaultChannelCmd::ParseResponse()
{
    DefaultChannelResponse response(&m_addresses);
    if (response.Load(m_answer) != 0)
        return;
    m_pack->CheckVersion(response.version);
    m_pack->SetMessageType(response.type);
    m_pack->message = response.message;
}

// A list that fails is left out and the next one is tried, but a cancel throws and drops the
// remaining lists. Those already downloaded stay in m_files.
void FindDefaultChannelCmd::OnSuccess()
{
    // QMap walks its keys in ascending order.
    for (auto it = m_addresses.constBegin(); it != m_addresses.constEnd(); ++it)
        DownloadList(it.key(), it.value());
}

void FindDefaultChannelCmd::DownloadList(int locale, const QString& address)
{
    // Lists come over https only, under a safe name of their own.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return;
    // The file name is what follows the last slash: an address ending in "/a/list.opml" gives
    // "list.opml". One ending in a slash, in a name without a dot, or in "list.opml?x=1" is
    // skipped.
    const QString rawName = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    if (rawName.isEmpty() || !rawName.contains(QLatin1Char('.')) || rawName.contains(QLatin1Char('?'))
        || rawName.contains(QLatin1Char('#')))
        return;
    const QString name = core::MakeSafeBaseName(rawName);
    const QString folder = platform::joinPath(platform::fromStoredPath(core::settings().root.GGLOBALPATH.get()),
                                              QStringLiteral("DownloadPacks/config"));
    if (!platform::makePrivatePath(folder))
        return;
    const QString path = folder + QLatin1Char('/') + name;
    if (!core::IsSafePathInside(path, folder))
        return;

    // A separate request, so the form fields and the member-host redirect rule of m_request do not
    // apply to it. RunRequest works on m_request alone, which is why the limits are set again
    // here.
    core::CWebRequest request(true);
    request.SetUserAgent(core::BrowserUserAgent());
    const int timeout = std::max(1, int(core::settings().general.OnlineTimeout));
    request.m_nConnectTimeout = timeout;
    request.m_nSendTimeout = timeout;
    request.m_nReceiveTimeout = timeout;
    request.m_nDeadline = timeout;
    request.m_nMaxBodyBytes = kMaxListBytes;
    request.m_bMayAskUser = false;
    request.m_bAnswerSiteAuth = false;
    int status = -1;
    // This runs inside Finish, so the exception is still caught by Execute and the pack ends as
    // TYPE_CANCELLED.
    if (!RunBehindWaitBox([&] { status = request.Send(core::CWebRequest::MODE_GET, address); }, [&] { request.Cancel(); }))
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_CANCELLED};
    // A redirect may not leave https either.
    if (status != 200 || request.IsBodyOverCap()
        || !request.GetEffectiveURL().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return;
    // QSaveFile replaces the target only on commit, so after an early return an older list of that
    // name stays whole. An empty body counts as a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !request.CopyResponseTo(file) || file.size() == 0 || !file.commit())
        return;
    platform::makeFilePrivate(path);
    // Entered only after the commit, so a path in m_files does not stand for a half-written list.
    m_files.insert(locale, path);
}

FindDefaultPodcastCmd::FindDefaultPodcastCmd(const QList<std::int32_t>& locales) : FindDefaultChannelCmd(locales)
{
    // The base constructor has already set the channel page; this replaces it, and all other steps
    // are inherited.
    SetPath(QStringLiteral("/remoting/findDefaultPodcast.cmd"));
}

// ---- reports ----

PushChannelCmd::PushChannelCmd(const QString& title, const QString& link) : m_title(title), m_link(link)
{
    SetPath(QStringLiteral("/remoting/pushChannel.cmd"));
}

void PushChannelCmd::AddParameters()
{
    // Only ever run with the user's consent (the manager checks it).
    SetParam(QStringLiteral("zemtuVersion"), core::GetProgramVersion());
    // Nothing from here on tests the consent: the language is read directly rather than through
    // uiLanguage, so a new caller has to ask HasUsageConsent before running the command.
    SetParam(QStringLiteral("title"), m_title);
    SetParam(QStringLiteral("link"), m_link);
    SetParam(QStringLiteral("internalCode"), core::GetInstallationCode());
    SetParam(QStringLiteral("bundleCode"), core::GetBundleCode());
    SetParam(QStringLiteral("language_gui"), core::GetUILanguageParam());
    SetParam(QStringLiteral("language_os"), core::GetOSLanguageParam());
}

PushPodcastCmd::PushPodcastCmd(const QString& title, const QString& link) : PushChannelCmd(title, link)
{
    // Replaces the page set by the base constructor; the form fields stay the same.
    SetPath(QStringLiteral("/remoting/pushPodcast.cmd"));
}

} // namespace online
