/*
 * Turns the user name and password of a record into encrypted blobs and back. Writing takes the
 * key material from the CREDKEY setting or the user's own key file, mixes in the record's id,
 * derives an AES key, encrypts the UTF-16 text and chains the bytes; reading undoes these steps in
 * reverse. A blob that does not open under the current material is tried under the old built-in
 * default, and the record is then marked until Reencrypt succeeds. The id takes part in the key,
 * so it must be set before the text or blob setters run. The key read from the file is cached for
 * the process under a mutex.
 */
#include "core/credential_info.h"

#include "core/settings.h"
#include "platform/paths.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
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

// Puts the low byte first whatever the host's byte order, so U+20AC becomes AC 20. decryptWith
// rebuilds the characters in the same order.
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
    // OpenSSL reads 32 bytes from the key pointer without knowing its length, so the empty key of
    // a failed DeriveAuthKey has to stop here.
    if (key.size() != 32)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const unsigned char iv[16] = {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding makes the output up to 16 bytes longer than the input; the spare 32 bytes cover
    // that, and truncate cuts the rest.
    QByteArray out(input.size() + 32, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1)
        return std::nullopt;
    // When decrypting, this call checks the padding, which is where a wrong key usually shows.
    if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        return std::nullopt;
    out.truncate(n1 + n2);
    return out;
}

constexpr int kUserKeyLength = 32;

bool isKeyCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The trim takes off the newline that loadOrMakeUserKey writes after the key; what remains must be
// exactly 32 letters or digits.
std::optional<QByteArray> validKey(const QByteArray& bytes)
{
    const QByteArray key = bytes.trimmed();
    if (key.size() != kUserKeyLength)
        return std::nullopt;
    for (const char c : key) {
        if (!isKeyCharacter(c))
            return std::nullopt;
    }
    return key;
}

// 32 random letters and digits, drawn without bias from OpenSSL's generator.
std::optional<QByteArray> randomKey()
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray key;
    while (key.size() < kUserKeyLength) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
            return std::nullopt;
        for (const unsigned char b : bytes) {
            // Bytes 248 to 255 are dropped because they would give the first eight characters of
            // the alphabet a fifth chance where the others have four.
            if (b < 248 && key.size() < kUserKeyLength) // 248 = 4 x 62
                key.append(alphabet[b % 62]);
        }
    }
    return key;
}

// Reads the key file, or makes it when there is none. Two processes at the first use agree:
// the file is created exclusively, and the one that loses reads the winner's.
std::optional<QByteArray> loadOrMakeUserKey(const QString& path)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly))
        return validKey(existing.read(256)); // a damaged key is not replaced: rows depend on it
    const QString folder = path.section(QLatin1Char('/'), 0, -2);
    // The chmod also narrows a folder that already existed with wider rights.
    if (!platform::makePrivatePath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::nullopt;
    const std::optional<QByteArray> key = randomKey();
    if (!key)
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    // The open above can fail for a file that does exist; O_EXCL then keeps its key from being
    // overwritten.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        QFile other(path);
        return other.open(QIODevice::ReadOnly) ? validKey(other.read(256)) : std::nullopt;
    }
    const QByteArray line = *key + '\n';
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file must go: the next call would read it as a damaged key, which is never
    // replaced.
    if (!written) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return key;
}

// Guards the cached path and key together, and is held while the file is read or made.
std::mutex g_userKeyMutex;
QString g_userKeyPath; // the file the cached key came from
QByteArray g_userKey;

// Stored under the key of the old default a record opens, but it is a real text only when
// it has no NUL and no broken surrogate pair (a wrong key rarely leaves valid padding too).
bool plausibleText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == 0)
            return false;
        // A high surrogate must be followed by a low one, and the pair is stepped over as one:
        // D83D DE00 passes, DE00 alone does not.
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

std::optional<QString> decryptWith(const QByteArray& cipher, std::int32_t id, const QString& material);

} // namespace

QString UserCredentialKeyPath()
{
    return platform::configHome() + QStringLiteral("/Zemtu/secrets/credkey");
}

QString UserCredentialKey()
{
    const QString path = UserCredentialKeyPath();
    std::lock_guard lock(g_userKeyMutex);
    // An empty key counts as not cached, so a failed load is tried again at the next call; a
    // changed path also forces a reload.
    if (path != g_userKeyPath || g_userKey.isEmpty()) {
        const std::optional<QByteArray> key = loadOrMakeUserKey(path);
        g_userKeyPath = path;
        g_userKey = key.value_or(QByteArray());
    }
    return QString::fromLatin1(g_userKey);
}

// The setting wins over the key file. Decryption tries just this material and the old default, so
// changing the source leaves rows stored under the other one closed.
QString CredentialKeyMaterial()
{
    const QString material = settings().general.CREDKEY;
    return material.isEmpty() ? UserCredentialKey() : material;
}

// The id comes first so that the cut to 32 bytes cannot remove it: id 7 with a 32-character key
// gives "7_" and the key's first 30 characters.
QByteArray AuthKeyText(std::int32_t id, const QString& keyMaterial)
{
    return (QByteArray::number(id) + '_' + keyMaterial.toLatin1()).left(32);
}

