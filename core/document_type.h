// The document kinds that the program and the page saver tell by an address's extension: one
// table for both (the saver keeps such documents as they came instead of parsing them).
#pragma once

#include <QLatin1String>
#include <QString>

namespace core {

struct DocumentTypeEntry {
    const char* extension;
    int type; // as GetDocumentType answers
};

// The entry of an extension (without its dot, case-sensitive); null when not listed.
inline const DocumentTypeEntry* FindDocumentType(const QString& extension)
{
    static constexpr DocumentTypeEntry kTable[] = {
        {"html", 0}, {"rdf", 0}, {"dtd", 0}, {"doc", 1}, {"docx", 1}, {"pdf", 2}, {"ppt", 3},
        {"pps", 3},  {"pptx", 3}, {"ps", 4}, {"rtf", 5}, {"xls", 6}, {"xlsx", 6}, {"txt", 7}};
    for (const DocumentTypeEntry& entry : kTable) {
        if (extension == QLatin1String(entry.extension))
            return &entry;
    }
    return nullptr;
}

// 0 web page, 1 word processor, 2 PDF, 3 presentation, 4 PostScript, 5 rich text,
// 6 spreadsheet, 7 plain text; -1 for an extension (without its dot, case-sensitive) not listed.
inline int GetDocumentType(const QString& extension)
{
    const DocumentTypeEntry* entry = FindDocumentType(extension);
    return entry ? entry->type : -1;
}

} // namespace core
