/*
 * Gathers stateless text, date and disk helpers together with a little process-wide state: the
 * user-agent text, the start-up locale and two lists of running threads. The text and the lists
 * are guarded by mutexes, the locale is an atomic. The recommend query draws on several of the
 * helpers: it strips the description, asks the network where the address leads, escapes the parts
 * and adds the installation's details if the user agreed. The start-up locale should be set before
 * its parameter is asked for, while the user-agent text builds itself when needed.
 */
#include "core/shared_utils.h"

#include "addrlib/url_util.h"
#include "core/language_manager.h"
#include "core/settings.h"
#include "core/web_request.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <climits>
#include <ctime>

namespace core {

namespace {

constexpr std::int32_t kE_FAIL = std::int32_t(0x80004005);

// The named references of the Latin-1 letters U+00C0 to U+00FF (without U+00D7 and U+00F7).
const QHash<QString, QChar>& namedReferences()
{
    static const QHash<QString, QChar> table = [] {
        // The position gives the character: entry 0 is U+00C0 and entry 41, "eacute", is U+00E9.
        // The null entries 23 and 55 hold the places of U+00D7 and U+00F7; removing them would
        // shift every later letter.
        static const char* const names[] = {
            "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute",
            "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute",
            "Ocirc",  "Otilde", "Ouml",   nullptr,  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute",
            "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",    "ntilde",
            "ograve", "oacute", "ocirc",  "otilde", "ouml",   nullptr,  "oslash", "ugrave", "uacute", "ucirc",
            "uuml",   "yacute", "thorn",  "yuml"};
        QHash<QString, QChar> t;
        for (int i = 0; i < 64; ++i) {
            if (names[i])
                t.insert(QLatin1Char('&') + QString::fromLatin1(names[i]) + QLatin1Char(';'), QChar(char16_t(0xC0 + i)));
        }
        return t;
    }();
    return table;
}

// A decimal number read the way the C runtime's wide integer conversion reads it: blanks, a
// sign, digits up to the first other character; 0 without digits; clamped to 32 bits.
long long leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // Capping after each digit keeps the next multiplication by ten within 64 bits, however
        // many digits follow.
        if (value > LLONG_MAX / 20)
            value = LLONG_MAX / 20; // far beyond the clamp below; stop growing
    }
    if (negative)
        value = -value;
    return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

// Appends one character code: 0x1F600 becomes the pair D83D DE00, while a code outside the
// supplementary range keeps its low 16 bits.
void appendCode(QString& out, long long code)
{
    if (code >= 0x10000 && code <= 0x10FFFF) {
        // A character beyond the basic plane takes its surrogate pair.
        const char32_t c = char32_t(code);
        out += QString::fromUcs4(&c, 1);
        return;
    }
    out += QChar(char16_t(code & 0xFFFF));
}

// Reads the file anew on each call and returns the value of the first "name=" line, ignoring case
// and outer blanks. A missing file or name gives a null text. Since the prefix includes "=", a
// longer name that merely starts alike does not match.
QString installationValue(const QString& name)
{
    QFile file(platform::joinPath(platform::programDataFolder(), QStringLiteral("installation")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString prefix = name + QLatin1Char('=');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size()).trimmed();
    }
    return QString();
}

std::mutex g_userAgentMutex;
QString g_userAgent;
// A separate flag, because an empty text would not tell whether the build has already run.
bool g_userAgentBuilt = false;
std::atomic<std::uint16_t> g_startupLocale{1033};

void removeFrom(RunningThreadList& list, const ListedThread& thread)
{
    // The id is read once, before the list is locked, and compared with every entry below.
    const std::uint64_t id = thread.threadId();
    {
        std::lock_guard lock(list.lock);
        if (list.threads.empty())
            return;
        std::erase_if(list.threads, [id](const std::shared_ptr<ListedThread>& t) {
            // Null entries and threads that have no id, not started or already ended, are cleared
            // out along with the one asked for.
            const std::uint64_t tid = t ? t->threadId() : 0;
            return tid == 0 || tid == id;
        });
    }
    // Whoever waits for the list to empty (a close, a stop) sees it at once.
    platform::wakeWaitingUi();
}

} // namespace

