// One result tab: the list over a tab's result model (search/search_report_model.h) with its
// five columns, the secondary tabs' fills (word filter, saved tab, cluster), and the commands on
// its rows: the context menu, the title and site links, and the feed rows' subscribe button.
#pragma once

#include "search/search_report_model.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QModelIndex;
class QTimer;

namespace shell {
class BaseReportControl;
}

namespace searchviews {

class SearchWorkspace;
class CViewSearchReports;
class ResultTableModel;

// Report columns.
enum ResultColumn : int { COL_MARK = 0, COL_TITLE = 1, COL_SITE = 2, COL_TYPE = 3, COL_SOURCE = 4 };
// Context-menu commands.
enum ResultCommand : int { ID_SAVE_TO_LIBRARY = 293, ID_FORWARD_EMAIL = 294, ID_OPEN_EXTERNAL = 99, ID_SHARE = 9991 };

class CViewSearchReport : public QWidget, public search::SearchReportListener {
    Q_OBJECT

public:
    CViewSearchReport(SearchWorkspace* workspace, CViewSearchReports* owner, bool mainTab, QWidget* parent = nullptr);
    ~CViewSearchReport() override; // stops its search first

    search::SearchReportModel& Model() { return *m_model; }
    const search::SearchReportModel& Model() const { return *m_model; }
    shell::BaseReportControl* List() const { return m_list; }
    CViewSearchReports* OwnerPane() const;

    void StartSearch();
    void StopSearch();
    // Bumped whenever the rows are replaced: a pending title click of older rows is dropped.
    int Generation() const { return m_generation; }

    // A new word-filter tab over another tab's records.
    void FilterRows(const QString& word, const CViewSearchReport& source);
    // One tab of a saved search.
    void LoadSavedRows(const search::SearchTabSnapshot& snapshot, int tabIndex);
    void ShowClusterRows(const watch::PAT_CLUSTER& cluster, const CViewSearchReport& source, const QString& text);
    // Every row gone, the count 0, the query empty and the idle text; `captionIdle` for the
    // main tab's close button.
    void ResetTab(bool captionIdle);
    void RemoveSiteColumn();

    // Rows as the list shows them (display position -> record index).
    int DisplayCount() const;
    int RecordAt(int displayRow) const;
    int DisplayRowOf(int record) const;
    // The focused record, -1 for none; the selected records in display order.
    int FocusedRecord() const;
    std::vector<int> SelectedRecords() const;
    void SortByColumn(int column, bool descending);

    // Row commands.
    // The menu for a right click at a list position; null when the cursor is not over a row.
    std::unique_ptr<QMenu> PrepareRowMenu(const QPoint& viewportPos);
    void OnRowCommand(int id);
    void OnOpenResult(int record);
    void OnHyperlinkClick(int record, int column);
    void OnItemButtonClick(int record);
    void OnShare();
    // The main tab's 300 ms title-click timer (fires ShowClickedResult).
    QTimer* ClickTimer() const { return m_clickTimer; }
    void ShowClickedResult();

    QString EmptyText() const;

    // SearchReportListener.
    void rowsRepopulated() override;
    void rowChanged(int row) override;
    void captionChanged(const QString& caption) override;
    void emptyTextChanged(int stringId) override;
    void tabIconChanged(int image) override;
    void columnsChanged(bool siteVisible, bool typeVisible) override;
    void closeOtherTabs() override;
    void clearSidePanes(bool relatedToo) override;
    void searchButtonsBusy(search::SearchKind kind, bool advanced) override;
    void searchButtonsRestored() override;
    void relatedSuggestionsReady(const search::RelatedSuggestions& suggestions) override;
    void clustersReady(const search::SearchClusterList& clusters) override;
    bool engineCheckBoxEnabled(int controlId) override;

signals:
    void captionTextChanged(const QString& caption);
    void iconChanged(int image);

private:
    void onClicked(const QModelIndex& index, const QPoint& pos);
    void onContextMenu(const QPoint& pos);

    QPointer<SearchWorkspace> m_workspace;
    QPointer<CViewSearchReports> m_owner;
    std::unique_ptr<search::SearchReportModel> m_model;
    ResultTableModel* m_table = nullptr;
    shell::BaseReportControl* m_list = nullptr;
    int m_generation = 0;
    // The main tab's pending title click.
    QTimer* m_clickTimer = nullptr;
    struct PendingClick {
        QPointer<CViewSearchReport> view;
        int generation = -1;
        int record = -1;
    } m_click;
};

} // namespace searchviews
