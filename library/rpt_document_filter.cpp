/*
 * Finds the documents of a folder tree that hold a given text. RptFolderFilterDoc checks its
 * input, opens RPT.db and lets RptFilterFolderDocs walk the tree. Each document row becomes a
 * record that is tested on its main file first and on its own text fields after that; hits are
 * copied to the caller's list. Whether the filter text holds CJK characters decides how decoded
 * text is searched: any occurrence if it does, whole words otherwise.
 */
#include "library/rpt_document_filter.h"

#include "core/text_file.h"
#include "core/text_helpers.h"
#include "library/rpt_document_store.h"
#include "library/rpt_store_support.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <string_view>
#include <vector>

namespace library {

using store::Columns;
using store::Failure;
using store::SQLiteConnection;
using store::SQLiteResultSet;

namespace {

// The word separators, in the order the program keeps them.
constexpr char16_t kSeparators[] = u"+-*/, .'\"\\()[]{}@~!#$%^&?<>|:;=`";

// A CJK neighbour counts as a boundary because such text is written without spaces, so a Latin
// word directly beside it is still a whole word.
bool isBoundary(char16_t c)
{
    // The array includes the literal's terminating NUL. The test on s skips it, so a NUL in the
    // text is not taken for a separator.
    for (const char16_t s : kSeparators) {
        if (s && s == c)
            return true;
    }
    return core::ContainsCjkText(QString(QChar(c)));
}

// Whole-word search over UTF-16 units.
bool containsWord(const char16_t* text, qsizetype length, const char16_t* word, qsizetype wordLength)
{
    if (wordLength == 0 || wordLength > length)
        return false;
    const std::u16string_view haystack(text, static_cast<std::size_t>(length));
    const std::u16string_view needle(word, static_cast<std::size_t>(wordLength));
    std::size_t from = 0;
    while (true) {
        // For "cat" in "concat cat" the first hit at 3 fails because "n" stands before it; the
        // next at 7 follows a space and ends at the text's end, so it counts.
        const std::size_t at = haystack.find(needle, from);
        if (at == std::u16string_view::npos)
            return false;
        const std::size_t end = at + needle.size();
        const bool startOk = at == 0 || isBoundary(haystack[at - 1]);
        const bool endOk = end == haystack.size() || isBoundary(haystack[end]);
        if (startOk && endOk)
            return true;
        // Going on by one unit, not by the word's length, keeps overlapping hits: "a a" in "xa a
        // a" fails at 1 and matches at 3, which a jump to 4 would miss.
        from = at + 1;
    }
}

// Text in the ANSI code page: the UI language's code page; where that is UTF-8, bytes that are
// not valid UTF-8 are read as Windows-1252.
QString fromAnsi(const QByteArray& bytes)
{
    const int codePage = core::ansiCodePage();
    if (codePage != platform::codepage::kUtf8 && platform::codepage::isSupported(codePage))
        return platform::codepage::toUtf16(bytes, codePage);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object and the assignment to a QString runs it, so hasError below
    // speaks of these bytes.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return platform::codepage::toUtf16(bytes, 1252);
}

// Falls back to UTF-8 when the conversion to the code page reports a failure.
QByteArray toAnsi(const QString& text)
{
    const int codePage = core::ansiCodePage();
    bool ok = false;
    QByteArray bytes = platform::codepage::fromUtf16(text, codePage, &ok);
    return ok ? bytes : text.toUtf8();
}

QString decodeWith(int codePage, const QByteArray& bytes)
{
    char16_t* wide = nullptr;
    // Only a pointer goes in, so the call relies on the NUL that QByteArray keeps after its data.
    // The result is copied up to its own NUL before the buffer is handed back to
    // ContentSaver_MemFree.
    ContentSaver_HtmlContentDecode(codePage, bytes.constData(), &wide);
    QString text = wide ? QString::fromUtf16(wide) : QString();
    ContentSaver_MemFree(wide);
    return text;
}

// Every "<" through the next ">" goes; without a later ">" the rest of the text goes.
QString removeTags(const QString& text)
{
    // Nothing is put in a tag's place, so a word split by markup is joined again: "foo<b>bar</b>"
    // gives "foobar", and "a<b>c<d" gives "ac".
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), pos);
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        pos = close + 1;
    }
    return out;
}

bool textMatches(const QString& lowerText, const QString& lowerFilter, bool cjk)
{
    return cjk ? lowerText.contains(lowerFilter) : ContainsWholeWord(lowerText, lowerFilter);
}

