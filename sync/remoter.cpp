/*
 * Maps sync message numbers to command words and prepares the local folder and paths every
 * transport starts with; the device operations are left to derived classes.
 */
#include "sync/remoter.h"

#include "core/module_version.h"

#include <QDir>
#include <QFile>

namespace devsync {

// The numbers have a gap: 1136 has no word, so SendCommandById would pass an empty word for it.
QString CommandWord(int id)
{
    switch (id) {
    case 1125: return QStringLiteral("SyncStart");
    case 1126: return QStringLiteral("SyncData");
    case 1127: return QStringLiteral("SyncCheck");
    case 1128: return QStringLiteral("SyncEnd");
    case 1129: return QStringLiteral("SyncUpdate");
    case 1130: return QStringLiteral("SyncFile");
    case 1131: return QStringLiteral("SyncProgress");
    case 1132: return QStringLiteral("SyncVerCheck");
    case 1133: return QStringLiteral("SyncRun_Zemtu");
    case 1134: return QStringLiteral("SyncClose_Zemtu");
    case 1135: return QStringLiteral("SyncWaitStart");
    case 1137: return QStringLiteral("SyncCheckInstall");
    case 1138: return QStringLiteral("SyncCancel");
    case 1139: return QStringLiteral("SyncCheckCancel");
    case 1140: return QStringLiteral("SyncRestart_Zemtu");
    default: return QString();
    }
}

Remoter::Remoter()
{
    // The sync's own local files live in a folder of this run's private temporary folder.
    const QString folder = core::GetTempFolder() + QStringLiteral("DeviceSync/");
    // The folder has to exist before the exporter saves its documents into it.
    QDir().mkpath(folder);
    paths = DefaultSyncRegData(folder);
    // The exporter keeps a copy, so a later change to paths reaches it only through another
    // SetSourcePaths.
    exporter.SetSourcePaths(paths);
}

Remoter::~Remoter() = default;

void Remoter::DeleteLocalSyncFiles()
{
    // A file that is not there just makes remove answer false, which does not matter here.
    QFile::remove(paths.exportFile);
    QFile::remove(paths.tempFolder + QStringLiteral("syncDataTitle.xml"));
}

} // namespace devsync
