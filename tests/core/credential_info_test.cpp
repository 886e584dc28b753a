#include "core/credential_info.h"
#include "core/settings.h"

#include <gtest/gtest.h>

using core::RSSAuthInfo;

namespace {

RSSAuthInfo withId(int id)
{
    RSSAuthInfo r;
    r.id = id;
    return r;
}

QByteArray encrypt(int id, const QString& text)
{
    RSSAuthInfo r = withId(id);
    r.SetPassword(text);
    return r.passwordCipher;
}

} // namespace

// Vectors made outside the program (MD5 and `openssl enc -aes-256-cbc` over the derived key,
// then the chaining step), with the default key material.
TEST(CredentialInfo, KnownAnswerVectors)
{
    ASSERT_EQ(core::CredentialKeyMaterial(), QString::fromLatin1(core::kDefaultCredKey));
    struct Case {
        int id;
        QString text;
        const char* keyHex;
        const char* cipherHex;
    } cases[] = {
        {5, QStringLiteral("secret"), "018879c4948a83ee995e091ecacb6848f707ff16032321bc2dc90812209b9957",
         "5eee971a519ec66ddc23c9a8072bd728"},
        {-1, QStringLiteral("secret"), "493f8b76bda057aa7ed8fdda416692f1536226adfa45bb29726a3498b1222954",
         "b8f38d312dafedf3f24e82ca2070fdf5"},
        {12, QString::fromUtf8("pässwörd"), "b16ea826acb3818c1b62df151aab933582c7d0baba2e5e2f3b9ec267ff7f88db",
         "e66831abe4c91a992d05c75030830581cb73e4fb70d5671fc9e9d1f60a184833"},
        {5, QString(), "018879c4948a83ee995e091ecacb6848f707ff16032321bc2dc90812209b9957",
         "f10dc6ae763f2053c9b148162ca1a40a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::DeriveAuthKey(core::AuthKeyText(c.id, core::CredentialKeyMaterial())).toHex(), QByteArray(c.keyHex)) << c.id;
        const QByteArray cipher = encrypt(c.id, c.text);
        EXPECT_EQ(cipher.toHex(), QByteArray(c.cipherHex)) << c.id;
        QString back = QStringLiteral("unchanged");
        EXPECT_TRUE(core::DecryptAuthText(cipher, withId(c.id), back));
        EXPECT_EQ(back, c.text);
    }
}

TEST(CredentialInfo, KeyTextIsIdUnderscoreMaterialCutTo32)
{
    const QString material = QString::fromLatin1(core::kDefaultCredKey);
    EXPECT_EQ(core::AuthKeyText(-1, material), QByteArray("-1_30019978055549967360779058580"));
    EXPECT_EQ(core::AuthKeyText(7, material), QByteArray("7_") + QByteArray(core::kDefaultCredKey).left(30));
    EXPECT_EQ(core::AuthKeyText(42, material), QByteArray("42_") + QByteArray(core::kDefaultCredKey).left(29));
    for (int id : {-1, 0, 9, 10, 99, 123456})
        EXPECT_EQ(core::AuthKeyText(id, material).size(), 32) << id;
}

TEST(CredentialInfo, CipherLengthsAndChaining)
{
    std::int32_t length = 0;
    EXPECT_FALSE(core::EncryptAuthText(withId(1), QString(), nullptr, length)); // length only
    EXPECT_EQ(length, 16);
    EXPECT_EQ(encrypt(1, QStringLiteral("abcdefg")).size(), 16);  // 14 bytes of text
    EXPECT_EQ(encrypt(1, QStringLiteral("abcdefgh")).size(), 32); // 16 bytes: a whole block more

    QByteArray bytes("\x01\x02\x04", 3);
    core::ChainAuthBytes(bytes);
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
