// Translation packs are downloaded: the pack parser must refuse or read anything, never crash.
#include "core/language_manager.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    auto texts = core::ParseTranslationPack(bytes, &error);
    if (texts && (texts->langId <= 0 || texts->langId > 0xFFFF))
        std::abort(); // a pack always names a real language
    if (!texts && error.isEmpty())
        std::abort(); // a refusal always says why
    return 0;
}
