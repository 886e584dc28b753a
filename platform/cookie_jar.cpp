/*
 * Keeps cookies in memory and merges them with a shared text file. Set-Cookie texts and libcurl
 * cookie lines are parsed into Cookie values, and putLocked stores them twice: in m_cookies, from
 * which requests are answered, and in m_changes, the edits the file has not yet received. A load
 * or a save ends in rebuildLocked, which makes the new m_cookies from the file's cookies, the
 * session cookies held here and the pending edits. Methods with "Locked" in their name expect the
 * caller to hold m_mutex, which is not recursive, so a public method that calls another locking
 * one releases it first.
 */
#include "platform/cookie_jar.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLockFile>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <vector>

#include <sys/stat.h>

namespace platform {

namespace {

// Atomic because now() reads it without a lock, for instance in cookiesForUrl before m_mutex is
// taken. Zero means no fake time is set.
std::atomic<std::int64_t> g_fakeNow{0};

// Guards g_dataRoot alone; the jar's own state is under the jar's m_mutex.
std::mutex g_rootMutex;
QString g_dataRoot;

constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Tab and line breaks count as control characters here. In a name or value, a tab would shift the
// fields of a cookie-file line and a line break would end it early.
bool hasControlChars(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Host names in their ASCII form: anything else in a domain field is not a cookie of ours.
bool isHostText(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar ch : s) {
        const ushort c = ch.unicode();
        // Upper case fails here, so callers lower the text first. The ':' lets IPv6 addresses
        // through.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':'))
            return false;
    }
    return true;
}

bool domainMatches(const QString& host, const QString& domain)
{
    if (host == domain)
        return true;
    return host.endsWith(domain) && host.size() > domain.size()
           && host.at(host.size() - domain.size() - 1) == '.';
}

// Matches whole path segments: "/app" covers "/app" and "/app/x" but not "/apple", where the
// character after the prefix is 'l'.
bool pathMatches(const QString& requestPath, const QString& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    // Reading at cookiePath.size() stays in range, since the request path starts with the cookie
    // path and differs from it, so it is longer.
    return cookiePath.endsWith('/') || requestPath.at(cookiePath.size()) == '/';
}

// The directory part of the URL's path, as browsers take it for a cookie without a path.
QString defaultPath(const QString& urlPath)
{
    if (!urlPath.startsWith('/'))
        return QStringLiteral("/");
    const qsizetype slash = urlPath.lastIndexOf('/');
    // "/a/b.html" gives "/a". For "/x" the last slash is at 0, and cutting there would leave an
    // empty path, so "/" is returned.
    return slash <= 0 ? QStringLiteral("/") : urlPath.left(slash);
}

// The gap between 0x2f and 0x3b holds the digits and ':', so "12:00:00" stays one token, while '-'
// and ',' split "Wed,01-Jan-2025" into three words and numbers.
bool isDelimiter(QChar ch)
{
    const ushort c = ch.unicode();
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60)
           || (c >= 0x7b && c <= 0x7e);
}

// Leading digits of a token: their value and count.
int leadingDigits(const QString& token, int maxDigits, int& count)
{
    int value = 0;
    count = 0;
    while (count < token.size() && token.at(count).isDigit() && token.at(count).unicode() < 128) {
        // More digits than allowed is a failure, not a cut: "2025" with a limit of 2 gives -1, so
        // a year is never taken for day 20. With no digit at all the value is 0 and count is 0, so
        // callers must test count too.
        if (count == maxDigits)
            return -1;
        value = value * 10 + (token.at(count).unicode() - '0');
        ++count;
    }
    return value;
}

} // namespace

