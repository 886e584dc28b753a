// The side panes beside the result list: the keyword proposals (a two-level tree of the
// clusters of the finished search) and the related searches the engines proposed. Choosing a
// keyword opens a filtered tab; choosing a related search runs it as a web search.
#pragma once

#include "search/result_clustering.h"

#include <QPointer>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace searchviews {

class SearchWorkspace;

// A pane window whose client control fills it.
class CViewPane : public QWidget {
    Q_OBJECT
public:
    explicit CViewPane(QWidget* parent = nullptr);
    QWidget* ClientControl() const { return m_client; }

protected:
    // Makes the client control once (the derived panes make their trees).
    void EnsureClient();
    virtual QWidget* CreateClientControl();

private:
    QWidget* m_client = nullptr;
};

class CViewKeywordSuggest : public CViewPane {
    Q_OBJECT
public:
    explicit CViewKeywordSuggest(SearchWorkspace* workspace, QWidget* parent = nullptr);

    QTreeWidget* Tree() const;
    // Appends the clusters and their sub-keywords (the tree is not emptied first) and sets the
    // list's keyword total.
    void FillFromClusters(const search::SearchClusterList& clusters);
    // Empties the tree, then fills it without touching the total.
    void ReloadFromClusters(const search::SearchClusterList& clusters);
    void Clear();
    void OnSelChanged(QTreeWidgetItem* item);

protected:
    QWidget* CreateClientControl() override;

private:
    int appendClusters(const search::SearchClusterList& clusters);

    QPointer<SearchWorkspace> m_workspace;
    // Copies of the clusters the items stand for (the shared list may change meanwhile).
    std::vector<watch::PAT_CLUSTER> m_clusters;
};

class CViewRelatedString : public CViewPane {
    Q_OBJECT
public:
    explicit CViewRelatedString(SearchWorkspace* workspace, QWidget* parent = nullptr);

    QTreeWidget* Tree() const;
    void FillFromSuggestions(const QStringList& texts, const QStringList& tags);
    void Clear();
    void OnSelChanged(QTreeWidgetItem* item);

protected:
    QWidget* CreateClientControl() override;

private:
    QPointer<SearchWorkspace> m_workspace;
};

} // namespace searchviews