// Collects the text in a local result and assigns it last, so out and input may be the same
// object. For example, "a&#65;&foo;b" becomes "aAb".
void DecodeHtmlCharRefs(QString& out, const QString& input)
{
    QString result;
    result.reserve(input.size());
    const qsizetype n = input.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = input.at(i);
        // An "&" in last place is copied here, which also keeps the look at the next character
        // within the text.
        if (c != QLatin1Char('&') || i == n - 1) {
            result += c;
            ++i;
            continue;
        }
        if (input.at(i + 1) == QLatin1Char('#')) {
            const qsizetype semi = input.indexOf(QLatin1Char(';'), i + 2);
            const qsizetype end = semi < 0 ? n : semi;
            const long long code = leadingNumber(QStringView(input).mid(i + 2, end - (i + 2)));
            // Zero, also the result when no digits lead, adds nothing, so no NUL character gets
            // into the text.
            if (code != 0)
                appendCode(result, code);
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        const qsizetype semi = input.indexOf(QLatin1Char(';'), i + 1);
        const qsizetype amp = input.indexOf(QLatin1Char('&'), i + 1);
        // Another "&" before the next ";" means this one is plain text: in "A & B &eacute;" the
        // first is kept and the second decoded.
        if (semi >= 0 && (amp < 0 || amp > semi)) {
            const auto it = namedReferences().constFind(input.mid(i, semi - i + 1));
            if (it != namedReferences().constEnd())
                result += *it; // an unknown reference is dropped
            i = semi + 1;
            continue;
        }
        result += c;
        ++i;
    }
    out = result;
}

// Each character is replaced one for one, so the length stays the same, but different texts can
// meet in one name: "a/b" and "a:b" both give "a_b".
QString MakeSafeFileName(const QString& text)
{
    QString s = text;
    for (const char ch : {'\\', '/', ':', '*', '?', '"', '<', '>', '|'})
        s.replace(QLatin1Char(ch), QLatin1Char('_'));
    return s;
}

std::int32_t UTF8ToCString(const QByteArray& utf8, QString& out)
{
    // Empty input is a success with empty output and never reaches the converter.
    if (utf8.isEmpty()) {
        out.clear();
        return 0;
    }
    bool ok = false;
    QString text = platform::codepage::toUtf16(utf8, platform::codepage::kUtf8, &ok);
    if (!ok)
        return kE_FAIL;
    out = text;
    return 0;
}

std::int32_t CStringToUTF8(const QString& text, QByteArray& out)
{
    if (text.isEmpty()) {
        out.clear();
        return 0;
    }
    bool ok = false;
    QByteArray bytes = platform::codepage::fromUtf16(text, platform::codepage::kUtf8, &ok);
    if (!ok)
        return kE_FAIL;
    out = bytes;
    return 0;
}

// Works on the UTF-8 bytes, so "é" becomes "%c3%a9" and a blank "%20". As "%" itself is escaped, a
// second pass would turn "%20" into "%2520"; escape a text once only. If the conversion fails, the
// text stays as it was.
void EscapeURLText(QString& text)
{
    QByteArray bytes;
    if (CStringToUTF8(text, bytes) != 0)
        return;
    static const char hex[] = "0123456789abcdef";
    static const QByteArray kept("!'()*-./:_~");
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be signed; without this cast a byte above 0x7F could index the hex
        // table with a negative number.
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || kept.contains(char(b))) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    text = out;
}

void InitUserAgent()
{
    QString text;
    // The library is asked before the lock is taken, so readers wait only for the assignment. A
    // repeated call replaces the text.
    URLUtil_GetUserAgent(text);
    std::lock_guard lock(g_userAgentMutex);
    g_userAgent = text;
    g_userAgentBuilt = true;
}

QString BrowserUserAgent()
{
    {
        // This lock must end with its block: InitUserAgent takes the same mutex, which is not
        // recursive. Two early callers may both build the text, and the later one's stays.
        std::lock_guard lock(g_userAgentMutex);
        if (g_userAgentBuilt)
            return g_userAgent;
    }
    InitUserAgent(); // a caller before the program's own start-up (a tool, a test)
    std::lock_guard lock(g_userAgentMutex);
    return g_userAgent;
}

// A result of 0 can mean a full disk as well as an empty path or a failed query.
std::uint64_t GetDriveFreeBytes(const QString& path)
{
    if (path.isEmpty())
        return 0;
    // The drive of a path need not exist below its root: ask the nearest folder that does.
    QFileInfo info(platform::fromStoredPath(path));
    QString probe = info.absoluteFilePath();
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        // A root is its own parent, which ends the climb when nothing on the way exists.
        if (parent == probe)
            break;
        probe = parent;
    }
    const auto space = platform::diskSpace(probe);
    return space ? space->free : 0;
}

