// The library's document filter over arbitrary file contents: the bytes are stored as an html,
// a txt and a pdf document and searched with a CJK and a plain filter. It must never crash,
// and an empty file never matches.
#include "library/rpt_document_filter.h"
#include "news/rss_news.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

const QString& scratchFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString filters[] = {QStringLiteral("\u65B0\u805E"), QStringLiteral("net")};
    for (const char* type : {"html", "txt", "pdf"}) {
        news::RSSNews record;
        record.storeKind = news::RSS_STORE_LIBRARY;
        record.extras().fileType = QString::fromLatin1(type);
        record.extras().filePath = scratchFolder() + QStringLiteral("/doc.") + record.FileType();
        QFile file(record.FilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
        file.close();
        for (const QString& filter : filters) {
            const bool cjk = filter != QLatin1String("net");
            const bool hit = library::RptDocumentMatchesFilter(&record, filter, cjk);
            if (size == 0 && hit)
                std::abort();
        }
    }
    return 0;
}
