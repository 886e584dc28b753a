// Web pages through the main-text extractor with a stub image fetch: nothing may crash, the
// answer is a text page of paragraphs, and no page text comes back as markup.
#include "watch/lead_image_fetch.h"
#include "watch/main_text_extract.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class StubFetcher final : public watch::LeadImageFetcher {
public:
    bool Fetch(const QString& url, const QString& basePath, QString& savedPath, QSize& size) override
    {
        if (url.isEmpty())
            std::abort();
        savedPath = basePath + QStringLiteral(".png");
        size = QSize(int(url.size()) * 7 % 300, int(url.size()) * 13 % 200);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString title = html.left(40);
    static QTemporaryDir root; // a private folder per run
    StubFetcher fetcher;
    watch::MainTextExtractor extractor(html, title);
    const QString page = extractor.BuildTextPageWithImage(QString(), QStringLiteral("7"), fetcher,
                                                          root.path());
    QString rest = page;
    if (rest.startsWith(QLatin1String("<img src=\"")))
        rest = rest.mid(rest.indexOf(QLatin1Char('\n')) + 1);
    for (const QString& line : rest.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QLatin1String("<p>")) || !line.endsWith(QLatin1String("</p>")))
            std::abort();
        if (line.mid(3, line.size() - 7).contains(QLatin1Char('<')))
            std::abort();
    }
    watch::ExtractMainText(html, QString(), QString());
    return 0;
}
