/*
 * Keeps the process-wide links through which the podcast code reaches the download manager, the
 * row clean-up, the pre-download step and the media reader. They sit in one structure behind one
 * mutex: the setters replace a link, and the others copy it out under the lock and use the copy
 * after releasing it. While no clean-up or pre-download factory is installed, harmless defaults
 * answer.
 */
#include "podcast/download/download_link.h"

#include "podcast/podcasts/pod_paths.h"

#include <mutex>

namespace podcast {

namespace {

struct Links {
    std::mutex lock;
    std::shared_ptr<DownloadManagerLink> manager;
    DeleteDownloadRowsFn deleteRows;
    PreDownloadFactory preDownload;
    std::shared_ptr<MediaInfoReader> mediaInfo;
};

Links& links()
{
    // Built on first use, so a caller in another file's static initialiser finds it ready.
    static Links l;
    return l;
}

class NullPreDownAction : public PreDownloadAction {
public:
    QString Run(const QString& link) override { return link; }
};

} // namespace

int DownloadFile::GetPercent(int divisor) const
{
    // 50 of 200 bytes gives 25 with divisor 1 and 5 with divisor 5; fractions are cut off.
    if (file_length == 0 || divisor == 0)
        return 0;
    return static_cast<int>(static_cast<double>(file_downlength) / static_cast<double>(file_length) * 100.0 / divisor);
}

QString DownloadFile::LocalPath() const
{
    return EpisodeFilePath(file_path, file_title);
}

void SetDownloadManager(std::shared_ptr<DownloadManagerLink> manager)
{
    std::lock_guard lock(links().lock);
    links().manager = std::move(manager);
}

std::shared_ptr<DownloadManagerLink> GetDownloadManager()
{
    std::lock_guard lock(links().lock);
    return links().manager;
}

void SetDeleteDownloadRowsAndFiles(DeleteDownloadRowsFn fn)
{
    std::lock_guard lock(links().lock);
    links().deleteRows = std::move(fn);
}

bool DeleteDownloadRowsAndFiles(const std::vector<int>& fileIds, bool moveFiles)
{
    DeleteDownloadRowsFn fn;
    {
        std::lock_guard lock(links().lock);
        // Copied so that the slow database work runs without the lock, which is not recursive.
        fn = links().deleteRows;
    }
    return fn ? fn(fileIds, moveFiles) : true;
}

void SetPreDownloadFactory(PreDownloadFactory factory)
{
    std::lock_guard lock(links().lock);
    links().preDownload = std::move(factory);
}

std::unique_ptr<PreDownloadAction> NewPreDownloadAction(const QString& link)
{
    PreDownloadFactory factory;
    {
        std::lock_guard lock(links().lock);
        factory = links().preDownload;
    }
    // A factory that returns null also falls through to the default, so callers get an action in
    // either case.
    if (factory)
        if (auto action = factory(link))
            return action;
    return std::make_unique<NullPreDownAction>();
}

void SetMediaInfoReader(std::shared_ptr<MediaInfoReader> reader)
{
    std::lock_guard lock(links().lock);
    links().mediaInfo = std::move(reader);
}

std::shared_ptr<MediaInfoReader> GetMediaInfoReader()
{
    std::lock_guard lock(links().lock);
    return links().mediaInfo;
}

} // namespace podcast
