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

// What a value holds beyond one address.
enum class Holds { Address, ImageSet, Style };

struct Attribute {
    const char* name;
    ValueKind kind;
    Holds holds;
};

constexpr Attribute kStyleAttribute{"style", ValueKind::Resource, Holds::Style};

struct Family {
    const char* tag;
    // The first attribute is the family's own; the others are read as well. In the families
    // that were always read, a partly matched name of the first lets the tag go on over a ">".
    Attribute attributes[3];
    Body body;
    bool holdsTagOpen = false; // see above; the families that the page save always read
};

constexpr Family kFamilies[] = {
    {"script", {{"src", ValueKind::Resource, Holds::Address}}, Body::Script, true},
    {"img", {{"src", ValueKind::Image, Holds::Address}, {"srcset", ValueKind::Image, Holds::ImageSet}, kStyleAttribute}, Body::None, true},
    {"iframe", {{"src", ValueKind::Frame, Holds::Address}, kStyleAttribute}, Body::None, true},
    {"input", {{"src", ValueKind::Address, Holds::Address}, kStyleAttribute}, Body::None, true},
    {"link", {{"href", ValueKind::Resource, Holds::Address}}, Body::None, true},
    {"table", {{"background", ValueKind::Resource, Holds::Address}, kStyleAttribute}, Body::None, true},
    {"tr", {{"background", ValueKind::Resource, Holds::Address}, kStyleAttribute}, Body::None, true},
    {"td", {{"background", ValueKind::Resource, Holds::Address}, kStyleAttribute}, Body::None, true},
    {"a", {{"href", ValueKind::Link, Holds::Address}, kStyleAttribute}, Body::None, true},
    {"area", {{"href", ValueKind::Link, Holds::Address}}, Body::None, true},
    {"frame", {{"src", ValueKind::Frame, Holds::Address}}, Body::None, true},
    {"base", {{"href", ValueKind::Base, Holds::Address}}, Body::None, true},
    {"body", {{"background", ValueKind::Resource, Holds::Address}, kStyleAttribute}, Body::None, true},
    // Style elements have no attribute of interest; their text is a style sheet.
    {"style", {}, Body::Style},
    // Pictures, media and embedded objects.
    {"source", {{"src", ValueKind::Resource, Holds::Address}, {"srcset", ValueKind::Image, Holds::ImageSet}, kStyleAttribute}, Body::None},
    {"video", {{"poster", ValueKind::Image, Holds::Address}, kStyleAttribute}, Body::None},
    {"object", {{"data", ValueKind::Resource, Holds::Address}, kStyleAttribute}, Body::None},
    {"embed", {{"src", ValueKind::Resource, Holds::Address}, kStyleAttribute}, Body::None},
    // Every other start tag: only its style attribute.
    {"", {kStyleAttribute}, Body::None},
};

constexpr int kOtherTags = int(std::size(kFamilies)) - 1;
constexpr int kMaxAttributes = 3;

