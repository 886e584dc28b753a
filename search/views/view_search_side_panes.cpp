/*
 * Fills the two trees beside the search results and turns a change of current item into a request
 * to the workspace. Rows carry indexes in their item data: a keyword row points into the pane's
 * own m_clusters, a related-search row into the shared list from search::GetRelatedSearchList().
 * The selection handlers read the index back, check its range and then ask the report view for a
 * tab or filter, or the web panel for a new search. The fill and clear methods need the tree to
 * exist, so both derived constructors call EnsureClient.
 */
#include "search/views/view_search_side_panes.h"

#include "search/related_search_lists.h"
#include "search/views/search_workspace.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_reports.h"
#include "ui/black_tree_ctrl.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace searchviews {

namespace {

constexpr int kClusterRole = Qt::UserRole + 1; // index into the pane's copies
constexpr int kSubRole = Qt::UserRole + 2;     // sub-keyword index, -1 for a cluster
constexpr int kRecordRole = Qt::UserRole + 3;  // related-search record

QIcon dotIcon(const QColor& c)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(c.darker());
    // The circle spans 4.5 to 11.5 on both axes, which centres it at 8 in the 16 pixel square.
    p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    return QIcon(pm);
}

shell::CBlackTreeCtrl* makeTree(QWidget* parent)
{
    auto* tree = new shell::CBlackTreeCtrl(parent);
    tree->Create();
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    return tree;
}

} // namespace

CViewPane::CViewPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void CViewPane::EnsureClient()
{
    // A repeated call keeps the first control; a second one would share the layout with it.
    if (m_client)
        return;
    m_client = CreateClientControl();
    if (m_client)
        layout()->addWidget(m_client);
}

QWidget* CViewPane::CreateClientControl()
{
    return new QWidget(this);
}

// ---- keyword proposals ----

CViewKeywordSuggest::CViewKeywordSuggest(SearchWorkspace* workspace, QWidget* parent) : CViewPane(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("CViewKeywordSuggest"));
    // The call stands here because in the base constructor the virtual CreateClientControl would
    // still resolve to CViewPane's version, a plain QWidget that Tree() must not cast.
    EnsureClient();
}

QWidget* CViewKeywordSuggest::CreateClientControl()
{
    shell::CBlackTreeCtrl* tree = makeTree(this);
    tree->setObjectName(QStringLiteral("KeywordTree"));
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) { OnSelChanged(now); });
    return tree;
}

QTreeWidget* CViewKeywordSuggest::Tree() const
{
    return static_cast<QTreeWidget*>(ClientControl());
}

// Answers the number of rows added: a cluster with two sub-keywords counts as 3.
int CViewKeywordSuggest::appendClusters(const search::SearchClusterList& list)
{
    QTreeWidget* tree = Tree();
    const QIcon icon = dotIcon(QColor(60, 130, 220));
    int items = 0;
    for (const watch::PAT_CLUSTER& c : list.clusters) {
        // Taken before the push, so it is the place of the new copy: with 3 copies held, the next
        // cluster gets 3. Rows of earlier fills keep their indexes.
        const int index = int(m_clusters.size());
        m_clusters.push_back(c);
        auto* top = new QTreeWidgetItem(tree, {c.text});
        top->setIcon(0, icon);
        top->setData(0, kClusterRole, index);
        top->setData(0, kSubRole, -1);
        ++items;
        for (int s = 0; s < int(c.next.size()); ++s) {
            auto* sub = new QTreeWidgetItem(top, {c.next[std::size_t(s)].text});
            sub->setIcon(0, icon);
            sub->setData(0, kClusterRole, index);
            sub->setData(0, kSubRole, s);
            ++items;
        }
    }
    return items;
}

void CViewKeywordSuggest::FillFromClusters(const search::SearchClusterList& clusters)
{
    const int items = appendClusters(clusters);
    search::GetClusterList().m_nKeywordTotal = items;
    Tree()->viewport()->update();
}

void CViewKeywordSuggest::ReloadFromClusters(const search::SearchClusterList& clusters)
{
    Clear();
    appendClusters(clusters);
}

