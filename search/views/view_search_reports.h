// The result pane: a tab per result view (the main tab always first), the "Search Tools" bar
// with "Save to My Search Results" and the "Search Result Filter" bar with its word combo.
#pragma once

#include "search/result_clustering.h"
#include "search/search_tab_snapshot.h"

#include <QPointer>
#include <QTabWidget>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolBar;
class QToolButton;

namespace searchviews {

class SearchWorkspace;
class CViewSearchReport;

// The tab strip: its close button acts on the selected tab; a right press does nothing.
class CSearchTabControl : public QTabWidget {
    Q_OBJECT
public:
    explicit CSearchTabControl(QWidget* parent = nullptr);
    QToolButton* CloseButton() const { return m_close; }

signals:
    void closeButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QToolButton* m_close = nullptr;
};

class CViewSearchReports : public QWidget {
    Q_OBJECT

public:
    enum CommandId : int { ID_SAVE_TO_HISTORY = 32886, ID_FILTER_LABEL = 32882, ID_FILTER_COMBO = 32883, ID_START_FILTER = 32884 };

    explicit CViewSearchReports(SearchWorkspace* workspace, QWidget* parent = nullptr);
    ~CViewSearchReports() override;

    CViewSearchReport* MainReport() const { return m_main; }
    CSearchTabControl* Tabs() const { return m_tabs; }
    int TabCount() const;
    CViewSearchReport* ReportAt(int tab) const;
    CViewSearchReport* SelectedReport() const;
    QComboBox* FilterCombo() const { return m_filterCombo; }

    void UpdateTexts();
    void UpdateLayout();

    void AddReportTab(const QString& caption, int image, CViewSearchReport* view);
    // A new view in the tab strip (not selected), site column removed.
    CViewSearchReport* NewSecondaryTab();
    void CloseTab(int index);
    // From the last down to the second, each stopped first.
    void CloseOtherTabs();

    void SearchSameSite(const QString& host);
    void OnStartFilter();
    void FilterCurrentTab(const QString& word);
    bool FindMatchingTab(const CViewSearchReport& source, const QString& word);
    void FilterSearchResults(const QString& word);
    void ShowClusterTab(const watch::PAT_CLUSTER& cluster, const QString& text);
    void ShowHistoryReport(const search::SearchTabSet& tabs);
    void OnSaveToHistory();
    void OnCloseButtonClick();

    static QIcon TabImage(int image);

private:
    void trackCaption(CViewSearchReport* view);

    QPointer<SearchWorkspace> m_workspace;
    QToolBar* m_toolsBar = nullptr;
    QToolBar* m_filterBar = nullptr;
    QLabel* m_filterLabel = nullptr;
    QComboBox* m_filterCombo = nullptr;
    CSearchTabControl* m_tabs = nullptr;
    CViewSearchReport* m_main = nullptr;
};

} // namespace searchviews
