// The main text of a web page: its article's paragraphs as a small text page ("<p>" paragraph
// "</p>" lines), found from the block that repeats the item's title and the blocks whose terms
// resemble it, optionally with a lead image stored in the image folder.
#pragma once

#include "watch/keyword_tree.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace watch {

class LeadImageFetcher;

// The text page of a page's article; string 4280 as its paragraph for an empty page, 4281 when
// nothing could be chosen.
QString ExtractMainText(const QString& html, const QString& itemTitle, const QString& pageUrl);
// The same, with the lead image in front when one is found (fetched with `fetcher`, or over the
// network when none is given). `imageName` names the stored file (reduced to a safe base name).
QString ExtractMainTextWithImage(const QString& html, const QString& itemTitle, const QString& pageUrl,
                                 const QString& imageName, LeadImageFetcher* fetcher = nullptr);
// Only the text page of what was extracted: empty when the page was empty or nothing was chosen.
QString ExtractMainTextOrEmpty(const QString& html, const QString& itemTitle, const QString& pageUrl);

// Makes the news store's summaries use this extraction (the hook passes html, address, title).
void InstallMainTextExtractor();

// The folder of lead images below the data root ("Zemtu2/Temp/NewsImg"), created user-only.
QString LeadImageFolder(const QString& dataRoot);

using TermCounts = std::vector<std::pair<QString, int>>;

// ---- HTML and text helpers ---------------------------------------------------------------

struct HtmlTag {
    QString text;
    int start = -1;
    int end = -1; // the closing ">", -1 when it is missing
};

HtmlTag NextHtmlTag(const QString& text, int position);
// NextHtmlTag without the copy of the tag: its start (or -1) and in `end` its ">" (or -1).
int ScanHtmlTag(QStringView text, int position, int& end);
QString TagName(const QString& tagText);
QStringView TagNameView(QStringView tagText);
QString GetTagAttribute(const QString& tagText, const QString& name);
void LowerCaseString(QString& text);
// `text` with ASCII letters lowered, written into `out` (whose buffer is reused when it can be).
void LowerCaseInto(QStringView text, QString& out);
bool IsBlankText(QStringView text);
QString CollapseWhitespace(QStringView text);
QString RemoveNbsp(const QString& text);
QString TrimWhitespace(const QString& text);
// Numeric references above U+FFFF become surrogate pairs; 0, surrogates, values past U+10FFFF
// and overflowing numbers become U+FFFD.
QString DecodeEntities(const QString& text);
bool FindTrailingParenthesis(const QString& text, int& position);
int WordCount(const QString& text);
QStringList SplitIntoPieces(const QString& text);
void AddTermCount(TermCounts& counts, const QString& term);
TermCounts CommonSubstrings(const QString& a, const QString& b);
bool IsCjkChar(char32_t c);
bool IsAsciiBreakChar(char32_t c);
bool IsWideBreakChar(char32_t c);

// The page's key terms with their counts (("NULL", 0) when none survives the stop words).
TermCounts ExtractKeyTerms(PAT_TREE& tree);

// The extracted text as our own HTML: each non-empty line a paragraph, its text escaped
// (< > & and the double quote), the paragraphs one a line.
QString TextPageOf(const QString& text);

class MainTextExtractor {
public:
    struct RawBlock {
        QString text;
        int length = 0;
        int index = 0;
        int start = 0;
        int end = 0;
        bool paragraph = false;
        bool afterBreak = false;
        bool beforeBreak = false;
        bool listItem = false;
        bool heading = false;
        bool endedByBlockBreak = false;
    };
    struct TextBlock {
        QString text;
        int start = 0;
        int end = 0;
    };

    MainTextExtractor(const QString& html, const QString& itemTitle);

    QString BuildTextPage();
    QString BuildTextPageWithImage(const QString& pageUrl, const QString& imageName, LeadImageFetcher& fetcher,
                                   const QString& dataRoot);
    QString Extract();
    // True once Extract chose a text (not a message).
    bool extracted() const { return m_extracted; }

    // Steps, public for the tests.
    void GetTitle();
    void FindBody();
    void SplitIntoBlocks();
    int FindTitleBlock() const;
    void BuildTextBlocks();
    QString ScoreBlocksByKeywords();
    QString PickBlocksByStats();
    QString FindLeadImage(const QString& pageUrl, const QString& imageName, LeadImageFetcher& fetcher,
                          const QString& dataRoot);

    const QString& pageTitle() const { return m_pageTitle; }
    const QString& baseHref() const { return m_baseHref; }
    const std::vector<RawBlock>& rawBlocks() const { return m_raw; }
    const std::vector<TextBlock>& textBlocks() const { return m_text; }
    const std::vector<TextBlock>& imageTags() const { return m_images; }
    int titlePosition() const { return m_titlePos; }
    int textStart() const { return m_textStart; }
    int textEnd() const { return m_textEnd; }

private:
    int chooseReferenceBlock() const;
    QString joinLongBlocks(const std::vector<int>& longBlocks) const;
    bool breakBetween(int a, int b) const;

    QString m_html;
    QString m_lower;
    QString m_itemTitle;
    QString m_pageTitle;
    QString m_baseHref;
    std::vector<RawBlock> m_raw;
    std::vector<TextBlock> m_text;
    std::vector<TextBlock> m_images;
    int m_titlePos = -1;
    int m_textStart = -1;
    int m_textEnd = -1;
    bool m_extracted = false;
};

} // namespace watch
