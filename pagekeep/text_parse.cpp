/*
 * Builds the saved form of a page in two stages. First come the document-type line, the saved-from
 * mark and, where the page has no base address of its own, a base element made from the address.
 * Then a state machine copies the page byte by byte behind them, leaving out its document-type
 * declaration and replacing the href values of its base elements with absolute ones. Both stages
 * draw on the same host and directory, taken from the address at the start.
 */
#include "pagekeep/text_parse.h"

#include "pagekeep/saver_helpers.h"

#include "addrlib/url_util.h"

namespace pagekeep {

namespace {

// Makes a URL fit the place it is written to: inside quotes only that same quote has to be
// encoded, so the value cannot end early. Any other closing character stands for an unquoted
// value, which goes through markupSafeUrl.
QByteArray fitQuoted(QByteArray text, char closing)
{
    if (closing == '"')
        return text.replace('"', "%22");
    if (closing == '\'')
        return text.replace('\'', "%27");
    return markupSafeUrl(text);
}

} // namespace

QByteArray TextParse(const QByteArray& address, const QByteArray& page)
{
    QByteArray base, server, directory, file;
    std::int32_t port = 0;
    URLUtil_ParseA(address, base, server, directory, file, &port);
    const QByteArray host = hostPartWithPort(base, port);

    QByteArray out = MakeDoctypeLine(page);
    if (HasPageExtension(address.constData())) {
        // The number in the mark counts the bytes of the address as written here, so it is taken
        // after markupSafeUrl. It is padded to four digits: 25 bytes give (0025). A longer number
        // is not cut.
        const QByteArray safe = markupSafeUrl(address);
        out.append("<!-- saved from url=(")
            .append(QByteArray::number(safe.size()).rightJustified(4, '0'))
            .append(')')
            .append(safe)
            .append(" -->\r\n");
    }

    const QByteArray lowerPage = page.toLower();
    const qsizetype baseAt = lowerPage.indexOf("<base");
    if (baseAt >= 0) {
        const qsizetype end = lowerPage.indexOf('>', baseAt);
        // A base element that is never closed is taken to run to the end of the page.
        const QByteArray element = end < 0 ? lowerPage.mid(baseAt) : lowerPage.mid(baseAt, end - baseAt);
        // A base without an address, such as one that sets only a target, does not say where
        // relative links lead, so one with the address is put in front. A base with href gets
        // nothing here; the state machine below makes its value absolute.
        if (!element.contains("href="))
            out.append("<base href='" + markupSafeUrl(host + directory) + "' />\r\n");
    } else if (port == 80) {
        out.append("<base href='" + markupSafeUrl(base + directory) + "' />\r\n");
    } else {
        // Any port but 80 is written out, so port 8080 puts ":8080" between the base and the
        // directory.
        out.append("<base href='" + markupSafeUrl(base + ':' + QByteArray::number(port) + directory) + "' />\r\n");
    }

    // A base value made absolute against the page.
    auto resolve = [&](const QByteArray& value) -> QByteArray {
        // The order matters: "//" has to be tested before "/", or a value that names its own
        // server would be put behind this host. The parts are simply joined: with the directory
        // "/a/", the value "img/" becomes the host followed by "/a/img/".
        const QByteArray lowerValue = value.toLower();
        if (lowerValue.startsWith("http://") || lowerValue.startsWith("https://"))
            return value;
        if (value.startsWith("//"))
            return (host.startsWith("https://") ? QByteArrayLiteral("https:") : QByteArrayLiteral("http:")) + value;
        if (value.startsWith('/'))
            return host + value;
        return host + directory + value;
    };

    // In the loop below, a case that ends in break lets the byte be copied at the bottom, while
    // continue holds it back. Only the document-type declaration and the href values of a base
    // element are held back.
    enum class S { Text, TagStart, InTag, Decl, DeclDash, Comment, CommentDash, CommentDashDash, BaseName,
                   BaseAttrs, BaseDQ, BaseSQ, HrefName, Href, ValueStart, ValueDQ, ValueSQ, ValueBare,
                   DoctypeName, DoctypeSkip };
    static const char kBase[] = "base";
    static const char kHref[] = "href";
    static const char kDoctype[] = "doctype";
    S s = S::Text;
    // How many letters of "base", "href" or "doctype" have been matched so far. It starts at 1,
    // since the state before has already seen the first letter.
    qsizetype matched = 0;
    QByteArray value;
    out.reserve(out.size() + page.size());
    for (const char c : page) {
        // Lowered for comparing only; the output gets the byte in its own case.
        const char l = asciiLower(c);
        switch (s) {
        case S::Text:
            if (c == '<')
                s = S::TagStart;
            break;
        case S::TagStart:
            if (c == '!') {
                s = S::Decl;
            } else if (l == 'b') {
                matched = 1;
                s = S::BaseName;
            } else {
                s = c == '>' ? S::Text : S::InTag;
            }
            break;
        case S::InTag:
            if (c == '>')
                s = S::Text;
            break;
        case S::Decl:
            if (c == '-') {
                s = S::DeclDash;
            } else if (l == 'd') {
                matched = 1;
                s = S::DoctypeName;
            } else {
                s = c == '>' ? S::Text : S::InTag;
            }
            break;
        case S::DeclDash:
            s = c == '-' ? S::Comment : c == '>' ? S::Text : S::InTag;
            break;
        case S::Comment:
            if (c == '-')
                s = S::CommentDash;
            break;
        case S::CommentDash:
            s = c == '-' ? S::CommentDashDash : S::Comment;
            break;
        case S::CommentDashDash:
            // Further dashes stay in this state, so "--->" ends a comment just as "-->" does.
            s = c == '-' ? S::CommentDashDash : c == '>' ? S::Text : S::Comment;
            break;
        case S::BaseName:
            // White space has to follow the four letters: "<basefont" falls through to InTag and
            // is copied unchanged.
            if (matched < 4 && l == kBase[matched])
                ++matched;
            else if (matched == 4 && isAsciiSpace(c))
                s = S::BaseAttrs;
            else
                s = c == '>' ? S::Text : S::InTag;
            break;
        case S::DoctypeName:
            if (matched < 7 && l == kDoctype[matched])
                ++matched;
            else if (matched == 7 && isAsciiSpace(c))
                s = S::DoctypeSkip;
            else
                s = c == '>' ? S::Text : S::InTag;
            break;
        case S::DoctypeSkip:
            // The bytes of the declaration were held back since the white space behind its name,
            // so the last ten bytes of the output are exactly its opening, and chopping them
            // removes the whole. The '>' is dropped as well.
            if (c == '>') {
                out.chop(10); // "<!", the seven letters and the white space
                s = S::Text;
            }
            continue;
        case S::BaseAttrs:
            if (c == '"') {
                s = S::BaseDQ;
            } else if (c == '\'') {
                s = S::BaseSQ;
            } else if (c == '>') {
                s = S::Text;
            } else if (l == 'h') {
                matched = 1;
                s = S::HrefName;
            }
            break;
        case S::BaseDQ:
        case S::BaseSQ:
            if (c == '>')
                s = S::Text;
            else if (c == (s == S::BaseDQ ? '"' : '\''))
                s = S::BaseAttrs;
            break;
        case S::HrefName:
            if (l == kHref[matched]) {
                if (++matched == 4)
                    s = S::Href;
            } else {
                // Not href after all. A double quote met here opens a value, which has to be
                // skipped as one so that an "href" inside it is not taken for the attribute.
                s = c == '"' ? S::BaseDQ : S::BaseAttrs;
            }
            break;
        case S::Href:
            if (isAsciiSpace(c))
                break;
            // Without an equals sign this was a longer name or an attribute without a value, so
            // the search for href goes on.
            s = c == '=' ? S::ValueStart : c == '"' ? S::BaseDQ : S::BaseAttrs;
            break;
        case S::ValueStart:
            if (isAsciiSpace(c))
                break;
            // An opening quote is copied at once, but the first byte of an unquoted value already
            // belongs to the value and is held back.
            value.clear();
            if (c == '"') {
                s = S::ValueDQ;
            } else if (c == '\'') {
                s = S::ValueSQ;
            } else {
                value.append(c);
                s = S::ValueBare;
                continue;
            }
            break;
        case S::ValueDQ:
        case S::ValueSQ:
            if (c == (s == S::ValueDQ ? '"' : '\'')) {
                // The whole value is known only now, so it is resolved and written here; the
                // closing quote follows from the copy at the bottom.
                out.append(fitQuoted(resolve(value), c));
                s = S::BaseAttrs;
                break;
            }
            value.append(c);
            continue;
        case S::ValueBare:
            if (isAsciiSpace(c) || c == '>') {
                // The space tells fitQuoted that no quote encloses the value. The byte that ended
                // it is copied afterwards.
                out.append(fitQuoted(resolve(value), ' '));
                s = c == '>' ? S::Text : S::BaseAttrs;
                break;
            }
            value.append(c);
            continue;
        }
        out.append(c);
    }
    return out;
}

} // namespace pagekeep
