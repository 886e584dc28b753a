// Marks a page for viewing from a local copy: its document type first, the saved-from mark,
// a base element of the address it came from (or its own base made absolute), and the page
// without its own document-type declaration.
#pragma once

#include <QByteArray>

namespace pagekeep {

QByteArray TextParse(const QByteArray& address, const QByteArray& page);

} // namespace pagekeep
