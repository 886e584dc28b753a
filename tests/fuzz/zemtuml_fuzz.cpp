// Documents handed over by a web page: the reader must refuse or read anything, never crash,
// hang or recurse without bound; the backup counts and times follow from what it read.
#include "news/opml_import.h"
#include "shell/zemtuml_document.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    shell::ZemtuMLDocument document;
    shell::LoadZemtuMLBytes(bytes, document);
    news::CountBackup(document.backup.root);
    std::int64_t time = 0;
    shell::ParseDocumentTime(QString::fromUtf8(bytes.left(64)), time);
    return 0;
}
