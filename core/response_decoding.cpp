/*
 * Prepares text going into and coming out of HTTP requests: it strips byte-order marks, converts
 * between UTF-16 and UTF-8, escapes form values and makes multipart boundaries. It also looks up
 * the data folder in the registry. The functions are independent of one another and keep no state;
 * what must outlast a call is in the caller's BomState.
 */
#include "core/response_decoding.h"

#include "platform/codepage.h"
#include "platform/registry.h"

#include <QRandomGenerator>

#include <cstring>

namespace core {

int DetectBOM(QByteArray& body, BomState& state)
{
    const BomMark mark = FindBOM(body);
    if (mark.kind == BOM_NONE)
        return BOM_NONE;
    state.kind = mark.kind;
    // Only the UTF-16 kinds set the flag, and no branch clears it, so it survives later bodies
    // without a mark.
    if (mark.kind == BOM_UTF16_BE || mark.kind == BOM_UTF16_LE)
        state.wideText = true;
    // EF BB BF 41 42 becomes 41 42, with kind 3.
    body = body.mid(mark.length);
    return mark.kind;
}

std::int32_t ToUTF8(const QString& wide, QByteArray& narrow)
{
    if (wide.isEmpty()) {
        narrow.clear();
        return 0;
    }
    bool ok = false;
    // Converted into a local first, so that a failure cannot touch the caller's bytes.
    QByteArray bytes = platform::codepage::fromUtf16(wide, platform::codepage::kUtf8, &ok);
    if (!ok)
        return std::int32_t(0x80004005); // E_FAIL; the output stays as it was
    narrow = std::move(bytes);
    return 0;
}

std::optional<QString> UTF8ToWide(const char* utf8)
{
    // A null pointer gives no value, while "" is passed on as an empty text.
    if (!utf8)
        return std::nullopt;
    return platform::codepage::toUtf16(QByteArray(utf8), platform::codepage::kUtf8);
}

QString EscapeURLBytes(const QString& value, bool keepHyphen)
{
    const QByteArray bytes = platform::codepage::fromUtf16(value, platform::codepage::kUtf8);
    if (bytes.isEmpty())
        return value;
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size() * 3);
    // With keepHyphen false, "a b-é" becomes "a%20b%2d%c3%a9": é is two bytes in UTF-8, so it
    // takes two escapes.
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break; // the value ends at its terminator
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || (b == '-' && keepHyphen)) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString MakeBoundary()
{
    // The parts of a GUID from 16 random bytes.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const quint32 data1 = words[0];
    const quint16 data2 = quint16(words[1] >> 16);
    const quint16 data3 = quint16(words[1] & 0xFFFF);
    unsigned char data4[8];
    // The last two words fill these eight bytes; with 8, 4 and 4 digits before them, the text has
    // 32 hex digits.
    std::memcpy(data4, &words[2], sizeof data4);
    return QString::asprintf("--ZEMTU-%.08x%.04x%.04x%.02x%.02x%.02x%.02x%.02x%.02x%.02x%.02x-", data1,
                             unsigned(data2), unsigned(data3), data4[0], data4[1], data4[2], data4[3],
                             data4[4], data4[5], data4[6], data4[7]);
}

std::optional<QString> ReadDataFolderPath(const QString& keyPath)
{
    const auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser, keyPath);
    if (!key)
        return std::nullopt;
    QString value;
    if (!key->readString(QStringLiteral("GRSSPATH"), value) || value.isEmpty())
        return std::nullopt;
    // The value was read into 2048 bytes, its terminator included; a longer one did not fit.
    constexpr qsizetype kBufferBytes = 2048;
    if ((value.size() + 1) * 2 > kBufferBytes)
        return std::nullopt;
    return value;
}

} // namespace core
