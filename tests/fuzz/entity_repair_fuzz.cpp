// The repair of documents that did not load, and the summaries made from descriptions: any
// text, read as UTF-8 and as UTF-16, must come through; a repaired text needs no more repair
// (an HTML name may grow into its longer numeric reference, nothing else changes on a second
// pass), and a summary never exceeds its 50 characters and "...".
#include "news/feed_entities.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& text)
{
    QString repaired;
    news::DecodeHtmlEntities(text, repaired);
    QString again;
    news::DecodeHtmlEntities(repaired, again);
    if (again != repaired)
        std::abort();
    // The repair appends: what the caller had stays in front.
    QString appended = QStringLiteral("<kept>");
    news::DecodeHtmlEntities(text, appended);
    if (appended != QStringLiteral("<kept>") + repaired)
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
