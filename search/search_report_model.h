// The model of one result tab: it starts one engine thread per ticked engine, merges their
// results into one row per page, counts them against the per-engine limit, collects related
// searches, reports connection failures, and clusters the rows when the last engine of the
// main tab ends. It owns no widget: a view shows its rows, caption, icon and empty-list text
// and is told of changes through SearchReportListener. UI thread only.
#pragma once

#include "platform/messages.h"
#include "search/related_search_lists.h"
#include "search/result_clustering.h"
#include "search/search_result_row.h"
#include "search/search_tab_snapshot.h"
#include "search/search_thread.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QTimer;

namespace watch {
struct StopWordSets;
}

namespace search {

class MetaSearchConfig;
class CSearchItem;

// Empty-list text ids.
inline constexpr int kEmptyTextIdle = 1311;
inline constexpr int kEmptyTextNoMatch = 1315;
inline constexpr int kEmptyTextSearching = 1316;
inline constexpr int kEmptyTextNoEngineReached = 32713;

// Tab images: 0 main tab at rest, 1 and 2 searching; 5 other tab at rest, 6 and 7 searching.
inline constexpr int kMainTabIcon = 0;
inline constexpr int kOtherTabIcon = 5;

// The ten engine threads in the model's order.
enum class SearchEngineSlot { Google, Bing, Yahoo, Baidu, Yandex, Sogou, IceRocket, Blogpulse, RssMicro, Bloglines };
inline constexpr int kEngineSlots = 10;

// What a tab tells the workspace around it. Every call comes on the UI thread; the defaults do
// nothing (a headless tab, a test).
class SearchReportListener {
public:
    virtual ~SearchReportListener() = default;
    // Re-populate the list: rows were added or removed (shown in the current sort order).
    virtual void rowsRepopulated() {}
    // One row's texts changed (Source after a merge, the mark).
    virtual void rowChanged(int /*row*/) {}
    virtual void captionChanged(const QString& /*caption*/) {}
    // The text the list shows while it has no rows.
    virtual void emptyTextChanged(int /*stringId*/) {}
    virtual void tabIconChanged(int /*image*/) {}
    // Site (main tab only) and Type columns exist only for web searches.
    virtual void columnsChanged(bool /*siteVisible*/, bool /*typeVisible*/) {}
    // Main tab, a new search: close every other tab, from the last down to the second.
    virtual void closeOtherTabs() {}
    // Main tab, a new search: empty the keyword-suggestion tree and, for a web search, the
    // related-search tree.
    virtual void clearSidePanes(bool /*relatedToo*/) {}
    // The panel of the kind shows its busy search button (icon 556, tooltip 5034).
    virtual void searchButtonsBusy(SearchKind /*kind*/, bool /*advanced*/) {}
    // Every panel's search button back to rest (icon 561, tooltip 5013).
    virtual void searchButtonsRestored() {}
    // Fill the related-search pane from the web panel's suggestions and repaint it.
    virtual void relatedSuggestionsReady(const RelatedSuggestions& /*suggestions*/) {}
    // Fill the keyword-suggestion pane from the cluster list and repaint it.
    virtual void clustersReady(const SearchClusterList& /*clusters*/) {}
    // Whether the engine check box (control id of the search panels) exists and is enabled.
    virtual bool engineCheckBoxEnabled(int /*controlId*/) { return true; }
};

class SearchReportModel {
public:
    explicit SearchReportModel(bool mainTab, SearchReportListener* listener = nullptr);
    ~SearchReportModel(); // stops its search
    SearchReportModel(const SearchReportModel&) = delete;
    SearchReportModel& operator=(const SearchReportModel&) = delete;

    void SetListener(SearchReportListener* listener) { m_listener = listener; }
    // The configuration the engine threads take their set-up from (default: the process's).
    void SetConfig(const MetaSearchConfig* config) { m_config = config; }
    // The stop-word sets of the clustering (default: a set of the model's own, made on first use).
    void SetStopWords(const watch::StopWordSets* sets) { m_stopWords = sets; }

