// Both detectors are byte machines over the whole text; they read only what the document says
// about itself (no byte-order marks, no guessing from the bytes).
#include "pagekeep/encoding_detect.h"

#include "pagekeep/content_saver.h"
#include "pagekeep/saver_helpers.h"

#include <QByteArray>

#include <cstring>
#include <new>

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

// One step of the states both machines share (text, tags, declarations, comments); false
// for a state of the machine's own.
template <class State>
bool commonStep(State& s, char c)
{
    switch (s) {
    case State::Text:
        if (c == '<')
            s = State::TagStart;
        return true;
    case State::InTag:
        if (c == '>')
            s = State::Text;
        return true;
    case State::Decl:
    case State::DeclDash:
        if (c == '-')
            s = s == State::Decl ? State::DeclDash : State::Comment;
        else
            s = c == '>' ? State::Text : State::InTag;
        return true;
    case State::Comment:
        if (c == '-')
            s = State::CommentDash;
        return true;
    case State::CommentDash:
        s = c == '-' ? State::CommentDashDash : State::Comment;
        return true;
    case State::CommentDashDash:
        if (c == '>')
            s = State::Text;
        else if (c != '-')
            s = State::Comment;
        return true;
    default:
        return false;
    }
}

enum class Step { NotMine, Taken, Decided };

// One step of the attribute states both machines share: a quoted attribute skipped, the "="
// after a keyword and its value (quoted or bare). At the end of a value `valueEnds` answers
// whether it decided. NotMine for a state of another kind.
template <class State, class ValueEnds>
Step attributeStep(State& s, char c, QByteArray& value, bool& again, ValueEnds&& valueEnds)
{
    switch (s) {
    case State::AttrDQ:
    case State::AttrSQ:
        if (c == '>')
            s = State::Text;
        else if (c == (s == State::AttrDQ ? '"' : '\''))
            s = State::Attr;
        return Step::Taken;
    case State::AfterKeyword:
        if (isAsciiSpace(c))
            return Step::Taken;
        if (c == '=') {
            s = State::AfterEquals;
            return Step::Taken;
        }
        s = State::Attr;
        again = true;
        return Step::Taken;
    case State::AfterEquals:
        if (isAsciiSpace(c))
            return Step::Taken;
        value.clear();
        if (c == '"')
            s = State::ValueDQ;
        else if (c == '\'')
            s = State::ValueSQ;
        else {
            value.append(c);
            s = State::ValueBare;
        }
        return Step::Taken;
    case State::ValueDQ:
    case State::ValueSQ:
        if (c != (s == State::ValueDQ ? '"' : '\'')) {
            value.append(c);
            return Step::Taken;
        }
        return valueEnds() ? Step::Decided : Step::Taken;
    case State::ValueBare:
        if (!isAsciiSpace(c) && c != '>') {
            value.append(c);
            return Step::Taken;
        }
        return valueEnds() ? Step::Decided : Step::Taken;
    default:
        return Step::NotMine;
    }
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
    enum class State { Text, TagStart, InTag, Decl, DeclDash, Comment, CommentDash, CommentDashDash,
                       M, ME, MET, META, Attr, AttrDQ, AttrSQ, Keyword, AfterKeyword, AfterEquals,
                       ValueDQ, ValueSQ, ValueBare };
    static const char kContent[] = "content";
    static const char kCharset[] = "charset";

    State s = State::Text;
    QByteArray keyword; // the letters of the keyword matched so far
    bool charsetKeyword = false;
    QByteArray value;

    // The end of a value: a charset decides at once, a content value may decide nothing.
    auto valueEnds = [&](int& result) -> bool {
        if (value.isEmpty()) {
            s = State::Attr;
            return false;
        }
        if (charsetKeyword) {
            result = codePageOfEncodingName(strip(value).toLower());
            return true;
        }
        const int decided = decideContentValue(value);
        if (decided != -2) {
            result = decided;
            return true;
        }
        s = State::Attr;
        return false;
    };

    qsizetype i = 0;
    while (i < html.size()) {
        const char c = html[i];
        const char l = asciiLower(c);
        bool again = false;
        int result = -1;
        switch (s) {
        case State::TagStart:
            s = c == '!' ? State::Decl : c == '>' ? State::Text : l == 'm' ? State::M : State::InTag;
            break;
        case State::M:
        case State::ME:
        case State::MET: {
            const char next = s == State::M ? 'e' : s == State::ME ? 't' : 'a';
            if (l == next)
                s = s == State::M ? State::ME : s == State::ME ? State::MET : State::META;
            else
                s = c == '>' ? State::Text : State::InTag;
            break;
        }
        case State::META:
            s = isAsciiSpace(c) ? State::Attr : c == '>' ? State::Text : State::InTag;
            break;
        case State::Attr:
            if (c == '"')
                s = State::AttrDQ;
            else if (c == '\'')
                s = State::AttrSQ;
            else if (c == '>')
                s = State::Text;
            else if (l == 'c') {
                keyword = "c";
                s = State::Keyword;
            }
            break;
        case State::Keyword: {
            const qsizetype k = keyword.size();
            const bool content = std::strncmp(keyword.constData(), kContent, std::size_t(k)) == 0 && kContent[k] == l;
            const bool charset = std::strncmp(keyword.constData(), kCharset, std::size_t(k)) == 0 && kCharset[k] == l;
            if (!content && !charset) {
                s = State::Attr;
                again = true; // the byte that broke the match belongs to the attributes
                break;
            }
            keyword.append(l);
            if (keyword.size() == 7) {
                charsetKeyword = charset;
                s = State::AfterKeyword;
            }
            break;
        }
        default:
            switch (attributeStep(s, c, value, again, [&] { return valueEnds(result); })) {
            case Step::Decided:
                return result;
            case Step::NotMine:
                commonStep(s, c);
                break;
            case Step::Taken:
                break;
            }
            break;
        }
        if (!again)
            ++i;
    }
    return -1;
}

