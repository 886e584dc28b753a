/*
 * Runs one engine's part of a search on a detached thread: it fetches result pages over HTTP, cuts
 * them up with extraction scripts and sends each item to the view. StartSearchThread makes the
 * engine's object, Init hands it the run block, setup and parameters, and Start launches it.
 * Search is the common loop, and the engine classes fill in its hooks: Prepare once for the
 * endpoint and fixed parameters, SetPaging before each request, then the scripts, PerResult and
 * LastPageRule. Threads given the same SearchRun share its stop flag and list of requests, so one
 * Stop ends them together. A thread that has a run posts its done message however Search ended.
 */
#include "search/search_thread.h"

#include "core/settings.h"
#include "core/shared_utils.h"
#include "core/web_request.h"
#include "platform/codepage.h"
#include "platform/cookie_jar.h"
#include "platform/http.h"
#include "search/meta_search_config.h"
#include "search/search_messages.h"

#include <QBuffer>
#include <QUrl>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace search {

using core::CWebRequest;

// ---- the run block -----------------------------------------------------------------------

void SearchRun::Stop()
{
    // The flag is set before the list is walked. A request attached earlier is found in the list,
    // and one attached later sees the flag in Attach. Set after the loop, the flag would leave a
    // gap in which a new request gets neither.
    m_bStop.store(true);
    std::lock_guard lock(m_mutex);
    for (CWebRequest* r : m_requests)
        r->Cancel();
}

// The request is listed first and the flag tested second, both under the lock, so a run that was
// stopped before this thread got going still cancels it. A request can be cancelled twice, here
// and by a Stop that is waiting for the lock.
void SearchRun::Attach(CWebRequest* request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_bStop.load())
        request->Cancel();
}

// The lock makes this wait for a Stop that is walking the list. Once it returns, the run holds no
// pointer to the request, and the owner may destroy it.
void SearchRun::Detach(CWebRequest* request)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_requests, request);
}

SearchThreadParams SearchThreadParams::From(const SearchRequest& request)
{
    SearchThreadParams p;
    p.m_bAdvanced = request.m_bAdvanced;
    p.m_bNews = request.m_bNews;
    p.m_bBlog = request.m_bBlog;
    p.m_bFeed = request.m_bFeed;
    p.m_strQuery = request.m_strQuery;
    p.m_nLanguage = request.m_nLanguage;
    p.m_strAllWords = request.m_strAllWords;
    p.m_strExactPhrase = request.m_strExactPhrase;
    p.m_strAnyWords = request.m_strAnyWords;
    p.m_strWithoutWords = request.m_strWithoutWords;
    // The request may carry no language list. The thread's own list then keeps its default, so the
    // engines read m_languages without a null test.
    if (request.m_languages)
        p.m_languages = *request.m_languages;
    p.m_nCountry = request.m_nCountry;
    p.m_nNewsSort = request.m_nNewsSort;
    p.m_nFileType = request.m_nFileType;
    p.m_nResultsIndex = request.m_nResultsIndex;
    return p;
}

// Tells which results of Send are worth a failure message to the user. An ordinary HTTP status
// such as 404 is not among them, so Search ends that engine without a message.
bool IsConnectionFailure(int code)
{
    namespace h = platform::http;
    switch (code) {
    case -6:
    case -7:
    case h::ERROR_INTERNET_TIMEOUT:
    case h::ERROR_INTERNET_NAME_NOT_RESOLVED:
    case h::ERROR_INTERNET_CANNOT_CONNECT:
    case h::ERROR_INTERNET_CONNECTION_ABORTED:
    case h::ERROR_INTERNET_CONNECTION_RESET:
    case h::ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case h::ERROR_INTERNET_SECURE_FAILURE:
    case h::ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case h::ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case h::ERROR_INTERNET_INVALID_CA:
        return true;
    default:
        return false;
    }
}

// ---- the frame ---------------------------------------------------------------------------

namespace {
// Ids start at 1, which leaves 0 free as StartSearchThread's answer for "no thread started".
std::atomic<quint32> g_nextThreadId{1};
std::atomic<int> g_running{0};

// The index is clamped to the table, so an unset or outdated setting still gives a size: -1 reads
// the first entry and 9 the last.
int PageSizeOf(const int (&sizes)[5], int index)
{
    return sizes[std::clamp(index, 0, 4)];
}
}

// Each thread object owns its engine helper, made by the derived class's constructor. It is a
// different object from the engine in the configuration, which supplies just the setup.
CSearchThread::CSearchThread(std::unique_ptr<CMSBaseEng> engine) : m_pEngine(std::move(engine)) {}

CSearchThread::~CSearchThread() = default;

// Must run before Start. The parameters are copied, so an engine may rewrite its own query
// (Google, Baidu and Sogou do, for file types) without changing the query of another thread.
void CSearchThread::Init(SearchRunPtr run, EngineSetupPtr setup, const SearchThreadParams& params)
{
    m_run = std::move(run);
    m_setup = std::move(setup);
    m_p = params;
}

// Takes over the thread object and returns its id at once. The id is stored before the thread
// starts because every item message carries it, and it is returned from the local copy because
// `thread` is empty after the move.
quint32 CSearchThread::Start(std::unique_ptr<CSearchThread> thread)
{
    const quint32 id = g_nextThreadId.fetch_add(1);
    thread->m_nThreadId = id;
    // Counted before the thread exists, so RunningCount already includes it when Start returns.
    // The count drops after t.reset(), so a count of 0 means that the thread objects have been
    // destroyed too, not just that their searches are over.
    g_running.fetch_add(1);
    // The lambda owns the object, and nobody joins the thread. On Linux a thread id passed to
    // setpriority changes the nice value of that one thread, so the rest of the process keeps its
    // priority.
    std::thread([t = std::move(thread)]() mutable {
        // The lowest priority, so that the user interface stays responsive.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
        t->InitInstance();
        t->ExitInstance();
        t.reset();
        g_running.fetch_sub(1);
    }).detach();
    return id;
}

int CSearchThread::RunningCount()
{
    return g_running.load();
}

void CSearchThread::InitInstance()
{
    if (!m_setup || !m_run)
        return;
    // An exception leaving a detached thread would end the whole process. Catching it here also
    // lets ExitInstance run, so the view still gets the done message.
    try {
        Search();
    } catch (...) {
    }
    // Runs for every way out of Search, including its early returns. The run keeps a bare pointer,
    // so the request must be detached before it is destroyed; otherwise a later Stop would call
    // Cancel on freed memory.
    if (m_request)
        m_run->Detach(m_request.get());
    m_request.reset();
}

// Also runs when InitInstance returned early for lack of a setup, so a started thread with a run
// reports its end even if it fetched nothing. The message carries the engine's index within its
// kind, not the engine id given to Make.
void CSearchThread::ExitInstance()
{
    if (m_run)
        m_run->m_hView.post(WM_SEARCH_THREAD_DONE, platform::WParam(EngineIndex()), 0);
}

