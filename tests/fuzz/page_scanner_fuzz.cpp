// Pages from the web through the page scanner, the style-sheet rewriter and the text marking:
// nothing may crash, and every local name must stay a single file inside the resource folder.
// The input is an address on its first line and the page behind it.
#include "pagekeep/content_saver.h"
#include "pagekeep/page_scanner.h"
#include "pagekeep/resource_map.h"
#include "pagekeep/saver_helpers.h"
#include "pagekeep/style_sheet_rewriter.h"
#include "pagekeep/text_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void requireSafeLocalName(const QByteArray& localName)
{
    // "page17/" and one file name without separators, never "." or "..".
    if (!localName.startsWith("page17/"))
        std::abort();
    const QByteArray file = localName.mid(7);
    if (file.contains('/') || file.contains('\\') || file == "." || file == ".." || file.size() > pagekeep::kMaxFileName)
        std::abort();
    if (!file.isEmpty() && pagekeep::safeResourceFileName(file) != file)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    QByteArray address = newline >= 0 ? input.left(newline) : QByteArrayLiteral("http://host/news/index.html");
    const QByteArray page = newline >= 0 ? input.mid(newline + 1) : input;
    if (address.isEmpty())
        address = "http://host:8080/a.html";

    pagekeep::ResourceMap map;
    const QByteArray out = pagekeep::ScanAndRewritePage(address, "page17", page, map,
                                                         [](const QByteArray& resolved) { return resolved; });
    (void)out;
    for (qsizetype i = 0; i < map.size(); ++i)
        requireSafeLocalName(map.at(i).localName);

    (void)pagekeep::rewriteStyleSheet(page, [](const QByteArray& reference) -> std::optional<QByteArray> {
        return reference.isEmpty() ? std::nullopt : std::optional<QByteArray>(reference.left(8));
    });
    (void)pagekeep::TextParse(address, page);

    QByteArray moved = page;
    pagekeep::MoveCharsetElementToHead(moved);
    if (moved.size() != page.size())
        std::abort();

    char* stripped = nullptr;
    std::int32_t length = std::int32_t(page.size());
    ContentSaver_RemoveBaseTag(page.constData(), &stripped, &length);
    ContentSaver_MemFree(stripped);

    char savedFrom[64];
    ContentSaver_GetSavedFromURL(page.constData(), savedFrom, sizeof(savedFrom));
    return 0;
}
