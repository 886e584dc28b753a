// Text helpers of the HTTP client: the byte-order mark of a response body, UTF-16 <-> UTF-8,
// escaping of form values, the multipart boundary, and the data-folder lookup that the
// client uses when it works without the database thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace core {

// Kinds of byte-order mark, as the request object records them.
enum BomKind : int {
    BOM_NONE = 0,
    BOM_UTF32_BE = 1,
    BOM_UTF32_LE = 2,
    BOM_UTF8 = 3,
    BOM_UTF16_BE = 4,
    BOM_UTF16_LE = 5,
};

// What a request remembers of the marks of its bodies. The kind is cleared at every attempt
// of a request (beginAttempt); the wide-text flag is only ever set.
struct BomState {
    int kind = BOM_NONE;
    bool wideText = false;

    void beginAttempt() { kind = BOM_NONE; }
};

// The byte-order mark that starts `body`: its kind and length in bytes (bodies under 4 bytes
// have none). Inline, so that the page saver library shares it without linking core.
struct BomMark {
    int kind = BOM_NONE;
    int length = 0;
};
inline BomMark FindBOM(QByteArrayView body)
{
    if (body.size() < 4)
        return {};
    const auto b = [&](int i) { return static_cast<unsigned char>(body[i]); };
    // The order matters: FF FE 00 00 is UTF-32 before it is UTF-16.
    if (b(0) == 0x00 && b(1) == 0x00 && b(2) == 0xFE && b(3) == 0xFF)
        return {BOM_UTF32_BE, 4};
    if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0x00 && b(3) == 0x00)
        return {BOM_UTF32_LE, 4};
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return {BOM_UTF8, 3};
    if (b(0) == 0xFE && b(1) == 0xFF)
        return {BOM_UTF16_BE, 2};
    if (b(0) == 0xFF && b(1) == 0xFE)
        return {BOM_UTF16_LE, 2};
    return {};
}

// Strips a leading byte-order mark from `body` (bodies under 4 bytes are left alone), records
// its kind in `state` and sets the wide-text flag for UTF-16. Nothing else is converted.
// Answers the kind found (BOM_NONE: nothing changed).
int DetectBOM(QByteArray& body, BomState& state);

// UTF-16 to UTF-8. Answers 0 (S_OK) and fills `narrow`; an empty text empties it. Lone
// surrogates become U+FFFD. On failure (an HRESULT) `narrow` is left as it was.
std::int32_t ToUTF8(const QString& wide, QByteArray& narrow);

// Zero-terminated UTF-8 to UTF-16; invalid sequences are replaced (U+FFFD), not refused.
// std::nullopt for no input.
std::optional<QString> UTF8ToWide(const char* utf8);

// A form value for a request body: A-Z, a-z, 0-9 kept, "-" kept when keepHyphen, every
// other byte of the UTF-8 form (up to a NUL) as "%" and two lowercase hex digits.
QString EscapeURLBytes(const QString& value, bool keepHyphen);

// A multipart boundary from 16 random bytes: "--ZEMTU-" + 32 lowercase hex digits + "-".
QString MakeBoundary();

// The value "GRSSPATH" of the current user's key `keyPath` ("Software\Zemtu\Zemtu2"), when
// the key and a non-empty value exist and the value fits the 2048-byte buffer it was always
// read into.
std::optional<QString> ReadDataFolderPath(const QString& keyPath);

} // namespace core