    // Starts the search of the process-wide request in this tab.
    void StartSearch();
    // Sets the stop flags; threads end on their own and still report their end.
    void StopSearch();
    // Site tab: the threads skip related searches and the panels' buttons are left alone.
    void SetSiteSearch(bool on) { m_bSiteSearch = on; }
    void SetSite(const QString& site) { m_strSite = site; }

    // The message handlers (the engine threads reach them through Receiver()).
    int OnSearchResult(CSearchItem& item, quint32 threadId);
    int OnSearchRelated(const CSearchItem& item, quint32 threadId);
    void OnSearchFailed(int code, int engineIndex);
    void OnSearchThreadDone(int engineIndex);
    void OnTimer(int timerId); // 100 refresh, 101 animation
    platform::ReceiverHandle Receiver() const;

    // State.
    bool IsMainTab() const { return m_bMainTab; }
    bool IsSearching() const { return m_nRunning > 0; }
    int RunningCount() const { return m_nRunning; }
    bool IsStopped() const { return m_bStop; }
    bool AwaitingRefresh() const { return m_bAwaitingRefresh; }
    bool IsSiteSearch() const { return m_bSiteSearch; }
    SearchKind Kind() const { return m_kind; }
    QString Query() const { return m_strQuery; }
    QString Site() const { return m_strSite; }
    QStringList FilterWords() const { return m_filterWords; }
    int PerEngineLimit() const { return m_nPerEngineLimit; }
    // Results accepted from an engine index of a kind (0 outside its range).
    int EngineCounter(SearchKind kind, int engineIndex) const;
    // Thread id of a slot; 0 when none runs there.
    quint32 ThreadId(SearchEngineSlot slot) const { return m_threadIds[std::size_t(slot)]; }

    // Rows, in record order (the order they were added).
    int RowCount() const { return int(m_records.size()); }
    const CRecordSearch& Record(int row) const { return *m_records.at(std::size_t(row)); }
    // Rows created for this tab (shown in the caption).
    int ResultCount() const { return m_nResultCount; }
    // The clusters of the rows as they stand (empty below the minimum row count): the rows are
    // clustered once per result set, and later calls answer the same list until a row is added,
    // changed or removed, or the query or the stop words change.
    const std::vector<watch::PAT_CLUSTER>& Clusters();
    // Record order sorted as the list sorts by default: Source, descending (stable).
    std::vector<int> DefaultOrder() const;
    void ToggleMark(int row);

    // Caption, icon and empty-list text.
    QString Caption() const { return m_strCaption; }
    void UpdateTabCaption();
    int TabIcon() const { return m_nTabIcon; }
    // The id kept for text reloads, and the one on screen now (they differ while searching).
    int EmptyTextId() const { return m_nEmptyTextId; }
    int ShownEmptyTextId() const { return m_nShownEmptyTextId; }
    bool HasSiteColumn() const { return m_bHasSiteColumn; }
    bool SiteColumnVisible() const { return m_bHasSiteColumn && m_bWebColumns; }
    bool TypeColumnVisible() const { return m_bWebColumns; }
    void RemoveSiteColumn() { m_bHasSiteColumn = false; }
    // UI language change: site texts and the empty-list text from EmptyTextId.
    void UpdateColumnTexts();
    // A stopped search: refresh the caption when there are rows, else show the idle text.
    void ResetNoItemsText();

    // A new cluster tab: the rows of the main tab that the cluster names (indexes that name
    // no row are skipped), then the text as a filter word.
    void ShowClusterRows(const watch::PAT_CLUSTER& cluster, const SearchReportModel& source, const QString& text);
    // Adds a copy of a row (filter, cluster and history tabs).
    void AddRowCopy(const SearchResultRow& row, SearchKind kind);
    void SetQuery(const QString& query) { m_strQuery = query; }
    void AddFilterWord(const QString& word) { m_filterWords.append(word); }
    // The tab as it is saved.
    SearchTabSnapshot Snapshot() const;

