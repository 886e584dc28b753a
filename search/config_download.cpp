/*
 * Fetches a newer engine configuration on a worker thread and applies it on the UI thread.
 * InstallConfigDownload hooks in a downloader that builds the form and starts the worker; the
 * worker posts its answer as a message, and the receiver's handler joins the worker and passes the
 * answer to ApplyConfigAnswer. One DownloadState is shared by all steps, and its running flag
 * holds back a second download until the first is handled or cancelled. InstallConfigDownload has
 * to come first, since startDownload takes its handle from the receiver made there.
 */
#include "search/config_download.h"

#include "core/module_version.h"
#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/web_request.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "search/search_endpoints.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace search {

namespace {

constexpr std::uint32_t kAnswerMessage = 1;

struct Answer {
    int status = -1;
    QByteArray body;
};

// Of these members only request is changed by both threads, so the mutex guards that one alone;
// the worker gets its other inputs as captured copies. Destroying or assigning over a joinable
// std::thread ends the process, so worker must be joined before either happens.
struct DownloadState {
    std::unique_ptr<platform::Receiver> receiver;
    std::function<void()> reloaded;
    std::thread worker;
    std::mutex mutex;
    std::shared_ptr<core::CWebRequest> request; // the one in flight, for Cancel
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};
};

DownloadState& state()
{
    static DownloadState s;
    return s;
}

// Only the first 200 bytes are searched, read as Latin-1 so that each byte becomes one character
// whatever the encoding. The pattern is anchored at the start, so a body that opens with a byte
// order mark does not match and, like one without a declaration or with an unknown charset name,
// counts as UTF-8.
int xmlCodePage(const QByteArray& body)
{
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(body.left(200)));
    if (m.hasMatch()) {
        if (const auto cp = platform::codepage::codePageForCharset(m.captured(1)))
            return *cp;
    }
    return platform::codepage::kUtf8;
}

void joinWorker()
{
    DownloadState& s = state();
    if (s.worker.joinable())
        s.worker.join();
}

void handleAnswer(const Answer& answer)
{
    DownloadState& s = state();
    joinWorker();
    s.running = false;
    if (s.cancelled)
        return;
    // Looked up again because the configuration may have been deleted while the request ran; the
    // worker holds no reference to it.
    MetaSearchConfig* cfg = ExistingMetaSearchConfig();
    if (!cfg)
        return;
    if (ApplyConfigAnswer(*cfg, answer.status, answer.body) == ConfigAnswer::Updated && s.reloaded)
        s.reloaded();
}

void startDownload(const ConfigDownloadForm& form)
{
    DownloadState& s = state();
    joinWorker();
    s.cancelled = false;
    s.running = true;
    auto request = std::make_shared<core::CWebRequest>(true);
    request->SetUserAgent(QStringLiteral("Zemtu"));
    request->m_nConnectTimeout = request->m_nSendTimeout = request->m_nReceiveTimeout = 5;
    request->m_bAnswerSiteAuth = false;
    request->m_bMayAskUser = false;
    request->m_nMaxBodyBytes = kConfigAnswerMaxBytes;
    for (const auto& [name, value] : form.fields)
        request->AddParam(name, value);
    {
        std::lock_guard lock(s.mutex);
        s.request = request;
    }
    const platform::ReceiverHandle back = s.receiver->handle();
    s.worker = std::thread([request, back, url = form.url] {
        auto answer = std::make_shared<Answer>();
        answer->status = request->Send(core::CWebRequest::MODE_POST, url);
        if (answer->status == 200) {
            QBuffer buffer(&answer->body);
            buffer.open(QIODevice::WriteOnly);
            request->CopyResponseTo(buffer);
        }
        {
            // Dropped before the answer is posted, so that CancelConfigDownload finds nothing to
            // cancel once the request is over.
            std::lock_guard lock(state().mutex);
            state().request.reset();
        }
        back.post(kAnswerMessage, 0, 0, answer);
    });
}

} // namespace

