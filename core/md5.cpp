/*
 * Computes MD5 digests through OpenSSL, with the text and byte-array forms both ending in the
 * pointer-and-count form, which answers an empty string when a step fails.
 */
#include "core/md5.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

namespace core {

namespace {

struct MdContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

QString CMD5Checksum::GetMD5(std::size_t count, const std::uint8_t* bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> ctx(EVP_MD_CTX_new());
    // Given to the digest when `count` is 0, so `bytes` may then be null; nothing of it is read,
    // and the result is the digest of empty input.
    static const unsigned char kNothing = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), count ? bytes : &kNothing, count) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString CMD5Checksum::GetMD5(const QByteArray& bytes)
{
    return GetMD5(std::size_t(bytes.size()), reinterpret_cast<const std::uint8_t*>(bytes.constData()));
}

QString CMD5Checksum::GetMD5(const QString& text)
{
    return GetMD5(text.toUtf8());
}

} // namespace core
