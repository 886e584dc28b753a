/*
 * Runs the search of one result tab and holds its rows. StartSearch resets the tab and starts a
 * thread per chosen engine; their messages come in through the receiver, where results are merged
 * into rows by a normalised address. Each thread end lowers the running count, and the last one
 * closes the search: resting icon, empty text, clusters, suggestions and the report of failures.
 * Rows are kept in order of arrival, and both m_rowByKey and the cluster ids are indexes into
 * them. The request, the cluster list and the related lists are reached through global accessors,
 * not owned by the tab.
 */
#include "search/search_report_model.h"

#include "addrlib/url_util.h"
#include "core/dialog_host.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "search/meta_search_config.h"
#include "search/search_item.h"
#include "search/search_messages.h"
#include "watch/stop_words.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace search {

namespace {

// Has to differ from kSearchReportTimerId (100), since OnTimer tells the two timers apart by id.
constexpr int kAnimTimerId = 101;
constexpr int kAnimTimerMs = 400;
constexpr int kBoxPlainMessage = 4;

// Configuration engine id of each slot.
constexpr int kSlotEngineId[kEngineSlots] = {1, 3, 2, 4, 10, 5, 7, 6, 8, 9};

// The order in which the engines are considered at the start of a search.
constexpr SearchEngineSlot kStartOrder[] = {
    SearchEngineSlot::Google,   SearchEngineSlot::Yahoo,     SearchEngineSlot::Blogpulse, SearchEngineSlot::Bing,
    SearchEngineSlot::Bloglines, SearchEngineSlot::IceRocket, SearchEngineSlot::RssMicro, SearchEngineSlot::Baidu,
    SearchEngineSlot::Yandex,   SearchEngineSlot::Sogou};

constexpr std::size_t slot(SearchEngineSlot s)
{
    return std::size_t(s);
}

// Whether any of an engine's request flags is set.
bool engineFlagged(const SearchRequest& r, SearchEngineSlot s)
{
    switch (s) {
    case SearchEngineSlot::Google:
        return r.m_bGoogleWeb || r.m_bGoogleNews || r.m_bGoogleBlog;
    case SearchEngineSlot::Yahoo:
        return r.m_bYahooWeb || r.m_bYahooNews || r.m_bYahooFeed;
    case SearchEngineSlot::Bing:
        return r.m_bBingWeb || r.m_bBingNews;
    case SearchEngineSlot::Sogou:
        return r.m_bSogouWeb || r.m_bSogouNews;
    case SearchEngineSlot::Blogpulse:
        return r.m_bBlogpulseBlog;
    case SearchEngineSlot::Bloglines:
        return r.m_bBloglinesFeed;
    case SearchEngineSlot::IceRocket:
        return r.m_bIcerocketBlog;
    case SearchEngineSlot::RssMicro:
        return r.m_bRssmicroFeed;
    case SearchEngineSlot::Baidu:
        return r.m_bBaiduWeb;
    case SearchEngineSlot::Yandex:
        return r.m_bYandexWeb;
    }
    return false;
}

// The first of the sixteen counters of a kind.
int counterBase(SearchKind kind)
{
    // The kinds lie one behind the other: web 0 to 5, news 6 to 9, blog 10 to 12, feed 13 to 15.
    // Feed engine 2 therefore counts in 13 + 2 = 15.
    switch (kind) {
    case SearchKind::Web:
        return 0;
    case SearchKind::News:
        return 6;
    case SearchKind::Blog:
        return 10;
    case SearchKind::Feed:
        return 13;
    }
    return 0;
}

} // namespace