// Works on the request that Search creates, so Prepare is the first hook that may call it;
// PageSize runs before the request exists.
void CSearchThread::AddParam(const QString& name, const QString& value)
{
    m_request->AddParam(name, value);
}

void CSearchThread::RemoveParam(const QString& name)
{
    m_request->RemoveParam(name);
}

void CSearchThread::SetCookie(const QString& url, const QString& name, const QString& value)
{
    // A session cookie of the process-wide jar: it lasts beyond the search, not the run.
    platform::CookieJar::global().setCookie(url, name + QLatin1Char('=') + value);
}

// m_setup is not tested here because InitInstance does not enter Search without one.
QString CSearchThread::EndpointUrl(const QString& id, const QString& path) const
{
    return m_setup->m_endpoints->Url(id, path);
}

// The default rule only raises the limit. If page 1 links up to page 10 the limit becomes 10, and
// a later page whose pager yields 8 leaves it there. Since it runs after each delivered page, a
// pager that reveals more pages as one moves on extends the loop step by step.
void CSearchThread::LastPageRule(const QString& page)
{
    const int last = CDecimalValue(RunExtractScript(LastPageScript(), page));
    if (last > m_nLastPage)
        m_nLastPage = last;
}

void CSearchThread::Search()
{
    // Set before Prepare, because several engines write the page size into their fixed parameters
    // there.
    m_nPageSize = PageSize();
    m_request = std::make_unique<CWebRequest>(true);
    CWebRequest& r = *m_request;
    // Engine pages never answer a site's login from the stored accounts, nor ask the user.
    r.m_bAnswerSiteAuth = false;
    r.m_bMayAskUser = false;
    // A negative limit in the run means "not given" and leaves the request's own default; 0 is
    // passed on as a value. The body cap below follows the same rule.
    if (m_run->m_nDeadlineSeconds >= 0)
        r.m_nDeadline = m_run->m_nDeadlineSeconds;
    if (m_run->m_nMaxBodyBytes >= 0)
        r.m_nMaxBodyBytes = m_run->m_nMaxBodyBytes;
    r.SetUserAgent(m_run->m_strUserAgent.isEmpty() ? core::BrowserUserAgent() : m_run->m_strUserAgent);
    // Attached before any network work, so that a Stop from here on reaches the request.
    // InitInstance detaches it again.
    m_run->Attach(&r);

    // An engine without a usable http or https endpoint ends here without a failure message; the
    // view learns of it from the done message alone.
    if (!Prepare() || !SearchEndpoints::IsWebAddress(m_strEndpoint))
        return;

    m_nPage = 1;
    // The limit starts at 1, so the first page is fetched before anything is known about the
    // pager. If LastPageRule then sets 5, pages 2 to 5 follow.
    m_nLastPage = 1;
    // The position runs on over the pages, so results of page 2 continue the count of page 1.
    m_nPosition = 0;
    bool firstPageChecked = false;
    while (m_nPage <= m_nLastPage) {
        r.SetURL(m_strEndpoint);
        r.m_nConnectTimeout = r.m_nSendTimeout = r.m_nReceiveTimeout = m_run->m_nTimeoutSeconds;
        SetPaging(m_nPage);
        if (Stopped())
            return;

        // Any status but 200 ends the engine, and pages already delivered stay with the view. A
        // cancelled request may come back with a connection error too, hence the test of Stopped()
        // before the failure message is posted.
        const int status = r.Send(CWebRequest::MODE_GET, QString());
        if (status != 200) {
            // A page over the body cap ends the engine silently: the peer answered, too much.
            if (IsConnectionFailure(status) && !r.IsBodyOverCap() && !Stopped())
                m_run->m_hView.post(WM_SEARCH_FAILED, platform::WParam(kSearchFailedCode), EngineIndex());
            return;
        }
        QByteArray bytes;
        {
            // The inner block closes the buffer before the bytes are decoded.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            r.CopyResponseTo(buffer);
        }
        if (Stopped())
            return;
        // The whole body is decoded at once with the code page that Prepare may have changed, for
        // example 949 for the Korean news portal. The scripts and parsers below work on UTF-16
        // text.
        const QString page = platform::codepage::toUtf16(bytes, m_nCodePage);
        bytes.clear();
        if (Stopped())
            return;

        // The view's answer 1 means "no more". Starting with 1 makes a page that delivers nothing
        // end the loop as well, so a pager that promises too many pages does not cause a run of
        // empty requests.
        int lastAnswer = 1;
        const platform::ReceiverHandle& view = m_run->m_hView;

        // Related searches come from page 1 and are not sent for a site tab. An answer of 1 stops
        // just this list: the results below are still sent, and their answers replace it. If no
        // result follows, the last answer given here decides whether the loop goes on.
        if (RelatedAllowed() && m_nPage == 1 && !m_run->m_bSiteTab) {
            int counter = 0;
            std::unique_ptr<CSearchItem> related =
                ParseRelatedSearches(EngineIndex(), RunExtractScript(m_setup->m_pRelatedScript, page), counter);
            bool sent = false;
            // The view gets a bare pointer into a chain owned here, and the chain is freed at the
            // end of this block. The receiver must therefore not keep the pointer after it has
            // answered.
            for (CSearchItem* item = related.get(); item && !Stopped(); item = item->m_pNext.get()) {
                lastAnswer = int(view.send(WM_SEARCH_RELATED, platform::WParam(item), platform::LParam(m_nThreadId)));
                sent = true;
                if (lastAnswer == 1)
                    break;
            }
            if (sent && !Stopped())
                view.post(WM_SEARCH_REPORT_TIMER, platform::WParam(EngineIndex()), 0);
        }

        const QString resultText = RunExtractScript(ContentScript(), page);
        if (Stopped())
            return;
        // Parsing moves m_nPosition on. The old value is kept so that a page that is fetched again
        // does not count its results twice.
        const int positionBefore = m_nPosition;
        std::unique_ptr<CSearchItem> results = ParseSearchResults(ResultEngineIndex(), resultText, m_nPosition, Kind());
        // RefetchFirstPage is asked once per search, before any result of the page is sent, so
        // that the view sees no duplicates. `continue` leaves m_nPage at 1, and SetPaging then
        // works with the new page size. Related searches would be sent again on that second pass,
        // but the one engine that refetches, Yahoo, does so for news, where they are off.
        if (!firstPageChecked) {
            firstPageChecked = true;
            if (RefetchFirstPage(ChainLength(results.get()))) {
                m_nPosition = positionBefore;
                continue;
            }
        }
        bool sent = false;
        // PerResult corrects the item before the view sees it. The stop flag is tested before each
        // item, so a stopped run sends no further items, though the one being handled is finished.
        for (CSearchItem* item = results.get(); item && !Stopped(); item = item->m_pNext.get()) {
            PerResult(*item);
            lastAnswer = int(view.send(WM_SEARCH_RESULT, platform::WParam(item), platform::LParam(m_nThreadId)));
            sent = true;
            if (lastAnswer == 1)
                break;
        }
        // Posted once per page and not per item, and left out when nothing was sent.
        if (sent && !Stopped())
            view.post(WM_SEARCH_REPORT_TIMER, platform::WParam(EngineIndex()), 0);
        results.reset();

        // The order matters: LastPageRule must see the page just delivered before the loop
        // condition compares the next page number with the limit.
        if (Stopped() || lastAnswer == 1)
            return;
        LastPageRule(page);
        ++m_nPage;
    }
}

