/*
 * Holds the program's single editor factory in a function-local static, which is empty until one
 * is set.
 */
#include "library/views/library_editor_link.h"

namespace libraryviews {

namespace {
LibraryEditorFactory& factory()
{
    static LibraryEditorFactory f;
    return f;
}
} // namespace

void SetLibraryEditorFactory(LibraryEditorFactory f) { factory() = std::move(f); }

const LibraryEditorFactory& GetLibraryEditorFactory() { return factory(); }

} // namespace libraryviews
