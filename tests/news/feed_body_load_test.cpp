// A body in UTF-8 goes to the parser as it is; every body must load as its decoded text does.
#include "news/feed_reader_fetch.h"

#include <gtest/gtest.h>

namespace {

// All three results are compared, so a body that fails must also leave the same document and the
// same error text.
struct Loaded {
    bool ok = false;
    QByteArray xml;
    QString error;
};

// The reference path: decode the body to text first, then load the text.
Loaded byText(const QByteArray& body, bool wide)
{
    platform::xml::Document d;
    Loaded out;
    out.ok = news::LoadXmlTextWithRepair(d, news::DecodeXmlBody(body, wide));
    out.xml = d.toBytes();
    out.error = d.parseError().toString();
    return out;
}

// The path under test: the loader gets the raw bytes and decides itself whether they need
// decoding.
Loaded byBody(const QByteArray& body, bool wide)
{
    platform::xml::Document d;
    Loaded out;
    out.ok = news::LoadXmlBodyWithRepair(d, body, wide);
    out.xml = d.toBytes();
    out.error = d.parseError().toString();
    return out;
}

} // namespace

TEST(FeedBodyLoad, EveryBodyLoadsAsItsDecodedText)
{
    const QByteArray feed = "<rss version='2.0'><channel><title>T \xC3\xA9</title></channel></rss>";
    // The encoding label comes after 628 bytes: 21 for the first declaration, 4 to open the
    // comment, 600 of filler and 3 to close it.
    QByteArray longDeclared = "<?xml version='1.0'?><!--";
    longDeclared += QByteArray(600, 'x') + "--><?xml version='1.0' encoding='windows-1251'?><r>\xE9</r>";
    // Bodies with embedded zero bytes are given an explicit length, because a plain literal would
    // end at the first zero.
    const QByteArray cases[] = {
        feed,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + feed,
        "\xEF\xBB\xBF" + feed,
        "\xEF\xBB\xBF\xEF\xBB\xBF" + feed,      // a second mark
        "\xEF\xBB\xBF\xEF\xBB\xBF<r>x</r>",
        "<?xml version='1.0' encoding='windows-1252'?><r>\xE9</r>",
        "<?xml version='1.0' encoding='latin1'?><r>\xE9</r>",
        "<?xml version='1.0' encoding='utf-16'?><r>\xC3\xA9</r>", // a wide label on narrow bytes
        "<r>\xFF\xFE broken</r>",                                // not UTF-8
        "<r>\xED\xA0\x80</r>",                                   // an encoded surrogate
        "<r>&nbsp;&eacute;</r>",                                  // repaired on the second try
        "<r>&nbsp;\xFF</r>",
        "<r>unclosed",
        QByteArray("<r>a\0b</r>", 10),
        longDeclared,
        QByteArray("\xFF\xFE<\0r\0/\0>\0", 10),
        QByteArray("<\0r\0/\0>\0", 8),
        "",
    };
    for (const QByteArray& body : cases) {
        // Each body runs with both flags, matching or not, which makes 36 comparisons for 18
        // bodies. Failures print the body in hex because many are not printable.
        for (const bool wide : {false, true}) {
            const Loaded a = byText(body, wide);
            const Loaded b = byBody(body, wide);
            EXPECT_EQ(a.ok, b.ok) << body.toHex().constData() << " wide " << wide;
            EXPECT_EQ(a.xml, b.xml) << body.toHex().constData() << " wide " << wide;
            EXPECT_EQ(a.error, b.error) << body.toHex().constData() << " wide " << wide;
        }
    }
}