// Splits the text into tokens and offers each token to the time, day, month and year in that
// order, until each is filled. Tokens that fit none, such as "Wed" or "GMT", are passed over, so
// the order of the parts in the text hardly matters.
std::optional<std::int64_t> parseCookieDate(const QString& text)
{
    std::vector<QString> tokens;
    QString cur;
    for (QChar c : text) {
        if (isDelimiter(c)) {
            if (!cur.isEmpty())
                tokens.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        tokens.push_back(cur);

    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    for (const QString& t : tokens) {
        int n = 0;
        // The time is tried before the day because "12:00:00" also begins with two digits and a
        // non-digit, and would otherwise be taken as day 12.
        if (!haveTime) {
            const QStringList parts = t.split(':');
            if (parts.size() == 3) {
                int v[3];
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    v[i] = leadingDigits(parts[i], 2, n);
                    // Hour and minute must be digits throughout; the seconds may have text behind
                    // them, as in "12:00:00Z".
                    ok = n >= 1 && v[i] >= 0 && (i < 2 ? n == parts[i].size() : true);
                }
                if (ok) {
                    hour = v[0];
                    minute = v[1];
                    second = v[2];
                    haveTime = true;
                    continue;
                }
            }
        }
        if (!haveDay) {
            const int v = leadingDigits(t, 2, n);
            // One or two digits not followed by another digit. The first such token becomes the
            // day, so in "01 Jan 25" the 01 is the day and the 25 is left for the year.
            if (n >= 1 && v >= 0 && (n == t.size() || !t.at(n).isDigit())) {
                day = v;
                haveDay = true;
                continue;
            }
        }
        if (!haveMonth && t.size() >= 3) {
            const QString m = t.left(3).toLower();
            for (int i = 0; i < 12; ++i) {
                if (m == QLatin1String(months[i])) {
                    month = i + 1;
                    haveMonth = true;
                    break;
                }
            }
            if (haveMonth)
                continue;
        }
        if (!haveYear) {
            const int v = leadingDigits(t, 4, n);
            if (n >= 2 && v >= 0 && (n == t.size() || !t.at(n).isDigit())) {
                year = v;
                haveYear = true;
                continue;
            }
        }
    }
    if (!haveTime || !haveDay || !haveMonth || !haveYear)
        return std::nullopt;
    // Two-digit years are split at 70: "94" becomes 1994 and "25" becomes 2025. A three-digit year
    // such as 150 stays as it is and fails the 1601 limit below.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    // The range check above lets 31 February through; the calendar check stops it.
    if (!date.isValid())
        return std::nullopt;
    // The fields are read as UTC whatever zone name the text carries, since no zone is parsed.
    return QDateTime(date, QTime(hour, minute, second), QTimeZone::utc()).toSecsSinceEpoch();
}

// ---- Cookie ----

QString Cookie::toNetscapeLine() const
{
    QString line;
    if (httpOnly)
        line += QStringLiteral("#HttpOnly_");
    // The leading dot and the TRUE field both say that subdomains are included; fromNetscapeLine
    // strips the dot and goes by the field.
    if (includeSubdomains)
        line += '.';
    line += domain;
    line += '\t';
    line += includeSubdomains ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    line += '\t' + path + '\t';
    line += secure ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    line += '\t' + QString::number(expires) + '\t' + name + '\t' + value;
    return line;
}

std::optional<Cookie> Cookie::fromNetscapeLine(const QString& rawLine)
{
    QString line = rawLine;
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    Cookie c;
    // This test must come before the comment test, because an HttpOnly cookie's line also begins
    // with '#'. The prefix is 10 characters long.
    if (line.startsWith(QLatin1String("#HttpOnly_"))) {
        c.httpOnly = true;
        line = line.mid(10);
    } else if (line.startsWith('#') || line.trimmed().isEmpty()) {
        return std::nullopt;
    }
    for (QChar ch : line) {
        if ((ch.unicode() < 0x20 && ch != '\t') || ch.unicode() == 0x7f)
            return std::nullopt; // would break a header or the file
    }
    const QStringList f = line.split('\t');
    // A line has seven fields, but one with six is accepted as a cookie with an empty value.
    if (f.size() < 6)
        return std::nullopt;
    c.domain = f[0].toLower();
    while (c.domain.startsWith('.'))
        c.domain.remove(0, 1);
    c.includeSubdomains = f[1].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    c.path = f[2].isEmpty() ? QStringLiteral("/") : f[2];
    c.secure = f[3].compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    bool ok = false;
    c.expires = f[4].toLongLong(&ok);
    c.name = f[5];
    c.value = f.size() > 6 ? f[6] : QString();
    // An expiry that is no number or is negative rejects the whole line. Zero passes and marks a
    // session cookie.
    if (!ok || c.expires < 0 || !isHostText(c.domain) || c.name.isEmpty())
        return std::nullopt;
    return c;
}

// ---- CookieJar ----

CookieJar::CookieJar(const QString& filePath) : m_path(filePath)
{
    load();
}

std::int64_t CookieJar::now()
{
    const std::int64_t fake = g_fakeNow.load();
    return fake ? fake : QDateTime::currentSecsSinceEpoch();
}

void CookieJar::setClockForTesting(std::int64_t secondsSince1970)
{
    g_fakeNow = secondsSince1970;
}

QString CookieJar::globalFilePath()
{
    std::lock_guard lock(g_rootMutex);
    const QString root = g_dataRoot.isEmpty() ? joinPath(dataHome(), QStringLiteral("Zemtu"))
                                              : fromStoredPath(g_dataRoot);
    return joinPath(root, QLatin1String(kFileName));
}

CookieJar& CookieJar::global()
{
    static CookieJar jar(globalFilePath());
    return jar;
}

// The inner block releases g_rootMutex before globalFilePath() locks it again; holding it across
// the call would deadlock. On the first use, global() builds the jar on the new path already, so
// the comparison finds no difference and the file is not read twice.
void CookieJar::setDataRoot(const QString& root)
{
    {
        std::lock_guard lock(g_rootMutex);
        g_dataRoot = root;
    }
    const QString path = globalFilePath();
    CookieJar& jar = global();
    if (jar.filePath() != path)
        jar.setFilePath(path);
}

QString CookieJar::cookieUrlFor(const QString& url)
{
    if (!url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return url;
    QString rest = url.mid(5);
    while (rest.startsWith('/') || rest.startsWith('\\'))
        rest.remove(0, 1);
    rest.replace('\\', '/');
    return localOrigin() + '/' + rest;
}

QString CookieJar::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

// The lock is dropped before load(), which takes it itself. If the new file cannot be read, the
// path has changed but the cookies held stay.
void CookieJar::setFilePath(const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
    }
    load();
}

// Fills out with the live cookies of the file. A missing file is a success with no cookies, while
// one that cannot be opened is a failure, so that save() does not mistake it for an empty jar.
bool CookieJar::readFileLocked(std::map<Key, Entry>& out, bool& readable) const
{
    out.clear();
    readable = true;
    QFile f(m_path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        readable = false;
        return false;
    }
    const QByteArray bytes = f.read(kMaxFileBytes);
    const std::int64_t t = now();
    std::uint64_t order = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        auto c = Cookie::fromNetscapeLine(QString::fromUtf8(raw));
        // Session lines are tested first, because their expiry of 0 would otherwise count as long
        // past.
        if (!c || (!c->isSession() && c->expires <= t))
            continue;
        // When two lines share domain, path and name, the later one wins and takes the later
        // place.
        out[keyOf(*c)] = Entry{*c, ++order};
    }
    return true;
}