// ---- the engines' own code tables ----------------------------------------------------------

namespace {

// The language codes of the engines that do not get theirs from the engine helper. A row is found
// by its place, so the table must stay in id order without gaps: id 2807 is entry 7, English. An
// empty text means that the engine has no code for that language.
struct LanguageRow {
    const char* baidu;
    const char* icerocket;
    const char* rssmicro;
    const char* bloglines;
    const char* yandex;
};

// Ids 2800 to 2831.
const LanguageRow kLanguages[] = {
    {"", "", "0", "?lang:any", ""},                   // 2800 any
    {"lang_bg", "bg", "5", "?lang:any", ""},          // Bulgarian
    {"lang_zh-CN", "zh", "7", "", ""},                // Chinese (Simplified)
    {"lang_zh-TW", "zh", "7", "", ""},                // Chinese (Traditional)
    {"lang_cs", "cs", "9", "?lang:cs", ""},
    {"lang_da", "da", "10", "?lang:da", ""},
    {"lang_nl", "nl", "11", "?lang:nl", ""},
    {"lang_en", "en", "12", "?lang:en", "en"},        // 2807 English
    {"lang_et", "et", "0", "?lang:et", ""},
    {"lang_fi", "fi", "15", "?lang:fi", ""},
    {"lang_fr", "fr", "16", "?lang:fr", "fr"},        // 2810 French
    {"lang_de", "de", "19", "?lang:de", "de"},        // 2811 German
    {"lang_el", "el", "20", "?lang:any", ""},
    {"lang_hu", "hu", "22", "?lang:hu", ""},
    {"lang_is", "is", "23", "?lang:is", ""},
    {"lang_id", "id", "24", "?lang:any", ""},
    {"lang_it", "ita", "25", "?lang:it", ""},
    {"lang_ja", "ja", "26", "?lang:ja", ""},
    {"lang_ko", "ko", "27", "?lang:any", ""},
    {"lang_lv", "lv", "0", "?lang:lv", ""},
    {"lang_lt", "lt", "45", "?lang:lt", ""},
    {"lang_no", "nb", "29", "?lang:no", ""},
    {"lang_pl", "pl", "30", "?lang:pl", ""},
    {"lang_pt", "pt", "31", "?lang:pt", ""},
    {"lang_ro", "ro", "32", "?lang:ro", ""},
    {"lang_ru", "ru", "33", "?lang:any", "ru"},       // 2825 Russian
    {"lang_sk", "sk", "35", "?lang:any", ""},
    {"lang_sl", "sl", "36", "?lang:any", ""},
    {"lang_es", "es", "37", "?lang:es", ""},
    {"lang_sv", "sv", "38", "?lang:sv", ""},
    {"lang_tr", "tr", "39", "?lang:any", ""},
    {"", "ar", "42", "?lang:any", ""},                // 2831 Arabic
};

// Gives null for an id outside 2800 to 2831, which includes the 0 of a language that was not
// chosen. Each caller below supplies its own engine's fallback.
const LanguageRow* LanguageOf(int id)
{
    const int i = id - 2800;
    if (i < 0 || i >= int(std::size(kLanguages)))
        return nullptr;
    return &kLanguages[i];
}

// Empty for an id without a document type of its own, such as 2850. Baidu then leaves its query
// alone, while Yandex sends an empty `mime`.
QString FileTypeName(int id)
{
    switch (id) {
    case 2851: return QStringLiteral("pdf");
    case 2852: return QStringLiteral("doc");
    case 2853: return QStringLiteral("xls");
    case 2854: return QStringLiteral("ppt");
    default: return QString();
    }
}

QString HostOf(const QString& url)
{
    return QUrl(url).host();
}

} // namespace

QString BaiduLanguage(int id)
{
    const LanguageRow* row = LanguageOf(id);
    return row ? QString::fromLatin1(row->baidu) : QString();
}

QString IcerocketLanguage(int id)
{
    const LanguageRow* row = LanguageOf(id);
    return row ? QString::fromLatin1(row->icerocket) : QString();
}

// RssMicro's code for "any language" is "0", so an unknown id falls back to that and not to an
// empty text.
QString RssMicroLanguage(int id)
{
    const LanguageRow* row = LanguageOf(id);
    return row ? QString::fromLatin1(row->rssmicro) : QStringLiteral("0");
}

// The suffix is glued to the query text, not sent as a parameter. An unknown id asks for any
// language, but the two Chinese ids have an empty entry and add nothing.
QString BloglinesSuffix(int id)
{
    if (id < 1)
        return QStringLiteral("?lang:any");
    const LanguageRow* row = LanguageOf(id);
    return row ? QString::fromLatin1(row->bloglines) : QStringLiteral("?lang:any");
}

QString YandexLanguage(int id)
{
    const LanguageRow* row = LanguageOf(id);
    return row ? QString::fromLatin1(row->yandex) : QString();
}

// ---- Google ------------------------------------------------------------------------------

