// The search input panels: web, news, blogs and feeds (one on screen at a time, swapped by
// their category chooser), the language chooser shared with the advanced panel, and the market
// change that all five follow.
#pragma once

#include "search/search_request.h"
#include "search/search_result_row.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <map>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace shell {
class CComboInput;
}

namespace searchviews {

class SearchWorkspace;

// The language chooser: a browse button bound to a text control and a list of language ids.
class CSearchLanguageButton : public QPushButton {
    Q_OBJECT

public:
    explicit CSearchLanguageButton(QWidget* parent = nullptr);
    void Bind(QLineEdit* text, QList<int>* languages);
    void UpdateLanguageText();
    // The menu (2800 first, the rest sorted), marks on the bound ids.
    std::unique_ptr<class QMenu> BuildMenu() const;
    // The choice of an id from the menu.
    void Choose(int id);
    void OnClicked();
    // One open menu at a time, for every chooser.
    static bool MenuOpen();

private:
    QPointer<QLineEdit> m_text;
    QList<int>* m_languages = nullptr;
};

// Market change rules, whichever panel's market combo changed.
enum class MarketSource { Web, News, Blog, Feed, Advanced };
void OnMarketChanged(SearchWorkspace& workspace, MarketSource source, int marketId);

class CSearchPanel : public QWidget {
    Q_OBJECT

public:
    enum Category { CATEGORY_WEB = 0, CATEGORY_NEWS = 1, CATEGORY_BLOG = 2, CATEGORY_FEED = 3 };
    // Control ids of the panels.
    enum ControlId : int {
        IDC_QUERY = 167,
        IDC_SEARCH_BUTTON = 189,
        IDC_CATEGORY = 35239,
        IDC_RESULTS = 163,
        IDC_COUNTRY = 162,
        IDC_FILE_TYPE = 174,
        IDC_SORT = 35246,
        IDC_LANGUAGE_LIST = 32972,
    };

    CSearchPanel(SearchWorkspace* workspace, Category category, QWidget* parent = nullptr);

    Category GetCategory() const { return m_category; }
    search::SearchKind Kind() const;
    MarketSource Source() const;
    int PaneId() const;

    void InitPanel();
    // Refills captions, tooltips and lists; 0 without a language manager.
    int ReloadOptions();
    void UpdateEngineCaption();
    void UpdateEngineBoxes();
    void LayoutOptionLabels();

    void OnSearchButton();
    void RunSearch();
    void RestoreFromRequest(const search::SearchRequest& request);
    void OnCategoryChanged(int entry);
    // The panel's market combo shows the market (no change notice).
    void SelectMarket(int marketId);

    // The result view's calls: the busy button with tip 5034, and back to rest.
    void ShowStopTip();
    void RestoreSearchButton();
    bool IsEngineBoxEnabled(int controlId) const;

    // Controls, for the workspace and tests.
    shell::CComboInput* QueryField() const { return m_query; }
    QString QueryText() const;
    void SetQueryText(const QString& text);
    QPushButton* SearchButton() const { return m_searchButton; }
    QComboBox* CategoryChooser() const { return m_categoryCombo; }
    QComboBox* MarketCombo() const { return m_market; }
    QComboBox* ResultsCombo() const { return m_results; }
    QComboBox* CountryCombo() const { return m_country; }
    QComboBox* FileTypeCombo() const { return m_fileType; }
    QComboBox* SortCombo() const { return m_sort; }
    QComboBox* LanguageCombo() const { return m_languageList; }
    CSearchLanguageButton* LanguageButton() const { return m_languageButton; }
    QLineEdit* LanguageText() const { return m_languageText; }
    QGroupBox* EngineGroup() const { return m_engineGroup; }
    // The engine box of a control id, null for none of this panel.
    QCheckBox* EngineBox(int controlId) const;
    // The box ids left to right.
    std::array<int, 3> EngineBoxIds() const;
    QList<int>& Languages() { return m_languagesChosen; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct BoxRule {
        QString label;
        int engineId = 0;   // 0: a fixed rule
        int fixedState = 0; // for fixed rules: 1 enabled and ticked, -1 disabled
        int availability = 0; // 0 basic, 1 advanced, 2 news
    };
    BoxRule RuleOf(int controlId) const;
    void ReadTicks();
    void WriteRequest(search::SearchRequest& r) const;

    QPointer<SearchWorkspace> m_workspace;
    Category m_category;
    bool m_initialised = false;
    bool m_resultsDefaultApplied = false;
    std::array<int, 3> m_ticks{1, 1, 1};
    QList<int> m_languagesChosen{2800};
    std::map<QString, int> m_countryMap;

    QGroupBox* m_keywordGroup = nullptr;
    QGroupBox* m_engineGroup = nullptr;
    QGroupBox* m_resultGroup = nullptr;
    shell::CComboInput* m_query = nullptr;
    QPushButton* m_searchButton = nullptr;
    QComboBox* m_categoryCombo = nullptr;
    std::array<QCheckBox*, 3> m_boxes{};
    QComboBox* m_market = nullptr;
    QLabel* m_resultsLabel = nullptr;
    QComboBox* m_results = nullptr;
    // web
    QLabel* m_languageLabel = nullptr;
    QLineEdit* m_languageText = nullptr;
    CSearchLanguageButton* m_languageButton = nullptr;
    QLabel* m_countryLabel = nullptr;
    QComboBox* m_country = nullptr;
    QLabel* m_fileTypeLabel = nullptr;
    QComboBox* m_fileType = nullptr;
    // news
    QLabel* m_sortLabel = nullptr;
    QComboBox* m_sort = nullptr;
    // blog, feed
    QComboBox* m_languageList = nullptr;
};

class CViewSearch : public CSearchPanel {
    Q_OBJECT
public:
    explicit CViewSearch(SearchWorkspace* w, QWidget* parent = nullptr) : CSearchPanel(w, CATEGORY_WEB, parent)
    {
        setObjectName(QStringLiteral("CViewSearch"));
    }
};
class CViewSearchNews : public CSearchPanel {
    Q_OBJECT
public:
    explicit CViewSearchNews(SearchWorkspace* w, QWidget* parent = nullptr) : CSearchPanel(w, CATEGORY_NEWS, parent)
    {
        setObjectName(QStringLiteral("CViewSearchNews"));
    }
};
class CViewSearchBlog : public CSearchPanel {
    Q_OBJECT
public:
    explicit CViewSearchBlog(SearchWorkspace* w, QWidget* parent = nullptr) : CSearchPanel(w, CATEGORY_BLOG, parent)
    {
        setObjectName(QStringLiteral("CViewSearchBlog"));
    }
};
class CViewSearchFeed : public CSearchPanel {
    Q_OBJECT
public:
    explicit CViewSearchFeed(SearchWorkspace* w, QWidget* parent = nullptr) : CSearchPanel(w, CATEGORY_FEED, parent)
    {
        setObjectName(QStringLiteral("CViewSearchFeed"));
    }
};

} // namespace searchviews
