// Helpers for the folders and files of the data folder, and two size texts for the views.
// Paths are Linux paths joined with "/"; paths stored with "\" are accepted as well.
#pragma once

#include <QString>

#include <cstdint>

namespace core {

// Deletes everything inside "temp" of the RSS folder (setting GRSSPATH); the folder stays.
// Failures are skipped.
void EmptyTempFolder();

// Replaces < > : " / \ | ? * (and "." when `dots`) in `fileName` by "_"; true when nothing named
// `folder` + "/" + `fileName` exists yet.
bool ReplaceIllegalFileNameChars(QString& fileName, const QString& folder, bool dots);

// Creates the folder and every missing folder above it (user-only, 0700). Answers the result of
// the whole path: 0 created, 17 (EEXIST) when it existed already, else the errno of the
// failure; 1 for a null path.
int CreateDirectoryPath(const QString& path);

// Deletes a folder with everything in it, stopping at the first entry that cannot be deleted.
// Symbolic links are removed, never followed. False for a null or missing path.
bool DeleteFolderTree(const QString& path);

// Moves a file or folder to the user's trash.
bool DeleteToRecycleBin(const QString& path);

// Copies every file and sub-folder of `source` into the existing folder `destination`,
// replacing files of the same name; a file that does not copy is skipped. Links to folders are
// not followed. False for a null argument or a source folder that cannot be read.
bool CopyFolderTree(const QString& source, const QString& destination);

// The length in UTF-16 code units, 0 for null.
int SafeWideLength(const char16_t* text);
int SafeWideLength(const QString& text);

// The byte count in megabytes / kilobytes with `decimals` decimals (cut, not rounded), in the
// separators of the UI language.
QString FormatBytesAsMegabytes(std::uint64_t bytes, int decimals);
QString FormatBytesAsKilobytes(std::uint64_t bytes, int decimals);

// The text with a line feed after every run of 40 characters (long paths in message boxes).
QString InsertLineBreaks(const QString& text);

} // namespace core