namespace {

// Compared with Market(), which picks the national edition of an engine. They are separate from
// m_nCountry, the country the results are restricted to, though both number from the same range.
constexpr int kUnitedStates = 2926;
constexpr int kKorea = 2920;
constexpr int kJapan = 2915;
constexpr int kChina = 2907;
constexpr int kItaly = 2914;
constexpr int kCanada = 2906;
constexpr int kSwitzerland = 2923;

class CThreadSearchGoogle : public CSearchThread {
public:
    CThreadSearchGoogle() : CSearchThread(std::make_unique<CMSGoogleEng>()) {}
    int EngineIndex() const override { return 0; }

protected:
    int PageSize() const override
    {
        static const int sizes[5] = {20, 20, 50, 50, 100};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    // The advanced form has fields of its own (`as_...`). A plain web search has to express the
    // file type inside the query text instead.
    bool Prepare() override
    {
        m_strEndpoint = m_pEngine->GetSearchUrl(Market(), Kind(), *m_setup->m_endpoints);
        AddParam(QStringLiteral("ie"), QStringLiteral("UTF-8"));
        if (m_p.m_bNews && Market() == kUnitedStates)
            AddParam(QStringLiteral("hl"), QStringLiteral("en"));
        // Search checks the endpoint after Prepare returns, so it is tested here before it serves
        // as the cookie's address.
        if ((m_p.m_bNews || m_p.m_bBlog) && SearchEndpoints::IsWebAddress(m_strEndpoint))
            SetCookie(m_strEndpoint, QStringLiteral("PREF"), QStringLiteral("100"));
        AddParam(QStringLiteral("num"), QString::number(m_nPageSize));
        if (m_p.m_bAdvanced) {
            AddParam(QStringLiteral("as_q"), m_p.m_strAllWords);
            AddParam(QStringLiteral("as_epq"), m_p.m_strExactPhrase);
            AddParam(QStringLiteral("as_oq"), m_p.m_strAnyWords);
            AddParam(QStringLiteral("as_eq"), m_p.m_strWithoutWords);
            AddParam(QStringLiteral("lr"), m_pEngine->GetLanguageQuery(m_p.m_languages));
            AddParam(QStringLiteral("cr"), m_pEngine->GetCountryCode(m_p.m_nCountry));
            AddParam(QStringLiteral("as_filetype"), m_pEngine->GetFileTypeCode(m_p.m_nFileType));
            if (!m_p.m_strSite.isEmpty())
                AddParam(QStringLiteral("as_sitesearch"), m_p.m_strSite);
        } else if (m_p.m_bNews || m_p.m_bBlog) {
            AddParam(QStringLiteral("q"), m_p.m_strQuery);
            if (m_p.m_bNews) {
                AddParam(QStringLiteral("tbm"), QStringLiteral("nws"));
                if (m_p.m_nNewsSort == 1)
                    AddParam(QStringLiteral("tbs"), QStringLiteral("sbd:1"));
            } else {
                AddParam(QStringLiteral("tbm"), QStringLiteral("blg"));
            }
            if (m_p.m_nLanguage > 0)
                AddParam(QStringLiteral("hl"), m_pEngine->GetLanguageCode(m_p.m_nLanguage));
        } else {
            // Ids above 2850 name a type, so a query "tax" with a type whose code is "pdf" becomes
            // "tax filetype:pdf". This must come before `q` is added, since the parameter takes
            // the text as it is then.
            if (m_p.m_nFileType > 2850)
                m_p.m_strQuery += QStringLiteral(" filetype:") + m_pEngine->GetFileTypeCode(m_p.m_nFileType);
            AddParam(QStringLiteral("q"), m_p.m_strQuery);
            AddParam(QStringLiteral("hl"), m_pEngine->GetLanguageQuery(m_p.m_languages));
            AddParam(QStringLiteral("cr"), m_pEngine->GetCountryCode(m_p.m_nCountry));
        }
        return true;
    }
    // Google counts results from 0: page 3 with 50 per page starts at 100. The old value is
    // removed first so that each request carries one `start`, as the parameters stay in the
    // request from page to page.
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("start"));
        AddParam(QStringLiteral("start"), QString::number((page - 1) * m_nPageSize));
    }
    bool RelatedAllowed() const override { return !m_p.m_bNews && !m_p.m_bBlog; }
    ExtractScriptPtr ContentScript() const override
    {
        if (m_p.m_bNews)
            return m_setup->m_pNewsContentScript;
        if (m_p.m_bBlog)
            return m_setup->m_pBlogContentScript;
        return m_setup->m_pContentScript;
    }
    ExtractScriptPtr LastPageScript() const override
    {
        if (m_p.m_bNews)
            return m_setup->m_pNewsLastPageScript;
        if (m_p.m_bBlog)
            return m_setup->m_pBlogLastPageScript;
        return m_setup->m_pLastPageScript;
    }
    void PerResult(CSearchItem& item) override
    {
        // A text without "&" holds no character reference, so decoding is skipped for it. The
        // decoder writes to a separate string because its input is the item's own text.
        if (m_p.m_bNews && !item.m_strTime.isEmpty() && item.m_strTime.contains(QLatin1Char('&'))) {
            QString decoded;
            core::DecodeHtmlCharRefs(decoded, item.m_strTime);
            item.m_strTime = decoded;
        }
    }
};

// ---- bing --------------------------------------------------------------------------------

class CThreadSearchMsn : public CSearchThread {
public:
    CThreadSearchMsn() : CSearchThread(std::make_unique<CMSMsnEng>()) {}
    int EngineIndex() const override { return 1; }

protected:
    // Prepare picks the site, and SetPaging and LastPageRule follow it later, because the sites
    // page differently. Web also covers the Italian endpoint, which differs in address only.
    enum class Site { Web, News, KoreanPartner, KoreanNews };
    Site m_site = Site::Web;

