/*
 * Runs a full save through the exported functions and gathers its outputs into one result for a
 * test to check. fullSave hands onProgress a Progress that points at the result's own list, so the
 * reported percentages end up there.
 */
#include "tests/pagekeep/save_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pagekeep_test {

namespace {

struct Progress {
    std::vector<int>* seen;
    int stopAt;
};

unsigned char onProgress(std::int32_t percent, void* user)
{
    auto* progress = static_cast<Progress*>(user);
    progress->seen->push_back(percent);
    // Non-zero asks the saver to stop; the default stopAt of -1 matches no real percentage.
    return percent == progress->stopAt ? 1 : 0;
}

} // namespace

FullSaveResult fullSave(const std::string& url, const QString& folder, const QByteArray& resourceFolder, int stopAt,
                        const QString* urlOverride)
{
    QDir().mkpath(folder + QLatin1Char('/') + QString::fromUtf8(resourceFolder));
    FullSaveResult result;
    Progress progress{&result.progress, stopAt};
    char* out = nullptr;
    result.status = ContentSaver_FullSave("caller", url.c_str(), reinterpret_cast<const char16_t*>(folder.utf16()),
                                          resourceFolder.constData(), &out, &result.length, &result.isDocument,
                                          &result.extension, onProgress, &progress, urlOverride);
    if (out) {
        result.handedOut = true;
        // Copied by length before the saver's own function frees the buffer; the terminator sits
        // just past that length.
        result.page = QByteArray(out, result.length);
        EXPECT_EQ(out[result.length], '\0');
        ContentSaver_MemFree(out);
    }
    return result;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace pagekeep_test
