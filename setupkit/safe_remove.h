// Deletes inside a folder that a setting names, without ever following a link below it: every
// step works on an open folder and a plain entry name, so nothing outside can be reached.
#pragma once

#include <QString>

#include <functional>

namespace setupkit {

// An open folder (the folder itself may be a link, as the user set it up).
class FolderHandle {
public:
    explicit FolderHandle(const QString& path);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Deletes the file `name` of the folder (not a folder; a link is removed, not followed).
bool removeFileIn(const FolderHandle& folder, const QString& name);
// Deletes the entry `name` of the folder with all its content, depth first; stops at the first
// entry that cannot be deleted, leaving it and the rest. A link is removed, never entered.
bool removeTreeIn(const FolderHandle& folder, const QString& name);
// Removes the folder at `path` when it is empty.
bool removeEmptyFolder(const QString& path);
// Deletes the folder at `path` with all its content (a link at `path` is removed only).
bool removeTree(const QString& path);

// True when everything below the folder at `path` (not a link) is accepted: `acceptFolder`
// and `acceptFile` get the path relative to it ("a/b"). Links and special files are refused.
bool onlyAcceptedEntries(const QString& path, const std::function<bool(const QString&)>& acceptFolder,
                         const std::function<bool(const QString&)>& acceptFile);

} // namespace setupkit