    int PageSize() const override
    {
        static const int sizes[5] = {10, 30, 30, 50, 50};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    // Builds the advanced form from operators, as Bing gets a single query text: words "a b",
    // phrase "c d", any of "e f" and without "g" give a b "c d" (e f) -(g). News returns before
    // the language, country, type and site restrictions. For country and type both 0 and the "any"
    // id (2900, 2850) add nothing.
    QString QueryText() const
    {
        QString q;
        if (m_p.m_bAdvanced) {
            q = m_p.m_strAllWords;
            if (!m_p.m_strExactPhrase.isEmpty())
                q += QStringLiteral(" \"") + m_p.m_strExactPhrase + QLatin1Char('"');
            if (!m_p.m_strAnyWords.isEmpty())
                q += QStringLiteral(" (") + m_p.m_strAnyWords + QLatin1Char(')');
            if (!m_p.m_strWithoutWords.isEmpty())
                q += QStringLiteral(" -(") + m_p.m_strWithoutWords + QLatin1Char(')');
        } else {
            q = m_p.m_strQuery;
        }
        if (m_p.m_bNews)
            return q;
        q += m_pEngine->GetLanguageQuery(m_p.m_languages);
        if (m_p.m_nCountry != 2900 && m_p.m_nCountry != 0)
            q += QStringLiteral(" loc:") + m_pEngine->GetCountryCode(m_p.m_nCountry);
        if (m_p.m_nFileType != 2850 && m_p.m_nFileType != 0)
            q += QStringLiteral(" filetype:") + m_pEngine->GetFileTypeCode(m_p.m_nFileType);
        if (!m_p.m_strSite.isEmpty())
            q += QStringLiteral(" site:") + m_p.m_strSite;
        return q;
    }
    bool Prepare() override
    {
        // Made for the news cookie below. With 30 per page the jar gets SRCHHPGUSR=NRSLT=30.
        const QString nrslt = QStringLiteral("NRSLT=%1").arg(m_nPageSize);
        AddParam(QStringLiteral("ei"), QStringLiteral("UTF-8"));
        const int market = Market();
        // Korean news must be tested before the general Korean case. It is a portal with parameter
        // names and a code page of its own, and it returns here, so none of the cookies, sort
        // order or QueryText below apply to it.
        if (market == kKorea && m_p.m_bNews) {
            m_site = Site::KoreanNews;
            m_strEndpoint = EndpointUrl(QStringLiteral("bing.kr.news"), QStringLiteral("/portalSearch/news_search.asp"));
            m_nCodePage = 949;
            AddParam(QStringLiteral("cate"), QStringLiteral("news"));
            AddParam(QStringLiteral("kwd"), m_p.m_strQuery);
            return true;
        }
        if (market == kKorea) {
            m_site = Site::KoreanPartner;
            m_strEndpoint = EndpointUrl(QStringLiteral("bing.kr.partner"), QStringLiteral("/search"));
            AddParam(QStringLiteral("w"), QStringLiteral("dir"));
            AddParam(QStringLiteral("m"), QStringLiteral("bing"));
        } else if (m_p.m_bNews) {
            m_site = Site::News;
            m_strEndpoint = EndpointUrl(QStringLiteral("bing.news"), QStringLiteral("/news/search"));
            if (SearchEndpoints::IsWebAddress(m_strEndpoint))
                SetCookie(m_strEndpoint, QStringLiteral("SRCHHPGUSR"), nrslt);
            // For news the engine helper's GetSearchUrl supplies the value of `mkt`, not an
            // address; the address comes from the endpoint table above.
            AddParam(QStringLiteral("mkt"), m_pEngine->GetSearchUrl(market, Kind(), *m_setup->m_endpoints));
            m_request->m_nKeepHyphen = 1;
        } else if (market == kItaly) {
            m_strEndpoint = EndpointUrl(QStringLiteral("bing.web.2914"), QStringLiteral("/search"));
        } else {
            m_strEndpoint = EndpointUrl(QStringLiteral("bing.web"), QStringLiteral("/search"));
        }
        // Pins the edition for three markets through a cookie, so Canada stores mkt1=norm=en-CA.
        // Other markets set none.
        if (market != kKorea && SearchEndpoints::IsWebAddress(m_strEndpoint)) {
            QString norm;
            if (market == kCanada)
                norm = QStringLiteral("norm=en-CA");
            else if (market == kSwitzerland)
                norm = QStringLiteral("norm=fr-CH");
            else if (market == kUnitedStates)
                norm = QStringLiteral("norm=en-US");
            if (!norm.isEmpty())
                SetCookie(m_strEndpoint, QStringLiteral("mkt1"), norm);
        }
        if (m_p.m_bNews && m_p.m_nNewsSort == 1)
            AddParam(QStringLiteral("p1"), QStringLiteral("[NewsVertical SortByDate=\"1\"]"));
        AddParam(QStringLiteral("q"), QueryText());
        return true;
    }
    // The four sites count differently. For page 3 the Korean portal gets 3, the Korean partner 2
    // (it counts from 0), news 21 (ten per page whatever the page size) and web 101 with 50 per
    // page.
    void SetPaging(int page) override
    {
        switch (m_site) {
        case Site::KoreanNews:
            RemoveParam(QStringLiteral("pageNum"));
            AddParam(QStringLiteral("pageNum"), QString::number(page));
            break;
        case Site::KoreanPartner:
            RemoveParam(QStringLiteral("page"));
            AddParam(QStringLiteral("page"), QString::number(page - 1));
            break;
        case Site::News:
            RemoveParam(QStringLiteral("first"));
            AddParam(QStringLiteral("first"), QString::number(10 * (page - 1) + 1));
            break;
        case Site::Web:
            RemoveParam(QStringLiteral("first"));
            AddParam(QStringLiteral("first"), QString::number((page - 1) * m_nPageSize + 1));
            break;
        }
    }
    bool RelatedAllowed() const override { return !m_p.m_bNews; }
    ExtractScriptPtr ContentScript() const override
    {
        return m_p.m_bNews ? m_setup->m_pNewsContentScript : m_setup->m_pContentScript;
    }
    ExtractScriptPtr LastPageScript() const override
    {
        return m_p.m_bNews ? m_setup->m_pNewsLastPageScript : m_setup->m_pLastPageScript;
    }
    void LastPageRule(const QString& page) override
    {
        // The portal's pager tells whether more follows, not how many pages there are, so the
        // limit grows by one page at a time.
        if (m_site == Site::KoreanNews) {
            if (KoreanPagerAllowsMore(page))
                ++m_nLastPage;
            return;
        }
        // While there is a "next" button the limit grows by one. Without it the number from the
        // script is taken as it is, even if lower than the present limit, which lets the loop end.
        if (m_site == Site::KoreanPartner) {
            if (page.contains(QLatin1String("class=\"numNext\"")))
                ++m_nLastPage;
            else
                m_nLastPage = CDecimalValue(RunExtractScript(LastPageScript(), page));
            return;
        }
        CSearchThread::LastPageRule(page);
    }

public:
    // The news portal's pager call pageNav("gotoPage", a, ..., b)); : one more page when b is
    // not -1 and 10 x a < b.
    static bool KoreanPagerAllowsMore(const QString& page)
    {
        static const QString marker = QStringLiteral("pageNav(\"gotoPage\"");
        // The last call on the page counts. The marker is 18 characters long, so p + 18 is the
        // comma after it and p + 19 the start of the numbers.
        const qsizetype p = page.lastIndexOf(marker);
        if (p < 0)
            return false;
        const qsizetype end = page.indexOf(QLatin1String("));"), p + 20);
        if (end < 0 || p + 19 > end)
            return false;
        // For pageNav("gotoPage",2,35)); this is "2,35", so a is 2 and b is 35; 20 < 35 allows
        // another page. With a at 4, 40 < 35 fails and the paging ends. The product is taken in 64
        // bits because a comes from the page and could overflow an int.
        const QString args = page.mid(p + 19, end - (p + 19));
        const int a = CDecimalValue(args);
        const qsizetype comma = args.lastIndexOf(QLatin1Char(','));
        const int b = CDecimalValue(comma < 0 ? args : args.mid(comma + 1));
        return b != -1 && qint64(10) * a < b;
    }
};

// ---- Yahoo -------------------------------------------------------------------------------

class CThreadSearchYahoo : public CSearchThread {
public:
    CThreadSearchYahoo() : CSearchThread(std::make_unique<CMSYahooEng>()) {}
    int EngineIndex() const override { return 2; }

protected:
    // Set once RefetchFirstPage has decided for a news search, whichever way, so that the page
    // size is cut at most once.
    bool m_bReduced = false;

