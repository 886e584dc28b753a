/*
 * Turns one failed statement into a block of text and appends it to the log file below the
 * configured data root. AppendDbErrorLog composes the whole block in memory, takes each
 * parameter's wording from LoggedParameterText, and only then locks g_logMutex for the file work.
 * An unset data root gives an empty path, and the entry is dropped with the answer false.
 */
#include "core/sqlite_error_log.h"

#include "core/settings.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <mutex>

namespace core {

namespace {
std::mutex g_logMutex;

QByteArray utf16le(const QString& text)
{
    QByteArray out;
    // Two bytes per UTF-16 unit: "A" (U+0041) becomes 41 00. A surrogate pair goes through as its
    // two units.
    out.resize(text.size() * 2);
    char* p = out.data();
    for (QChar c : text) {
        qToLittleEndian<quint16>(c.unicode(), p);
        p += 2;
    }
    return out;
}
} // namespace

QString DbErrorLogPath()
{
    const QString root = platform::fromStoredPath(settings().root.GGLOBALPATH);
    if (root.isEmpty())
        return QString();
    return platform::joinPath(platform::joinPath(root, QStringLiteral("Zemtu2")), QStringLiteral("DBError.log"));
}

QString LoggedParameterText(const SQLiteVariant& value)
{
    // Values may be passwords, account names or page text: only their kind is written.
    switch (value.kind()) {
    case SQLiteVariant::Kind::Blob:
        return QStringLiteral("<<<BinaryCode>>>");
    case SQLiteVariant::Kind::Integer:
        return QStringLiteral("<<<Integer>>>");
    case SQLiteVariant::Kind::Text:
        return QStringLiteral("<<<Text>>>");
    case SQLiteVariant::Kind::Empty:
        break;
    }
    return QStringLiteral("<<<Empty>>>");
}

bool AppendDbErrorLog(const QString& dbPath, int code, const QString& errorMessage, const QString& sql,
                      int count, const SQLiteVariant* params)
{
    const QString logPath = DbErrorLogPath();
    if (logPath.isEmpty())
        return false;

    QString sqlLine = sql;
    sqlLine.remove('\t');
    QString entry;
    entry += QStringLiteral("ExceptionTime: ") +
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("\r\n");
    entry += QStringLiteral("\tFileName: ") + dbPath + QStringLiteral("\r\n");
    entry += QStringLiteral("\tErrorCode: ") + QString::number(code) + QStringLiteral("\r\n");
    entry += QStringLiteral("\tErrorMsg: ") + errorMessage + QStringLiteral("\r\n");
    entry += QStringLiteral("\tSQL Line: ") + sqlLine + QStringLiteral("\r\n");
    entry += QStringLiteral("\tParametersNum: ") + QString::number(count) + QStringLiteral("\r\n");
    // Indexes count from 0 and are padded to five digits, so the fourth value is "Parameter00003".
    // With a null `params` the count is still written, but no parameter lines follow.
    for (int i = 0; i < count && params; ++i)
        entry += QStringLiteral("\tParameter%1: %2\r\n").arg(QString::number(i).rightJustified(5, QChar('0')),
                                                             LoggedParameterText(params[i]));
    entry += QStringLiteral("\r\n");
    entry += QString(73, '=') + QStringLiteral("\r\n");

    // Declared before `file`, so the file is flushed and closed before the lock is released. The
    // next thread then sees its real size and adds no second byte-order mark.
    std::lock_guard lock(g_logMutex);
    QFile file(logPath);
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (isNew)
        platform::makeFilePrivate(logPath);
    QByteArray bytes;
    // Tests the size, not isNew, so a file that exists but is empty gets the mark too.
    if (file.size() == 0)
        bytes.append("\xFF\xFE", 2);
    bytes.append(utf16le(entry));
    return file.write(bytes) == bytes.size();
}

} // namespace core
