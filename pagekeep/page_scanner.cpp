// One pass over the page, byte by byte. The machine does not parse HTML: it recognises the
// tag and attribute names of its families letter by letter and copies everything else.
#include "pagekeep/page_scanner.h"

#include "pagekeep/content_saver.h"
#include "pagekeep/reference_resolver.h"
#include "pagekeep/saver_helpers.h"
#include "pagekeep/style_sheet_rewriter.h"

#include <cstring>

namespace pagekeep {

namespace {

enum class Body { None, Script, Style };

struct Family {
    const char* tag;
    const char* attribute;
    ValueKind kind;
    Body body;
};

constexpr Family kFamilies[] = {
    {"script", "src", ValueKind::Resource, Body::Script},
    {"img", "src", ValueKind::Image, Body::None},
    {"iframe", "src", ValueKind::Frame, Body::None},
    {"input", "src", ValueKind::Address, Body::None},
    {"link", "href", ValueKind::Resource, Body::None},
    {"table", "background", ValueKind::Resource, Body::None},
    {"tr", "background", ValueKind::Resource, Body::None},
    {"td", "background", ValueKind::Resource, Body::None},
    {"a", "href", ValueKind::Link, Body::None},
    {"area", "href", ValueKind::Link, Body::None},
    {"frame", "src", ValueKind::Frame, Body::None},
    {"base", "href", ValueKind::Base, Body::None},
    {"body", "background", ValueKind::Resource, Body::None},
    // Style elements have no attribute of interest; their text is a style sheet.
    {"style", "", ValueKind::Resource, Body::Style},
};

int completeFamily(const QByteArray& name)
{
    for (int f = 0; f < int(std::size(kFamilies)); ++f) {
        if (name == kFamilies[f].tag)
            return f;
    }
    return -1;
}

bool anyFamilyStartsWith(const QByteArray& prefix)
{
    for (const Family& family : kFamilies) {
        if (std::strncmp(family.tag, prefix.constData(), std::size_t(prefix.size())) == 0
            && qsizetype(std::strlen(family.tag)) >= prefix.size())
            return true;
    }
    return false;
}

// A replacement must not end the value it stands in: the closing quote (or, for a bare value,
// blanks and ">") is escaped.
QByteArray fitValue(QByteArray text, char closing)
{
    if (closing == '"')
        return text.replace('"', "%22");
    if (closing == '\'')
        return text.replace('\'', "%27");
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        if (isAsciiSpace(c) || c == '>')
            out.append(c == '>' ? "%3E" : c == ' ' ? "%20" : c == '\t' ? "%09" : c == '\n' ? "%0A" : "%0D");
        else
            out.append(c);
    }
    return out;
}

QByteArray cutBehindLastHtmlEnd(const QByteArray& page)
{
    const qsizetype at = page.toLower().lastIndexOf("</html>");
    return at < 0 ? page : page.left(at + 7);
}

class Scanner {
public:
    Scanner(const QByteArray& pageAddress, const QByteArray& resourceFolder, ResourceMap& map,
            const FrameHandler& frames)
        : m_resolver(pageAddress, resourceFolder, map), m_frames(frames)
    {
    }

    const UrlParts& pageParts() const { return m_resolver.pageParts(); }
    void scan(const QByteArray& page, QByteArray& out);

private:
    enum class State { Text, TagOpen, OtherTag, Bang, CommentOpen, Comment, CommentDash, CommentDashDash,
                       TagName, AttrList, AttrDQ, AttrSQ, AttrName, ValueStart, ValueDQ, ValueSQ, ValueBare,
                       ScriptBody, ScriptEnd, DoctypeName, DoctypeSkip };

    // Behind the ">" of a start tag of the current family.
    State afterStartTag() const
    {
        return kFamilies[m_family].body == Body::Script ? State::ScriptBody : State::Text;
    }
    void writeValue(QByteArray& out, char closing);
    // Copies the text of a style element from `from` with its references rewritten; answers
    // the index of its end tag (or the end of the page).
    qsizetype copyStyleText(const QByteArray& page, qsizetype from, QByteArray& out);