    int PageSize() const override
    {
        // These editions get ten per page whatever the setting says. For the others the table
        // stops at 30.
        if (Market() == kKorea || (m_p.m_bNews && Market() == kJapan))
            return 10;
        static const int sizes[5] = {10, 20, 30, 30, 30};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    // An empty list sends nothing, and "any" (2800) in first place sends fl=0 alone. Otherwise
    // fl=1 is followed by one `vl` per language, so 2810 and 2811 give two parameters of the same
    // name; AddParam must not replace the earlier one.
    void LanguageList()
    {
        if (m_p.m_languages.isEmpty())
            return;
        if (m_p.m_languages.front() == 2800) {
            AddParam(QStringLiteral("fl"), QStringLiteral("0"));
            return;
        }
        AddParam(QStringLiteral("fl"), QStringLiteral("1"));
        for (int id : m_p.m_languages)
            AddParam(QStringLiteral("vl"), m_pEngine->GetLanguageCode(id));
    }
    bool Prepare() override
    {
        const int market = Market();
        // Feed searches for Japan go to the global site instead of the edition's own address.
        if (m_p.m_bFeed && market == kJapan)
            m_strEndpoint = EndpointUrl(QStringLiteral("yahoo.global"), QStringLiteral("/search"));
        else
            m_strEndpoint = m_pEngine->GetSearchUrl(market, Kind(), *m_setup->m_endpoints);
        AddParam(QStringLiteral("ei"), QStringLiteral("UTF-8"));
        AddParam(QStringLiteral("n"), QString::number(m_nPageSize));
        const QString fileType = m_pEngine->GetFileTypeCode(m_p.m_nFileType);
        if (m_p.m_bAdvanced) {
            AddParam(QStringLiteral("va"), m_p.m_strAllWords);
            AddParam(QStringLiteral("vp"), m_p.m_strExactPhrase);
            AddParam(QStringLiteral("vo"), m_p.m_strAnyWords);
            AddParam(QStringLiteral("ve"), m_p.m_strWithoutWords);
            LanguageList();
            AddParam(QStringLiteral("vc"), m_pEngine->GetCountryCode(m_p.m_nCountry));
            AddParam(QStringLiteral("vf"), fileType);
            if (!m_p.m_strSite.isEmpty())
                AddParam(QStringLiteral("vs"), m_p.m_strSite);
        } else if (m_p.m_bFeed) {
            for (const char* name : {"va_vt", "vo_vt", "ve_vt", "vp_vt"})
                AddParam(QString::fromLatin1(name), QStringLiteral("any"));
            AddParam(QStringLiteral("vd"), QStringLiteral("all"));
            AddParam(QStringLiteral("vst"), QStringLiteral("0"));
            AddParam(QStringLiteral("vf"), QStringLiteral("rss"));
            if (market == kKorea)
                AddParam(QStringLiteral("vf_choice"), QStringLiteral("rss"));
            AddParam(QStringLiteral("vm"), QStringLiteral("p"));
            AddParam(QStringLiteral("p"), m_p.m_strQuery);
            if (m_p.m_nLanguage > 0) {
                AddParam(QStringLiteral("fl"), QStringLiteral("1"));
                AddParam(QStringLiteral("vl"), m_pEngine->GetLanguageCode(m_p.m_nLanguage));
            }
        } else if (m_p.m_bNews) {
            // Sorting by date has a different parameter in China, in Japan and elsewhere. Without
            // that choice none is sent, and the site's own order holds.
            if (m_p.m_nNewsSort == 1) {
                if (market == kChina)
                    AddParam(QStringLiteral("x"), QStringLiteral("0-2-2-0"));
                else if (market == kJapan)
                    AddParam(QStringLiteral("st"), QStringLiteral("t"));
                else
                    AddParam(QStringLiteral("sort"), QStringLiteral("time"));
            }
            AddParam(QStringLiteral("p"), m_p.m_strQuery);
            if (m_p.m_nLanguage > 0) {
                AddParam(QStringLiteral("fl"), QStringLiteral("1"));
                AddParam(QStringLiteral("vl"), m_pEngine->GetLanguageCode(m_p.m_nLanguage));
            }
        } else {
            AddParam(QStringLiteral("p"), m_p.m_strQuery);
            LanguageList();
            AddParam(QStringLiteral("vc"), m_pEngine->GetCountryCode(m_p.m_nCountry));
            AddParam(QStringLiteral("vf"), fileType);
            if (market == kKorea)
                AddParam(QStringLiteral("vf_choice"), fileType);
            if (!m_p.m_strSite.isEmpty())
                AddParam(QStringLiteral("vs"), m_p.m_strSite);
            AddParam(QStringLiteral("glue"), QStringLiteral("0"));
        }
        return true;
    }
    // China pages by number, the others by the first result, counted from 1. The page size is read
    // at each call, so after a cut to 10 in RefetchFirstPage page 2 starts at 11.
    void SetPaging(int page) override
    {
        if (Market() == kChina) {
            RemoveParam(QStringLiteral("page"));
            AddParam(QStringLiteral("page"), QString::number(page));
        } else {
            RemoveParam(QStringLiteral("b"));
            AddParam(QStringLiteral("b"), QString::number((page - 1) * m_nPageSize + 1));
        }
    }
    bool RelatedAllowed() const override { return !m_p.m_bNews && !m_p.m_bFeed; }
    ExtractScriptPtr ContentScript() const override
    {
        if (m_p.m_bNews)
            return m_setup->m_pNewsContentScript;
        if (m_p.m_bFeed)
            return m_setup->m_pFeedContentScript;
        return m_setup->m_pContentScript;
    }
    ExtractScriptPtr LastPageScript() const override
    {
        return m_p.m_bNews ? m_setup->m_pNewsLastPageScript : m_setup->m_pLastPageScript;
    }
    // Covers an edition that ignores the wanted size. If 30 were asked for and 10 came, 30 >= 2 *
    // 10 holds, so the size drops to 10 and page 1 is fetched again; otherwise page 2 would start
    // at 31 and skip results 11 to 30. With 18 results, 30 >= 36 fails and the size stays. An
    // empty page changes nothing.
    bool RefetchFirstPage(int count) override
    {
        if (!m_p.m_bNews || m_bReduced)
            return false;
        m_bReduced = true;
        if (m_nPageSize >= 20 && count >= 1 && m_nPageSize >= 2 * count) {
            m_nPageSize = 10;
            RemoveParam(QStringLiteral("n"));
            AddParam(QStringLiteral("n"), QStringLiteral("10"));
            return true;
        }
        return false;
    }
    void PerResult(CSearchItem& item) override
    {
        if (m_p.m_bFeed && !item.m_strUrl.contains(QLatin1String("http://")))
            item.m_strUrl.prepend(QLatin1String("http://"));
    }
};

// ---- Baidu -------------------------------------------------------------------------------

class CThreadSearchBaidu : public CSearchThread {
public:
    CThreadSearchBaidu() : CSearchThread(std::make_unique<CMSBaiduEng>()) {}
    int EngineIndex() const override { return 3; }

protected:
    int PageSize() const override
    {
        static const int sizes[5] = {10, 20, 50, 50, 100};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    bool Prepare() override
    {
        m_strEndpoint = EndpointUrl(QStringLiteral("baidu.web"), QStringLiteral("/s"));
        // This is the code page for reading the answer. The query still goes out as UTF-8, which
        // `ie` announces.
        m_nCodePage = 936;
        AddParam(QStringLiteral("rn"), QString::number(m_nPageSize));
        AddParam(QStringLiteral("ie"), QStringLiteral("UTF-8"));
        const QString type = FileTypeName(m_p.m_nFileType);
        // Put in front of the query before `wd` is added: "tax" with id 2851 becomes "filetype:pdf
        // tax".
        if (!type.isEmpty())
            m_p.m_strQuery.prepend(QStringLiteral("filetype:") + type + QLatin1Char(' '));
        AddParam(QStringLiteral("wd"), m_p.m_strQuery);
        if (m_p.m_nLanguage > 0) {
            AddParam(QStringLiteral("fl"), QStringLiteral("1"));
            AddParam(QStringLiteral("vl"), BaiduLanguage(m_p.m_nLanguage));
        }
        if (!m_p.m_strSite.isEmpty())
            AddParam(QStringLiteral("q6"), m_p.m_strSite);
        return true;
    }
    // An offset counted from 0: page 3 with 20 per page starts at 40.
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("pn"));
        AddParam(QStringLiteral("pn"), QString::number((page - 1) * m_nPageSize));
    }
    bool RelatedAllowed() const override { return !m_p.m_bAdvanced; }
};

// ---- Sogou -------------------------------------------------------------------------------

class CThreadSearchSogou : public CSearchThread {
public:
    CThreadSearchSogou() : CSearchThread(std::make_unique<CMSSogouEng>()) {}
    int EngineIndex() const override { return 5; }

protected:
    int PageSize() const override
    {
        static const int sizes[5] = {10, 20, 30, 50, 100};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    bool Prepare() override
    {
        m_nCodePage = 936;
        AddParam(QStringLiteral("dr"), QStringLiteral("1"));
        if (m_p.m_bNews) {
            m_strEndpoint = EndpointUrl(QStringLiteral("sogou.news"), QStringLiteral("/news"));
            AddParam(QStringLiteral("query"), m_p.m_strQuery);
            // The site's own host name, taken from the endpoint, so the endpoint must be set
            // first. An endpoint that is not a valid URL gives an empty text.
            AddParam(QStringLiteral("_asf"), HostOf(m_strEndpoint));
            AddParam(QStringLiteral("sort"), m_p.m_nNewsSort == 1 ? QStringLiteral("1") : QStringLiteral("0"));
            AddParam(QStringLiteral("time"), QStringLiteral("0"));
            AddParam(QStringLiteral("mode"), QStringLiteral("1"));
        } else {
            m_strEndpoint = EndpointUrl(QStringLiteral("sogou.web"), QStringLiteral("/web"));
            AddParam(QStringLiteral("_asf"), HostOf(m_strEndpoint));
            AddParam(QStringLiteral("num"), QString::number(m_nPageSize));
            // 0, 2850 and 2855 add no type. Otherwise the code is sent twice, as a parameter and
            // inside the query, so the query must be extended before it is added below.
            if (m_p.m_nFileType != 2850 && m_p.m_nFileType != 2855 && m_p.m_nFileType != 0) {
                const QString code = m_pEngine->GetFileTypeCode(m_p.m_nFileType);
                AddParam(QStringLiteral("filetype"), code);
                m_p.m_strQuery += QStringLiteral(" filetype:") + code;
            }
            AddParam(QStringLiteral("query"), m_p.m_strQuery);
        }
        return true;
    }
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("page"));
        AddParam(QStringLiteral("page"), QString::number(page));
    }
    bool RelatedAllowed() const override { return !m_p.m_bNews && !m_p.m_bAdvanced; }
    // The slot an item is filed under depends on the kind: news has engine indexes 0 to 3, so
    // Sogou's web slot 5 would lie outside it. The done and timer messages still carry
    // EngineIndex().
    int ResultEngineIndex() const override { return m_p.m_bNews ? 3 : 5; }
    ExtractScriptPtr ContentScript() const override
    {
        return m_p.m_bNews ? m_setup->m_pNewsContentScript : m_setup->m_pContentScript;
    }
    ExtractScriptPtr LastPageScript() const override
    {
        return m_p.m_bNews ? m_setup->m_pNewsLastPageScript : m_setup->m_pLastPageScript;
    }
};

