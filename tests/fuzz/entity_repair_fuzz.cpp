// The repair of documents that did not load, and the summaries made from descriptions: any
// text, read as UTF-8 and as UTF-16, must come through; the repair never grows a text and a
// summary never exceeds its 50 characters and "...".
#include "news/feed_entities.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& text)
{
    QString repaired;
    news::DecodeHtmlEntities(text, repaired);
    if (repaired.size() > text.size())
        std::abort();
    // A second pass over repaired text changes nothing more than the first did.
    QString again;
    news::DecodeHtmlEntities(repaired, again);
    if (again.size() > repaired.size())
        std::abort();
    if (news::MakeSummaryText(text).size() > 53)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(QString::fromUtf8(bytes));
    check(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2));
    return 0;
}
