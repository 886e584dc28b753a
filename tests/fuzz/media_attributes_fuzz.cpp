// The attribute reader over arbitrary bytes from memory, with the same deadline as files.
#include "platform/media/media_attributes.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::media::ReadMediaAttributesFromMemory(bytes, std::chrono::seconds(2));
    return 0;
}
