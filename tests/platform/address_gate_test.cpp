// The gate before the web engine and the desktop's browser, over addresses as feeds and pages
// give them: letter cases, spaces, controls and tabs the engine's parser would cut or drop,
// and our own scheme's places.
#include "platform/address_gate.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressGate, LetsThroughOnlyWebPagesOurPlacesAndTheBlankPage)
{
    // The first flag says whether the web engine may load the address, the second whether it may
    // be handed to the desktop's browser. No row allows the second without the first. Leading
    // blanks and controls, and tabs or line breaks inside, are dropped before judging, so "ht\ttp"
    // passes as http and "java\tscript" is refused as javascript. Places of our own scheme stay
    // inside the program and are refused for dot segments, even percent-encoded ones or behind a
    // backslash, and for a user, a port or an empty host.
    const struct {
        const char* text;
        bool browser;
        bool desktop;
    } cases[] = {
        {"http://example.org/a?b=1#c", true, true},
        {"HTTPS://Example.org/", true, true},
        {"  https://example.org/padded \n", true, true},
        {"\x01\x1f https://example.org/controls", true, true},
        {"ht\ttp://example.org/tab-inside", true, true},
        {"http://", false, false},
        {"http:example.org", false, false},
        {"//example.org/no-scheme", false, false},
        {"example.org", false, false},
        {"", false, false},
        {"ftp://files.example.org/pub/x", false, false},
        {"javascript:alert(document.cookie)", false, false},
        {"JAVASCRIPT:alert(1)", false, false},
        {"JaVaScRiPt:alert(1)", false, false},
        {" javascript:alert(1)", false, false},
        {"\x01javascript:alert(1)", false, false},
        {"java\tscript:alert(1)", false, false},
        {"java\nscript:alert(1)", false, false},
        {"vbscript:msgbox(1)", false, false},
        {"data:text/html,<script>alert(1)</script>", false, false},
        {"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", false, false},
        {"file:///etc/passwd", false, false},
        {"blob:http://example.org/0a1b2c3d", false, false},
        {"filesystem:http://example.org/temporary/x", false, false},
        {"view-source:http://example.org/", false, false},
        {"chrome://version", false, false},
        {"about:version", false, false},
        {"about:blank", true, false},
        {"about:blank#x", false, false},
        {"mailto:someone@example.org", false, false},
        {"zemtu://config/HtmlPage01.htm?newsid=7&type=1", true, false},
        {"ZEMTU://temp/0123abcd.jpg", true, false},
        {"zemtu://store/library/5/0123abcd/img/i.png", true, false},
        {"zemtu://temp/../config/x", false, false},
        {"zemtu://temp/%2e%2e/config/x", false, false},
        {"zemtu://temp/%2E%2E%2Fconfig%2Fx", false, false},
        {"zemtu://temp/..%5Cconfig", false, false},
        {"zemtu://config/./HtmlPage01.htm", false, false},
        {"zemtu:../config/x", false, false},
        {"zemtu:///config/x", false, false},
        {"zemtu://user@config/x", false, false},
        {"zemtu://config:80/x", false, false},
    };
    // Both gates see the same text, so a change to the shared reading of addresses shows up in
    // either column.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(platform::isBrowserAddress(text), c.browser) << c.text;
        EXPECT_EQ(platform::isDesktopAddress(text), c.desktop) << c.text;
    }
}

TEST(AddressGate, ReadsTheSchemeAsTheEngineDoes)
{
    // The scheme comes back in lower case, without the leading blank and control and without the
    // tab in its middle.
    EXPECT_EQ(platform::engineAddressScheme(QStringLiteral(" \x01JaVa\tScRiPt:x")), QStringLiteral("javascript"));
    EXPECT_EQ(platform::engineAddressScheme(QStringLiteral("view-source:http://a/")), QStringLiteral("view-source"));
    // A scheme has to begin with a letter, so "1http" is none. In the next case a slash stands
    // before the colon, which makes the text a path. Both give an empty string, which matches no
    // permitted scheme.
    EXPECT_EQ(platform::engineAddressScheme(QStringLiteral("1http://a/")), QString());
    EXPECT_EQ(platform::engineAddressScheme(QStringLiteral("/a:b")), QString());
    // What the gate judged is what is loaded: the same text, cut and without the tab.
    EXPECT_EQ(platform::engineAddress(QStringLiteral("  ht\ttps://example.org/a b ")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.org/a%20b"));
    // A QUrl that hides no other scheme: one that failed to parse is refused.
    EXPECT_FALSE(platform::isBrowserAddress(QUrl(QStringLiteral(" javascript:alert(1)"))));
    // A default QUrl is empty and is refused just as the empty text is.
    EXPECT_FALSE(platform::isBrowserAddress(QUrl()));
}

} // namespace