// Stretches one 16-byte MD5 to the 32 bytes AES-256 needs: the hash is XORed into the start of two
// 64-byte pads, and the MD5s of both are joined. Any change here makes stored blobs unreadable.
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

// Each byte is XORed with its right neighbour, which is still unchanged at that moment, and the
// last byte stays: 01 02 04 becomes 03 06 04.
void ChainAuthBytes(QByteArray& bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ bytes[i + 1]);
}

// Has to run from right to left, since each step needs the neighbour already restored: 03 06 04
// gives 02 in the middle first, then 01.
void UnchainAuthBytes(QByteArray& bytes)
{
    for (qsizetype i = bytes.size() - 2; i >= 0; --i)
        bytes[i] = char(bytes[i] ^ bytes[i + 1]);
}

bool EncryptAuthText(const RSSAuthInfo& record, const QString& clear, QByteArray* out, std::int32_t& outLength)
{
    const qsizetype plain = clear.size() * 2;
    // Padding always adds 1 to 16 bytes: 5 characters are 10 bytes and give 16, 8 characters are
    // 16 bytes and give 32, an empty text gives 16. The length is set even when out is null and
    // the call returns false.
    outLength = std::int32_t((plain / 16 + 1) * 16);
    if (!out)
        return false;
    const QString material = CredentialKeyMaterial();
    if (material.isEmpty())
        return false; // no key of the user's: nothing is stored rather than stored weakly
    const QByteArray key = DeriveAuthKey(AuthKeyText(record.id, material));
    std::optional<QByteArray> cipher = aes(key, utf16LeBytes(clear), true);
    if (!cipher || cipher->size() != outLength)
        return false;
    ChainAuthBytes(*cipher);
    *out = *cipher;
    return true;
}

namespace {

std::optional<QString> decryptWith(const QByteArray& cipher, std::int32_t id, const QString& material)
{
    if (material.isEmpty())
        return std::nullopt;
    QByteArray bytes = cipher;
    UnchainAuthBytes(bytes);
    const QByteArray key = DeriveAuthKey(AuthKeyText(id, material));
    std::optional<QByteArray> plain = aes(key, bytes, false);
    if (!plain || plain->size() % 2 != 0)
        return std::nullopt;
    QString text;
    text.reserve(plain->size() / 2);
    // The quint8 casts keep bytes from 80 up from being sign-extended into the other half of the
    // character.
    for (qsizetype i = 0; i < plain->size(); i += 2)
        text.append(QChar(char16_t(quint8(plain->at(i)) | (quint8(plain->at(i + 1)) << 8))));
    if (!plausibleText(text))
        return std::nullopt;
    return text;
}

} // namespace

// On failure clear keeps its old text. legacyKey may be null; otherwise it is true only when the
// old default opened the blob.
bool DecryptAuthText(const QByteArray& cipher, const RSSAuthInfo& record, QString& clear, bool* legacyKey)
{
    if (legacyKey)
        *legacyKey = false;
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return false;
    const QString material = CredentialKeyMaterial();
    if (std::optional<QString> text = decryptWith(cipher, record.id, material)) {
        clear = *text;
        return true;
    }
    // Rows from before the key of the user's own were made under the old built-in default.
    const QString legacy = QString::fromLatin1(kDefaultCredKey);
    // The same material has just failed, so a second try would change nothing.
    if (material == legacy)
        return false;
    if (std::optional<QString> text = decryptWith(cipher, record.id, legacy)) {
        clear = *text;
        if (legacyKey)
            *legacyKey = true;
        return true;
    }
    return false;
}

bool DecryptAuthText(const QByteArray& cipher, const RSSAuthInfo& record, QString& clear)
{
    return DecryptAuthText(cipher, record, clear, nullptr);
}

void RSSAuthInfo::SetUserName(const QString& text)
{
    userName = text;
    // Cleared first, so a failed encryption leaves no blob of the previous name beside the new
    // text; Reencrypt relies on this to notice the failure.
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
    // The blob is kept even when it cannot be decrypted; userName then stays as it was.
    userNameCipher = bytes;
    bool legacy = false;
    // One field under the old key is enough to mark the record, and the other field cannot lower
    // the mark.
    if (DecryptAuthText(bytes, *this, userName, &legacy))
        legacyKey = legacyKey || legacy;
}

void RSSAuthInfo::SetPasswordBlob(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    passwordCipher = bytes;
    bool legacy = false;
    if (DecryptAuthText(bytes, *this, password, &legacy))
        legacyKey = legacyKey || legacy;
}

// Encrypts whatever the two clear fields hold and replaces both blobs, so both must have been
// decrypted or set before.
bool RSSAuthInfo::Reencrypt()
{
    const QString user = userName;
    const QString pass = password;
    SetUserName(user);
    SetPassword(pass);
    // Even an empty text gives a 16-byte blob, so an empty one means encryption failed; the legacy
    // mark then stays.
    if (userNameCipher.isEmpty() || passwordCipher.isEmpty())
        return false;
    legacyKey = false;
    return true;
}

} // namespace core