void CookieJar::rebuildLocked(std::map<Key, Entry> fromFile)
{
    // The file's cookies, then our session cookies where the file has none of that name, then
    // the changes not saved yet.
    // Creation order: a cookie we know keeps its place, new ones follow in file order.
    std::vector<std::pair<const Key*, Entry*>> fileOrder;
    for (auto& [key, e] : fromFile)
        fileOrder.emplace_back(&key, &e);
    // The map runs in key order, so the entries are sorted by their line before new numbers are
    // given out. With m_order at 5, a known cookie of order 2 followed by two new ones gets 2, 6
    // and 7.
    std::sort(fileOrder.begin(), fileOrder.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    for (auto& [key, e] : fileOrder) {
        auto known = m_cookies.find(*key);
        e->order = known != m_cookies.end() ? known->second.order : ++m_order;
    }
    // Only session cookies are carried over from memory. A persistent one that the file no longer
    // has and that is not a pending change drops out, so removals by other processes take effect
    // here.
    for (const auto& [key, e] : m_cookies) {
        if (e.cookie.isSession() && !fromFile.count(key))
            fromFile.emplace(key, e);
    }
    for (const auto& [key, change] : m_changes) {
        if (!change) {
            fromFile.erase(key);
            continue;
        }
        auto it = fromFile.find(key);
        const std::uint64_t order = it != fromFile.end() ? it->second.order : ++m_order;
        fromFile[key] = Entry{*change, order};
    }
    m_cookies = std::move(fromFile);
}

bool CookieJar::load()
{
    std::lock_guard lock(m_mutex);
    std::map<Key, Entry> fromFile;
    bool readable = true;
    if (!readFileLocked(fromFile, readable))
        return false; // what we hold stays as it was
    rebuildLocked(std::move(fromFile));
    return true;
}

// Holds m_mutex and then the lock file until it returns. On any failure m_changes is left alone,
// so a later save tries the same edits again.
bool CookieJar::save()
{
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty())
        return false;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makePrivatePath(folder))
        return false;
    // The lock is a separate file because the cookie file itself is replaced by each save. Waiting
    // is limited to 5 seconds, and a lock older than 30 seconds may be treated as stale.
    QLockFile fileLock(m_path + QStringLiteral(".lock"));
    fileLock.setStaleLockTime(30000);
    if (!fileLock.tryLock(5000))
        return false;
    makeFilePrivate(m_path + QStringLiteral(".lock"));

    std::map<Key, Entry> merged;
    bool readable = true;
    if (!readFileLocked(merged, readable))
        return false; // never replace a file we could not read: its cookies would be lost
    // Only the pending edits are laid over the file just read, not all of m_cookies; writing
    // everything would undo what other processes saved since the last load.
    for (const auto& [key, change] : m_changes) {
        if (!change || change->isSession())
            merged.erase(key); // a session cookie replaces a stored one only in this process
        else
            merged[key] = Entry{*change, 0};
    }

    // Lines in creation order: ours as we hold them, then the others as the file had them.
    std::vector<std::pair<std::pair<int, std::uint64_t>, const Entry*>> sorted;
    const std::int64_t t = now();
    for (auto& [key, e] : merged) {
        if (e.cookie.isSession() || e.cookie.expires <= t)
            continue;
        auto known = m_cookies.find(key);
        sorted.push_back({known != m_cookies.end() ? std::pair(0, known->second.order) : std::pair(1, e.order), &e});
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Entry*> rows;
    for (const auto& [order, e] : sorted)
        rows.push_back(e);
    QByteArray text = "# Netscape HTTP Cookie File\n# The cookies of Zemtu, one a line.\n\n";
    for (const Entry* e : rows)
        text += e->cookie.toNetscapeLine().toUtf8() + '\n';

    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the old cookie file whole. The mode is narrowed before any cookie is written.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    ::fchmod(out.handle(), 0600);
    if (out.write(text) != text.size() || !out.commit())
        return false;
    makeFilePrivate(m_path);

    // Edits are dropped only after the commit succeeded. If they stayed, the next save would lay
    // them again over newer values from other processes. Session cookies survive this, since
    // rebuildLocked takes them from m_cookies.
    m_changes.clear();
    std::map<Key, Entry> fileNow;
    std::uint64_t line = 0;
    for (const Entry* e : rows)
        fileNow[keyOf(e->cookie)] = Entry{e->cookie, ++line};
    rebuildLocked(std::move(fileNow));
    return true;
}

