/*
 * Checks the text filter of the document library, first its whole-word rule alone and then the
 * search through stored documents. The store tests write folder and document rows, some with a
 * main file, load the folder tree from them and run the filter on one folder. Results are compared
 * as lists of titles, so their order counts too. The tree has to be loaded after the rows are
 * written, since the search starts from a loaded folder.
 */
#include "library/rpt_document_filter.h"
#include "library_fixture.h"
#include "platform/codepage.h"

using namespace librarytest;

namespace {

class DocumentFilterTest : public LibraryStoreTest {
protected:
    static QStringList titles(const news::RSSNewsList& list)
    {
        QStringList out;
        for (const news::RSSNews& n : list)
            out << n.title;
        return out;
    }
    // Writes the low byte of each unit first, so 'n' becomes 6E 00. The byte order mark is
    // optional, because one document below is found by its mark and another has to be recognised
    // without one.
    static QByteArray utf16le(const QString& text, bool bom)
    {
        QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xff));
            bytes.append(char(c.unicode() >> 8));
        }
        return bytes;
    }
};

} // namespace

// In "netnet net" the first two occurrences fail and the third one counts, so the search must go
// on after a miss. An underscore belongs to the word, while a CJK character, a backtick or an
// equals sign ends it. An empty text or an empty word gives no match.
TEST(WholeWordTest, OccurrencesCountOnlyBetweenBoundaries)
{
    struct Case {
        const char* text;
        const char* word;
        bool expected;
    } cases[] = {
        {"dot net news", "net", true},   {"web/net", "net", true},       {"network", "net", false},
        {"internet", "net", false},      {"netnet net", "net", true},     {"(net)", "net", true},
        {"net_work", "net", false},      {"", "net", false},             {"net", "", false},
        {"我net的", "net", true},         {"a`net=b", "net", true},        {"ne", "net", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(library::ContainsWholeWord(QString::fromUtf8(c.text), QString::fromUtf8(c.word)), c.expected)
            << c.text << " / " << c.word;
}

TEST_F(DocumentFilterTest, FindsDocumentsByTitleDescriptionAndFileThroughTheSubTree)
{
    // Folders 2, 3 and 4 lie inside each other and folder 5 stands beside them, so a search from
    // folder 2 has to go down two levels and leave document 11 out.
    addFolderRow(2, 1, "Top");
    addFolderRow(3, 2, "Sub");
    addFolderRow(4, 3, "SubSub");
    addFolderRow(5, 1, "Elsewhere");
    const QByteArray body("<html><body><p>About NET things</p></body></html>");
    const QByteArray tagOnly("<html><a class=\"net\" href=\"net.html\">hello</a></html>");
    // The body is stored in code page 1251 and the page names that charset, so the word is found
    // only if the bytes are decoded accordingly.
    const QByteArray cyrillic = "<html><head><meta charset=\"windows-1251\"></head><body>" +
                                platform::codepage::fromUtf16(QString::fromUtf8("Новая сеть"), 1251) + "</body></html>";
    const QByteArray utf16Text = utf16le("see net here", true);
    const QByteArray ansiText("plain net text");
    const QByteArray pdfRaw("%PDF-1.4 stream net endstream");
    // The two leading bytes are no text, and being two they keep the UTF-16 units that follow at
    // even offsets.
    const QByteArray docUnits = "\x01\x02" + utf16le("Word: NET.", false);

    addDocRow(1, 2, "Dot Net news", "f0000001"); // no main file: the title still matches
    addDocRow(2, 2, "network", "f0000002");
    addDocRow(3, 2, "web/net", "f0000003");
    addDocRow(4, 2, "body match", "f0000004", "html", false, QString(), &body);
    addDocRow(5, 2, "tag only", "f0000005", "html", false, QString(), &tagOnly);
    addDocRow(6, 2, "in description", "f0000006", "html", false, "a <b>net</b> c");
    addDocRow(7, 3, "utf16 text", "f0000007", "txt", false, QString(), &utf16Text);
    addDocRow(8, 4, "ansi text", "f0000008", "txt", false, QString(), &ansiText);
    addDocRow(9, 4, "pdf bytes", "f0000009", "pdf", false, QString(), &pdfRaw);
    addDocRow(10, 4, "doc units", "f0000010", "doc", false, QString(), &docUnits);
    addDocRow(11, 5, "net elsewhere", "f0000011");
    addDocRow(12, 3, "cyrillic", "f0000012", "html", false, QString(), &cyrillic);
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    BMFolders* top = root->FindChild(2);

    news::RSSNewsList list;
    ASSERT_TRUE(library::RptFolderFilterDoc(top, "net", list));
    // "network" fails the word rule, "tag only" has the word just in its attributes, and "net
    // elsewhere" lies outside the sub-tree. The order is that of the folders from the top down,
    // then of the rows.
    EXPECT_EQ(titles(list), (QStringList{"Dot Net news", "web/net", "body match", "in description", "utf16 text",
                                          "ansi text", "pdf bytes", "doc units"}));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.front().storeKind, news::RSS_STORE_LIBRARY);
    EXPECT_EQ(list.front().libraryFolder, top);
    // The path is filled in although this document was stored without a main file.
    EXPECT_EQ(list.front().FilePath(), doc("f0000001.html"));
    EXPECT_EQ(list.front().link, "http://example.com/1");

    list.clear();
    // The page holds the word in lower case, so ignoring case has to work beyond ASCII as well.
    ASSERT_TRUE(library::RptFolderFilterDoc(top, QString::fromUtf8("СЕТЬ"), list));
    EXPECT_EQ(titles(list), QStringList{"cyrillic"});
}

// CJK text has no spaces between words, so the word rule would be of no use: the filter is found
// here inside a longer word, once in a title and once in a page.
TEST_F(DocumentFilterTest, CjkFiltersMatchAnyOccurrence)
{
    addFolderRow(2, 1, "Top");
    const QByteArray page = QString::fromUtf8("<html><meta charset=\"utf-8\"><p>這是資料庫的說明</p></html>").toUtf8();
    addDocRow(1, 2, QString::fromUtf8("我的資料夾"), "c0000001");
    addDocRow(2, 2, "plain", "c0000002", "html", false, QString(), &page);
    addDocRow(3, 2, "other", "c0000003");
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);

    news::RSSNewsList list;
    ASSERT_TRUE(library::RptFolderFilterDoc(root->FindChild(2), QString::fromUtf8("資料"), list));
    EXPECT_EQ(titles(list), (QStringList{QString::fromUtf8("我的資料夾"), "plain"}));
}

// An empty filter, a null folder and a null document are refused before the store matters.
TEST_F(DocumentFilterTest, FailuresAppendNothing)
{
    addFolderRow(2, 1, "Top");
    addDocRow(1, 2, "net", "e0000001");
    std::unique_ptr<BMFolders> root = library::LoadRptFolderTree();
    ASSERT_TRUE(root);
    news::RSSNewsList list;
    EXPECT_FALSE(library::RptFolderFilterDoc(root->FindChild(2), QString(), list));
    EXPECT_FALSE(library::RptFolderFilterDoc(nullptr, "net", list));
    EXPECT_FALSE(library::RptDocumentMatchesFilter(nullptr, "net", false));
    // The tree is already in memory, so the folder is still valid and the failure comes from
    // opening the store, which also sets the shared flag to 1.
    ASSERT_TRUE(QFile::remove(rptDb()));
    EXPECT_FALSE(library::RptFolderFilterDoc(root->FindChild(2), "net", list));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_TRUE(list.isEmpty());
}
