// MD5 digests (RFC 1321) as 32 lower-case hexadecimal digits, for fixed-length names made from
// texts (layout keys, generated page and folder names).
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace core {

class CMD5Checksum {
public:
    virtual ~CMD5Checksum() = default;

    // The digest of `count` bytes.
    static QString GetMD5(std::size_t count, const std::uint8_t* bytes);
    static QString GetMD5(const QByteArray& bytes);
    // The digest of the text's UTF-8 form (no terminating zero).
    static QString GetMD5(const QString& text);
};

} // namespace core