ConfigDownloadForm MakeConfigDownloadForm(const MetaSearchConfig& cfg)
{
    ConfigDownloadForm form;
    const QString base = SearchEndpoints::UsableBase(core::settings().root.GSRVDOMAIN.get());
    if (base.startsWith(QLatin1String("https://")))
        form.url = base + QStringLiteral("/config/MetaSearch.xml");
    const bool consent = core::settings().general.SendUsageData != 0;
    auto add = [&](const char* name, const QString& value) { form.fields.append({QString::fromLatin1(name), value}); };
    add("zemtuVersion", core::GetProgramVersion());
    add("internalcode", consent ? core::GetInstallationCode() : QString());
    add("bundlecode", consent ? core::GetBundleCode() : QString());
    add("language_gui", consent ? core::GetUILanguageParam() : QString());
    add("language_os", consent ? core::GetOSLanguageParam() : QString());
    add("ms_type", QString::number(cfg.m_nRequestKind));
    add("ms_region", QString::number(int(core::settings().general.SearchEngineCountry)));
    add("ms_trycnt", QString::number(cfg.m_nFailedTries));
    add("configVersion", QString::number(cfg.m_nLocalVersion));
    return form;
}

ConfigAnswer ApplyConfigAnswer(MetaSearchConfig& cfg, int status, const QByteArray& body)
{
    // With m_nFailedTries at 0 the count becomes 1 and m_bLoaded false; at 1 it becomes 2 and
    // m_bLoaded true.
    auto failedTry = [&cfg] {
        // A second failed try in one run settles it; after the first the next load asks again.
        cfg.m_bLoaded = ++cfg.m_nFailedTries >= 2;
        return ConfigAnswer::FailedTry;
    };
    if (status != 200) {
        cfg.m_nServerVersion = cfg.m_nLocalVersion;
        cfg.m_bLoaded = true;
        return ConfigAnswer::Settled;
    }
    const QString text = platform::codepage::toUtf16(body, xmlCodePage(body));
    // A scratch object takes the first parse, so an unreadable or older document does not
    // overwrite what cfg has already parsed.
    MetaSearchConfig probe;
    const int version = probe.ParseConfig(text);
    if (version < 1)
        return failedTry();
    if (version <= cfg.m_nLocalVersion) {
        // Never a downgrade.
        cfg.m_nServerVersion = cfg.m_nLocalVersion;
        cfg.m_bLoaded = true;
        return ConfigAnswer::Settled;
    }
    if (cfg.m_strUserPath.isEmpty() || !platform::makePrivatePath(QFileInfo(cfg.m_strUserPath).absolutePath()))
        return failedTry();
    QSaveFile file(cfg.m_strUserPath);
    if (!platform::openPrivateFile(file, QIODevice::WriteOnly))
        return failedTry();
    // The text is saved as UTF-8 whatever encoding it arrived in, and the byte order mark says so.
    // The writes need no check of their own: QSaveFile remembers a write error, and commit then
    // returns false and leaves the old file in place.
    file.write("\xEF\xBB\xBF");
    file.write(text.toUtf8());
    if (!file.commit())
        return failedTry();
    if (cfg.ParseConfig(text) < 1)
        return failedTry();
    cfg.m_nLocalVersion = version;
    cfg.m_nServerVersion = version;
    cfg.m_bLoaded = true;
    cfg.m_bUpdated = true;
    cfg.SetUpEngines();
    return ConfigAnswer::Updated;
}

void InstallConfigDownload(std::function<void()> reloaded)
{
    DownloadState& s = state();
    s.reloaded = std::move(reloaded);
    if (!s.receiver) {
        s.receiver = std::make_unique<platform::Receiver>([](const platform::Message& m) -> platform::MsgResult {
            if (m.id == kAnswerMessage && m.data<Answer>())
                handleAnswer(*m.data<Answer>());
            return 0;
        });
    }
    SetConfigDownloader([](MetaSearchConfig& cfg) {
        // The search goes on with the configuration at hand; the answer comes later.
        cfg.m_nServerVersion = cfg.m_nLocalVersion;
        DownloadState& st = state();
        // The flag stays up until the answer is handled, not just until the worker ends, so a load
        // in between starts no second request.
        if (st.running)
            return true;
        const ConfigDownloadForm form = MakeConfigDownloadForm(cfg);
        if (form.url.isEmpty())
            return true;
        startDownload(form);
        return true;
    });
}

void CancelConfigDownload()
{
    DownloadState& s = state();
    // Set first because the worker still posts an answer after its request is cancelled, and
    // handleAnswer tests this flag before it applies one.
    s.cancelled = true;
    {
        std::lock_guard lock(s.mutex);
        if (s.request)
            s.request->Cancel();
    }
    joinWorker();
    s.running = false;
}

bool ConfigDownloadRunning()
{
    return state().running;
}

} // namespace search