namespace {

// URLUtil_URLPathDecode on an ASCII address held as UTF-16, in place: the same four steps on
// the same bytes, without the byte copies. Answers the new length.
qsizetype pathDecodeInPlace(char16_t* t, qsizetype n)
{
    auto indexOf = [&](std::u16string_view what, qsizetype from) -> qsizetype {
        // Made anew at each call because remove() shortens n.
        const std::u16string_view all(t, std::size_t(n));
        const std::size_t at = all.find(what, std::size_t(from));
        return at == std::u16string_view::npos ? -1 : qsizetype(at);
    };
    auto lastIndexOfSlash = [&](qsizetype from) -> qsizetype {
        for (qsizetype i = from; i >= 0; --i)
            if (t[i] == u'/')
                return i;
        return -1;
    };
    auto remove = [&](qsizetype at, qsizetype count) {
        // Source and target overlap, so memmove and not memcpy. Both helpers work on the captured
        // n, which is the current length throughout.
        std::memmove(t + at, t + at + count, std::size_t(n - at - count) * sizeof(char16_t));
        n -= count;
    };
    // Without a scheme there is no host to protect, and the text is left as it is.
    const qsizetype schemeEnd = indexOf(u"://", 0);
    if (schemeEnd < 0)
        return n;
    const qsizetype hostStart = schemeEnd + 3;
    // 1. Parent segments. Once a "/../" follows the host (or lies before it) the step ends.
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = indexOf(u"/../", from);
        // A hit at 0 has nothing before it that could be folded.
        if (hit <= 0)
            break;
        const qsizetype slash = lastIndexOfSlash(hit - 1);
        if (slash < 0)
            break;
        if (slash > hostStart) {
            remove(slash, hit + 3 - slash);
            // Resuming at the removed segment's place finds a "/../" that has just moved there:
            // "/a/b/../../c" becomes "/a/../c" and then "/c".
            from = slash;
        } else {
            remove(hit, 3);
            break;
        }
    }
    // 2. Current segments, query included.
    from = 0;
    qsizetype hit;
    while ((hit = indexOf(u"/./", from)) >= 0) {
        remove(hit, 2);
        // Stays at the slash that was kept, so "/././a" folds down to "/a".
        from = hit;
    }
    // 3. A fragment behind the last "/".
    const qsizetype lastSlash = n > 0 ? lastIndexOfSlash(n - 1) : -1;
    if (lastSlash > hostStart) {
        const qsizetype hash = indexOf(u"#", lastSlash);
        if (hash >= 0)
            n = hash;
    }
    // 4. Doubled slashes, but not the "//" of a URL behind a ":".
    qsizetype i = hostStart;
    while (i + 1 < n) {
        if (t[i] == u'/' && t[i + 1] == u'/' && t[i - 1] != u':')
            remove(i + 1, 1);
        else
            ++i;
    }
    return n;
}

// The merge key of an ASCII address into `key`, whose room is reused when no one shares it;
// false (and `key` undefined) for an address with any other unit.
bool asciiMergeKey(const QString& url, QString& key)
{
    // Once addRecord has put the key into the hash, the scratch string shares its text with the
    // stored key. A new buffer is taken then: writing in place must not alter the stored key, and
    // detaching would copy text that is about to be overwritten.
    const qsizetype n = url.size();
    if (!key.isDetached() || key.capacity() < n)
        key = QString(n, Qt::Uninitialized);
    else
        key.resize(n);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(url.constData());
    // One pass lowers the address and sees whether the path decoding has anything to fold: a
    // "/." or "#" anywhere, or a "//" behind the first "://". The decoding moves only on '/',
    // '.', ':' and '#', which have no case, so it may run on the lowered text.
    qsizetype schemeEnd = -1;
    bool fold = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u >= 0x80)
            return false;
        out[i] = u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
        if (u == u'#') {
            fold = true;
        } else if (u == u'/' && i + 1 < n) {
            // Wider than the decoding needs: "/.x" sets the flag as well, which costs a call but
            // changes nothing. What must not happen is the reverse, an address that would be
            // folded passing unflagged and missing its row.
            const char16_t v = in[i + 1];
            if (v == u'.')
                fold = true;
            else if (v == u'/' && schemeEnd >= 0 && i >= schemeEnd + 3)
                fold = true;
        } else if (u == u':' && schemeEnd < 0 && i + 2 < n && in[i + 1] == u'/' && in[i + 2] == u'/') {
            schemeEnd = i;
        }
    }
    // Without a scheme the decoding would return at once, so it is skipped. The folding happens in
    // the key's own buffer, and the resize then cuts off what was removed.
    if (schemeEnd >= 0 && fold)
        key.resize(pathDecodeInPlace(out, n));
    return true;
}

} // namespace