int completeFamily(const QByteArray& name)
{
    for (int f = 0; f < kOtherTags; ++f) {
        if (name == kFamilies[f].tag)
            return f;
    }
    return -1;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters, digits and the punctuation of custom and namespaced element names.
bool isTagNameChar(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

// A replacement must not end the value it stands in. An address escapes its "&" as "&amp;"
// (it was decoded before it was resolved) and percent-escapes the closing quote (or, for a
// bare value, blanks and ">").
QByteArray fitAddress(QByteArray text, char closing)
{
    text.replace('&', "&amp;");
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

// Text that is not one address (a candidate list, a style declaration) escapes the closing
// quote as a character reference; a bare value that can no longer stand bare is quoted.
QByteArray fitText(QByteArray text, char closing)
{
    if (closing == '"')
        return text.replace('"', "&quot;");
    if (closing == '\'')
        return text.replace('\'', "&#39;");
    for (const char c : text) {
        if (isAsciiSpace(c) || c == '>' || c == '"' || c == '\'' || c == '=' || c == '<' || c == '`')
            return '"' + text.replace('"', "&quot;") + '"';
    }
    return text;
}

// One candidate of a srcset value: its address and its descriptors as written.
struct Candidate {
    QByteArray address;
    QByteArray descriptors;
};

// A srcset value as browsers split it: addresses end at white space (a trailing comma ends
// the candidate), descriptors run to the next comma outside parentheses.
QList<Candidate> splitCandidates(const QByteArray& value)
{
    QList<Candidate> out;
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (isAsciiSpace(value[i]) || value[i] == '\f' || value[i] == ','))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !isAsciiSpace(value[i]) && value[i] != '\f')
            ++i;
        Candidate candidate;
        candidate.address = value.sliced(start, i - start);
        bool ended = false;
        while (candidate.address.endsWith(',')) {
            candidate.address.chop(1);
            ended = true;
        }
        if (!ended) {
            const qsizetype from = i;
            int depth = 0;
            while (i < n && (value[i] != ',' || depth > 0)) {
                if (value[i] == '(')
                    ++depth;
                else if (value[i] == ')' && depth > 0)
                    --depth;
                ++i;
            }
            candidate.descriptors = value.sliced(from, i - from).trimmed();
        }
        if (!candidate.address.isEmpty())
            out.append(candidate);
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
    const Attribute& attribute(int index) const { return kFamilies[m_family].attributes[index]; }
    void writeValue(QByteArray& out, char closing);
    // The local copy or absolute address of one address, decoded first.
    QByteArray handleAddress(const QByteArray& decoded, ValueKind kind);
    QByteArray rewriteImageSet(const QByteArray& value);
    QByteArray rewriteStyleValue(const QByteArray& value);
    // The style-sheet reference written in place of `reference`, or nothing to keep it.
    std::optional<QByteArray> styleReference(const QByteArray& reference);
    // Copies the text of a style element from `from` with its references rewritten; answers
    // the index of its end tag (or the end of the page).
    qsizetype copyStyleText(const QByteArray& page, qsizetype from, QByteArray& out);

    ReferenceResolver m_resolver;
    const FrameHandler& m_frames;
    State m_state = State::Text;
    QByteArray m_name;   // the tag name matched so far
    int m_family = 0;    // index into kFamilies once the name is complete
    qsizetype m_matched = 0; // letters of the attribute name, of "script" behind "</", of "doctype"
    unsigned m_candidates = 0; // AttrName: the family's attributes that the letters so far match
    int m_attribute = 0;       // the attribute whose value is read
    QByteArray m_value;
};

QByteArray Scanner::handleAddress(const QByteArray& decoded, ValueKind kind)
{
    if (kind != ValueKind::Frame)
        return m_resolver.handleValue(decoded, kind);
    if (isInlineReference(decoded))
        return decoded;
    const QByteArray resolved = m_resolver.ResolveReference(decoded, ValueKind::Frame);
    return m_frames ? m_frames(resolved) : resolved;
}

QByteArray Scanner::rewriteImageSet(const QByteArray& value)
{
    QByteArray out;
    for (const Candidate& candidate : splitCandidates(decodeCharacterReferences(value))) {
        if (!out.isEmpty())
            out.append(", ");
        if (isInlineReference(candidate.address))
            out.append(candidate.address);
        else // a comma at the end of an address would end its candidate
            out.append(m_resolver.handleValue(candidate.address, ValueKind::Image).replace(',', "%2C"));
        if (!candidate.descriptors.isEmpty())
            out.append(' ').append(candidate.descriptors);
    }
    return out.replace('&', "&amp;");
}

std::optional<QByteArray> Scanner::styleReference(const QByteArray& reference)
{
    if (isInlineStyleReference(reference))
        return std::nullopt;
    const QByteArray local = m_resolver.handleValue(reference, ValueKind::Resource);
    if (local.endsWith('/'))
        return std::nullopt;
    return local;
}

QByteArray Scanner::rewriteStyleValue(const QByteArray& value)
{
    // The declarations stay as written, character references and all; only each url() target
    // is decoded (a quoted one may come as "&quot;...&quot;") and replaced.
    return rewriteStyleSheet(value, [this](const QByteArray& reference) -> std::optional<QByteArray> {
        QByteArray decoded = decodeCharacterReferences(reference).trimmed();
        if (decoded.size() >= 2 && (decoded.front() == '"' || decoded.front() == '\'') && decoded.back() == decoded.front())
            decoded = decoded.mid(1, decoded.size() - 2);
        return styleReference(decoded);
    });
}

void Scanner::writeValue(QByteArray& out, char closing)
{
    if (m_value.isEmpty())
        return;
    const Attribute& read = attribute(m_attribute);
    switch (read.holds) {
    case Holds::Address:
        out.append(fitAddress(handleAddress(decodeCharacterReferences(m_value), read.kind), closing));
        return;
    case Holds::ImageSet:
        out.append(fitText(rewriteImageSet(m_value), closing));
        return;
    case Holds::Style:
        out.append(fitText(rewriteStyleValue(m_value), closing));
        return;
    }
}

qsizetype Scanner::copyStyleText(const QByteArray& page, qsizetype from, QByteArray& out)
{
    qsizetype end = FindNoCase(page, "</style", from);
    if (end < 0)
        end = page.size();
    out.append(rewriteStyleSheet(QByteArrayView(page).sliced(from, end - from),
                                 [this](const QByteArray& reference) { return styleReference(reference); }));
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
            } else if (isAsciiLetter(c)) {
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
            if (isAsciiSpace(c) || c == '>') {
                // A tag that is none of the families is read for its style attribute only.
                const int complete = completeFamily(m_name);
                m_family = complete >= 0 ? complete : kOtherTags;
                m_state = isAsciiSpace(c) ? State::AttrList : afterStartTag();
                if (c == '>' && kFamilies[m_family].body == Body::Style) {
                    out.append(c);
                    i = copyStyleText(page, i + 1, out) - 1;
                    continue;
                }
            } else if (isTagNameChar(c)) {
                m_name.append(l);
            } else {
                m_state = State::OtherTag;
            }
            break;
        }
        case State::AttrList: {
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
            } else {
                m_candidates = 0;
                for (int a = 0; a < kMaxAttributes && attribute(a).name; ++a) {
                    if (l == attribute(a).name[0])
                        m_candidates |= 1u << a;
                }
                if (m_candidates) {
                    m_matched = 1;
                    m_state = State::AttrName;
                }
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
            // The candidates that go on with this letter, and those that are complete.
            unsigned further = 0;
            int complete = -1;
            for (int a = 0; a < kMaxAttributes; ++a) {
                if (!(m_candidates & (1u << a)))
                    continue;
                const char* name = attribute(a).name;
                const qsizetype length = qsizetype(std::strlen(name));
                if (m_matched < length && l == name[m_matched])
                    further |= 1u << a;
                else if (m_matched == length)
                    complete = a;
            }
            if (further && isAsciiLetter(c)) {
                m_candidates = further;
                ++m_matched;
            } else if (complete >= 0 && c == '=') {
                m_attribute = complete;
                m_state = State::ValueStart;
            } else if (complete >= 0 && isAsciiSpace(c)) {
                m_candidates = 1u << complete;
            } else if ((m_candidates & 1u) && kFamilies[m_family].holdsTagOpen) {
                // The family's own attribute: the tag goes on, whatever the byte.
                m_state = c == '"' ? State::AttrDQ : State::AttrList;
            } else {
                m_state = State::AttrList; // the byte is read again in the attribute list
                --i;
                continue;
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
