// Which code page HTML meta elements and XML declarations declare.
#include "pagekeep/content_saver.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

// The expected code page is -1 where the text declares none or names one that is not accepted.
struct Case {
    const char* text;
    int codePage;
};

// Tag names, attribute names and charset names match in any case, and blanks inside the quotes are
// trimmed, so '  Big5 ' gives 950. Blanks around the inner "=" are not accepted: 'charset = utf-8'
// gives -1. The word charset without a value is passed over, so the euc-kr in the element after it
// still gives 949.
TEST(HtmlEncoding, MetaDeclarations)
{
    const Case cases[] = {
        {"<meta http-equiv='Content-Type' content='text/html; charset=UTF-8'>", 65001},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">", 936},
        {"<meta charset=\"UTF-8\">", 65001},
        {"<meta charset=utf-8>", 65001},
        {"<meta charset='  Big5 '>", 950},
        {"<meta content=text/html;charset=shift_jis>", 932},
        {"<html><head><title>x</title><meta charset=koi8-r></head>", 20866},
        // a known name later does not count once an unknown one decided
        {"<meta content='text/html; charset=utf-16'><meta charset=utf-8>", -1},
        {"<!-- <meta charset=utf-8> --><p>", -1},
        {"<!-- <meta charset=utf-8> --><meta charset=gbk>", 936},
        {"<meta content='charset = utf-8'>", -1},
        {"<meta name=description content='no charset here'><meta charset=euc-kr>", 949},
        {"<meta charset=us-ascii>", -1},
        {"<metax charset=utf-8>", -1},
        {"<p charset=utf-8>", -1},
        {"<meta title='>' charset=utf-8>", -1}, // the quoted ">" ends the element
        {"<meta data-xcharset=windows-1251>", 1251}, // the keyword may stand inside a word
        {"<meta cocontent='text/html; charset=tis-620'>", 874},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentSaver_HtmlEncoding(c.text), c.codePage) << c.text;
    EXPECT_EQ(ContentSaver_HtmlEncoding(nullptr), -1);
}

// The rules differ from those for HTML. Blanks inside the quotes are not trimmed, so " utf-8 "
// gives -1. An unknown name does not end the search either: utf-16 is passed over and the koi8-u
// of the second declaration gives 21866. A byte order mark before the declaration does no harm.
TEST(XmlEncoding, Declarations)
{
    const Case cases[] = {
        {"<?xml version='1.0' encoding='GB2312'?><rss/>", 936},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 28591},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>", 65001},
        {"<?xml version=\"1.0\"?><rss>", -1},
        {"<?xml version=\"1.0\" encoding=\" utf-8 \"?>", -1},
        {"<?xml version=\"1.0\" encoding=\"utf-16\"?><?xml encoding=\"koi8-u\"?>", 21866},
        {"<?xml encoding=windows-1252 ?>", 1252},
        {"<?xml encoding=windows-1252?>", -1}, // a bare value runs to a blank or ">"
        {"<?xml-stylesheet encoding='utf-8'?>", -1},
        {"<!-- <?xml encoding='utf-8'?> -->", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentSaver_XmlEncoding(c.text), c.codePage) << c.text;
    EXPECT_EQ(ContentSaver_XmlEncoding(nullptr), -1);
}

// Pages written in their own code page: the declared code page decodes them to the text.
TEST(HtmlEncoding, FixturesInSeveralCodePagesDecodeWithTheirDeclaration)
{
    // koi8-r and windows-1251 hold the same word under different bytes, so mixing up the two code
    // pages would show.
    const struct {
        const char* charset;
        int codePage;
        const char* text; // UTF-8
    } fixtures[] = {
        {"gbk", 936, "新闻阅读器"},
        {"big5", 950, "新聞閱讀器"},
        {"shift_jis", 932, "ニュースリーダー"},
        {"euc-kr", 949, "뉴스 리더"},
        {"koi8-r", 20866, "Новости"},
        {"windows-1251", 1251, "Новости"},
        {"iso-8859-2", 28592, "Zpráva čtečka"},
        {"iso-8859-15", 28605, "Prix 5 €"},
    };
    for (const auto& f : fixtures) {
        const QString text = QString::fromUtf8(f.text);
        const QByteArray body = platform::codepage::fromUtf16(text, f.codePage);
        // An empty result would mean that the text could not be encoded, and the page would then
        // test nothing.
        ASSERT_FALSE(body.isEmpty()) << f.charset;
        const QByteArray page = "<html><head><meta http-equiv=Content-Type content='text/html; charset="
            + QByteArray(f.charset) + "'></head><body>" + body + "</body></html>";
        const int codePage = ContentSaver_HtmlEncoding(page.constData());
        EXPECT_EQ(codePage, f.codePage) << f.charset;
        char16_t* decoded = nullptr;
        // No length is passed, so the page has to be free of zero bytes; the encodings in the
        // table produce none for these texts.
        ContentSaver_HtmlContentDecode(codePage, page.constData(), &decoded);
        // fromUtf16 without a size reads up to a zero unit, so the decoded text must end with one.
        EXPECT_TRUE(QString::fromUtf16(decoded).contains(text)) << f.charset;
        ContentSaver_MemFree(decoded);
    }
}

} // namespace
