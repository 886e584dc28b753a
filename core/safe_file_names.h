// File and folder names made from outside text (an enclosure address, a feed's title, a
// server's answer), and the test that a path built from one stays inside its folder.
#pragma once

#include <QString>

namespace core {

// One safe base name: percent escapes decoded once, separators, control characters and the
// nine characters \ / : * ? " < > | replaced by "_", blanks trimmed, at most 255 UTF-8 bytes
// (a short extension kept). "", "." and ".." (any name of dots only) give `fallback`, made safe
// the same way, or "file". Never empty.
QString MakeSafeBaseName(const QString& text, const QString& fallback = QString());

// True when `path` lies strictly inside `folder` once both are cleaned as text, and no part of
// it that exists below `folder` is a symbolic link.
bool IsSafePathInside(const QString& path, const QString& folder);

} // namespace core
