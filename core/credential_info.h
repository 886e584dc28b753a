// One stored account (a feed, web site, member service or proxy login) with its clear texts and
// their encrypted forms, and the encryption that keeps passwords out of the database in clear:
// AES-256-CBC under a key made from the account's id and the key material, followed by a
// byte-chaining step. The key material is the user's own random key, kept in a user-only file
// of the config folder apart from the stores and the settings (the setting CREDKEY, when set,
// overrides it), so that a copy of RSS.db opens nowhere else. Rows made under the old built-in
// default are still read, and encrypted again under the current key on their first read.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace core {

// Account types.
enum AuthInfoType : int {
    AUTH_TYPE_MEMBER = 16, // the program's member account
    AUTH_TYPE_FEED = 17,   // one feed; the tag is the channel id in decimal
    AUTH_TYPE_WEB = 18,    // a web site; the tag is the address reduced by StripUrlQuery, or a host
    AUTH_TYPE_PROXY = 19,  // the proxy; the tag is the proxy's Server header or "Proxy"
    AUTH_TYPE_ALL = 20,    // only as the selector of a list: every type
    AUTH_TYPE_NONE = 65535,
};

class RSSAuthInfo {
public:
    std::int32_t id = -1; // row id in the store; -1 while not stored
    std::int32_t type = AUTH_TYPE_NONE;
    QString tag;
    QString userName;
    QString password;
    QByteArray userNameCipher;
    QByteArray passwordCipher;
    bool legacyKey = false; // a cipher opened only under the old built-in key material

    std::int32_t userNameCipherLength() const { return std::int32_t(userNameCipher.size()); }
    std::int32_t passwordCipherLength() const { return std::int32_t(passwordCipher.size()); }

    void SetTag(const QString& text) { tag = text; }
    // Set the clear text and encrypt it under the record's id at once.
    void SetUserName(const QString& text);
    void SetPassword(const QString& text);
    // Set the cipher and decrypt it at once; no bytes change nothing, a cipher that does not
    // decrypt leaves the clear text as it was.
    void SetUserNameBlob(const QByteArray& bytes);
    void SetPasswordBlob(const QByteArray& bytes);
    // Encrypts both clear texts again under the current key material (after a read that
    // needed the old one); false when that fails.
    bool Reencrypt();
};

// With `out` null: only the cipher length into `outLength`, answer false. Otherwise the cipher
// of `clear` under the record's id into `out`, true; false (and `out` untouched) when a step
// fails.
bool EncryptAuthText(const RSSAuthInfo& record, const QString& clear, QByteArray* out, std::int32_t& outLength);
// True with `clear` set when the cipher decrypts under the record's id: under the current key
// material, else under the old built-in default (then `legacyKey`, when given, is set).
bool DecryptAuthText(const QByteArray& cipher, const RSSAuthInfo& record, QString& clear);
bool DecryptAuthText(const QByteArray& cipher, const RSSAuthInfo& record, QString& clear, bool* legacyKey);

// The key material in use: CREDKEY of the settings when set, else the user's own key (empty
// when it can be neither read nor made; nothing is encrypted then).
QString CredentialKeyMaterial();
// The user's own key material: 32 letters and digits from OpenSSL's generator, made at the
// first use into UserCredentialKeyPath() (folder 0700, file 0600).
QString UserCredentialKey();
QString UserCredentialKeyPath();
// "%d_%s" of the id and the key material, cut to 32 characters.
QByteArray AuthKeyText(std::int32_t id, const QString& keyMaterial);
// The 32-byte AES key of the key text: MD5, then the two-block expansion of a longer key.
QByteArray DeriveAuthKey(const QByteArray& keyText);
// Byte chaining in place: each byte but the last XOR the byte after it (as it was before).
void ChainAuthBytes(QByteArray& bytes);
void UnchainAuthBytes(QByteArray& bytes);

} // namespace core