QString ResultMergeKey(const QString& url)
{
    // Most addresses are ASCII: their key is made in one pass over one copy.
    QString key;
    if (asciiMergeKey(url, key))
        return key;
    QByteArray normalised;
    // The result can be plain ASCII although the address was not, when the other letters stood in
    // a dropped fragment. The key is then lower-cased just as in asciiMergeKey, so that both ways
    // agree on the same address.
    URLUtil_URLPathDecode(url.toUtf8(), normalised);
    // The case folding of ASCII is its lower case, and most addresses are ASCII.
    if (std::all_of(normalised.cbegin(), normalised.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(std::move(normalised).toLower());
    return QString::fromUtf8(normalised).toCaseFolded();
}

SearchReportModel::SearchReportModel(bool mainTab, SearchReportListener* listener)
    : m_listener(listener)
    , m_bMainTab(mainTab)
    , m_nTabIcon(mainTab ? kMainTabIcon : kOtherTabIcon)
    , m_refreshTimer(std::make_unique<QTimer>())
    , m_animTimer(std::make_unique<QTimer>())
{
    // Single shot, so that the batches arriving within 100 ms share one refresh; the animation
    // timer below repeats until it is stopped.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kSearchReportTimerMs);
    QObject::connect(m_refreshTimer.get(), &QTimer::timeout, [this] { OnTimer(kSearchReportTimerId); });
    m_animTimer->setInterval(kAnimTimerMs);
    QObject::connect(m_animTimer.get(), &QTimer::timeout, [this] { OnTimer(kAnimTimerId); });
    UpdateTabCaption();
}

SearchReportModel::~SearchReportModel()
{
    StopSearch();
}

platform::ReceiverHandle SearchReportModel::Receiver() const
{
    return m_receiver ? m_receiver->handle() : platform::ReceiverHandle();
}

int SearchReportModel::ResultsPerEngineFromIndex(int index)
{
    // Index 3 gives 50. Index 8 and anything out of range give 0, which limitRule takes as no
    // limit.
    static constexpr int kLimits[] = {10, 20, 30, 50, 100, 200, 300, 500, 0};
    return index >= 0 && index <= 8 ? kLimits[index] : 0;
}

QString SearchReportModel::EngineFailureName(SearchKind kind, int engineIndex)
{
    static const char* const kWeb[] = {"Google", "bing", "Yahoo", "Baidu", "Yandex", "Sogou"};
    static const char* const kNews[] = {"Google", "bing", "Yahoo", "Sogou"};
    static const char* const kBlog[] = {"Google", "ICEROCKET", "Blogpulse"};
    static const char* const kFeed[] = {"RSSMICRO", "BLOGLINE", "Yahoo"};
    // The Sogou thread reports its web index in news searches too.
    if (kind == SearchKind::News && engineIndex == 5)
        return QStringLiteral("Sogou");
    // Has to follow the Sogou case, since index 5 lies beyond the four news names.
    if (engineIndex < 0 || engineIndex >= KindEngineCount(kind))
        return {};
    switch (kind) {
    case SearchKind::Web:
        return QString::fromLatin1(kWeb[engineIndex]);
    case SearchKind::News:
        return QString::fromLatin1(kNews[engineIndex]);
    case SearchKind::Blog:
        return QString::fromLatin1(kBlog[engineIndex]);
    case SearchKind::Feed:
        return QString::fromLatin1(kFeed[engineIndex]);
    }
    return {};
}

std::array<int, kEngineSlots> SearchReportModel::EngineCheckBoxes(const SearchKindFlags& kind, int country)
{
    // Starts at 0, meaning that the slot has no check box; StartSearch skips such a slot even when
    // the request flags its engine.
    std::array<int, kEngineSlots> boxes{};
    auto set = [&](SearchEngineSlot s, int id) { boxes[slot(s)] = id; };
    // News, blog and feed are tested before the country, which matters to them only for the first
    // news engine. An advanced web search gets Google, Bing and Yahoo in any country. 2907 and
    // 2968 are the values of kCountryChina and kCountryRussia.
    if (kind.m_bNews) {
        set(country == 2907 ? SearchEngineSlot::Sogou : SearchEngineSlot::Google, 35247);
        set(SearchEngineSlot::Yahoo, 35248);
        set(SearchEngineSlot::Bing, 35249);
    } else if (kind.m_bBlog) {
        set(SearchEngineSlot::Google, 35253);
        set(SearchEngineSlot::Blogpulse, 35254);
        set(SearchEngineSlot::IceRocket, 35255);
    } else if (kind.m_bFeed) {
        set(SearchEngineSlot::RssMicro, 35242);
        set(SearchEngineSlot::Yahoo, 35241);
        set(SearchEngineSlot::Bloglines, 35243);
    } else if (!kind.m_bAdvanced && country == 2907) {
        set(SearchEngineSlot::Sogou, 168);
        set(SearchEngineSlot::Bing, 169);
        set(SearchEngineSlot::Baidu, 170);
    } else if (!kind.m_bAdvanced && country == 2968) {
        set(SearchEngineSlot::Google, 168);
        set(SearchEngineSlot::Yandex, 169);
        set(SearchEngineSlot::Yahoo, 170);
    } else {
        set(SearchEngineSlot::Google, 168);
        set(SearchEngineSlot::Bing, 169);
        set(SearchEngineSlot::Yahoo, 170);
    }
    return boxes;
}

int SearchReportModel::EngineCounter(SearchKind kind, int engineIndex) const
{
    if (engineIndex < 0 || engineIndex >= KindEngineCount(kind))
        return 0;
    return m_counters[std::size_t(counterBase(kind) + engineIndex)];
}

void SearchReportModel::setShownEmptyText(int id)
{
    // What the screen shows now. m_nEmptyTextId is what a later reload is to show, and the two
    // differ while a search runs.
    m_nShownEmptyTextId = id;
    if (m_listener)
        m_listener->emptyTextChanged(id);
}

void SearchReportModel::UpdateTabCaption()
{
    QString text;
    if (m_bMainTab) {
        text = m_bCaptionIdle ? LoadText(1304) : m_strQuery;
    } else {
        // Another tab is named after its filters: site "a.org", word "x" and 12 results give
        // "[a.org]+x (12)".
        if (!m_strSite.isEmpty())
            text = QLatin1Char('[') + m_strSite + QLatin1Char(']');
        for (const QString& word : m_filterWords)
            text += QLatin1Char('+') + word;
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the user's query
    // stays plain text.
    m_strCaption = QStringLiteral("%1 (%2)").arg(text, QString::number(m_nResultCount));
    if (m_listener)
        m_listener->captionChanged(m_strCaption);
}

void SearchReportModel::StartSearch()
{
    SearchRequest& request = GetSearchRequest();
    const SearchKindFlags flags = SearchKindFlags::From(request);
    m_kind = KindOf(flags);
    // The advanced flag counts for web searches alone; for the other kinds the plain query is
    // used.
    m_bAdvanced = flags.m_bAdvanced && m_kind == SearchKind::Web;

    // 1, 2. Columns by kind; the searching text at once.
    m_bWebColumns = m_kind == SearchKind::Web;
    if (m_listener)
        m_listener->columnsChanged(SiteColumnVisible(), TypeColumnVisible());
    m_nEmptyTextId = kEmptyTextSearching;
    setShownEmptyText(kEmptyTextSearching);

    // 3. A new search of the main tab discards the other tabs, the rows and the clusters.
    if (m_bMainTab) {
        if (m_listener)
            m_listener->closeOtherTabs();
        // Rows and keys go together, as the keys hold row indexes. The raised version makes
        // Clusters() drop its cached result.
        m_records.clear();
        m_rowByKey.clear();
        ++m_nRowsVersion;
        GetClusterList().clear();
    }

    // 4 to 6.
    m_bStop = false;
    m_nResultCount = 0;
    if (m_bAdvanced) {
        // The first of these that is not empty, in this order, becomes both the caption and the
        // query handed to the threads.
        const QString* texts[] = {&request.m_strAllWords, &request.m_strExactPhrase, &request.m_strAnyWords};
        m_strQuery = QStringLiteral("Error");
        for (const QString* t : texts) {
            if (!t->isEmpty()) {
                m_strQuery = *t;
                break;
            }
        }
    } else {
        m_strQuery = request.m_strQuery;
    }
    m_bAwaitingRefresh = true;
    m_bCaptionIdle = false;
    m_nEmptyTextId = kEmptyTextIdle; // for later reloads; the screen keeps "Searching"
    m_counters.fill(0);

    // 7, 8.
    UpdateTabCaption();
    if (m_listener)
        m_listener->rowsRepopulated();
    m_nPerEngineLimit = ResultsPerEngineFromIndex(request.m_nResultsIndex);

    // 9, 10.
    const int country = core::settings().general.SearchEngineCountry;
    const std::array<int, kEngineSlots> boxes = EngineCheckBoxes(flags, country);
    if (m_bMainTab) {
        if (m_listener)
            m_listener->clearSidePanes(m_kind == SearchKind::Web);
        GetRelatedSearchList().entries.clear();
        GetRelatedSearchList().count = 0;
    }

    // 11. One thread per flagged engine whose check box is there and enabled. Threads of an
    // earlier search of this tab report to a receiver that is gone and so stop.
    m_receiver = std::make_unique<platform::Receiver>([this](const platform::Message& m) -> platform::MsgResult {
        switch (m.id) {
        case WM_SEARCH_RESULT:
            return OnSearchResult(*reinterpret_cast<CSearchItem*>(m.wParam), quint32(m.lParam));
        case WM_SEARCH_RELATED:
            return OnSearchRelated(*reinterpret_cast<const CSearchItem*>(m.wParam), quint32(m.lParam));
        case WM_SEARCH_FAILED:
            OnSearchFailed(int(std::intptr_t(m.wParam)), int(m.lParam));
            return 0;
        case WM_SEARCH_THREAD_DONE:
            OnSearchThreadDone(int(m.wParam));
            return 0;
        case WM_SEARCH_REPORT_TIMER:
            // A running timer is left alone: restarting it at each batch would put the refresh off
            // for as long as batches come in faster than it runs out.
            if (!m_refreshTimer->isActive())
                m_refreshTimer->start();
            return 0;
        default:
            return 0;
        }
    });
    m_run = std::make_shared<SearchRun>();
    // The run is shared with the threads, so it is filled before the first one starts.
    m_run->m_hView = m_receiver->handle();
    m_run->m_bSiteTab = m_bSiteSearch;
    m_run->m_nMarket = country;
    SearchThreadParams params = SearchThreadParams::From(request);
    // The tab's own query and site replace what the request gave; for an advanced search that is
    // the text chosen above.
    params.m_strQuery = m_strQuery;
    params.m_strSite = m_strSite;
    const MetaSearchConfig* config = m_config ? m_config : ExistingMetaSearchConfig();
    m_threadIds.fill(0);
    m_nRunning = 0;
    m_nStarted = 0;
    m_failedEngines.clear();
    for (const SearchEngineSlot s : kStartOrder) {
        const int box = boxes[slot(s)];
        // Three conditions have to hold: the request flags the engine, this kind and country have
        // a check box for it, and the box is enabled. Without a listener the box counts as
        // enabled.
        if (!engineFlagged(request, s) || box == 0 || (m_listener && !m_listener->engineCheckBoxEnabled(box)))
            continue;
        const quint32 id = StartSearchThread(m_run, config, kSlotEngineId[slot(s)], params);
        if (id == 0)
            continue; // no thread, so no end to wait for
        ++m_nRunning;
        ++m_nStarted;
        // The handlers recognise a thread by this id; clearThread sets it back to 0 when the
        // thread ends.
        m_threadIds[slot(s)] = id;
    }

    // 12, 13.
    if (!m_bSiteSearch) {
        // A site search leaves the search buttons and the request's searching flag alone.
        if (m_listener)
            m_listener->searchButtonsBusy(m_kind, m_bAdvanced);
        request.m_bSearching = 1;
    }
    m_nAnimFrame = 1;
    m_animTimer->start();
}

void SearchReportModel::killTimers()
{
    m_refreshTimer->stop();
    m_animTimer->stop();
}

void SearchReportModel::StopSearch()
{
    // Stopping does not finish the search. The flag makes the last thread's end take the short way
    // in OnSearchThreadDone, and the buttons are restored only there.
    m_bStop = true;
    if (m_run)
        m_run->Stop();
    killTimers();
}

int SearchReportModel::limitRule(int engineIndex)
{
    // Without a limit nothing is counted, so EngineCounter stays 0 for such a search.
    if (m_nPerEngineLimit <= 0 || engineIndex < 0 || engineIndex >= KindEngineCount(m_kind))
        return 0;
    int& counter = m_counters[std::size_t(counterBase(m_kind) + engineIndex)];
    ++counter;
    // The result just handled is already in a row. With a limit of 10 the tenth one answers 1,
    // which ends the thread's results with ten taken. A repeat from the same engine returns before
    // this and does not count.
    return counter >= m_nPerEngineLimit ? 1 : 0;
}

void SearchReportModel::addRecord(SearchResultRow row, SearchKind kind, const QString& key)
{
    // Appended first: the index stored below is the new size less one.
    m_records.push_back(std::make_unique<CRecordSearch>(std::move(row), kind));
    ++m_nRowsVersion;
    if (!m_rowByKey.contains(key)) // the first row of a key is the one results merge into
        m_rowByKey.insert(key, int(m_records.size()) - 1);
    ++m_nResultCount;
}

int SearchReportModel::OnSearchResult(CSearchItem& item, quint32 threadId)
{
    // 1. Only threads of this search.
    if (threadId == 0 || std::find(m_threadIds.begin(), m_threadIds.end(), threadId) == m_threadIds.end())
        return 0;
    // The index is used as a bit number and as a place in the row's per-engine arrays, so it is
    // checked before either use.
    const int e = item.m_nEngine;
    // Rows are made only for web addresses; anything else is neither shown nor counted.
    if (e < 0 || e >= kRowEngineSlots || !IsWebAddress(item.m_strUrl))
        return 0;
    // 2, 3. The first row with the same key.
    if (!asciiMergeKey(item.m_strUrl, m_keyScratch))
        m_keyScratch = ResultMergeKey(item.m_strUrl);
    const QString& key = m_keyScratch;
    const auto found = m_rowByKey.constFind(key);
    // 4. Already from this engine: its texts are not needed, so not escaped.
    if (found != m_rowByKey.constEnd() && (m_records[std::size_t(*found)]->m_row.engines & (1u << e)))
        return 0;
    QString title = item.m_strTitle;
    QString description = item.m_strDesc;
    URLUtil_EscapeXmlEntity(title);
    URLUtil_EscapeXmlEntity(description);
    if (found != m_rowByKey.constEnd()) {
        CRecordSearch& record = *m_records[std::size_t(*found)];
        SearchResultRow& row = record.m_row;
        // 5. A new engine for the row; title cell and preview keep the first engine's texts.
        row.shownEngine = e;
        // One bit per engine index: a web row found by Google (0) and Yahoo (2) holds 1 + 4 = 5.
        // The same bits reject a repeat above.
        row.engines |= 1u << e;
        row.title[std::size_t(e)] = title;
        row.description[std::size_t(e)] = description;
        row.position[std::size_t(e)] = item.m_nPosition;
        // Time and feed address are single fields, so those of the latest engine replace the
        // earlier ones.
        row.time = item.m_strTime;
        row.feedUrl = item.m_strFeedUrl;
        // The texts have changed although no row was added, so clusters made before are out of
        // date.
        ++m_nRowsVersion;
        // Made last, from the row with its new engine, text and position.
        record.m_sourceText = BuildSourceText(row, m_kind, true);
        if (m_listener)
            m_listener->rowChanged(*found);
        return limitRule(e);
    }

    // 6. A new row.
    SearchResultRow row;
    row.url = item.m_strUrl;
    row.shownEngine = e;
    row.engines = 1u << e;
    row.title[std::size_t(e)] = title;
    row.description[std::size_t(e)] = description;
    row.position[std::size_t(e)] = item.m_nPosition;
    row.time = item.m_strTime;
    row.feedUrl = item.m_strFeedUrl;
    // Unlike a merge, a new row is not announced here; the view learns of it from the
    // rowsRepopulated of the next refresh.
    addRecord(std::move(row), m_kind, key);
    // 7.
    return limitRule(e);
}

int SearchReportModel::OnSearchRelated(const CSearchItem& item, quint32 threadId)
{
    // Slots without a running thread hold 0, so an id of 0 would match the first free one.
    if (threadId == 0)
        return 0;
    struct Tagged {
        SearchEngineSlot slot;
        const char* tag;
    };
    static constexpr Tagged kTags[] = {{SearchEngineSlot::Google, "(Google)"},
                                       {SearchEngineSlot::Baidu, "(Baidu)"},
                                       {SearchEngineSlot::Yahoo, "(Yahoo)"},
                                       {SearchEngineSlot::Bing, "(bing)"},
                                       {SearchEngineSlot::Sogou, "(Sogou)"}};
    for (const Tagged& t : kTags) {
        // Only the engines in the table can match; a related search of another thread is dropped.
        if (m_threadIds[slot(t.slot)] != threadId)
            continue;
        // The two search panels keep separate lists, and OnSearchThreadDone empties the one that
        // belongs to this kind of search.
        RelatedSuggestions& lists = m_bAdvanced ? GetAdvancedPanelRelated() : GetWebPanelRelated();
        lists.Add(item.m_strTitle, QString::fromLatin1(t.tag));
        break;
    }
    return 0;
}

void SearchReportModel::OnSearchFailed(int code, int engineIndex)
{
    // -6 is kSearchFailedCode; codes other than these two are ignored. An engine is noted once at
    // most, so the length of the list can be compared with m_nStarted.
    if (code != -6 && code != -7)
        return;
    // Told when the search ends: one box for the search, not a stack of them while it runs.
    if (std::find(m_failedEngines.begin(), m_failedEngines.end(), engineIndex) == m_failedEngines.end())
        m_failedEngines.push_back(engineIndex);
}

void SearchReportModel::reportFailedEngines()
{
    if (m_failedEngines.empty())
        return;
    // Emptied before a box is shown, so that a call made while the box is open finds nothing left
    // to report.
    std::vector<int> failed = std::exchange(m_failedEngines, {});
    std::sort(failed.begin(), failed.end()); // named in the engines' order, whichever failed first
    // The general message needs both: every started engine failed and there are no results. With
    // three started and two failed, the two are named in the title instead.
    if (int(failed.size()) >= m_nStarted && m_nResultCount == 0) {
        core::dialogHost().showBox(kBoxPlainMessage, LoadText(6012), LoadText(kEmptyTextNoEngineReached));
        return;
    }
    QStringList names;
    for (const int e : failed)
        names << EngineFailureName(m_kind, e);
    const QString title = QStringLiteral("%1 - %2").arg(LoadText(6012), names.join(QStringLiteral(", ")));
    core::dialogHost().showBox(kBoxPlainMessage, title, LoadText(6548));
}

void SearchReportModel::clearThread(int engineIndex)
{
    // An engine index is unique only within its kind of search, so an index stands for several
    // slots. The first one with a live thread is taken: in a feed search the Google slot is 0, and
    // index 0 clears RssMicro.
    auto clearFirst = [this](std::initializer_list<SearchEngineSlot> order) {
        for (const SearchEngineSlot s : order) {
            if (m_threadIds[slot(s)] != 0) {
                m_threadIds[slot(s)] = 0;
                return;
            }
        }
    };
    switch (engineIndex) {
    case 0:
        clearFirst({SearchEngineSlot::Google, SearchEngineSlot::RssMicro});
        break;
    case 1:
        clearFirst({SearchEngineSlot::Bing, SearchEngineSlot::IceRocket, SearchEngineSlot::Bloglines});
        break;
    case 2:
        clearFirst({SearchEngineSlot::Yahoo, SearchEngineSlot::Blogpulse});
        break;
    case 3:
        clearFirst({SearchEngineSlot::Baidu});
        break;
    case 4:
        clearFirst({SearchEngineSlot::Yandex});
        break;
    case 5:
        clearFirst({SearchEngineSlot::Sogou});
        break;
    default:
        break;
    }
}

void SearchReportModel::restoreSearchButtons()
{
    if (m_listener)
        m_listener->searchButtonsRestored();
    SearchRequest& request = GetSearchRequest();
    request.m_bSearching = 0;
    request.m_bStopping = 0;
}

void SearchReportModel::OnSearchThreadDone(int engineIndex)
{
    // 1, 2.
    clearThread(engineIndex);
    // The count does not go below 0, even if an end arrives that was not counted as a start.
    if (m_nRunning > 0)
        --m_nRunning;
    // Other threads are still at work; what follows is for the last one.
    if (m_nRunning > 0)
        return;
    // 3. The last engine of a stopped search: no clustering. The tab shows its resting icon.
    if (m_bStop) {
        // The rows found so far stay. Failures are not reported for a search that was stopped.
        restoreSearchButtons();
        m_nRunning = 0;
        m_nAnimFrame = 1;
        m_nTabIcon = m_bMainTab ? kMainTabIcon : kOtherTabIcon;
        if (m_listener)
            m_listener->tabIconChanged(m_nTabIcon);
        return;
    }
    // 4.1.
    if (m_nResultCount == 0) {
        // Not "no matched page" when no engine answered at all.
        const bool noneReached = m_nStarted > 0 && int(m_failedEngines.size()) >= m_nStarted;
        m_nEmptyTextId = noneReached ? kEmptyTextNoEngineReached : kEmptyTextNoMatch;
        setShownEmptyText(m_nEmptyTextId);
        if (m_listener)
            m_listener->rowsRepopulated();
    } else {
        // Rows are there, so the idle text is what a later reload of the texts falls back to.
        m_nEmptyTextId = kEmptyTextIdle;
    }
    // 4.2.
    if (m_bMainTab)
        clusterRows();
    // 4.3.
    m_animTimer->stop();
    m_nTabIcon = m_bMainTab ? kMainTabIcon : kOtherTabIcon;
    m_nAnimFrame = 1;
    if (m_listener)
        m_listener->tabIconChanged(m_nTabIcon);
    // 4.4.
    if (!m_bSiteSearch) {
        if (!m_bAdvanced && m_kind == SearchKind::Web && !GetWebPanelRelated().texts.isEmpty()) {
            if (m_listener)
                m_listener->relatedSuggestionsReady(GetWebPanelRelated());
            // Emptied right after the call, so the listener has to take what it needs while it is
            // being told.
            GetWebPanelRelated().clear();
        } else if (m_bAdvanced) {
            GetAdvancedPanelRelated().clear();
        }
        restoreSearchButtons();
    }
    // 4.5.
    m_bSiteSearch = false;
    // Comes last, so the tab, the icon and the buttons are already at rest when the box opens.
    reportFailedEngines();
}

const std::vector<watch::PAT_CLUSTER>& SearchReportModel::Clusters()
{
    // Too few rows to group. The stamp of the last clustering may stay, because rows can only
    // change along with the version.
    if (RowCount() < kMinClusterRows) {
        m_clusters.clear();
        return m_clusters;
    }
    // Without sets from outside, the model makes its own once and keeps them, so the pointer
    // compared below stays the same.
    if (!m_stopWords) {
        if (!m_ownStopWords)
            m_ownStopWords = std::make_unique<watch::StopWordSets>();
        m_stopWords = m_ownStopWords.get();
    }
    // The cached clusters hold while rows, query and stop words are unchanged. Code that alters a
    // row has to raise m_nRowsVersion, or stale clusters are returned here.
    if (m_nClusteredRows == m_nRowsVersion && m_clusteredQuery == m_strQuery && m_clusteredStopWords == m_stopWords)
        return m_clusters;
    // Pointers to the rows, in row order and used for this call; ShowClusterRows later reads the
    // ids of a cluster as row indexes.
    std::vector<const SearchResultRow*> rows;
    rows.reserve(m_records.size());
    for (const auto& r : m_records)
        rows.push_back(&r->Row());
    m_clusters = ClusterSearchResults(rows, m_strQuery, *m_stopWords);
    m_nClusteredRows = m_nRowsVersion;
    m_clusteredQuery = m_strQuery;
    m_clusteredStopWords = m_stopWords;
    return m_clusters;
}

void SearchReportModel::clusterRows()
{
    // The shared list is not touched then; the start of a main tab search has already emptied it.
    if (RowCount() < kMinClusterRows)
        return;
    SearchClusterList& list = GetClusterList();
    list.clusters = Clusters();
    list.m_nKeywordTotal = list.CountKeywords();
    if (m_listener)
        m_listener->clustersReady(list);
}

void SearchReportModel::OnTimer(int timerId)
{
    if (timerId == kSearchReportTimerId) {
        // The caption is renewed here and not per result, so its count moves once per refresh.
        UpdateTabCaption();
        if (m_listener)
            m_listener->rowsRepopulated();
        m_bAwaitingRefresh = false;
        m_refreshTimer->stop();
    } else if (timerId == kAnimTimerId) {
        // The frames are 1 and 2 for the main tab; another tab adds kOtherTabIcon to them.
        const int icon = m_bMainTab ? m_nAnimFrame : m_nAnimFrame + kOtherTabIcon;
        if (icon != m_nTabIcon) {
            m_nTabIcon = icon;
            if (m_listener)
                m_listener->tabIconChanged(icon);
        }
        m_nAnimFrame = m_nAnimFrame == 1 ? 2 : 1;
    }
}

std::vector<int> SearchReportModel::DefaultOrder() const
{
    // Sorts indexes and leaves the records in place, since m_rowByKey and the clusters refer to
    // rows by index.
    std::vector<int> order(m_records.size());
    std::iota(order.begin(), order.end(), 0);
    const QString setting = EngineOrderSetting(m_kind);
    // Stable, so rows that compare equal stay in order of arrival.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const CRecordSearch& ra = *m_records[std::size_t(a)];
        const CRecordSearch& rb = *m_records[std::size_t(b)];
        // A positive result puts a in front of b. Equal rows must give false, as the sort needs a
        // strict order.
        return CompareBySource(ra.Row(), rb.Row(), ra.Kind(), setting) > 0;
    });
    return order;
}

void SearchReportModel::ToggleMark(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    m_records[std::size_t(row)]->ToggleMark();
    if (m_listener) {
        m_listener->rowChanged(row);
        m_listener->rowsRepopulated();
    }
}

void SearchReportModel::UpdateColumnTexts()
{
    for (const auto& r : m_records)
        r->ReloadTexts();
    // Sends the text meant for reloads, which need not be the one on the screen.
    setShownEmptyText(m_nEmptyTextId);
}

void SearchReportModel::ResetNoItemsText()
{
    // With rows the empty text is not seen, so the caption is renewed instead.
    if (RowCount() > 0) {
        UpdateTabCaption();
    } else {
        m_nEmptyTextId = kEmptyTextIdle;
        setShownEmptyText(kEmptyTextIdle);
    }
    if (m_listener)
        m_listener->rowsRepopulated();
}

void SearchReportModel::AddRowCopy(const SearchResultRow& row, SearchKind kind)
{
    // Appends without merging: a copy whose key is already there becomes a row of its own, and the
    // key goes on naming the first.
    addRecord(row, kind, ResultMergeKey(row.url));
}

void SearchReportModel::ShowClusterRows(const watch::PAT_CLUSTER& cluster, const SearchReportModel& source,
                                        const QString& text)
{
    // The ids are row indexes of source, so the cluster has to come from that model's rows.
    for (const int id : cluster.ids) {
        // An index that names no row of the main tab (emptied since) is skipped.
        if (id < 0 || id >= source.RowCount())
            continue;
        const CRecordSearch& r = source.Record(id);
        AddRowCopy(r.Row(), r.Kind());
    }
    if (RowCount() == 0 && m_listener)
        m_listener->rowsRepopulated();
    // Added before the caption is made, so the caption includes it: three rows under "x", without
    // a site or earlier words, read "+x (3)".
    m_filterWords.append(text);
    UpdateTabCaption();
    if (m_listener)
        m_listener->rowsRepopulated();
}

SearchTabSnapshot SearchReportModel::Snapshot() const
{
    SearchTabSnapshot s;
    s.m_strTabQuery = m_strQuery;
    s.m_strSite = m_strSite;
    s.m_words = m_filterWords;
    s.m_pRows.reserve(m_records.size());
    // In order of arrival, not in the order that DefaultOrder gives.
    for (const auto& r : m_records)
        s.m_pRows.push_back(r->Row());
    return s;
}

void SearchReportModel::ClearRows()
{
    // Rows, keys and count are reset together. Threads are not stopped, the thread ids stay valid
    // and the listener is not told, so a running search goes on adding rows.
    m_records.clear();
    ++m_nRowsVersion;
    m_rowByKey.clear();
    m_nResultCount = 0;
}

void SearchReportModel::ShowEmptyText(int stringId)
{
    // Both ids are set, so a later UpdateColumnTexts shows the same text again.
    m_nEmptyTextId = stringId;
    setShownEmptyText(stringId);
}

void SearchReportModel::SetWebColumns(bool on)
{
    // Holds until the next StartSearch, which sets it from the kind of search.
    m_bWebColumns = on;
    if (m_listener)
        m_listener->columnsChanged(SiteColumnVisible(), TypeColumnVisible());
}

} // namespace search
