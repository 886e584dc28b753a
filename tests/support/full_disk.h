// A full disk for one folder: while a FullDisk lives, every write of this process to a file
// under its folder fails with ENOSPC, as the kernel answers when the disk has no room left.
// Files may still be created, opened, read, renamed and removed (an empty file takes no room).
// The calls of write(2) and its relatives are wrapped in the test program itself, so Qt, SQLite
// and our own code all meet the same fault. One at a time.
#pragma once

#include <QString>

#include <atomic>

namespace testsupport {

class FullDisk {
public:
    explicit FullDisk(const QString& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Room again (space was freed) or the disk full again.
    void setFull(bool full);
    // Writes refused so far.
    int refusedWrites() const;
};

} // namespace testsupport
