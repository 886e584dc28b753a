// The library shows only its URLUtil_ functions to the dynamic linker.
#include "tests/support/library_exports.h"

namespace {

TEST(AddrlibExports, OnlyUrlUtilFunctionsAreVisible)
{
    // The wide and narrow forms of a function are two separate exports, so both names stand here,
    // and a new public function needs its entry in this set too.
    const QSet<QByteArray> expected = {
        "URLUtil_Parse", "URLUtil_ParseA", "URLUtil_NormalizeURL", "URLUtil_NormalizeURLA",
        "URLUtil_URLPathDecode", "URLUtil_Decode", "URLUtil_DecodeA", "URLUtil_URLEncode",
        "URLUtil_EscapeXmlEntity", "URLUtil_RemoveInvisibleChars", "URLUtil_GetIEVersion",
        "URLUtil_GetOSVersion", "URLUtil_GetUserAgent", "URLUtil_GetUserAgentA",
        "URLUtil_GetFileExtension", "URLUtil_GetFileExtensionA",
    };
    // ADDRLIB_FILE has to expand to a quoted literal, because QStringLiteral builds its string at
    // compile time.
    EXPECT_TRUE(testsupport::HasExactlyTheseExports(QStringLiteral(ADDRLIB_FILE), expected, {"addrlib", "URLUtil_"}));
}

} // namespace
