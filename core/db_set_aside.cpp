#include "core/db_set_aside.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace core {

QString AsideTimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString SetDbFileAside(const QString& path, const QString& tag)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    const QString base = path + '.' + tag + '-' + AsideTimeStamp();
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = base + '-' + QString::number(n);
    if (!QFile::rename(path, target))
        return QString();
    // A journal left beside the new file would be rolled back into it: it goes with its file.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::rename(side, target + QLatin1String(suffix));
    }
    return target;
}

} // namespace core
