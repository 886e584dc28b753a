// Our URL scheme's request mapping over arbitrary addresses: whatever it accepts is one of its
// three places with a plain name or a positive id.
#include "newsviews/zemtu_scheme_handler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& url : {text, QStringLiteral("zemtu://") + text}) {
        const shell::ZemtuRequest r = shell::MapZemtuRequest(QUrl(url));
        if (r.kind == shell::ZemtuRequest::Config || r.kind == shell::ZemtuRequest::Temp) {
            if (r.fileName.isEmpty() || r.fileName.contains(QLatin1Char('/')) || r.fileName.contains(QLatin1Char('\\')) ||
                r.fileName == QLatin1String("..") || r.fileName == QLatin1String("."))
                std::abort();
        } else if (r.kind == shell::ZemtuRequest::Store) {
            if (r.id <= 0 || r.storeKind < 1 || r.storeKind > 3)
                std::abort();
        }
    }
    return 0;
}
