// Rewrites the url() and @import references of a style sheet, so that a saved sheet (or a
// style element of a saved page) points at the local copies of its images and imports.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

namespace pagekeep {

// Answers the reference to write in place of `reference`, or nothing to leave it alone.
using StyleReferenceRewrite = std::function<std::optional<QByteArray>(const QByteArray& reference)>;

// Comments and strings other than @import targets pass through unchanged; a rewritten url()
// is written as url("...").
QByteArray rewriteStyleSheet(QByteArrayView css, const StyleReferenceRewrite& rewrite);

// True for references that name no file to fetch: empty, "data:", "blob:", "#...", "about:",
// "javascript:".
bool isInlineStyleReference(const QByteArray& reference);

} // namespace pagekeep
