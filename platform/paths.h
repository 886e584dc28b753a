// Where the program's own files and the user's files live on Linux: the executables and
// program-data folders, the XDG homes, and private (user-only) folders.
#pragma once

#include <QFileDevice>
#include <QString>

namespace platform {

// Folder of zemtu and zemtuconfig (build/bin in the build tree).
QString executablesFolder();
// <prefix>/share/zemtu, found as <exe dir>/../share/zemtu ("config", "translations", ...).
QString programDataFolder();

QString configHome();   // $XDG_CONFIG_HOME or ~/.config
QString dataHome();     // $XDG_DATA_HOME or ~/.local/share
QString musicFolder();  // the user's music folder

// $XDG_RUNTIME_DIR when set and usable, else a private folder of our own (0700).
QString runtimeFolder();
// A private folder (0700) made once per run for files that would otherwise go into the
// shared temporary folder; removed at exit.
QString privateTempFolder();

// Creates the folder and its missing parents; the folders created are user-only (0700).
bool makePrivatePath(const QString& path);
// Makes an existing file user-only (0600).
bool makeFilePrivate(const QString& path);
// Opens the file; one opened for writing is user-only (0600) whatever the process's umask (a
// QSaveFile's new file takes it at its commit).
bool openPrivateFile(QFileDevice& file, QIODevice::OpenMode mode);

// Joins a folder and a name with "/" (a trailing separator of the folder is not doubled).
QString joinPath(const QString& folder, const QString& name);
// A path that may have been stored with "\" separators, in Linux form.
QString fromStoredPath(const QString& stored);

} // namespace platform
