// The update server's answer and the address of its configuration file: read, never run.
#include "shell/update_check.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto version = shell::ParseUpdateAnswer(bytes)) {
        // Whatever the answer names stays text on the updater's command line.
        shell::BuildUpdaterLaunch(2, *version, true, *version, *version, QStringLiteral("/opt/zemtu"), *version);
    }
    shell::IsUsableUpdateAddress(QString::fromUtf8(bytes));
    return 0;
}
