// The Windows code page that HTML meta elements or an XML declaration declare.
#pragma once

#include <QByteArrayView>

namespace pagekeep {

// The code page of a lower-case encoding name from the library's own table, or -1.
int codePageOfEncodingName(QByteArrayView lowerName);

// The first charset of a meta element, or -1 (nothing declared, or a name outside the table).
int htmlEncoding(QByteArrayView html);
// The first known encoding of an XML declaration, or -1.
int xmlEncoding(QByteArrayView xml);

} // namespace pagekeep
