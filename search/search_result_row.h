// One merged result of a search (what every engine said about one page) and its display record:
// the cell texts a result list shows and the two comparisons it sorts by.
#pragma once

#include "search/search_request.h"

#include <QString>

#include <array>
#include <cstdint>

namespace search {

// Slots per row: the engine indexes of the widest kind (web 0 to 5).
inline constexpr int kRowEngineSlots = 6;

struct SearchResultRow {
    QString url; // as the first engine delivered it
    std::array<QString, kRowEngineSlots> title;
    std::array<QString, kRowEngineSlots> description;
    QString time;    // news and blog (last engine's)
    QString feedUrl; // feed (last engine's)
    std::uint32_t engines = 0; // bit i: engine index i returned the page
    int shownEngine = 0;       // the last engine that returned the page
    std::array<int, kRowEngineSlots> position{};
    int flag = 0;  // the user's mark
    int click = 0; // kept and saved, never changed here
};

enum class SearchKind { Web, News, Blog, Feed };

SearchKind KindOf(const SearchKindFlags& flags);
// Engine indexes of the kind: web 6, news 4, blog 3, feed 3.
int KindEngineCount(SearchKind kind);
// The letters of the Source text in their order: "GMYBRS", "GYMTS", "GIB", "YBR".
QString SourceLetterOrder(SearchKind kind);
// The engine index of a Source letter (either case), -1 for none (news "T").
int SourceLetterEngine(SearchKind kind, QChar letter);
// The label of an engine ("Google(%d) " and so on); `afterMerge` picks the second IceRocket form.
QString SourceLabel(SearchKind kind, int engineIndex, bool afterMerge);
// The row's engines in the kind's letter order, each label with its position, trimmed.
QString BuildSourceText(const SearchResultRow& row, SearchKind kind, bool afterMerge);

// The engine order setting of the kind (SDSPSEQ, SDSPSEQNEWS, SDSPSEQBLOG, SDSPSEQFEED).
QString EngineOrderSetting(SearchKind kind);
// The engine index of a letter of the order setting (either case), -1 for none.
int OrderLetterEngine(SearchKind kind, QChar letter);

// Source column: more engines of the kind first; equal counts by the first three letters of
// `order` (presence, then the better position). 1, 0 or -1 for p greater, equal or smaller.
int CompareBySource(const SearchResultRow& p, const SearchResultRow& q, SearchKind kind, const QString& order);
// Mark column: q.flag - p.flag (marked rows first in ascending order).
int CompareByMark(const SearchResultRow& p, const SearchResultRow& q);

// Report image indexes of a row.
inline constexpr int kMarkIcon = 1;
inline constexpr int kPageIcon = 2;
inline constexpr int kSubscribeButtonImage = 10;

// The display record of one row; its texts are made once, from the row and the kind, except the
// Source text after a merge and the mark.
class CRecordSearch {
public:
    CRecordSearch(SearchResultRow row, SearchKind kind);

    const SearchResultRow& Row() const { return m_row; }
    SearchKind Kind() const { return m_kind; }

    int DocumentType() const { return m_documentType; } // -1: an ordinary page
    QString TitleText() const { return m_titleText; }
    int TitleIcon() const { return m_documentType >= 0 ? m_documentType + 2 : kPageIcon; }
    bool HasSubscribeButton() const { return m_subscribeButton; }
    QString SiteText() const { return m_siteText; } // empty for news, blog and feed
    QString TypeText() const { return m_typeText; } // upper-case extension of a document
    QString SourceText() const { return m_sourceText; }
    QString PreviewText() const { return m_previewText; }
    int MarkIcon() const { return m_row.flag ? kMarkIcon : -1; } // -1: none

    void ToggleMark();
    // Reloads the site text in the UI language.
    void ReloadTexts();

    int CompareMark(const CRecordSearch& other) const { return CompareByMark(m_row, other.m_row); }
    // With the kind's order setting as it is now.
    int CompareSource(const CRecordSearch& other) const;

private:
    friend class SearchReportModel;
    SearchResultRow m_row;
    SearchKind m_kind;
    int m_documentType = -1;
    QString m_titleText;
    bool m_subscribeButton = false;
    QString m_siteText;
    QString m_typeText;
    QString m_sourceText;
    QString m_previewText;
};

// A URL a result row may be made for: http or https (letter case ignored).
bool IsWebAddress(const QString& url);

} // namespace search
