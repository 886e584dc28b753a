/*
 * Checks an MD5 routine against known digests, through text, byte array and length-plus-pointer
 * calls, and pins down that text is digested as UTF-8 and returned as lower-case hexadecimal.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstring>

using core::CMD5Checksum;

TEST(Md5, Rfc1321TestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(CMD5Checksum::GetMD5(QString::fromLatin1(text)), digest) << text;
        EXPECT_EQ(CMD5Checksum::GetMD5(std::strlen(text),
                                       reinterpret_cast<const std::uint8_t*>(text)),
                  digest)
            << text;
    }
    // A null pointer is accepted with length 0 and gives the digest of the empty message.
    EXPECT_EQ(CMD5Checksum::GetMD5(0, nullptr), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, TextIsDigestedAsUtf8NotUtf16)
{
    const QString text = QString::fromUtf8("Grüße 新闻 😀");
    const QByteArray utf8 = text.toUtf8();
    const QString fromText = CMD5Checksum::GetMD5(text);
    EXPECT_EQ(fromText, CMD5Checksum::GetMD5(utf8));
    // size() counts UTF-16 units, so the byte length is twice that: this text has 11 units, hence
    // 22 bytes, against 19 in UTF-8.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_NE(fromText, CMD5Checksum::GetMD5(utf16));
    EXPECT_EQ(fromText.size(), 32);
    EXPECT_EQ(fromText, fromText.toLower());
}