void CViewKeywordSuggest::Clear()
{
    // Blocked so that emptying the tree does not reach OnSelChanged.
    QSignalBlocker block(Tree());
    Tree()->setCurrentItem(nullptr);
    Tree()->clear();
    // The copies go together with the rows, since the next fill numbers its clusters from 0 again.
    m_clusters.clear();
}

void CViewKeywordSuggest::OnSelChanged(QTreeWidgetItem* item)
{
    if (!item || !m_workspace || !m_workspace->Reports())
        return;
    const int index = item->data(0, kClusterRole).toInt();
    const int sub = item->data(0, kSubRole).toInt();
    if (index < 0 || index >= int(m_clusters.size()))
        return;
    const watch::PAT_CLUSTER& cluster = m_clusters[std::size_t(index)];
    CViewSearchReports* reports = m_workspace->Reports();
    // A top row holds -1 and falls through. A sub-keyword "live" under "jazz" opens a tab titled
    // "jazz+live".
    if (sub >= 0 && sub < int(cluster.next.size())) {
        reports->ShowClusterTab(cluster.next[std::size_t(sub)], cluster.text + QLatin1Char('+') + item->text(0));
        return;
    }
    // Without ids, or with -1 as the first one, the cluster's text is used as a filter. The empty
    // test must come first, as front() needs an element.
    if (cluster.ids.empty() || cluster.ids.front() == -1) {
        reports->FilterSearchResults(cluster.text);
        return;
    }
    reports->ShowClusterTab(cluster, cluster.text);
}

// ---- related searches ----

CViewRelatedString::CViewRelatedString(SearchWorkspace* workspace, QWidget* parent) : CViewPane(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("CViewRelatedString"));
    EnsureClient();
}

QWidget* CViewRelatedString::CreateClientControl()
{
    shell::CBlackTreeCtrl* tree = makeTree(this);
    tree->setObjectName(QStringLiteral("RelatedTree"));
    tree->setRootIsDecorated(false);
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) { OnSelChanged(now); });
    return tree;
}

QTreeWidget* CViewRelatedString::Tree() const
{
    return static_cast<QTreeWidget*>(ClientControl());
}

void CViewRelatedString::FillFromSuggestions(const QStringList& texts, const QStringList& tags)
{
    // An empty answer leaves the shared list and its count as they were.
    if (texts.isEmpty())
        return;
    search::RelatedSearchList& list = search::GetRelatedSearchList();
    const QIcon fresh = dotIcon(QColor(120, 120, 120));
    for (int i = 0; i < texts.size() && i < search::RelatedSearchList::kMax; ++i) {
        // Grows the shared list just far enough for index i to be assigned.
        while (list.entries.size() <= i)
            list.entries.append(QString());
        list.entries[i] = texts.at(i);
        // The tag is in the label only; the list keeps the bare text, which is what a later search
        // uses. value(i) gives an empty text when there are fewer tags than texts.
        auto* item = new QTreeWidgetItem(Tree(), {texts.at(i) + tags.value(i)});
        item->setIcon(0, fresh);
        item->setData(0, kRecordRole, i);
    }
    list.count = std::min<int>(int(texts.size()), search::RelatedSearchList::kMax);
    Tree()->viewport()->update();
}

void CViewRelatedString::Clear()
{
    // Only the rows go; the shared list keeps its entries.
    QSignalBlocker block(Tree());
    Tree()->setCurrentItem(nullptr);
    Tree()->clear();
}

void CViewRelatedString::OnSelChanged(QTreeWidgetItem* item)
{
    if (!item || !m_workspace || !m_workspace->WebPanel())
        return;
    const int record = item->data(0, kRecordRole).toInt();
    const search::RelatedSearchList& list = search::GetRelatedSearchList();
    // The list is shared, so its size is checked again at the time of the choice.
    if (record < 0 || record >= list.entries.size())
        return;
    item->setIcon(0, dotIcon(QColor(40, 170, 60))); // chosen
    CSearchPanel* web = m_workspace->WebPanel();
    web->SetQueryText(list.entries.at(record));
    web->OnSearchButton();
}

} // namespace searchviews
