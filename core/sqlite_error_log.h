// "DBError.log": failed statements, appended as UTF-16LE entries (the file starts with the
// byte-order mark FF FE). Bound values are never written: a parameter is logged by its kind.
#pragma once

#include "core/sqlite_variant.h"

#include <QString>

namespace core {

// "<GGLOBALPATH>/Zemtu2/DBError.log"; empty when the data root is not set.
QString DbErrorLogPath();

// Appends one entry. Answers false when the log could not be written (nothing is written then).
bool AppendDbErrorLog(const QString& dbPath, int code, const QString& errorMessage, const QString& sql,
                      int count, const SQLiteVariant* params);

// The text that stands for a bound parameter in an entry.
QString LoggedParameterText(const SQLiteVariant& value);

} // namespace core
