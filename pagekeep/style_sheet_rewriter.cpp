/*
 * Walks a style sheet once from front to back and copies it to the output, handing the target of
 * each well-formed url(...) and each quoted @import to the callback, which may supply a
 * replacement. At each position comments are tried first, then strings, url(, @import and last a
 * single byte, so a url( inside a comment or a string is never taken for a reference. One flag
 * links the steps: it is raised behind "@import" and tells the string step that the next string is
 * an address. Whatever the callback declines is copied byte for byte.
 */
#include "pagekeep/style_sheet_rewriter.h"

#include "pagekeep/saver_helpers.h"

namespace pagekeep {

namespace {

// CSS counts the form feed as white space too.
bool isSpace(char c)
{
    return isAsciiSpace(c) || c == '\f';
}

bool isNameChar(char c)
{
    // Bytes from 0x80 up belong to non-ASCII characters, which CSS allows in names, so they count
    // as name characters too.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// End (behind the closing quote) of the string that starts with the quote at i; a line end
// or the end of the text ends it too.
qsizetype stringEnd(QByteArrayView css, qsizetype i)
{
    const char quote = css[i];
    qsizetype k = i + 1;
    while (k < css.size()) {
        const char c = css[k];
        // An escape takes two bytes, so \" does not end the string. A backslash as the very last
        // byte counts as plain text, which keeps k from passing the end.
        if (c == '\\' && k + 1 < css.size()) {
            k += 2;
            continue;
        }
        if (c == quote)
            return k + 1;
        // The line end itself is left out of the string, so the caller goes on with it as ordinary
        // text.
        if (c == '\n')
            return k;
        ++k;
    }
    return k;
}

QByteArray trimmed(QByteArrayView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.sliced(b, e - b).toByteArray();
}

} // namespace

bool isInlineStyleReference(const QByteArray& reference)
{
    // Trimmed and lowered for the comparison only: " DATA:..." counts as inline as well.
    const QByteArray lower = reference.trimmed().toLower();
    return lower.isEmpty() || lower.startsWith("data:") || lower.startsWith("blob:") || lower.startsWith('#') || lower.startsWith("about:")
        || lower.startsWith("javascript:");
}

QByteArray rewriteStyleSheet(QByteArrayView css, const StyleReferenceRewrite& rewrite)
{
    QByteArray out;
    out.reserve(css.size() + css.size() / 8);
    bool importPending = false; // behind "@import", until its target
    qsizetype i = 0;
    const qsizetype n = css.size();
    while (i < n) {
        const char c = css[i];
        // Comments.
        if (c == '/' && i + 1 < n && css[i + 1] == '*') {
            // A comment without an end runs to the end of the sheet. importPending is left alone,
            // so a comment may stand between "@import" and its target.
            const qsizetype end = css.indexOf("*/", i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out.append(css.data() + i, stop - i);
            i = stop;
            continue;
        }
        // Strings: an @import target, or text to keep.
        if (c == '"' || c == '\'') {
            const qsizetype end = stringEnd(css, i);
            // The first test keeps the opening quote from being taken for the closing one, as with
            // a lone quote at the end of the text, where end is i + 1.
            const bool closed = end > i + 1 && end <= n && css[end - 1] == c;
            if (importPending && closed) {
                // Both quotes are cut off: for "a.css" at i = 0, end is 7 and the five bytes from
                // 1 are taken.
                const QByteArray reference = css.sliced(i + 1, end - i - 2).toByteArray();
                if (const std::optional<QByteArray> local = rewrite(reference)) {
                    // The answer goes in as it is, without escaping, so the callback has to supply
                    // text that can stand between double quotes.
                    out.append('"').append(*local).append('"');
                    importPending = false;
                    i = end;
                    continue;
                }
            }
            importPending = false;
            out.append(css.data() + i, end - i);
            i = end;
            continue;
        }
        // url(...), not as the tail of a longer name.
        if ((c == 'u' || c == 'U') && i + 3 < n && FindNoCase(css.sliced(i, 4), "url(", 0) == 0
            && (i == 0 || !isNameChar(css[i - 1]))) {
            qsizetype k = i + 4;
            while (k < n && isSpace(css[k]))
                ++k;
            QByteArray reference;
            // Stays -1 unless a closing parenthesis is found where the syntax wants it; only then
            // is the callback asked.
            qsizetype close = -1;
            if (k < n && (css[k] == '"' || css[k] == '\'')) {
                const qsizetype end = stringEnd(css, k);
                if (end <= n && end > k + 1 && css[end - 1] == css[k]) {
                    reference = css.sliced(k + 1, end - k - 2).toByteArray();
                    qsizetype m = end;
                    while (m < n && isSpace(css[m]))
                        ++m;
                    // Behind a quoted address only white space may come before the parenthesis.
                    if (m < n && css[m] == ')')
                        close = m;
                }
            } else {
                const qsizetype end = css.indexOf(')', k);
                if (end >= 0) {
                    reference = trimmed(css.sliced(k, end - k));
                    close = end;
                }
            }
            importPending = false;
            if (close >= 0) {
                if (const std::optional<QByteArray> local = rewrite(reference)) {
                    out.append("url(\"").append(*local).append("\")");
                    i = close + 1;
                    continue;
                }
                out.append(css.data() + i, close + 1 - i);
                i = close + 1;
                continue;
            }
            // Malformed: only "url(" is copied, and the scan goes on right behind it, so a string
            // or comment that follows is still recognized.
            out.append(css.data() + i, 4);
            i += 4;
            continue;
        }
        if (c == '@' && i + 7 <= n && FindNoCase(css.sliced(i, 7), "@import", 0) == 0
            && (i + 7 == n || !isNameChar(css[i + 7]))) {
            importPending = true;
            out.append(css.data() + i, 7);
            i += 7;
            continue;
        }
        // White space keeps the flag up; any other byte means that no import target follows
        // directly.
        if (!isSpace(c))
            importPending = false;
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace pagekeep
