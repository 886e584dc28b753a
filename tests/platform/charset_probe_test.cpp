// The probe of an undeclared page's code page works on the bytes, on real text in several code
// pages, and every code page has its own charset name.
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

using platform::codepage::CodePageToCharsetName;
using platform::codepage::fromUtf16;
using platform::codepage::ProbeCodePage;
using platform::codepage::WebViewProbeList;

TEST(CharsetProbe, FindsTheCodePageOfRealText)
{
    // The texts are kept as UTF-8 and encoded below, so the expected code page is also the one
    // used to make the bytes. Pure ASCII reads the same in many code pages and has to come out as
    // 65001. Czech appears twice, once as UTF-8 and once as 28592, so the bytes and not the
    // language must decide.
    const struct {
        const char* text;
        int codePage;
    } cases[] = {
        {"Plain ASCII text only.", 65001},
        {"Příliš žluťoučký kůň úpěl ďábelské ódy. Zítra bude pršet.", 65001},
        {"Příliš žluťoučký kůň úpěl ďábelské ódy. Česká republika a Slovensko sousedí. Žádné řešení není snadné.", 28592},
        {"Съешь же ещё этих мягких французских булок, да выпей чаю. Москва и Санкт-Петербург.", 28595},
        {"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Η Αθήνα είναι η πρωτεύουσα της Ελλάδας και ο καιρός είναι καλός.", 28597},
        {"中华人民共和国是世界上人口最多的国家之一，首都是北京。今天的天气很好，我们一起去公园散步吧。", 936},
        {"日本語の文章です。東京は日本の首都であり、多くの人々が住んでいます。今日はとても良い天気ですね。", 932},
        {"대한민국은 동아시아에 위치한 나라이다. 수도는 서울이며 많은 사람들이 살고 있습니다. 오늘 날씨가 좋네요.", 949},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const int encodeAs = c.codePage == 65001 ? 65001 : c.codePage;
        const QByteArray bytes = fromUtf16(text, encodeAs);
        // An empty encoding would make the probe's answer meaningless, so the test stops here.
        ASSERT_FALSE(bytes.isEmpty()) << c.text;
        EXPECT_EQ(ProbeCodePage(bytes, WebViewProbeList()), c.codePage) << c.text;
    }
}

TEST(CharsetProbe, UndecodableBytesAndEmptyListsGiveNone)
{
    // The byte 0xff cannot occur in UTF-8. With 65001 as the sole candidate nothing is left, and
    // the result is -1 instead of a forced guess.
    EXPECT_EQ(ProbeCodePage(QByteArray("\xff\xfe\xfd", 3), {65001}), -1);
    EXPECT_EQ(ProbeCodePage(QByteArray("abc"), {}), -1);
}

TEST(CharsetProbe, EveryCodePageHasItsCharsetName)
{
    // The last entry maps -1, the probe's answer for "none", to "utf-8". The result of a failed
    // probe can therefore be passed straight on and still gives a usable charset name.
    const struct {
        int codePage;
        const char* name;
    } cases[] = {{65001, "utf-8"},     {28591, "iso-8859-1"}, {28592, "iso-8859-2"}, {28595, "iso-8859-5"},
                 {28599, "iso-8859-9"}, {28605, "iso-8859-15"}, {874, "windows-874"}, {1251, "windows-1251"},
                 {1252, "windows-1252"}, {932, "shift_jis"},   {936, "gbk"},         {949, "euc-kr"},
                 {950, "big5"},        {20932, "euc-jp"},     {20866, "koi8-r"},    {-1, "utf-8"}};
    for (const auto& c : cases)
        EXPECT_EQ(CodePageToCharsetName(c.codePage), QString::fromLatin1(c.name)) << c.codePage;
}

} // namespace
