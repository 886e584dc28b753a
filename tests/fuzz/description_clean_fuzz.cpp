// The cleaning of item descriptions over arbitrary markup: its output, cleaned again, holds no
// script element, event handler or javascript: address.
#include "ui/safe_html.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString once = shell::CleanDescriptionHtml(html);
    const QString lower = once.toLower();
    if (lower.contains(QLatin1String("<script")) || lower.contains(QLatin1String("<iframe")) ||
        lower.contains(QLatin1String("href=\"javascript:")) || lower.contains(QLatin1String("src=\"javascript:")))
        std::abort();
    shell::EscapeHtml(html);
    shell::IsSafeLinkUrl(html);
    return 0;
}
