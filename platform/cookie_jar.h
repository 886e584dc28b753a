// The user's one cookie jar: a file in libcurl's cookie-file ("Netscape") format, mode 0600,
// under the data root. Several processes and libraries write it, so a save locks the file,
// reads it again and applies only this jar's own changes before it replaces the file.
// Persistent cookies go to the file; session cookies stay in this process.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace platform {

struct Cookie {
    QString domain;          // lower case, without a leading dot
    bool includeSubdomains = false;
    QString path = QStringLiteral("/");
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0; // seconds since 1970; 0 for a session cookie
    QString name;
    QString value;

    bool isSession() const { return expires == 0; }
    // One line of the cookie file (without its line end).
    QString toNetscapeLine() const;
    static std::optional<Cookie> fromNetscapeLine(const QString& line);
};

class CookieJar {
public:
    explicit CookieJar(const QString& filePath);
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // The process-wide jar of the user, on "<data root>/cookies.txt". The data root is the one
    // given to setDataRoot, else dataHome()/Zemtu.
    static CookieJar& global();
    // Moves the global jar to another data root (empty: the default); reloads when it changed.
    static void setDataRoot(const QString& root);
    static QString globalFilePath();
    static constexpr const char* kFileName = "cookies.txt";

    // The origin that stands in for pages of the local file system ("file:" URLs).
    static QString localOrigin() { return QStringLiteral("zemtu://temp"); }
    // A "file:" URL becomes the same path on the local origin; other URLs stay as they are.
    static QString cookieUrlFor(const QString& url);

    QString filePath() const;
    void setFilePath(const QString& path); // takes the file's cookies, keeps unsaved changes

    // Reads the file again (a missing file is an empty jar); changes not yet saved stay.
    // False when the file exists but cannot be read.
    bool load();
    // Merge-save: under the file's lock, the file's current cookies with this jar's changes.
    bool save();

    // Takes a Set-Cookie text ("name=value; expires=...; path=/; domain=...; secure; httponly")
    // for the URL. An expired cookie deletes its namesake. False when the text or the URL is
    // not acceptable (no name, a domain that the URL's host is not in, control characters).
    bool setCookie(const QString& url, const QString& setCookieText);
    // The Cookie header value for the URL: "a=1; b=2", longest paths first.
    QString cookiesForUrl(const QString& url) const;
    // Every live cookie as a cookie-file line, for libcurl (CURLOPT_COOKIELIST, one a call).
    QStringList netscapeLines() const;
    // Cookies libcurl holds after a transfer (CURLINFO_COOKIELIST) become this jar's changes.
    void applyNetscapeLines(const QStringList& lines);
    // Removes every cookie (in memory; save() writes the removal).
    void clear();

    // The clock, replaceable in tests.
    static std::int64_t now();
    static void setClockForTesting(std::int64_t secondsSince1970); // 0: the real clock

private:
    using Key = std::tuple<QString, QString, QString>; // domain, path, name
    struct Entry {
        Cookie cookie;
        std::uint64_t order = 0;
    };
    static Key keyOf(const Cookie& c) { return {c.domain, c.path, c.name}; }
    void putLocked(const Cookie& c);
    bool readFileLocked(std::map<Key, Entry>& out, bool& readable) const;
    void rebuildLocked(std::map<Key, Entry> fromFile);

    mutable std::mutex m_mutex;
    QString m_path;
    std::map<Key, Entry> m_cookies;
    std::map<Key, std::optional<Cookie>> m_changes; // not saved yet; nullopt = removed
    std::uint64_t m_order = 0;
};

// Reads a cookie expiry date the way browsers do (RFC 6265 section 5.1.1): "Wed, 01 Jan 2025
// 12:00:00 GMT", "Wed,01-Jan-2025 12:00:00 GMT", two-digit years and the like.
std::optional<std::int64_t> parseCookieDate(const QString& text);

} // namespace platform
