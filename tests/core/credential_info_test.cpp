/*
 * Checks how account texts are encrypted and under which conditions they open again. Record id,
 * underscore and key material form a key text cut to 32 bytes, from which an AES-256 key is
 * derived; the UTF-16 text is encrypted in CBC mode and the cipher bytes are then chained. The
 * text setters encrypt at once and the blob setters decrypt at once, with the id and key material
 * of that moment, so both must be in place before the call. While CREDKEY is empty, the material
 * comes from a key file of the user.
 */
#include "core/credential_info.h"
#include "core/settings.h"

#include "tests/support/temp_home.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using core::RSSAuthInfo;

namespace {

RSSAuthInfo withId(int id)
{
    RSSAuthInfo r;
    r.id = id;
    return r;
}

// The id goes in before SetPassword, which encrypts under it straight away.
QByteArray encrypt(int id, const QString& text)
{
    RSSAuthInfo r = withId(id);
    r.SetPassword(text);
    return r.passwordCipher;
}

} // namespace

// CREDKEY set for one test.
class ScopedCredKey {
public:
    // The old value is saved in the initialiser list, before the body overwrites the setting.
    explicit ScopedCredKey(const QString& material) : m_saved(core::settings().general.CREDKEY)
    {
        core::settings().general.CREDKEY = material;
    }
    // Restoring in the destructor also covers a test that a failed ASSERT leaves early.
    ~ScopedCredKey() { core::settings().general.CREDKEY = m_saved; }

private:
    QString m_saved;
};