// Stores a cookie, or deletes its namesake if it has expired. The caller holds m_mutex.
void CookieJar::putLocked(const Cookie& c)
{
    const Key key = keyOf(c);
    if (!c.isSession() && c.expires <= now()) {
        m_cookies.erase(key);
        // The removal is recorded even if this jar holds no such cookie, because the file may have
        // one that save() must erase.
        m_changes[key] = std::nullopt;
        return;
    }
    auto it = m_cookies.find(key);
    // A replaced cookie keeps its creation order, so a new value does not move it within the
    // Cookie header.
    const std::uint64_t order = it != m_cookies.end() ? it->second.order : ++m_order;
    m_cookies[key] = Entry{c, order};
    m_changes[key] = c;
}

// Checks everything before touching the jar: a refused text changes nothing. Unknown attributes
// and unreadable dates or ages are ignored and do not refuse the cookie.
bool CookieJar::setCookie(const QString& urlText, const QString& setCookieText)
{
    const QUrl url(cookieUrlFor(urlText));
    // EncodeUnicode gives an international host name in its ASCII form, the only one isHostText
    // accepts.
    const QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (!url.isValid() || !isHostText(host))
        return false;
    const bool secureScheme = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;

    const QStringList parts = setCookieText.split(';');
    const QString& pair = parts.front();
    const qsizetype eq = pair.indexOf('=');
    // The split is at the first '=', so "a=b=c" is name "a" with value "b=c".
    if (eq < 0)
        return false;
    Cookie c;
    c.name = pair.left(eq).trimmed();
    c.value = pair.mid(eq + 1).trimmed();
    if (c.name.isEmpty() || hasControlChars(c.name) || hasControlChars(c.value))
        return false;

    std::optional<std::int64_t> expiresAt, maxAge;
    QString domainAttr, pathAttr;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& a = parts[i];
        const qsizetype e = a.indexOf('=');
        const QString key = (e < 0 ? a : a.left(e)).trimmed().toLower();
        const QString val = e < 0 ? QString() : a.mid(e + 1).trimmed();
        if (key == QLatin1String("expires")) {
            if (auto t = parseCookieDate(val))
                expiresAt = *t;
        } else if (key == QLatin1String("max-age")) {
            bool ok = false;
            const qint64 v = val.toLongLong(&ok);
            if (ok)
                maxAge = v;
        } else if (key == QLatin1String("domain")) {
            domainAttr = val.toLower();
            while (domainAttr.startsWith('.'))
                domainAttr.remove(0, 1);
        } else if (key == QLatin1String("path")) {
            // A path that does not start with '/' is ignored, and the cookie gets the default path
            // of the URL.
            if (val.startsWith('/'))
                pathAttr = val;
        } else if (key == QLatin1String("secure")) {
            c.secure = true;
        } else if (key == QLatin1String("httponly")) {
            c.httpOnly = true;
        }
    }

    if (!domainAttr.isEmpty()) {
        if (!domainMatches(host, domainAttr))
            return false; // a site sets cookies only for itself and its parents
        c.domain = domainAttr;
        c.includeSubdomains = QHostAddress(host).isNull(); // an address has no subdomains
    } else {
        // Without a domain attribute the cookie belongs to this exact host; includeSubdomains
        // stays false.
        c.domain = host;
    }
    if (c.secure && !secureScheme)
        return false;
    // A cookie that came over https goes back only over https: a redirect or a link to the
    // same host over http never carries a session in clear.
    if (secureScheme)
        c.secure = true;
    c.path = pathAttr.isEmpty() ? defaultPath(url.path()) : pathAttr;
    if (hasControlChars(c.path) || c.path.contains('\t'))
        return false;

    const std::int64_t t = now();
    // Max-Age wins over Expires. An age of zero or less becomes 1, a moment long past, because 0
    // would make a session cookie instead of deleting one. The same holds for a date of 1 January
    // 1970 00:00:00, which parses to 0 and is raised to 1.
    if (maxAge)
        c.expires = *maxAge <= 0 ? 1 : t + *maxAge;
    else if (expiresAt)
        c.expires = std::max<std::int64_t>(*expiresAt, 1);

    std::lock_guard lock(m_mutex);
    putLocked(c);
    return true;
}

