// Both detectors are byte machines over the whole text; they read only what the document says
// about itself (no byte-order marks, no guessing from the bytes).
#include "pagekeep/encoding_detect.h"

#include "pagekeep/content_saver.h"
#include "pagekeep/saver_helpers.h"

#include <QByteArray>

#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>

namespace pagekeep {

namespace {

struct EncodingName {
    const char* name;
    int codePage;
};

// Searched from the first row; the first exact match wins.
constexpr EncodingName kEncodingNames[] = {
    {"iso-8859-1", 28591},   {"iso-8859-2", 28592},   {"iso-8859-7", 28597},
    {"iso-8859-9", 28599},   {"windows-874", 874},    {"windows-1250", 1250},
    {"windows-1251", 1251},  {"windows-1252", 1252},  {"windows-1253", 1253},
    {"windows-1254", 1254},  {"utf-8", 65001},        {"utf8", 65001},
    {"big5", 950},           {"gb2312", 936},         {"gbk", 936},
    {"euc-kr", 949},         {"shift-jis", 932},      {"shift_jis", 932},
    {"euc-jp", 20932},       {"koi8-r", 20866},       {"koi8-u", 21866},
    {"tis-620", 874},        {"windows-1255", 1255},  {"windows-1256", 1256},
    {"windows-1257", 1257},  {"windows-1258", 1258},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},   {"iso-8859-5", 28595},   {"iso-8859-6", 28596},
    {"iso-8859-8", 28598},   {"iso-8859-11", 874},    {"iso-8859-15", 28605},
};

QByteArray strip(const QByteArray& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isAsciiSpace(text[b]))
        ++b;
    while (e > b && isAsciiSpace(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// The lower-cased value of a content attribute, split at blanks and semicolons: the first
// piece holding "charset" with an "=" behind it decides. -2 when no piece decides.
int decideContentValue(const QByteArray& value)
{
    const QByteArray lowerValue = value.toLower();
    qsizetype begin = 0;
    while (begin <= lowerValue.size()) {
        qsizetype end = begin;
        while (end < lowerValue.size() && lowerValue[end] != ';' && !isAsciiSpace(lowerValue[end]))
            ++end;
        const QByteArray piece = lowerValue.mid(begin, end - begin);
        const qsizetype at = piece.indexOf("charset");
        if (at >= 0) {
            const qsizetype eq = piece.indexOf('=', at + 7);
            if (eq >= 0)
                return codePageOfEncodingName(strip(piece.mid(eq + 1)));
        }
        begin = end + 1;
    }
    return -2;
}

// The machine both detectors run. Text, declarations and comments are skipped; in a tag whose
// name is `tag` (lower case, read without regard to case) the attributes are read, and when
// the value of an attribute named one of `keywords` ends, `decide(keyword's index, value)`
// answers the code page, or nothing to read on. -1 when nothing decided.
template <class Decide>
int scanDeclaredEncoding(QByteArrayView text, QByteArrayView tag, std::initializer_list<QByteArrayView> keywords,
                         Decide&& decide)
{
    enum class State { Text, TagStart, TagName, AfterTagName, InTag, Decl, DeclDash, Comment, CommentDash,
                       CommentDashDash, Attr, AttrDQ, AttrSQ, Keyword, AfterKeyword, AfterEquals, ValueDQ,
                       ValueSQ, ValueBare };
    const QByteArrayView* const names = keywords.begin();
    const int nameCount = int(keywords.size());

    State s = State::Text;
    qsizetype matched = 0;   // letters of the tag name or of the keyword matched so far
    unsigned candidates = 0; // the keywords that still match, a bit each
    int keyword = -1;        // the keyword whose value is read
    QByteArray value;

    // The end of a value: either it decides, or reading goes on among the attributes.
    auto valueEnds = [&](int& result) -> bool {
        const std::optional<int> decided = value.isEmpty() ? std::nullopt : decide(keyword, value);
        if (!decided) {
            s = State::Attr;
            return false;
        }
        result = *decided;
        return true;
    };

    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char l = asciiLower(c);
        bool again = false;
        int result = -1;
        switch (s) {
        case State::Text:
            if (c == '<')
                s = State::TagStart;
            break;
        case State::TagStart:
            if (c == '!')
                s = State::Decl;
            else if (c == '>')
                s = State::Text;
            else if (l == tag[0]) {
                matched = 1;
                s = matched == tag.size() ? State::AfterTagName : State::TagName;
            } else
                s = State::InTag;
            break;
        case State::TagName:
            if (l == tag[matched])
                s = ++matched == tag.size() ? State::AfterTagName : State::TagName;
            else
                s = c == '>' ? State::Text : State::InTag;
            break;
        case State::AfterTagName:
            s = isAsciiSpace(c) ? State::Attr : c == '>' ? State::Text : State::InTag;
            break;
        case State::InTag:
            if (c == '>')
                s = State::Text;
            break;
        case State::Decl:
        case State::DeclDash:
            if (c == '-')
                s = s == State::Decl ? State::DeclDash : State::Comment;
            else
                s = c == '>' ? State::Text : State::InTag;
            break;
        case State::Comment:
            if (c == '-')
                s = State::CommentDash;
            break;
        case State::CommentDash:
            s = c == '-' ? State::CommentDashDash : State::Comment;
            break;
        case State::CommentDashDash:
            if (c == '>')
                s = State::Text;
            else if (c != '-')
                s = State::Comment;
            break;
        case State::Attr:
            if (c == '"') {
                s = State::AttrDQ;
            } else if (c == '\'') {
                s = State::AttrSQ;
            } else if (c == '>') {
                s = State::Text;
            } else {
                candidates = 0;
                for (int k = 0; k < nameCount; ++k) {
                    if (names[k][0] == l)
                        candidates |= 1u << k;
                }
                if (candidates) {
                    matched = 1;
                    s = State::Keyword;
                }
            }
            break;
        case State::AttrDQ:
        case State::AttrSQ:
            if (c == '>')
                s = State::Text;
            else if (c == (s == State::AttrDQ ? '"' : '\''))
                s = State::Attr;
            break;
        case State::Keyword:
            for (int k = 0; k < nameCount; ++k) {
                if ((candidates & (1u << k)) && (matched >= names[k].size() || names[k][matched] != l))
                    candidates &= ~(1u << k);
            }
            if (!candidates) {
                s = State::Attr;
                again = true; // the byte that broke the match belongs to the attributes
                break;
            }
            ++matched;
            for (int k = 0; k < nameCount; ++k) {
                if ((candidates & (1u << k)) && matched == names[k].size()) {
                    keyword = k;
                    s = State::AfterKeyword;
                }
            }
            break;
        case State::AfterKeyword:
            if (isAsciiSpace(c))
                break;
            if (c == '=') {
                s = State::AfterEquals;
                break;
            }
            s = State::Attr;
            again = true;
            break;
        case State::AfterEquals:
            if (isAsciiSpace(c))
                break;
            value.clear();
            if (c == '"')
                s = State::ValueDQ;
            else if (c == '\'')
                s = State::ValueSQ;
            else {
                value.append(c);
                s = State::ValueBare;
            }
            break;
        case State::ValueDQ:
        case State::ValueSQ:
            if (c == (s == State::ValueDQ ? '"' : '\'')) {
                if (valueEnds(result))
                    return result;
            } else {
                value.append(c);
            }
            break;
        case State::ValueBare:
            if (isAsciiSpace(c) || c == '>') {
                if (valueEnds(result))
                    return result;
            } else {
                value.append(c);
            }
            break;
        }
        if (!again)
            ++i;
    }
    return -1;
}

} // namespace

int codePageOfEncodingName(QByteArrayView lowerName)
{
    for (const EncodingName& row : kEncodingNames) {
        if (lowerName == QByteArrayView(row.name))
            return row.codePage;
    }
    return -1;
}

int htmlEncoding(QByteArrayView html)
{
    // <meta charset=...> decides at once; <meta content="...; charset=..."> when it names one.
    return scanDeclaredEncoding(html, "meta", {"content", "charset"},
                                [](int keyword, const QByteArray& value) -> std::optional<int> {
                                    if (keyword == 1)
                                        return codePageOfEncodingName(strip(value).toLower());
                                    const int decided = decideContentValue(value);
                                    return decided == -2 ? std::nullopt : std::optional<int>(decided);
                                });
}

int xmlEncoding(QByteArrayView xml)
{
    // A known name decides; an unknown one lets a later encoding attribute decide.
    return scanDeclaredEncoding(xml, "?xml", {"encoding"}, [](int, const QByteArray& value) -> std::optional<int> {
        const int codePage = codePageOfEncodingName(value.toLower());
        return codePage == -1 ? std::nullopt : std::optional<int>(codePage);
    });
}

} // namespace pagekeep

extern "C" {

std::int32_t ContentSaver_HtmlEncoding(const char* html)
{
    if (!html)
        return -1;
    try {
        return pagekeep::htmlEncoding(QByteArrayView(html, qsizetype(std::strlen(html))));
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

std::int32_t ContentSaver_XmlEncoding(const char* xml)
{
    if (!xml)
        return -1;
    try {
        return pagekeep::xmlEncoding(QByteArrayView(xml, qsizetype(std::strlen(xml))));
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // extern "C"
