// Answers of the online member service: the plain answer, the default-list answer and the
// find-host answer read the same outside text; a host that passes the allow-list is never more
// than a host and a port.
#include "sync/online/online_cmd.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    online::CmdDataPack pack;
    online::CmdResponse plain;
    if (plain.Load(text) == 0) {
        pack.CheckVersion(plain.version);
        pack.SetMessageType(plain.type);
        if (pack.versionMajor < 0 || pack.versionMinor < 0)
            std::abort();
    }
    QMap<int, QString> lists;
    online::DefaultChannelResponse defaults(&lists);
    defaults.Load(text);
    online::FindHostResponse host;
    if (host.Load(text) == 0 && online::IsAllowedMemberHost(host.host)) {
        for (QChar c : host.host.trimmed())
            if (c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?') || c.isSpace())
                std::abort();
    }
    return 0;
}
