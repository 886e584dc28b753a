// The meta-search workspace as its frame holds it: the five input panels, the result reports,
// the keyword proposal, related-search and history panes, and what they reach of one another.
// The frame docks the widgets and answers the workspace's questions about its panes and its
// browser through the hooks. UI thread only.
#pragma once

#include "search/search_result_row.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace watch {
struct StopWordSets;
}

namespace searchviews {

class CSearchPanel;
class CViewSearch;
class CViewSearchNews;
class CViewSearchBlog;
class CViewSearchFeed;
class CViewAdvancedSearch;
class CViewSearchReports;
class CViewSearchReport;
class CViewKeywordSuggest;
class CViewRelatedString;
class CViewSearchHistory;

// Docking pane ids of the workspace's views.
enum SearchPaneId : int {
    PANE_NEWS_SEARCH = 2,
    PANE_BLOG_SEARCH = 3,
    PANE_FEED_SEARCH = 4,
    PANE_RELATED = 5,
    PANE_RESULTS = 110,
    PANE_BASIC_SEARCH = 1105,
    PANE_ADVANCED_SEARCH = 1106,
    PANE_PROPOSALS = 1107,
    PANE_HISTORY = 1108,
};

struct SearchWorkspaceHooks {
    // The frame's docking panes.
    std::function<bool(int paneId)> isPaneOpen;
    std::function<void(int paneId)> showPane;
    std::function<void(int paneId)> closePane;
    // The frame's current item controller shows a result page in the browser pane.
    std::function<void(const QString& url, const QString& title, const QString& description)> showItem;
    // Row commands whose dialogs live elsewhere (save to the library, forward by e-mail).
    std::function<void(const QString& url, const QString& title, const QString& description, const QString& site)>
        saveToLibrary;
    std::function<void(const QString& url, const QString& title, const QString& extension)> forwardByEmail;
    // The browser pane shows the service's share page for the query.
    std::function<void(const QString& query)> showSharePage;
    // The main window switches to News and subscribes the feed address.
    std::function<void()> switchToNews;
    std::function<void(const QString& url)> subscribeNewsUrl;
    // Opens a web address outside the program (default: the desktop's browser).
    std::function<bool(const QString& url)> openExternal;
};

class SearchWorkspace : public QObject {
    Q_OBJECT

public:
    explicit SearchWorkspace(QWidget* frame);
    ~SearchWorkspace() override;

    SearchWorkspaceHooks& Hooks() { return m_hooks; }
    QWidget* Frame() const { return m_frame; }

    CViewSearch* WebPanel() const { return m_web; }
    CViewAdvancedSearch* AdvancedPanel() const { return m_advanced; }
    CViewSearchNews* NewsPanel() const { return m_news; }
    CViewSearchBlog* BlogPanel() const { return m_blog; }
    CViewSearchFeed* FeedPanel() const { return m_feed; }
    CViewSearchReports* Reports() const { return m_reports; }
    CViewSearchReport* MainReport() const;
    CViewKeywordSuggest* Keywords() const { return m_keywords; }
    CViewRelatedString* Related() const { return m_related; }
    CViewSearchHistory* History() const { return m_history; }
    // The category panel of a kind (web for basic and advanced web searches).
    CSearchPanel* PanelOfKind(search::SearchKind kind) const;
    // The widget of a pane id, null for another id.
    QWidget* PaneWidget(int paneId) const;

    // The stop-word sets of the clustering, made once with the workspace.
    const watch::StopWordSets& StopWords() const { return *m_stopWords; }

    // The layout reset and a UI-language change: the five panels' options, the history tree,
    // the reports' texts.
    void ReloadAll();
    // The four category panels' options (the advanced one too when asked).
    void ReloadPanelOptions(bool advancedToo);
    // Stops the search of every open result tab, each followed by a 100 ms wait that keeps
    // answering the engines.
    void StopAllTabs();
    static void Wait(std::chrono::milliseconds span);

    // Pane helpers over the hooks.
    bool IsPaneOpen(int paneId) const;
    void ShowPane(int paneId);
    void ClosePane(int paneId);

    // Smart search from a page: the text goes into the box of every open input panel; the web
    // and advanced panels share one query, so the one that takes it clears the other's.
    void PutSmartSearchText(const QString& text);
    // What the browser pane highlights: the current tab's query and filter words, the first
    // tab's query.
    QString CurrentQuery() const;
    QStringList CurrentWords() const;
    QString FirstQuery() const;

    // The frame's row commands.
    void ShowResult(const search::SearchResultRow& row);
    bool OpenExternal(const QString& url);

private:
    QPointer<QWidget> m_frame;
    SearchWorkspaceHooks m_hooks;
    std::unique_ptr<watch::StopWordSets> m_stopWords;
    CViewSearch* m_web = nullptr;
    CViewAdvancedSearch* m_advanced = nullptr;
    CViewSearchNews* m_news = nullptr;
    CViewSearchBlog* m_blog = nullptr;
    CViewSearchFeed* m_feed = nullptr;
    CViewSearchReports* m_reports = nullptr;
    CViewKeywordSuggest* m_keywords = nullptr;
    CViewRelatedString* m_related = nullptr;
    CViewSearchHistory* m_history = nullptr;
};

} // namespace searchviews
