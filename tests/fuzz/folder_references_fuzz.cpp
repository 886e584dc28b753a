// The save-as rewrite of a stored page's resource-folder references over arbitrary page bytes
// and folder names: the file gets exactly the replaced bytes, whole, and nothing else changes.
#include "newsviews/base_html_edit_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two length bytes, the old and the new name, then the page.
    if (size < 2)
        return 0;
    const size_t oldLen = data[0] % 16, newLen = data[1] % 16;
    if (size < 2 + oldLen + newLen)
        return 0;
    const char* p = reinterpret_cast<const char*>(data) + 2;
    const QString oldName = QString::fromUtf8(p, qsizetype(oldLen));
    const QString newName = QString::fromUtf8(p + oldLen, qsizetype(newLen));
    const QByteArray page(p + oldLen + newLen, qsizetype(size - 2 - oldLen - newLen));

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size())
            std::abort();
    }
    const bool ok = newsviews::RewriteFolderReferences(path, oldName, newName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray after = f.readAll();
    if (oldName.isEmpty() || newName.isEmpty()) {
        if (ok || after != page)
            std::abort(); // nothing to rewrite, nothing written
        return 0;
    }
    const QByteArray expected = newsviews::ReplaceFolderReferences(page, (oldName + QLatin1Char('/')).toUtf8(),
                                                                   (newName + QLatin1Char('/')).toUtf8());
    if (!ok || after != expected)
        std::abort();
    return 0;
}
