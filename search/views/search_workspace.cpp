/*
 * Builds the nine panels and panes of the workspace under one frame and passes calls between them
 * and the frame. The panels are made and set up in a fixed order, then hidden until something
 * shows them. What the workspace asks of the frame goes through optional callbacks, and an unset
 * callback makes the call do nothing or fall back to a default. Option changes arrive through the
 * shared search order hooks, which the constructor sets and the destructor clears. Stopping a
 * search can need the event loop, so the waits here keep it running.
 */
#include "search/views/search_workspace.h"

#include "platform/desktop.h"
#include "platform/messages.h"
#include "search/search_order.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_history.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_report.h"
#include "search/views/view_search_reports.h"
#include "search/views/view_search_side_panes.h"
#include "ui/combo_input.h"
#include "watch/stop_words.h"

#include <QWidget>

namespace searchviews {

SearchWorkspace::SearchWorkspace(QWidget* frame) : QObject(frame), m_frame(frame)
{
    // Made ahead of the views because StopWords() dereferences the pointer without a check.
    m_stopWords = std::make_unique<watch::StopWordSets>();
    // Web, advanced, news, blog, feed, each set up right after it is made.
    m_web = new CViewSearch(this, frame);
    m_web->InitPanel();
    m_advanced = new CViewAdvancedSearch(this, frame);
    m_advanced->InitPanel();
    m_news = new CViewSearchNews(this, frame);
    m_news->InitPanel();
    m_blog = new CViewSearchBlog(this, frame);
    m_blog->InitPanel();
    m_feed = new CViewSearchFeed(this, frame);
    m_feed->InitPanel();
    m_reports = new CViewSearchReports(this, frame);
    m_keywords = new CViewKeywordSuggest(this, frame);
    m_related = new CViewRelatedString(this, frame);
    m_history = new CViewSearchHistory(this, frame);
    for (QWidget* w : std::initializer_list<QWidget*>{m_web, m_advanced, m_news, m_blog, m_feed, m_reports, m_keywords,
                                                      m_related, m_history})
        w->hide();

    // The options sheet's order change reaches the panels and the open results.
    auto& hooks = search::searchOrderHooks();
    // The hooks are held outside the workspace, so the lambdas capture a guarded pointer. A call
    // that comes after the workspace is gone finds it null and returns.
    QPointer<SearchWorkspace> self = this;
    hooks.reloadOptions = [self] {
        if (self)
            self->ReloadPanelOptions(true);
    };
    hooks.resortOpenResults = [self] {
        if (!self || !self->m_reports)
            return;
        for (int i = 0; i < self->m_reports->TabCount(); ++i)
            if (CViewSearchReport* r = self->m_reports->ReportAt(i))
                r->rowsRepopulated();
    };
}

SearchWorkspace::~SearchWorkspace()
{
    // Cleared first, so that no order change can call into the workspace while its tabs are being
    // stopped.
    auto& hooks = search::searchOrderHooks();
    hooks.reloadOptions = nullptr;
    hooks.resortOpenResults = nullptr;
    // The tabs stop their engines before anything else goes.
    if (m_reports) {
        for (int i = 0; i < m_reports->TabCount(); ++i)
            if (CViewSearchReport* r = m_reports->ReportAt(i))
                r->StopSearch();
    }
}

CViewSearchReport* SearchWorkspace::MainReport() const
{
    return m_reports ? m_reports->MainReport() : nullptr;
}

CSearchPanel* SearchWorkspace::PanelOfKind(search::SearchKind kind) const
{
    // Any kind without a panel of its own falls to the web panel, so the switch itself yields no
    // null.
    switch (kind) {
    case search::SearchKind::News: return m_news;
    case search::SearchKind::Blog: return m_blog;
    case search::SearchKind::Feed: return m_feed;
    default: return m_web;
    }
}

QWidget* SearchWorkspace::PaneWidget(int paneId) const
{
    switch (paneId) {
    case PANE_NEWS_SEARCH: return m_news;
    case PANE_BLOG_SEARCH: return m_blog;
    case PANE_FEED_SEARCH: return m_feed;
    case PANE_RELATED: return m_related;
    case PANE_RESULTS: return m_reports;
    case PANE_BASIC_SEARCH: return m_web;
    case PANE_ADVANCED_SEARCH: return m_advanced;
    case PANE_PROPOSALS: return m_keywords;
    case PANE_HISTORY: return m_history;
    default: return nullptr;
    }
}

void SearchWorkspace::ReloadAll()
{
    ReloadPanelOptions(true);
    if (m_history)
        m_history->FillTree();
    if (m_reports) {
        m_reports->UpdateTexts();
        m_reports->UpdateLayout();
    }
}

void SearchWorkspace::ReloadPanelOptions(bool advancedToo)
{
    // The casts give the list one element type, since the four panels are different classes. The
    // advanced panel is not a CSearchPanel and is handled separately below.
    for (CSearchPanel* p : {static_cast<CSearchPanel*>(m_web), static_cast<CSearchPanel*>(m_news),
                            static_cast<CSearchPanel*>(m_blog), static_cast<CSearchPanel*>(m_feed)})
        if (p)
            p->ReloadOptions();
    if (advancedToo && m_advanced)
        m_advanced->ReloadOptions();
}

void SearchWorkspace::Wait(std::chrono::milliseconds span)
{
    // The nested loop: an engine thread blocked in a send to a view is answered meanwhile.
    platform::waitUntil([] { return false; }, span);
}

// The waits add up: three open tabs hold the caller for about 300 ms. An empty tab slot is skipped
// without a wait.
void SearchWorkspace::StopAllTabs()
{
    if (!m_reports)
        return;
    // The count is read again on each pass because Wait runs a nested event loop, in which tabs
    // may come or go.
    for (int i = 0; i < m_reports->TabCount(); ++i) {
        CViewSearchReport* r = m_reports->ReportAt(i);
        if (!r)
            continue;
        r->StopSearch();
        Wait(std::chrono::milliseconds(100));
    }
}

bool SearchWorkspace::IsPaneOpen(int paneId) const
{
    // With no hook set a pane counts as closed, so PutSmartSearchText then fills no panel.
    return m_hooks.isPaneOpen && m_hooks.isPaneOpen(paneId);
}

void SearchWorkspace::ShowPane(int paneId)
{
    if (m_hooks.showPane)
        m_hooks.showPane(paneId);
}

void SearchWorkspace::ClosePane(int paneId)
{
    if (m_hooks.closePane)
        m_hooks.closePane(paneId);
}

void SearchWorkspace::PutSmartSearchText(const QString& text)
{
    for (CSearchPanel* panel : {static_cast<CSearchPanel*>(m_news), static_cast<CSearchPanel*>(m_blog),
                                static_cast<CSearchPanel*>(m_feed)})
        if (panel && IsPaneOpen(panel->PaneId()))
            panel->SetQueryText(text);
    shell::CComboInput* advanced = m_advanced ? m_advanced->WordField(CSearchPanel::IDC_QUERY) : nullptr;
    // The order of the two blocks decides when both panels are open. The web box takes the text
    // and the advanced one is emptied, then the advanced box takes it and the web box is emptied,
    // so the text ends up in the advanced panel.
    if (m_web && IsPaneOpen(PANE_BASIC_SEARCH)) {
        m_web->SetQueryText(text);
        if (advanced)
            advanced->setEditText(QString());
    }
    if (advanced && IsPaneOpen(PANE_ADVANCED_SEARCH)) {
        advanced->setEditText(text);
        if (m_web)
            m_web->SetQueryText(QString());
    }
}

QString SearchWorkspace::CurrentQuery() const
{
    // Follows the selected tab, while FirstQuery keeps to tab 0. Either gives an empty string when
    // there is no such tab.
    const CViewSearchReport* view = m_reports ? m_reports->SelectedReport() : nullptr;
    return view ? view->Model().Query() : QString();
}

QStringList SearchWorkspace::CurrentWords() const
{
    const CViewSearchReport* view = m_reports ? m_reports->SelectedReport() : nullptr;
    return view ? view->Model().FilterWords() : QStringList();
}

QString SearchWorkspace::FirstQuery() const
{
    const CViewSearchReport* view = m_reports ? m_reports->ReportAt(0) : nullptr;
    return view ? view->Model().Query() : QString();
}

void SearchWorkspace::ShowResult(const search::SearchResultRow& row)
{
    // Checked again here: only web pages reach the browser pane.
    if (!search::IsWebAddress(row.url) || !m_hooks.showItem)
        return;
    // Keeps the index inside the per-engine arrays: a shownEngine of -1 reads slot 0, and one past
    // the end reads the last slot.
    const int e = std::clamp(row.shownEngine, 0, search::kRowEngineSlots - 1);
    m_hooks.showItem(row.url, row.title[std::size_t(e)], row.description[std::size_t(e)]);
}

bool SearchWorkspace::OpenExternal(const QString& url)
{
    if (!search::IsWebAddress(url))
        return false;
    // A set hook has the final word: its false is returned as it is, without trying the desktop's
    // browser.
    if (m_hooks.openExternal)
        return m_hooks.openExternal(url);
    return platform::desktop::openWebLink(url);
}

} // namespace searchviews
