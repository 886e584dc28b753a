#include "news/feed_reader_fetch.h"

#include "core/shared_utils.h"
#include "core/web_request.h"
#include "core/xml_component.h"
#include "news/feed_entities.h"
#include "pagekeep/content_saver.h"
#include "platform/codepage.h"
#include "platform/http.h"
#include "platform/messages.h"

#include <QFile>
#include <QStringDecoder>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstring>

namespace news {

namespace {

std::atomic<qint64> g_maxBodyBytes{kMaxFeedBodyBytes};

constexpr int kUtf32LE = 12000;
constexpr int kUtf32BE = 12001;

// Stops the request once the load's cancel check answers true (an update that was cancelled).
class CancelWatch {
public:
    CancelWatch(core::CWebRequest& request, const std::function<bool()>& check)
    {
        if (!check)
            return;
        m_thread = std::thread([this, &request, check] {
            std::unique_lock lock(m_lock);
            while (!m_done) {
                if (check()) {
                    request.Cancel();
                    return;
                }
                m_wake.wait_for(lock, std::chrono::milliseconds(20));
            }
        });
    }
    ~CancelWatch()
    {
        {
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

bool networkAlive()
{
    return core::IsNetworkUp() || core::IsNetworkUp();
}

QString localPathOf(const QString& url)
{
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(url).toLocalFile();
    return url;
}

// The body of a local file; false when it is missing, unreadable or too large.
bool readLocalFile(const QString& url, QByteArray& body)
{
    const qint64 limit = MaxFeedBodyBytes();
    QFile file(localPathOf(url));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > limit)
        return false;
    body = file.read(limit + 1);
    return body.size() <= limit;
}

} // namespace

FeedValidators ValidatorsOfHeaders(const QString& rawHeaders)
{
    // Longer values are no validators a feed server gives; they are not sent back.
    constexpr qsizetype kMaxValue = 512;
    const auto usable = [](const QString& value) {
        if (value.isEmpty() || value.size() > kMaxValue)
            return false;
        for (const QChar c : value) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;
        }
        return true;
    };
    FeedValidators out;
    const QStringList lines = rawHeaders.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (name.compare(QLatin1String("ETag"), Qt::CaseInsensitive) == 0)
            out.etag = usable(value) ? value : QString();
        else if (name.compare(QLatin1String("Last-Modified"), Qt::CaseInsensitive) == 0)
            out.lastModified = usable(value) ? value : QString();
    }
    return out;
}

qint64 MaxFeedBodyBytes()
{
    return g_maxBodyBytes.load();
}

void SetMaxFeedBodyBytesForTesting(qint64 bytes)
{
    g_maxBodyBytes.store(bytes > 0 ? bytes : kMaxFeedBodyBytes);
}

bool IsHttpAddress(const QString& url)
{
    const QString u = url.trimmed();
    return u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool IsLocalFileAddress(const QString& url)
{
    return url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

namespace {

// The Unicode form of a body by its byte-order mark, or by the first bytes of "<?" when it has
// none (the XML rule); the web request strips a mark and keeps only "wide" for UTF-16, whose
// order the first character then tells. 0: not a UTF-16 or UTF-32 body.
int unicodeCodePage(const QByteArray& body, bool wideText, qsizetype& skip)
{
    auto starts = [&](const char* p, qsizetype n) { return body.size() >= n && std::memcmp(body.constData(), p, size_t(n)) == 0; };
    skip = 0;
    if (starts("\x00\x00\xFE\xFF", 4) || starts("\xFF\xFE\x00\x00", 4)) {
        skip = 4;
        return body[0] == 0 ? kUtf32BE : kUtf32LE;
    }
    if (starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2)) {
        skip = 2;
        return body[0] == '\xFE' ? platform::codepage::kUtf16BE : platform::codepage::kUtf16LE;
    }
    if (starts("\x00\x00\x00<", 4))
        return kUtf32BE;
    if (starts("<\x00\x00\x00", 4))
        return kUtf32LE;
    if (starts("\x00<\x00?", 4))
        return platform::codepage::kUtf16BE;
    if (starts("<\x00?\x00", 4))
        return platform::codepage::kUtf16LE;
    if (wideText)
        return body.size() >= 2 && body[0] == 0 && body[1] != 0 ? platform::codepage::kUtf16BE : platform::codepage::kUtf16LE;
    return 0;
}

// The code page of a declared charset that the page saver does not know (US-ASCII, "latin1"),
// as the code page layer maps charset names; -1 when there is none.
int declaredCodePage(const QByteArray& body)
{
    if (!body.startsWith("<?xml"))
        return -1;
    const qsizetype end = body.indexOf("?>");
    static const QRegularExpression encoding(QStringLiteral(R"(encoding\s*=\s*["']([A-Za-z0-9._-]+)["'])"));
    const QRegularExpressionMatch m = encoding.match(QString::fromLatin1(body.left(end < 0 ? 0 : end)));
    if (!m.hasMatch())
        return -1;
    const auto page = platform::codepage::codePageForCharset(m.captured(1));
    // A UTF-16 or UTF-32 label on these ASCII-compatible bytes is wrong; they are read as UTF-8.
    const bool wideLabel = page && (*page == platform::codepage::kUtf16LE || *page == platform::codepage::kUtf16BE ||
                                    *page == kUtf32LE || *page == kUtf32BE);
    return page && !wideLabel && platform::codepage::isSupported(*page) ? *page : -1;
}

} // namespace

namespace {

// ContentSaver_XmlEncoding of the bytes up to their first zero. It reads on until a
// declaration names an encoding it knows, which is nearly always the one at the start, and
// decides on the character it is at, so an answer from a prefix is the answer for the whole.
int xmlEncodingOf(const QByteArray& bytes)
{
    constexpr qsizetype kPrefix = 512;
    if (bytes.size() > kPrefix) {
        const QByteArray head = bytes.left(kPrefix);
        const int page = ContentSaver_XmlEncoding(head.constData());
        if (page != -1)
            return page;
    }
    return ContentSaver_XmlEncoding(bytes.constData());
}

// The code page of a body that is neither UTF-16 nor UTF-32 (its UTF-8 mark removed):
// the one its declaration names, UTF-8 without one.
int bodyCodePage(const QByteArray& bytes)
{
    int codePage = xmlEncodingOf(bytes);
    if (codePage == -1)
        codePage = declaredCodePage(bytes);
    if (codePage == -1)
        codePage = platform::codepage::kUtf8;
    return codePage;
}

// Well-formed UTF-8 as Qt's decoder takes it without error: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no sequence cut short. Runs of ASCII, most of a feed,
// are checked a word at a time.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* const end = p + bytes.size();
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (p < end) {
        if (end - p >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, sizeof w);
            if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) == 0) {
                p += 32;
                continue;
            }
        }
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & kHighBits) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90; // overlong
            else if (b == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (qsizetype i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

bool loadWithRepair(platform::xml::Document& document, const QString& text)
{
    if (document.loadXml(text))
        return true;
    QString repaired;
    DecodeHtmlEntities(text, repaired);
    return document.loadXml(repaired);
}

} // namespace

QString DecodeXmlBody(const QByteArray& body, bool wideText)
{
    QString text;
    qsizetype skip = 0;
    if (const int unicodePage = unicodeCodePage(body, wideText, skip)) {
        text = platform::codepage::toUtf16(body.mid(skip), unicodePage);
    } else {
        const QByteArray bytes = body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
        // The declaration is read from the bytes up to their first zero, as a C text would be.
        const int codePage = bodyCodePage(bytes);
        if (codePage == platform::codepage::kUtf8) {
            // Valid UTF-8, the common case, converts directly; anything else takes the code
            // page layer's byte-by-byte replacement.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = decoder(bytes);
            if (decoder.hasError())
                text = platform::codepage::toUtf16(bytes, codePage);
        } else {
            text = platform::codepage::toUtf16(bytes, codePage);
        }
    }
    if (text.size() > 2 && text.at(0) == QChar(0xFEFF) && text.at(1) == QLatin1Char('<'))
        text.remove(0, 1);
    return text;
}

bool LoadXmlTextWithRepair(platform::xml::Document& document, const QString& text)
{
    return loadWithRepair(document, text);
}

namespace {

// Valid UTF-8 that starts with no second mark decodes to a text whose UTF-8 form is these very
// bytes: the parser takes them as they are. False for any other body.
bool plainUtf8Body(const QByteArray& body, bool wideText, QByteArray& bytes)
{
    qsizetype skip = 0;
    if (unicodeCodePage(body, wideText, skip) != 0)
        return false;
    bytes = body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
    return !bytes.startsWith("\xEF\xBB\xBF") && bodyCodePage(bytes) == platform::codepage::kUtf8 && isValidUtf8(bytes);
}

bool loadPlainUtf8WithRepair(platform::xml::Document& document, const QByteArray& bytes)
{
    if (document.loadUtf8(bytes))
        return true;
    QString repaired;
    DecodeHtmlEntities(QString::fromUtf8(bytes), repaired);
    return document.loadXml(repaired);
}

} // namespace

bool LoadXmlBodyWithRepair(platform::xml::Document& document, const QByteArray& body, bool wideText)
{
    QByteArray bytes;
    if (plainUtf8Body(body, wideText, bytes))
        return loadPlainUtf8WithRepair(document, bytes);
    return loadWithRepair(document, DecodeXmlBody(body, wideText));
}

XmlFetchOutcome FetchXmlDocument(const QString& url, platform::xml::Document& document, const XmlFetchOptions& options)
{
    XmlFetchOutcome outcome;
    QByteArray body;
    bool wideText = false;

    if (options.allowLocalFile && IsLocalFileAddress(url)) {
        // A file the user chose needs no network.
        if (!readLocalFile(url, body))
            return outcome;
        core::BomState bom;
        core::DetectBOM(body, bom);
        wideText = bom.wideText;
    } else {
        if (!networkAlive()) {
            outcome.result = -2;
            return outcome;
        }
        // Addresses from feeds, pages and documents go out over http and https only.
        if (!IsHttpAddress(url))
            return outcome;

        core::CWebRequest request(options.useDbThread);
        request.SetCancelToken(options.cancel);
        request.m_nConnectTimeout = 30;
        request.m_nSendTimeout = 30;
        request.m_nReceiveTimeout = 30;
        request.m_bMayAskUser = options.allowPrompt;
        request.SetURL(url);
        request.SetUserAgent(core::BrowserUserAgent());
        const bool conditional = !options.conditional.isEmpty();
        if (!options.conditional.etag.isEmpty())
            request.SetHeader(QStringLiteral("If-None-Match"), options.conditional.etag);
        if (!options.conditional.lastModified.isEmpty())
            request.SetHeader(QStringLiteral("If-Modified-Since"), options.conditional.lastModified);
        // The client stops a body that grows past the cap as it reads it, in its own callback:
        // no thread of ours counts the chunks.
        const qint64 cap = MaxFeedBodyBytes();
        const bool feedCap = request.m_nMaxBodyBytes <= 0 || cap <= request.m_nMaxBodyBytes;
        if (feedCap)
            request.m_nMaxBodyBytes = cap;
        int status = 0;
        {
            CancelWatch watch(request, core::CurrentXmlLoadCancelCheck());
            status = request.Send(core::CWebRequest::MODE_GET, QString());
        }
        // A body over the feed's cap is refused, as the one that came whole and too long is
        // below: no failure status of its own.
        if (feedCap && request.IsBodyOverCap())
            return outcome;
        if (status == 304 && conditional) {
            outcome.notModified = true;
            outcome.result = 1;
            return outcome;
        }
        if (status != 200)
            outcome.detail = status;
        switch (status) {
        case 200: {
            body = request.ResponseBody();
            wideText = request.IsWideText();
            outcome.credentialsStored = request.IsWebAccountSaved();
            outcome.validators = ValidatorsOfHeaders(request.GetRawHeaders());
            break;
        }
        case 404:
            outcome.result = -3;
            return outcome;
        case platform::http::ERROR_INTERNET_TIMEOUT:
            outcome.result = -4;
            return outcome;
        case platform::http::ERROR_INTERNET_NAME_NOT_RESOLVED:
        case platform::http::ERROR_INTERNET_CANNOT_CONNECT:
            outcome.result = -2;
            return outcome;
        default:
            break; // an empty body, which does not load
        }
    }

    // The cap stops a long transfer early; a fast one may finish first, and is refused here.
    if (body.size() > MaxFeedBodyBytes())
        return outcome;
    QByteArray bytes;
    const bool plain = plainUtf8Body(body, wideText, bytes);
    // A reader that takes the bytes as they stand needs no document.
    if (const auto& reader = core::CurrentXmlUtf8Reader(); plain && reader && reader(bytes)) {
        outcome.result = 1;
        return outcome;
    }
    if (!(plain ? loadPlainUtf8WithRepair(document, bytes) : loadWithRepair(document, DecodeXmlBody(body, wideText))))
        return outcome;
    outcome.result = 1;
    return outcome;
}

} // namespace news