    // The workspace's resets of a tab (a saved search shown, the main tab's close button):
    // every row goes, the count restarts, and the caption and empty text follow.
    void ClearRows();
    void SetCaptionIdle(bool idle) { m_bCaptionIdle = idle; }
    void ShowEmptyText(int stringId);
    void SetMainTab(bool mainTab) { m_bMainTab = mainTab; }
    // Kind and columns of rows that come from elsewhere (a saved or filtered tab).
    void SetKind(SearchKind kind) { m_kind = kind; }
    void SetWebColumns(bool on);

    // 0->10, 1->20, 2->30, 3->50, 4->100, 5->200, 6->300, 7->500, 8->0 (no limit).
    static int ResultsPerEngineFromIndex(int index);
    // The engine name of the failure box ("Google", "ICEROCKET", ...); empty for none.
    static QString EngineFailureName(SearchKind kind, int engineIndex);
    // The check boxes of the search panels that start the engines (control id per slot, 0 for
    // none), by the kind of search and the search country.
    static std::array<int, kEngineSlots> EngineCheckBoxes(const SearchKindFlags& kind, int country);

private:
    void addRecord(SearchResultRow row, SearchKind kind, const QString& key);
    int limitRule(int engineIndex);
    void setShownEmptyText(int id);
    void killTimers();
    void clearThread(int engineIndex);
    void restoreSearchButtons();
    void clusterRows();
    void reportFailedEngines();

    SearchReportListener* m_listener = nullptr;
    const MetaSearchConfig* m_config = nullptr;
    const watch::StopWordSets* m_stopWords = nullptr;
    std::unique_ptr<watch::StopWordSets> m_ownStopWords;
    // A receiver per search: messages of an earlier search's threads find it gone.
    std::unique_ptr<platform::Receiver> m_receiver;
    SearchRunPtr m_run;
    std::array<quint32, kEngineSlots> m_threadIds{};
    int m_nRunning = 0;
    int m_nStarted = 0;
    // Engines of this search that could not be reached, told once when the search ends.
    std::vector<int> m_failedEngines;
    bool m_bStop = false;
    bool m_bAwaitingRefresh = true;
    bool m_bMainTab = false;
    bool m_bCaptionIdle = true;
    bool m_bSiteSearch = false;
    bool m_bHasSiteColumn = true;
    bool m_bWebColumns = true;
    SearchKind m_kind = SearchKind::Web;
    bool m_bAdvanced = false;
    QString m_strQuery;
    QString m_strSite;
    QStringList m_filterWords;
    QString m_strCaption;
    int m_nEmptyTextId = kEmptyTextIdle;
    int m_nShownEmptyTextId = kEmptyTextIdle;
    int m_nPerEngineLimit = 0;
    std::array<int, 16> m_counters{};
    int m_nResultCount = 0;
    int m_nTabIcon = 0;
    int m_nAnimFrame = 1;
    std::unique_ptr<QTimer> m_refreshTimer;
    std::unique_ptr<QTimer> m_animTimer;

    std::vector<std::unique_ptr<CRecordSearch>> m_records;
    // Counts every change of the rows; the clusters were made at m_nClusteredRows.
    quint64 m_nRowsVersion = 0;
    quint64 m_nClusteredRows = ~quint64(0);
    QString m_clusteredQuery;
    const watch::StopWordSets* m_clusteredStopWords = nullptr;
    std::vector<watch::PAT_CLUSTER> m_clusters;
    // The merge key of each row (normalised address, case-folded) -> its first row.
    QHash<QString, int> m_rowByKey;
    // The last result's key: its room serves the next result unless a new row keeps it.
    QString m_keyScratch;
};

// The merge key of a result address: "/./", "/../", "//" in the path and a fragment behind the
// last "/" resolved, compared by Unicode case.
QString ResultMergeKey(const QString& url);

} // namespace search