QString CookieJar::cookiesForUrl(const QString& urlText) const
{
    // Asked before every request: an empty jar answers without parsing the address.
    {
        std::lock_guard lock(m_mutex);
        if (m_cookies.empty())
            return {};
    }
    const QUrl url(cookieUrlFor(urlText));
    const QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (!url.isValid() || !isHostText(host))
        return {};
    const bool secureScheme = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    const std::int64_t t = now();

    std::vector<const Entry*> hits;
    // hits points into m_cookies, so this lock must last until the header text is built.
    std::lock_guard lock(m_mutex);
    for (const auto& [key, e] : m_cookies) {
        const Cookie& c = e.cookie;
        if (!c.isSession() && c.expires <= t)
            continue;
        // A cookie without subdomains needs the very same host.
        if (c.includeSubdomains ? !domainMatches(host, c.domain) : host != c.domain)
            continue;
        if (!pathMatches(path, c.path) || (c.secure && !secureScheme))
            continue;
        hits.push_back(&e);
    }
    // Longer paths come first, and among equal lengths the older cookie. With "/app" and "/" both
    // matching, the "/app" cookie leads.
    std::sort(hits.begin(), hits.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.path.size() != b->cookie.path.size())
            return a->cookie.path.size() > b->cookie.path.size();
        return a->order < b->order;
    });
    QString out;
    for (const Entry* e : hits) {
        if (!out.isEmpty())
            out += QStringLiteral("; ");
        out += e->cookie.name + '=' + e->cookie.value;
    }
    return out;
}

// Session cookies are included, unlike in the file, so that libcurl sends them too.
QStringList CookieJar::netscapeLines() const
{
    const std::int64_t t = now();
    QStringList lines;
    std::lock_guard lock(m_mutex);
    for (const auto& [key, e] : m_cookies) {
        if (e.cookie.isSession() || e.cookie.expires > t)
            lines << e.cookie.toNetscapeLine();
    }
    return lines;
}

// Lines that cannot be parsed are skipped, and an expired one deletes its cookie through
// putLocked. A cookie missing from the list is not removed.
void CookieJar::applyNetscapeLines(const QStringList& lines)
{
    std::lock_guard lock(m_mutex);
    for (const QString& line : lines) {
        auto c = Cookie::fromNetscapeLine(line);
        if (!c)
            continue;
        auto it = m_cookies.find(keyOf(*c));
        // Compared as text over all fields. Recording an unchanged cookie as an edit would let the
        // next save overwrite a newer value from another process.
        if (it != m_cookies.end() && it->second.cookie.toNetscapeLine() == c->toNetscapeLine())
            continue; // unchanged: not a change of ours
        putLocked(*c);
    }
}

void CookieJar::clear()
{
    std::lock_guard lock(m_mutex);
    // Each cookie held gets a removal mark before the map is emptied; without the marks the next
    // load would bring the file's cookies back. Cookies that others added to the file since the
    // last read have no mark and stay.
    for (const auto& [key, e] : m_cookies)
        m_changes[key] = std::nullopt;
    m_cookies.clear();
}

} // namespace platform
