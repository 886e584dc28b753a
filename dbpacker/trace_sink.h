// Hands diagnostic lines to the optional outside trace library, loading it for each line.
#pragma once

#include <QString>

namespace dbpacker {

// The trace library that the settings name, or an empty text for none.
QString traceSinkLibrary();

// Sends one line to the library at libraryPath; an empty path, a library that does not load
// or lacks "SendInformation" drops the line.
void SendTraceLine(const QString& libraryPath, const QString& line);

} // namespace dbpacker
