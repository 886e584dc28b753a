// The named character references that feed texts are decoded with: the HTML 4 Latin-1 and
// special sets, "hellip", "trade" and "apos". Filled once on first use, read-only afterwards.
#pragma once

#include <QHash>
#include <QString>

namespace addrlib {

// Name (case counts) -> replacement (one unit, or empty for references that are removed).
const QHash<QString, QString>& charReferenceTable();

} // namespace addrlib
