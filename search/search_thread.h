// One worker thread per engine and search: it builds the engine's request, fetches the result
// pages one after another, runs the engine's scripts over each page and hands every result to
// the view by a sent message (search_messages.h). The view and its threads share a SearchRun:
// the stop flag, the view's receiver and what the search read of the settings when it started.
// A thread reads its engine's EngineSetup snapshot only, so a configuration set up again (or
// freed) meanwhile changes nothing under it.
#pragma once

#include "platform/messages.h"
#include "search/ms_base_eng.h"
#include "search/search_item.h"
#include "search/search_request.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace core {
class CWebRequest;
}

namespace search {

class MetaSearchConfig;

// The block that a view and the threads of one search share.
struct SearchRun {
    std::atomic<bool> m_bStop{false};
    platform::ReceiverHandle m_hView;
    bool m_bSiteTab = false;
    int m_nMarket = 2924;       // SearchEngineCountry when the search started
    QString m_strUserAgent;     // empty: the program's browser user agent
    int m_nTimeoutSeconds = 30; // connect, send and receive
    int m_nDeadlineSeconds = -1; // whole request; -1 the client's own
    qint64 m_nMaxBodyBytes = -1; // -1 the client's own

    // Sets the stop flag and cancels the requests in flight; any thread.
    void Stop();
    // The flag, or a view that is gone.
    bool Stopped() const { return m_bStop.load() || !m_hView.isAlive(); }

    // A request of a thread while it may run; one attached after Stop is cancelled at once.
    void Attach(core::CWebRequest* request);
    void Detach(core::CWebRequest* request);

private:
    std::mutex m_mutex;
    std::vector<core::CWebRequest*> m_requests;
};

using SearchRunPtr = std::shared_ptr<SearchRun>;

// The members that the view fills from the search request and its tab.
struct SearchThreadParams {
    int m_bAdvanced = 0;
    int m_bBlog = 0;
    int m_bNews = 0;
    int m_bFeed = 0;
    QString m_strQuery;
    int m_nLanguage = 0;
    QString m_strAllWords;
    QString m_strExactPhrase;
    QString m_strAnyWords;
    QString m_strWithoutWords;
    QList<int> m_languages;
    int m_nCountry = 2900;
    int m_nNewsSort = 0;
    int m_nFileType = 2850;
    int m_nResultsIndex = 0;
    QString m_strSite;

    // From the request: kind, texts, language list, country, file type, results, news sort.
    static SearchThreadParams From(const SearchRequest& request);
    SearchKindFlags Kind() const { return {m_bAdvanced, m_bNews, m_bBlog, m_bFeed}; }
};

class CSearchThread {
public:
    virtual ~CSearchThread();
    CSearchThread(const CSearchThread&) = delete;
    CSearchThread& operator=(const CSearchThread&) = delete;

    // The thread class of a configuration engine id (1 Google ... 10 Yandex), or none.
    static std::unique_ptr<CSearchThread> Make(int engineId);

    // Fills the members; a null setup makes a thread that ends at once.
    void Init(SearchRunPtr run, EngineSetupPtr setup, const SearchThreadParams& params);
    // Starts the search on a thread of its own at the lowest priority; the object lives until
    // it has posted WM_SEARCH_THREAD_DONE. Answers the thread id that results carry.
    static quint32 Start(std::unique_ptr<CSearchThread> thread);

    int EngineId() const { return m_pEngine->m_nEngineId; }
    // The engine index of the failure and end messages.
    virtual int EngineIndex() const = 0;
    quint32 ThreadId() const { return m_nThreadId; }
    // Threads started and not yet ended (shutdown and tests wait on it).
    static int RunningCount();

protected:
    explicit CSearchThread(std::unique_ptr<CMSBaseEng> engine);

    // The steps of one engine.
    virtual int PageSize() const = 0; // 0: none sent
    // Fixed parameters, cookies, endpoint and code page; false: no usable endpoint.
    virtual bool Prepare() = 0;
    virtual void SetPaging(int page) = 0;
    virtual bool RelatedAllowed() const { return false; }
    virtual ExtractScriptPtr ContentScript() const { return m_setup->m_pContentScript; }
    virtual ExtractScriptPtr LastPageScript() const { return m_setup->m_pLastPageScript; }
    virtual int ResultEngineIndex() const { return EngineIndex(); }
    virtual void PerResult(CSearchItem&) {}
    // After the page was parsed, before any result is sent: true to drop its results and
    // fetch the same page again.
    virtual bool RefetchFirstPage(int) { return false; }
    // Takes a new last page from the page text (default: the script's number, the maximum).
    virtual void LastPageRule(const QString& page);

    // Request helpers.
    void AddParam(const QString& name, const QString& value);
    void RemoveParam(const QString& name);
    void SetCookie(const QString& url, const QString& name, const QString& value);
    QString EndpointUrl(const QString& id, const QString& path) const;
    int Market() const { return m_run->m_nMarket; }
    SearchKindFlags Kind() const { return m_p.Kind(); }

    std::unique_ptr<CMSBaseEng> m_pEngine; // the engine's own code tables
    EngineSetupPtr m_setup;
    SearchRunPtr m_run;
    SearchThreadParams m_p;
    std::unique_ptr<core::CWebRequest> m_request;
    QString m_strEndpoint;
    int m_nCodePage = 65001;
    int m_nPageSize = 10;
    int m_nPage = 1;
    int m_nLastPage = 1;
    int m_nPosition = 0;

private:
    void InitInstance();
    void Search();
    void ExitInstance();
    bool Stopped() const { return m_run->Stopped(); }
    quint32 m_nThreadId = 0;
};

// Starts the thread of a configuration engine id for a search (UI thread): the engine's
// set-up is read here, once, and kept by the thread to its end. Answers the thread id, 0 when
// the id names no engine.
quint32 StartSearchThread(const SearchRunPtr& run, const MetaSearchConfig* config, int engineId,
                          const SearchThreadParams& params);

// Windows internet codes and our own that mean the engine could not be reached.
bool IsConnectionFailure(int code);

// The thread codes of the fixed engines' own tables (exposed for tests).
QString BaiduLanguage(int id);
QString IcerocketLanguage(int id);
QString RssMicroLanguage(int id);
QString BloglinesSuffix(int id);
QString YandexLanguage(int id);
// The Korean news portal's pager: true when it offers one more page.
bool KoreanPagerAllowsMore(const QString& page);

} // namespace search
