// Writing the files of a saved page: only inside the folder meant for them, never through a
// link, user-only.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace pagekeep {

// True when `path` lies inside `folder` (after "." and ".." are resolved).
bool liesInside(const QString& folder, const QString& path);

// Creates or empties the file at folder/name and writes the bytes into it (mode 0600, a link
// in its place is not followed). False when the name leads outside the folder or the file
// cannot be written.
bool writeFileInside(const QString& folder, const QString& name, QByteArrayView bytes);

// Records the type that a resource was served with (the part of its Content-Type before any
// parameter) on its file, where the viewer of saved pages reads it back; the freedesktop
// attribute "user.mime_type". Nothing happens where the file system keeps no such attribute.
void recordFileType(const QString& folder, const QString& name, const QString& contentType);

// Creates folder/name as a user-only folder; false when it leads outside or fails.
bool makeFolderInside(const QString& folder, const QString& name);

} // namespace pagekeep