    ReferenceResolver m_resolver;
    const FrameHandler& m_frames;
    State m_state = State::Text;
    QByteArray m_name;   // the tag name matched so far
    int m_family = 0;    // index into kFamilies once the name is complete
    qsizetype m_matched = 0; // letters of the attribute name, of "script" behind "</", of "doctype"
    QByteArray m_value;
};

void Scanner::writeValue(QByteArray& out, char closing)
{
    if (m_value.isEmpty())
        return;
    const Family& family = kFamilies[m_family];
    QByteArray replacement;
    if (family.kind == ValueKind::Frame) {
        const QByteArray resolved = m_resolver.ResolveReference(m_value, ValueKind::Frame);
        replacement = m_frames ? m_frames(resolved) : resolved;
    } else {
        replacement = m_resolver.handleValue(m_value, family.kind);
    }
    out.append(fitValue(std::move(replacement), closing));
}

qsizetype Scanner::copyStyleText(const QByteArray& page, qsizetype from, QByteArray& out)
{
    qsizetype end = FindNoCase(page, "</style", from);
    if (end < 0)
        end = page.size();
    out.append(rewriteStyleSheet(QByteArrayView(page).sliced(from, end - from),
                                 [this](const QByteArray& reference) -> std::optional<QByteArray> {
                                     if (isInlineStyleReference(reference))
                                         return std::nullopt;
                                     const QByteArray local = m_resolver.handleValue(reference, ValueKind::Resource);
                                     if (local.endsWith('/'))
                                         return std::nullopt;
                                     return local;
                                 }));
    return end;
}

void Scanner::scan(const QByteArray& page, QByteArray& out)
{
    static const char kScript[] = "script";
    static const char kDoctype[] = "doctype";
    const qsizetype n = page.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = page[i];
        const char l = asciiLower(c);
        switch (m_state) {
        case State::Text:
            if (c == '<')
                m_state = State::TagOpen;
            break;
        case State::TagOpen:
            if (c == '!') {
                m_state = State::Bang;
            } else if (c == '>') {
                m_state = State::Text;
            } else if (anyFamilyStartsWith(QByteArray(1, l))) {
                m_name = QByteArray(1, l);
                m_state = State::TagName;
            } else {
                m_state = State::OtherTag;
            }
            break;
        case State::OtherTag:
            if (c == '>')
                m_state = State::Text;
            break;
        case State::Bang:
            if (c == '-') {
                m_state = State::CommentOpen;
            } else if (l == 'd') {
                m_matched = 1;
                m_state = State::DoctypeName;
            } else {
                m_state = c == '>' ? State::Text : State::OtherTag;
            }
            break;
        case State::CommentOpen:
            m_state = c == '-' ? State::Comment : c == '>' ? State::Text : State::OtherTag;
            break;
        case State::Comment:
            if (c == '-')
                m_state = State::CommentDash;
            break;
        case State::CommentDash:
            m_state = c == '-' ? State::CommentDashDash : State::Comment;
            break;
        case State::CommentDashDash:
            m_state = c == '>' ? State::Text : c == '-' ? State::CommentDashDash : State::Comment;
            break;
        case State::TagName: {
            const int complete = completeFamily(m_name);
            if (complete >= 0 && (isAsciiSpace(c) || c == '>')) {
                m_family = complete;
                m_state = isAsciiSpace(c) ? State::AttrList : afterStartTag();
                if (c == '>' && kFamilies[m_family].body == Body::Style) {
                    out.append(c);
                    i = copyStyleText(page, i + 1, out) - 1;
                    continue;
                }
            } else if (anyFamilyStartsWith(m_name + l)) {
                m_name.append(l);
            } else {
                m_state = c == '>' ? State::Text : State::OtherTag;
            }
            break;
        }
        case State::AttrList: {
            const char* attribute = kFamilies[m_family].attribute;
            if (c == '"') {
                m_state = State::AttrDQ;
            } else if (c == '\'') {
                m_state = State::AttrSQ;
            } else if (c == '>') {
                m_state = afterStartTag();
                if (kFamilies[m_family].body == Body::Style) {
                    out.append(c);
                    i = copyStyleText(page, i + 1, out) - 1;
                    continue;
                }
            } else if (attribute[0] != '\0' && l == attribute[0]) {
                m_matched = 1;
                m_state = State::AttrName;
            }
            break;
        }
        case State::AttrDQ:
            if (c == '"')
                m_state = State::AttrList;
            else if (c == '>')
                m_state = State::Text;
            break;
        case State::AttrSQ:
            if (c == '\'')
                m_state = State::AttrList;
            else if (c == '>')
                m_state = State::Text;
            break;
        case State::AttrName: {
            const char* attribute = kFamilies[m_family].attribute;
            const qsizetype length = qsizetype(std::strlen(attribute));
            if (m_matched < length) {
                if (l == attribute[m_matched])
                    ++m_matched;
                else
                    m_state = c == '"' ? State::AttrDQ : State::AttrList;
            } else if (c == '=') {
                m_state = State::ValueStart;
            } else if (!isAsciiSpace(c)) {
                m_state = c == '"' ? State::AttrDQ : State::AttrList;
            }
            break;
        }
        case State::ValueStart:
            if (isAsciiSpace(c))
                break;
            m_value.clear();
            if (c == '"') {
                m_state = State::ValueDQ;
            } else if (c == '\'') {
                m_state = State::ValueSQ;
            } else {
                m_value.append(c);
                m_state = State::ValueBare;
                continue; // the first byte of the value, not copied
            }
            break;
        case State::ValueDQ:
        case State::ValueSQ:
            if (c == (m_state == State::ValueDQ ? '"' : '\'')) {
                writeValue(out, c);
                m_state = State::AttrList;
                break;
            }
            m_value.append(c);
            continue;
        case State::ValueBare:
            if (isAsciiSpace(c) || c == '>') {
                writeValue(out, ' ');
                m_state = c == '>' ? State::Text : State::AttrList;
                break;
            }
            m_value.append(c);
            continue;
        case State::ScriptBody:
            if (c == '<') {
                m_matched = 0;
                m_state = State::ScriptEnd;
            }
            break;
        case State::ScriptEnd:
            // m_matched: 0 behind "<", 1 behind "</", 1 + k behind k letters of "script".
            if (m_matched == 0) {
                if (c == '/')
                    m_matched = 1;
            } else if (m_matched < 7) {
                m_matched = l == kScript[m_matched - 1] ? m_matched + 1 : 0;
            } else if (c == '>') {
                m_state = State::Text;
            } else {
                m_matched = 0;
            }
            break;
        case State::DoctypeName:
            if (m_matched < 7) {
                if (l == kDoctype[m_matched])
                    ++m_matched;
                else
                    m_state = c == '>' ? State::Text : State::OtherTag;
            } else if (isAsciiSpace(c)) {
                m_state = State::DoctypeSkip;
            } else {
                m_state = c == '>' ? State::Text : State::OtherTag;
            }
            break;
        case State::DoctypeSkip:
            if (c == '>') {
                out.chop(10); // "<!", the seven letters and the blank
                m_state = State::Text;
            }
            continue; // the declaration is not copied
        }
        out.append(c);
    }
    // A value cut off by the end of the page is dropped.
}

} // namespace

QByteArray ScanAndRewritePage(const QByteArray& pageAddress, const QByteArray& resourceFolder,
                              QByteArray page, ResourceMap& map, const FrameHandler& frames)
{
    Scanner scanner(pageAddress, resourceFolder, map, frames);
    QByteArray out = MakeDoctypeLine(page);
    if (!isFileUrl(pageAddress)) {
        if (HasPageExtension(pageAddress.constData())) {
            const QByteArray address = markupSafeUrl(pageAddress);
            out.append("<!-- saved from url=(")
                .append(QByteArray::number(address.size()).rightJustified(4, '0'))
                .append(')')
                .append(address)
                .append(" -->\r\n");
        }
        if (scanner.pageParts().server.contains(kSpecialSiteName))
            page = cutBehindLastHtmlEnd(page);
    } else {
        char savedFrom[2049];
        if (ContentSaver_GetSavedFromURL(page.constData(), savedFrom, sizeof(savedFrom)) == 0
            && std::strstr(savedFrom, kSpecialSiteName))
            page = cutBehindLastHtmlEnd(page);
    }
    out.reserve(out.size() + page.size() + page.size() / 4);
    scanner.scan(page, out);
    return removeBaseElements(out);
}

} // namespace pagekeep