int xmlEncoding(QByteArrayView xml)
{
    enum class State { Text, TagStart, InTag, Decl, DeclDash, Comment, CommentDash, CommentDashDash,
                       Q, QX, QXM, QXML, Attr, AttrDQ, AttrSQ, Keyword, AfterKeyword, AfterEquals,
                       ValueDQ, ValueSQ, ValueBare };
    static const char kEncoding[] = "encoding";

    State s = State::Text;
    qsizetype matched = 0;
    QByteArray value;

    // A known name decides; an unknown one lets a later encoding attribute decide.
    auto valueEnds = [&](int& result) -> bool {
        s = State::Attr;
        if (value.isEmpty())
            return false;
        result = codePageOfEncodingName(value.toLower());
        return result != -1;
    };

    qsizetype i = 0;
    while (i < xml.size()) {
        const char c = xml[i];
        const char l = asciiLower(c);
        bool again = false;
        int result = -1;
        switch (s) {
        case State::TagStart:
            s = c == '!' ? State::Decl : c == '>' ? State::Text : c == '?' ? State::Q : State::InTag;
            break;
        case State::Q:
        case State::QX:
        case State::QXM: {
            const char next = s == State::Q ? 'x' : s == State::QX ? 'm' : 'l';
            if (l == next)
                s = s == State::Q ? State::QX : s == State::QX ? State::QXM : State::QXML;
            else
                s = c == '>' ? State::Text : State::InTag;
            break;
        }
        case State::QXML:
            s = isAsciiSpace(c) ? State::Attr : c == '>' ? State::Text : State::InTag;
            break;
        case State::Attr:
            if (c == '"')
                s = State::AttrDQ;
            else if (c == '\'')
                s = State::AttrSQ;
            else if (c == '>')
                s = State::Text;
            else if (l == 'e') {
                matched = 1;
                s = State::Keyword;
            }
            break;
        case State::Keyword:
            if (l != kEncoding[matched]) {
                s = State::Attr;
                again = true;
                break;
            }
            if (++matched == 8)
                s = State::AfterKeyword;
            break;
        default:
            switch (attributeStep(s, c, value, again, [&] { return valueEnds(result); })) {
            case Step::Decided:
                return result;
            case Step::NotMine:
                commonStep(s, c);
                break;
            case Step::Taken:
                break;
            }
            break;
        }
        if (!again)
            ++i;
    }
    return -1;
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
