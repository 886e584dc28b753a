#include "core/credential_info.h"

#include "core/settings.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace core {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool md5(const QByteArray& in, unsigned char out[16])
{
    unsigned int length = 0;
    return EVP_Digest(in.constData(), size_t(in.size()), out, &length, EVP_md5(), nullptr) == 1 && length == 16;
}

QByteArray utf16LeBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar ch : text) {
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    return bytes;
}

// One AES-256-CBC pass with a zero vector and PKCS#5 padding; std::nullopt when it fails.
std::optional<QByteArray> aes(const QByteArray& key, const QByteArray& input, bool encrypt)
{
    if (key.size() != 32)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const unsigned char iv[16] = {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray out(input.size() + 32, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        return std::nullopt;
    out.truncate(n1 + n2);
    return out;
}

} // namespace

QString CredentialKeyMaterial()
{
    const QString material = settings().general.CREDKEY;
    return material.isEmpty() ? QString::fromLatin1(kDefaultCredKey) : material;
}

QByteArray AuthKeyText(std::int32_t id, const QString& keyMaterial)
{
    return (QByteArray::number(id) + '_' + keyMaterial.toLatin1()).left(32);
}

QByteArray DeriveAuthKey(const QByteArray& keyText)
{
    unsigned char hash[16];
    if (!md5(keyText, hash))
        return QByteArray();
    QByteArray inner(64, char(0x36));
    QByteArray outer(64, char(0x5C));
    for (int i = 0; i < 16; ++i) {
        inner[i] = char(inner[i] ^ hash[i]);
        outer[i] = char(outer[i] ^ hash[i]);
    }
    unsigned char first[16];
    unsigned char second[16];
    if (!md5(inner, first) || !md5(outer, second))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(first), 16) + QByteArray(reinterpret_cast<const char*>(second), 16);
}

void ChainAuthBytes(QByteArray& bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ bytes[i + 1]);
}

void UnchainAuthBytes(QByteArray& bytes)
{
    for (qsizetype i = bytes.size() - 2; i >= 0; --i)
        bytes[i] = char(bytes[i] ^ bytes[i + 1]);
}

bool EncryptAuthText(const RSSAuthInfo& record, const QString& clear, QByteArray* out, std::int32_t& outLength)
{
    const qsizetype plain = clear.size() * 2;
    outLength = std::int32_t((plain / 16 + 1) * 16);
    if (!out)
        return false;
    const QByteArray key = DeriveAuthKey(AuthKeyText(record.id, CredentialKeyMaterial()));
    std::optional<QByteArray> cipher = aes(key, utf16LeBytes(clear), true);
    if (!cipher || cipher->size() != outLength)
        return false;
    ChainAuthBytes(*cipher);
    *out = *cipher;
    return true;
}

bool DecryptAuthText(const QByteArray& cipher, const RSSAuthInfo& record, QString& clear)
{
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return false;
    QByteArray bytes = cipher;
    UnchainAuthBytes(bytes);
    const QByteArray key = DeriveAuthKey(AuthKeyText(record.id, CredentialKeyMaterial()));
    std::optional<QByteArray> plain = aes(key, bytes, false);
    if (!plain || plain->size() % 2 != 0)
        return false;
    QString text;
    text.reserve(plain->size() / 2);
    for (qsizetype i = 0; i < plain->size(); i += 2)
        text.append(QChar(char16_t(quint8(plain->at(i)) | (quint8(plain->at(i + 1)) << 8))));
    clear = text;
    return true;
}

void RSSAuthInfo::SetUserName(const QString& text)
{
    userName = text;
    userNameCipher.clear();
    std::int32_t length = 0;
    QByteArray cipher;
    if (EncryptAuthText(*this, text, &cipher, length))
        userNameCipher = cipher;
}

void RSSAuthInfo::SetPassword(const QString& text)
{
    password = text;
    passwordCipher.clear();
    std::int32_t length = 0;
    QByteArray cipher;
    if (EncryptAuthText(*this, text, &cipher, length))
        passwordCipher = cipher;
}

void RSSAuthInfo::SetUserNameBlob(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    userNameCipher = bytes;
    DecryptAuthText(bytes, *this, userName);
}

void RSSAuthInfo::SetPasswordBlob(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    passwordCipher = bytes;
    DecryptAuthText(bytes, *this, password);
}

} // namespace core