// Vectors made outside the program (MD5 and `openssl enc -aes-256-cbc` over the derived key,
// then the chaining step), with the old default key material set as CREDKEY.
TEST(CredentialInfo, KnownAnswerVectors)
{
    const ScopedCredKey old(QString::fromLatin1(core::kDefaultCredKey));
    // A set CREDKEY wins over the user's own key, which makes the vectors the same on any machine.
    ASSERT_EQ(core::CredentialKeyMaterial(), QString::fromLatin1(core::kDefaultCredKey));
    struct Case {
        int id;
        QString text;
        const char* keyHex;
        const char* cipherHex;
    } cases[] = {
        {5, QStringLiteral("secret"), "018ce82031d6b2141df18b1b74a92ed3ea5f5f68e58ff38da92b23923dc0cdd1",
         "5eee971a519ec66ddc23c9a8072bd728"},
        {-1, QStringLiteral("secret"), "493924fed989795586c56f7af6cd00ff6cef604074acfa8e3c08f2bb3a727f83",
         "b8f38d312dafedf3f24e82ca2070fdf5"},
        {12, QString::fromUtf8("pässwörd"), "b16ea826acb3818c1b62df151aab933582c7d0baba2e5e2f3b9ec267ff7f88db",
         "e66831abe4c91a992d05c75030830581cb73e4fb70d5671fc9e9d1f60a184833"},
        {5, QString(), "018ce82031d6b2141df18b1b74a92ed3ea5f5f68e58ff38da92b23923dc0cdd1",
         "f10dc6ae763f2053c9b148162ca1a40a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::DeriveAuthKey(core::AuthKeyText(c.id, core::CredentialKeyMaterial())).toHex(), QByteArray(c.keyHex)) << c.id;
        const QByteArray cipher = encrypt(c.id, c.text);
        EXPECT_EQ(cipher.toHex(), QByteArray(c.cipherHex)) << c.id;
        // The preset text shows whether the decryption really wrote its result, which matters most
        // for the row with the empty text.
        QString back = QStringLiteral("unchanged");
        EXPECT_TRUE(core::DecryptAuthText(cipher, withId(c.id), back));
        EXPECT_EQ(back, c.text);
    }
}

TEST(CredentialInfo, KeyTextIsIdUnderscoreMaterialCutTo32)
{
    const QString material = QString::fromLatin1(core::kDefaultCredKey);
    // "-1_" takes three of the 32 bytes and leaves 29 for the material; "7_" leaves 30. A longer
    // id therefore pushes more of the material's end out of the key.
    EXPECT_EQ(core::AuthKeyText(-1, material), QByteArray("-1_30019978055549967360779058580"));
    EXPECT_EQ(core::AuthKeyText(7, material), QByteArray("7_") + QByteArray(core::kDefaultCredKey).left(30));
    EXPECT_EQ(core::AuthKeyText(42, material), QByteArray("42_") + QByteArray(core::kDefaultCredKey).left(29));
    for (int id : {-1, 0, 9, 10, 99, 123456})
        EXPECT_EQ(core::AuthKeyText(id, material).size(), 32) << id;
}

TEST(CredentialInfo, CipherLengthsAndChaining)
{
    std::int32_t length = 0;
    // Without a buffer the call returns false but still reports the size needed. An empty text
    // needs 16 bytes, since the padding fills a whole block.
    EXPECT_FALSE(core::EncryptAuthText(withId(1), QString(), nullptr, length)); // length only
    EXPECT_EQ(length, 16);
    EXPECT_EQ(encrypt(1, QStringLiteral("abcdefg")).size(), 16);  // 14 bytes of text
    EXPECT_EQ(encrypt(1, QStringLiteral("abcdefgh")).size(), 32); // 16 bytes: a whole block more

    QByteArray bytes("\x01\x02\x04", 3);
    core::ChainAuthBytes(bytes);
    // A byte is combined with the original value of its right neighbour: 01 with 02 gives 03, 02
    // with 04 gives 06, and the last byte stays. Undoing it has to start at the end, where 04 is
    // still known and gives back 02, which in turn gives back 01.
    EXPECT_EQ(bytes, QByteArray("\x03\x06\x04", 3));
    core::UnchainAuthBytes(bytes);
    EXPECT_EQ(bytes, QByteArray("\x01\x02\x04", 3));
}

TEST(CredentialInfo, CipherBelongsToItsIdAndKeyMaterial)
{
    EXPECT_NE(encrypt(-1, QStringLiteral("pw")), encrypt(5, QStringLiteral("pw")));

    // A cipher read under another id does not decrypt: a fresh record keeps empty texts, a
    // filled one keeps what it had.
    const QByteArray cipher = encrypt(5, QStringLiteral("pw"));
    RSSAuthInfo fresh = withId(6);
    fresh.SetPasswordBlob(cipher);
    EXPECT_TRUE(fresh.password.isEmpty());
    // The cipher is stored even when it does not open, so the text and cipher of a record can
    // disagree, as the filled record below shows.
    EXPECT_EQ(fresh.passwordCipher, cipher);
    RSSAuthInfo filled = withId(6);
    filled.password = QStringLiteral("old");
    filled.SetPasswordBlob(cipher);
    EXPECT_EQ(filled.password, QStringLiteral("old"));
    filled.SetPasswordBlob(QByteArray()); // no bytes: nothing happens
    EXPECT_EQ(filled.passwordCipher, cipher);

    // The key material is the setting CREDKEY.
    const QString saved = core::settings().general.CREDKEY;
    core::settings().general.CREDKEY = QStringLiteral("11111111111111111111111111111111");
    const QByteArray other = encrypt(5, QStringLiteral("pw"));
    RSSAuthInfo reader = withId(5);
    // The id matches here, so the key material alone keeps the cipher shut. The blob has to be set
    // before CREDKEY is restored, because the key is fetched during this call.
    reader.SetPasswordBlob(cipher);
    core::settings().general.CREDKEY = saved;
    EXPECT_NE(other, cipher);
    EXPECT_TRUE(reader.password.isEmpty());
}

TEST(CredentialInfo, RecordsCopyTheirCiphersAndDecryptOnSet)
{
    RSSAuthInfo a = withId(3);
    a.type = core::AUTH_TYPE_WEB;
    a.SetTag(QStringLiteral("http://h/"));
    a.SetUserName(QString::fromUtf8("用户"));
    a.SetPassword(QStringLiteral("p w"));
    RSSAuthInfo b = a;
    // XOR with 0xFF changes any byte, so the two ciphers must differ unless the records share
    // their bytes.
    b.userNameCipher[0] = char(b.userNameCipher[0] ^ 0xFF);
    EXPECT_NE(a.userNameCipher, b.userNameCipher); // a deep copy

    RSSAuthInfo c = withId(3);
    c.SetUserNameBlob(a.userNameCipher);
    c.SetPasswordBlob(a.passwordCipher);
    EXPECT_EQ(c.userName, QString::fromUtf8("用户"));
    EXPECT_EQ(c.password, QStringLiteral("p w"));
    EXPECT_EQ(c.userNameCipherLength(), 16);

    RSSAuthInfo broken = withId(3);
    broken.SetPasswordBlob(QByteArray(15, 'x')); // not whole blocks
    EXPECT_TRUE(broken.password.isEmpty());
}

class CredentialKey : public TempHomeTest {};

TEST_F(CredentialKey, EachUserHasAKeyOfItsOwnInAPrivateFile)
{
    // With CREDKEY set, the key file would not be consulted and the checks below would prove
    // nothing.
    ASSERT_TRUE(core::settings().general.CREDKEY.isEmpty()); // no built-in default any more
    const QString key = core::CredentialKeyMaterial();
    ASSERT_EQ(key.size(), 32);
    EXPECT_NE(key, QString::fromLatin1(core::kDefaultCredKey));
    EXPECT_EQ(core::UserCredentialKey(), key); // made once, then read
    const QString path = core::UserCredentialKeyPath();
    EXPECT_TRUE(path.startsWith(home().configHome()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits that st_mode also carries: the owner may read and write
    // the file, and nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QByteArray cipher = encrypt(5, QStringLiteral("pw"));
    {
        testsupport::TempHome otherUser; // another home: another key, the cipher opens nowhere there
        EXPECT_NE(core::CredentialKeyMaterial(), key);
        RSSAuthInfo reader = withId(5);
        reader.SetPasswordBlob(cipher);
        EXPECT_TRUE(reader.password.isEmpty());
    }
    // CREDKEY, when set, overrides the user's key.
    const ScopedCredKey set(QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"));
    EXPECT_EQ(core::CredentialKeyMaterial(), QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"));
}

TEST_F(CredentialKey, CiphersOfTheOldDefaultStillOpenAndSaySo)
{
    QByteArray old;
    {
        const ScopedCredKey legacy(QString::fromLatin1(core::kDefaultCredKey));
        old = encrypt(7, QStringLiteral("geheim"));
    }
    QString clear;
    bool legacyKey = false;
    // The user's own key does not fit this cipher, so the decryption falls back to kDefaultCredKey
    // and reports that through the last argument.
    EXPECT_TRUE(core::DecryptAuthText(old, withId(7), clear, &legacyKey));
    EXPECT_EQ(clear, QStringLiteral("geheim"));
    EXPECT_TRUE(legacyKey);
    RSSAuthInfo r = withId(7);
    r.SetPasswordBlob(old);
    EXPECT_TRUE(r.legacyKey);
    // Encrypts the texts the record already holds under the current key material, so the record
    // must have been decrypted first.
    ASSERT_TRUE(r.Reencrypt());
    EXPECT_FALSE(r.legacyKey);
    EXPECT_NE(r.passwordCipher, old);
    // legacyKey is still true from the first call, so the check below also shows that a decryption
    // with the current key resets it.
    EXPECT_TRUE(core::DecryptAuthText(r.passwordCipher, withId(7), clear, &legacyKey));
    EXPECT_EQ(clear, QStringLiteral("geheim"));
    EXPECT_FALSE(legacyKey); // now under the user's own key
}
