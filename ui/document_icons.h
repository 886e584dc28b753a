// The pictures of the document kinds in the library list and the result lists, drawn in code:
// one a document type (as GetDocumentType numbers them) and the picture of the type column's
// header.
#pragma once

#include <QPixmap>

namespace shell {

// 0 web page, 1 word processor, 2 PDF, 3 presentation, 4 PostScript, 5 rich text,
// 6 spreadsheet, 7 plain text; 8 the header of the type column. Any other index: the web page.
inline constexpr int kDocumentHeaderPicture = 8;
QPixmap DocumentTypePicture(int index, int size = 16);

} // namespace shell