// Builds the folder's records and tests them, then each child's, depth first.
void RptFilterFolderDocs(SQLiteConnection& db, BMFolders* folder, const QString& filterText, news::RSSNewsList& list)
{
    const bool cjk = core::ContainsCjkText(filterText);
    const QString lowerFilter = filterText.toLower();
    // The stack holds borrowed pointers, so the tree must not change during the walk. With
    // children 2 and 3, and 5 below 2, the order is the folder, 2, 5, 3.
    std::vector<BMFolders*> pending{folder};
    while (!pending.empty()) {
        BMFolders* current = pending.back();
        pending.pop_back();
        SQLiteResultSet rs;
        store::RunFatalOnly(db, QStringLiteral("SELECT * FROM RPTDocument WHERE doc_folderid=%1").arg(current->folderId), rs);
        const Columns c(rs);
        for (int row = 0; row < rs.rowCount(); ++row) {
            news::RSSNews record;
            RptFillLoadedNewsItem(c, row, current, record);
            // The file is tested first. If it does not match, ContainsText alone decides for a CJK
            // filter; any other filter must also be a whole word of the title or the description.
            bool match = RptDocumentMatchesFilter(&record, filterText, cjk);
            if (!match && cjk)
                match = record.ContainsText(filterText);
            if (!match && !cjk) {
                match = (ContainsWholeWord(record.title.toLower(), lowerFilter) ||
                         ContainsWholeWord(record.description.toLower(), lowerFilter)) &&
                        record.ContainsText(filterText);
            }
            if (match)
                list.append(record);
        }
        // Children go on the stack in reverse so that they come off in the map's order.
        const auto& children = current->folderMap();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(it->second.get());
    }
}

} // namespace

bool ContainsWholeWord(const QString& text, const QString& word)
{
    return containsWord(reinterpret_cast<const char16_t*>(text.utf16()), text.size(),
                        reinterpret_cast<const char16_t*>(word.utf16()), word.size());
}

// The file type picks the reading: HTML is decoded and stripped of tags, plain text is decoded by
// its byte order mark, and the rest is searched raw. A missing, unreadable or empty file is no
// match.
bool RptDocumentMatchesFilter(const news::RSSNews* record, const QString& filterText, bool cjk)
{
    if (!record || filterText.isEmpty())
        return false;
    const QString filter = filterText.toLower();
    const QString type = record->FileType().toLower();

    // Only regular files: reading a pipe or device could block the database thread.
    QFile file(record->FilePath());
    if (record->FilePath().isEmpty() || !QFileInfo(record->FilePath()).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return false;

    if (type.contains(QLatin1String("html"))) {
        // A result of -1 names no code page, so the bytes are then read as ANSI text.
        int codePage = ContentSaver_HtmlEncoding(bytes.constData());
        const QString text = codePage == -1 ? fromAnsi(bytes) : decodeWith(codePage, bytes);
        return textMatches(removeTags(text).toLower(), filter, cjk);
    }
    if (type.contains(QLatin1String("txt"))) {
        QString text;
        // The marks are cut off before decoding. For UTF-16 an odd last byte is dropped: 7 bytes
        // give (7 - 2) / 2 = 2 units.
        if (bytes.startsWith("\xFF\xFE"))
            text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        else if (bytes.startsWith("\xEF\xBB\xBF"))
            text = decodeWith(platform::codepage::kUtf8, bytes.mid(3));
        else
            text = fromAnsi(bytes);
        return textMatches(text.toLower(), filter, cjk);
    }

    // Other documents: the filter's bytes anywhere, then the file read as 16-bit units.
    const QByteArray needle = toAnsi(filter);
    if (!needle.isEmpty() && bytes.contains(needle))
        return true;
    std::vector<char16_t> units(static_cast<std::size_t>(bytes.size() / 2));
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The low byte comes first: 41 00 gives 0x0041, which is lowered to "a" below. The casts
        // to unsigned char keep bytes from 0x80 up from being sign-extended into the other half.
        char16_t u = static_cast<char16_t>(static_cast<unsigned char>(bytes[qsizetype(2 * i)]) |
                                           (static_cast<unsigned char>(bytes[qsizetype(2 * i + 1)]) << 8));
        if (u >= u'A' && u <= u'Z')
            u = static_cast<char16_t>(u + (u'a' - u'A'));
        units[i] = u;
    }
    const auto* word = reinterpret_cast<const char16_t*>(filter.utf16());
    if (cjk) {
        const std::u16string_view all(units.data(), units.size());
        return all.find(std::u16string_view(word, static_cast<std::size_t>(filter.size()))) != std::u16string_view::npos;
    }
    return containsWord(units.data(), static_cast<qsizetype>(units.size()), word, filter.size());
}

bool RptFolderFilterDoc(BMFolders* folder, const QString& filterText, news::RSSNewsList& list)
{
    // store::Fail leaves through the catch below, so bad input and store failures end alike in
    // false.
    try {
        if (filterText.isEmpty())
            store::Fail(QStringLiteral("The filter string is null"));
        if (!folder)
            store::Fail(QStringLiteral("The folder pointer is null"));
        SQLiteConnection db;
        store::OpenOrFail(db, store::RptDbFile(), "The RPT.db file is not exist!", "Connection to rpt.db failed!");
        RptFilterFolderDocs(db, folder, filterText, list);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace library
