// The advanced web search panel: four word fields, Google, bing and Yahoo by their advanced
// flag, and the web panel's language, country, file-type, results and market choices.
#pragma once

#include "search/search_request.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <map>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {
class CComboInput;
}

namespace searchviews {

class SearchWorkspace;
class CSearchLanguageButton;

// The constructor creates every child widget, so the widget pointers are set from then on, even
// before InitPanel. Qt's parent chain owns them, and nothing here deletes them.
class CViewAdvancedSearch : public QWidget {
    Q_OBJECT

public:
    explicit CViewAdvancedSearch(SearchWorkspace* workspace, QWidget* parent = nullptr);

    // Works once; later calls return at once. The market list is empty until it has run, so
    // SelectMarket has no effect before that.
    void InitPanel();
    // The result is 1 on every call and carries no information.
    int ReloadOptions();
    void RunSearch();
    void RestoreFromRequest(const search::SearchRequest& request);
    void OnRelatedSearchChosen(const QString& entry);
    // Adds a searched text unless empty or an entry begins with it (letter case ignored).
    static void AddToWordList(shell::CComboInput* field, const QString& text);
    void SelectMarket(int marketId);
    bool IsEngineBoxEnabled(int controlId) const;
    void ShowStopTip();
    void RestoreSearchButton();

    // 167 all words, 172 exact phrase, 173 any words, 175 without words.
    shell::CComboInput* WordField(int controlId) const;
    QCheckBox* EngineBox(int controlId) const;
    QPushButton* SearchButton() const { return m_searchButton; }
    QComboBox* MarketCombo() const { return m_market; }
    QComboBox* ResultsCombo() const { return m_results; }
    QComboBox* CountryCombo() const { return m_country; }
    QComboBox* FileTypeCombo() const { return m_fileType; }
    QGroupBox* EngineGroup() const { return m_engineGroup; }
    QLineEdit* LanguageText() const { return m_languageText; }
    CSearchLanguageButton* LanguageButton() const { return m_languageButton; }
    // Gives write access to the list the language button is bound to. After a change, call the
    // button's UpdateLanguageText so that the shown text follows.
    QList<int>& Languages() { return m_languages; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Turns null when the workspace is destroyed, so it is tested before each use.
    QPointer<SearchWorkspace> m_workspace;
    bool m_initialised = false;
    // Holds 1 or 0, so that the sum is the number of chosen engines. RunSearch reads it afresh
    // from the boxes.
    std::array<int, 3> m_ticks{1, 1, 1}; // 168, 169, 170
    QList<int> m_languages{2800};
    // Displayed name to country id, rebuilt on each ReloadOptions.
    std::map<QString, int> m_countryMap;

    QGroupBox* m_keywordGroup = nullptr;
    QGroupBox* m_engineGroup = nullptr;
    QGroupBox* m_resultGroup = nullptr;
    std::array<QLabel*, 4> m_wordLabels{};
    // Index order: all words, exact phrase, any words, without words.
    std::array<shell::CComboInput*, 4> m_words{};
    QPushButton* m_searchButton = nullptr;
    std::array<QCheckBox*, 3> m_boxes{}; // 168, 169, 170
    QComboBox* m_market = nullptr;
    QLabel* m_languageLabel = nullptr;
    QLineEdit* m_languageText = nullptr;
    CSearchLanguageButton* m_languageButton = nullptr;
    QLabel* m_countryLabel = nullptr;
    QComboBox* m_country = nullptr;
    QLabel* m_fileTypeLabel = nullptr;
    QComboBox* m_fileType = nullptr;
    QLabel* m_resultsLabel = nullptr;
    QComboBox* m_results = nullptr;
    QComboBox* m_related = nullptr; // 1049
};

} // namespace searchviews
