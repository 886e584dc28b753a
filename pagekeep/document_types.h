// The documents that the saver stores as they came (Word, PDF, PowerPoint, PostScript, RTF,
// plain text, Excel, ...), told by the extension of their address or by their MIME type.
#pragma once

#include "core/document_type.h"

#include <QByteArray>
#include <QString>

namespace pagekeep {

// The extension is the table's constant text handed to callers; type 7 is plain text.
using DocumentType = core::DocumentTypeEntry;

// By the lower-cased extension of the address: every listed kind but "html" (doc, pdf, pps,
// ppt, ps, rtf, txt, rdf, dtd, xls, docx, pptx, xlsx); null for any other.
const DocumentType* documentTypeOfExtension(const QByteArray& address);
// By the MIME type before the first ";" of a Content-Type; null for a page.
const DocumentType* documentTypeOfMime(const QString& contentType);

// "<meta charset=NAME><!-- added by Zemtu -->" when the Content-Type names a charset, else
// empty.
QByteArray charsetElementFor(const QString& contentType);

} // namespace pagekeep