// ---- Yandex ------------------------------------------------------------------------------

class CThreadSearchRuyandex : public CSearchThread {
public:
    CThreadSearchRuyandex() : CSearchThread(std::make_unique<CMSRuyandexEng>()) {}
    int EngineIndex() const override { return 4; }

protected:
    // Fixed, in step with the `numdoc` that Prepare sends.
    int PageSize() const override { return 10; }
    bool Prepare() override
    {
        m_strEndpoint = EndpointUrl(QStringLiteral("yandex.web"), QStringLiteral("/yandsearch"));
        AddParam(QStringLiteral("text"), m_p.m_strQuery);
        AddParam(QStringLiteral("numdoc"), QStringLiteral("10"));
        AddParam(QStringLiteral("mime"), FileTypeName(m_p.m_nFileType));
        // Each code is followed by a bar and the last bar is cut off: 2810 and 2825 give "fr|ru".
        // An empty list gives an empty `lang`.
        QString lang;
        for (int id : m_p.m_languages)
            lang += YandexLanguage(id) + QLatin1Char('|');
        lang.chop(lang.isEmpty() ? 0 : 1);
        AddParam(QStringLiteral("lang"), lang);
        if (!m_p.m_strSite.isEmpty())
            AddParam(QStringLiteral("site"), m_p.m_strSite);
        return true;
    }
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("p"));
        AddParam(QStringLiteral("p"), QString::number(page - 1));
    }
};

// ---- IceRocket ---------------------------------------------------------------------------

class CThreadSearchIcerocket : public CSearchThread {
public:
    CThreadSearchIcerocket() : CSearchThread(std::make_unique<CMSIcerocketEng>()) {}
    int EngineIndex() const override { return 1; }

protected:
    // No size is sent, and paging goes by page number, so the value goes unused for this engine.
    int PageSize() const override { return 0; }
    bool Prepare() override
    {
        m_strEndpoint = EndpointUrl(QStringLiteral("icerocket.blog"), QStringLiteral("/search"));
        // Works on a copy, since the site restriction belongs to the query text here and has no
        // parameter.
        QString q = m_p.m_strQuery;
        if (!m_p.m_strSite.isEmpty())
            q += QStringLiteral(" site:") + m_p.m_strSite;
        AddParam(QStringLiteral("q"), q);
        AddParam(QStringLiteral("tab"), QStringLiteral("blog"));
        AddParam(QStringLiteral("lng"), m_p.m_nLanguage < 1 ? QString() : IcerocketLanguage(m_p.m_nLanguage));
        return true;
    }
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("p"));
        AddParam(QStringLiteral("p"), QString::number(page));
    }
};

