// Paths of the news store's files: the stored segments (folders kept with "\" as well as "/")
// joined into Linux paths, the containment test that every delete passes, and the reduction
// of an outside file extension to a safe one.
#pragma once

#include <QString>

namespace news {

// root + folder + "/" + name, and "." + extension when there is one; `folder` is a stored
// folder that begins with a separator ("\News") or is empty.
QString JoinStorePath(const QString& root, const QString& folder, const QString& name,
                      const QString& extension = QString());

// True when `path` lies strictly inside `folder` once both are cleaned ("." and ".." resolved
// as text); an empty folder contains nothing.
bool IsInsideFolder(const QString& path, const QString& folder);

// The extension with every character that is not an ASCII letter or digit removed, at most 16
// characters; empty when nothing is left.
QString SafeFileType(const QString& type);

// The RSS folder (GRSSPATH) and the scrapbook folder (GBMPATH), in Linux form.
QString RssFolder();
QString ScrapbookFolder();

} // namespace news