bool IsNetworkUp()
{
    return platform::isNetworkAlive();
}

std::int64_t GetDayStart(std::int64_t time)
{
    // Going through the local calendar date gives the right midnight even on days of 23 or 25
    // hours, where cutting to a multiple of 86400 would not.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime);
    return QDateTime(local.date(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

std::int64_t GetTimeAfterDays(int days)
{
    // Widening before the multiplication avoids 32-bit overflow. Days are fixed spans, so 7 adds
    // 604800 seconds, and a negative count gives a past time.
    return std::int64_t(std::time(nullptr)) + std::int64_t(days) * 86400;
}

void SetStartupLocaleId(std::uint16_t langId)
{
    g_startupLocale.store(langId);
}

std::uint16_t StartupLocaleId()
{
    return g_startupLocale.load();
}

QString GetOSLanguageParam()
{
    return QString::number(unsigned(StartupLocaleId()));
}

QString GetUILanguageParam()
{
    return QString::number(CurrentUILanguage());
}

QString GetInstallationCode()
{
    return installationValue(QStringLiteral("internalcode"));
}

QString GetBundleCode()
{
    return installationValue(QStringLiteral("bundlecode"));
}

// Makes a network request on the calling thread, so it can block. The media type goes in unescaped
// and must already be fit for a query.
void BuildRecommendQuery(QString& out, const QString& mediaType, const QString& url, const QString& title,
                         const QString& description)
{
    // 1. The description without markup and bracketed notes, 50 characters at most.
    QString desc = description;
    // After a removal the search resumes at the same position, where the following text has moved
    // up. "<b>Hi</b> all" becomes "Hi all"; a "<" that is never closed takes the rest with it.
    for (qsizetype open = desc.indexOf(QLatin1Char('<')); open >= 0; open = desc.indexOf(QLatin1Char('<'), open)) {
        const qsizetype close = desc.indexOf(QLatin1Char('>'), open);
        desc.remove(open, close < 0 ? desc.size() - open : close - open + 1);
    }
    for (qsizetype open = desc.indexOf(QLatin1Char('[')); open >= 0;) {
        const qsizetype close = desc.indexOf(QLatin1Char(']'), open);
        // Unlike a tag, an unclosed bracket stays in the text, and the loop has to stop because
        // the same "[" would be found again.
        if (close < 0)
            break;
        desc.remove(open, close - open + 1);
        open = desc.indexOf(QLatin1Char('['), open);
    }
    // Cutting before the escaping counts real characters and cannot split a "%c3" sequence.
    desc.truncate(50);

    // 2. The address where the page really is.
    QString effective;
    {
        CWebRequest request(true);
        request.m_nConnectTimeout = 30;
        request.m_nSendTimeout = 30;
        request.m_nReceiveTimeout = 30;
        request.CheckURL(url);
        effective = request.GetEffectiveURL();
    }

    // 3. and 4.
    QString t = title;
    EscapeURLText(t);
    EscapeURLText(desc);
    EscapeURLText(effective);
    // The installation's codes and language go only with the user's consent.
    const bool consent = settings().general.SendUsageData != 0;
    // Without consent the last three parameters are still present but empty, and the installation
    // file is not read.
    out = QStringLiteral("mediaType=") + mediaType + QStringLiteral("&url=") + effective + QStringLiteral("&title=") + t
          + QStringLiteral("&description=") + desc + QStringLiteral("&language_gui=")
          + (consent ? GetUILanguageParam() : QString()) + QStringLiteral("&internalcode=")
          + (consent ? GetInstallationCode() : QString()) + QStringLiteral("&bundlecode=")
          + (consent ? GetBundleCode() : QString());
}

// The list is created on the first call and shared by all callers, who must hold its lock while
// they touch the threads.
RunningThreadList& PreloadThreads()
{
    static RunningThreadList list;
    return list;
}

RunningThreadList& RefreshThreads()
{
    static RunningThreadList list;
    return list;
}

void RemovePreloadThread(const ListedThread& thread)
{
    removeFrom(PreloadThreads(), thread);
}

// Call this while the thread still reports its id: once that is 0, the call clears only entries
// that are null or without an id.
void RemoveRefreshThread(const ListedThread& thread)
{
    removeFrom(RefreshThreads(), thread);
}

} // namespace core