// ---- Blogpulse ---------------------------------------------------------------------------

class CThreadSearchBlogpulse : public CSearchThread {
public:
    CThreadSearchBlogpulse() : CSearchThread(std::make_unique<CMSBlogpulseEng>()) {}
    int EngineIndex() const override { return 2; }

protected:
    // The number of hits as read from the page; 0 means not read yet.
    int m_nTotal = 0;

    int PageSize() const override
    {
        static const int sizes[5] = {10, 25, 100, 50, 100};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    bool Prepare() override
    {
        m_strEndpoint = EndpointUrl(QStringLiteral("blogpulse.blog"), QStringLiteral("/search"));
        if (m_p.m_bAdvanced && Market() == kJapan)
            m_nCodePage = 930;
        AddParam(QStringLiteral("max_results"), QString::number(m_nPageSize));
        AddParam(QStringLiteral("query"), m_p.m_strQuery);
        return true;
    }
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("offset"));
        AddParam(QStringLiteral("offset"), QString::number((page - 1) * m_nPageSize));
    }
    // Reads the total once and sets the limit from it: 95 hits give 9 + 1 = 10 pages. Later pages
    // leave the limit alone. A limit that is too high does little harm, because the first page
    // without results ends the loop.
    void LastPageRule(const QString& page) override
    {
        if (m_nTotal != 0)
            return;
        m_nTotal = CDecimalValue(RunExtractScript(LastPageScript(), page));
        m_nLastPage = m_nTotal / 10 + 1;
    }
};

// ---- Bloglines ---------------------------------------------------------------------------

class CThreadSearchBlogline : public CSearchThread {
public:
    CThreadSearchBlogline() : CSearchThread(std::make_unique<CMSBloglineEng>()) {}
    int EngineIndex() const override { return 1; }

protected:
    int PageSize() const override
    {
        static const int sizes[5] = {10, 20, 50, 50, 100};
        return PageSizeOf(sizes, m_p.m_nResultsIndex);
    }
    bool Prepare() override
    {
        m_strEndpoint = EndpointUrl(QStringLiteral("bloglines.feed"), QStringLiteral("/search"));
        AddParam(QStringLiteral("s"), QStringLiteral("f"));
        AddParam(QStringLiteral("news"), QStringLiteral("m"));
        AddParam(QStringLiteral("pop"), QStringLiteral("n"));
        AddParam(QStringLiteral("t"), QStringLiteral("f"));
        AddParam(QStringLiteral("ql"), QStringLiteral("zh"));
        // The language travels inside the query: "linux" in German is sent as "linux?lang:de".
        AddParam(QStringLiteral("q"), m_p.m_strQuery + BloglinesSuffix(m_p.m_nLanguage));
        return true;
    }
    // The offset counts from 0 and goes together with the size, so page 2 with 20 per page sends
    // f=20 and n=20. The size is sent here and not in Prepare.
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("f"));
        RemoveParam(QStringLiteral("n"));
        AddParam(QStringLiteral("f"), QString::number((page - 1) * m_nPageSize));
        AddParam(QStringLiteral("n"), QString::number(m_nPageSize));
    }
};

// ---- RssMicro ----------------------------------------------------------------------------

class CThreadSearchRssMicro : public CSearchThread {
public:
    CThreadSearchRssMicro() : CSearchThread(std::make_unique<CMSRssmicroEng>()) {}
    int EngineIndex() const override { return 0; }

protected:
    int PageSize() const override { return 0; }
    bool Prepare() override
    {
        m_strEndpoint = EndpointUrl(QStringLiteral("rssmicro.feed"), QStringLiteral("/temp/feedsearch.aspx"));
        // The site's base address is both the `ref` parameter and the address of the cookie. It is
        // tested on its own because Search checks just the endpoint.
        const QString root = m_setup->m_endpoints->Base(QStringLiteral("rssmicro.feed"));
        AddParam(QStringLiteral("sit"), QStringLiteral("2"));
        AddParam(QStringLiteral("or"), QStringLiteral("r"));
        AddParam(QStringLiteral("st"), m_p.m_strQuery);
        AddParam(QStringLiteral("ref"), root);
        // This engine takes the language from a cookie, not from a parameter. "Any" is written out
        // as "0", which replaces the language an earlier search left in the jar.
        if (SearchEndpoints::IsWebAddress(root))
            SetCookie(root, QStringLiteral("RSSMicro_lang"),
                      m_p.m_nLanguage < 1 ? QStringLiteral("0") : RssMicroLanguage(m_p.m_nLanguage));
        if (!m_p.m_strSite.isEmpty())
            AddParam(QStringLiteral("vs"), m_p.m_strSite);
        return true;
    }
    void SetPaging(int page) override
    {
        RemoveParam(QStringLiteral("sp"));
        AddParam(QStringLiteral("sp"), QString::number(page));
    }
};

} // namespace

// Maps the program-wide engine id to its class. The id is not the index an engine has within its
// kind: Bing is id 3 but index 1, and IceRocket (7) and Bloglines (9) have index 1 too, in blog
// and feed. A new engine needs its case here.
std::unique_ptr<CSearchThread> CSearchThread::Make(int engineId)
{
    switch (engineId) {
    case 1: return std::make_unique<CThreadSearchGoogle>();
    case 2: return std::make_unique<CThreadSearchYahoo>();
    case 3: return std::make_unique<CThreadSearchMsn>();
    case 4: return std::make_unique<CThreadSearchBaidu>();
    case 5: return std::make_unique<CThreadSearchSogou>();
    case 6: return std::make_unique<CThreadSearchBlogpulse>();
    case 7: return std::make_unique<CThreadSearchIcerocket>();
    case 8: return std::make_unique<CThreadSearchRssMicro>();
    case 9: return std::make_unique<CThreadSearchBlogline>();
    case 10: return std::make_unique<CThreadSearchRuyandex>();
    default: return nullptr;
    }
}

quint32 StartSearchThread(const SearchRunPtr& run, const MetaSearchConfig* config, int engineId,
                          const SearchThreadParams& params)
{
    // An unknown id returns 0 and starts nothing, so no done message will come. A caller that
    // waits for the end messages must not count this engine.
    std::unique_ptr<CSearchThread> thread = CSearchThread::Make(engineId);
    if (!thread)
        return 0;
    // Without a configuration the thread ends at once with its end message.
    const CMSBaseEng* engine = config ? config->Engine(engineId) : nullptr;
    // The thread is given the setup alone and keeps no pointer to `config`.
    thread->Init(run, engine ? engine->Setup() : nullptr, params);
    return CSearchThread::Start(std::move(thread));
}

// Makes the pager rule reachable from outside, since the Bing class is local to this source.
bool KoreanPagerAllowsMore(const QString& page)
{
    return CThreadSearchMsn::KoreanPagerAllowsMore(page);
}

} // namespace search
