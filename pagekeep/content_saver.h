// Web page saver library: saves a page with its images, scripts, style sheets, backgrounds and
// frames, saves the text form of a page, downloads an address into memory, detects the
// encoding that HTML and XML bytes declare and converts HTML bytes to UTF-16.
//
// Narrow texts are zero-terminated UTF-8 (addresses) or the page's bytes as served. Every
// buffer handed out through a pointer-to-pointer argument belongs to the library and is
// released with ContentSaver_MemFree; the extension texts are constants and never released.
// Everything runs on the caller's thread.
#pragma once

#include "pagekeep/pagekeep_export.h"

#include <cstdint>

class QString;

extern "C" {

// Progress of a page save: the percent done and the caller's value; nonzero stops the save.
typedef unsigned char (*FullSaveProgressProc)(std::int32_t percent, void* user);

// Saves one page for offline reading. pageUrl decides the file-URL case and the extension
// test and is sent as Referer; the resources go to folder/resourceFolder/ (the folder must
// exist). *out receives the page (or the document) and *length its size; isDocument and
// extension are written only for documents. urlOverride, when given, is requested in place
// of pageUrl. Answers 0, or the status of the failed page request.
PAGEKEEP_EXPORT std::int32_t ContentSaver_FullSave(const char* unused, const char* pageUrl,
    const char16_t* folder, const char* resourceFolder, char** out, std::int32_t* length,
    std::int32_t* isDocument, const char** extension, FullSaveProgressProc progress,
    void* user, const QString* urlOverride);

// The page as one text marked with its address and a base element (documents unchanged).
// Answers 0 or the status of the failed request.
PAGEKEEP_EXPORT std::int32_t ContentSaver_TextSave(const char* url, char** out, std::int32_t* length,
    std::int32_t* isDocument, const char** extension);

// The body of the address; answers the code page that the Content-Type names, or -1 (also for
// every failure, where nothing is handed out).
PAGEKEEP_EXPORT std::int32_t ContentSaver_URLDownload(const char* url, char** out, std::int32_t* length);

// The page marked for viewing from a local copy (saved-from mark, base element of the address
// that finally answered). Answers 0 or the status of the failed request.
PAGEKEEP_EXPORT std::int32_t ContentSaver_URLDownloadWithChangingURL(const char* url, char** out,
    std::int32_t* length);

// The code page that a meta charset declaration names, or -1.
PAGEKEEP_EXPORT std::int32_t ContentSaver_HtmlEncoding(const char* html);
// The code page that an XML declaration's encoding names, or -1.
PAGEKEEP_EXPORT std::int32_t ContentSaver_XmlEncoding(const char* xml);

// Bytes (up to their zero) from a Windows code page to zero-terminated UTF-16 in *out; an
// unknown code page gives an empty text. Answers 0.
PAGEKEEP_EXPORT std::int32_t ContentSaver_HtmlContentDecode(std::int32_t codePage, const char* bytes,
    char16_t** out);

// The address of a saved page's "<!-- saved from url=(NNNN)... -->" mark, followed by one
// blank, copied into buffer: 0; -1 without a mark; the length needed when size is too small.
PAGEKEEP_EXPORT std::int32_t ContentSaver_GetSavedFromURL(const char* page, char* buffer, std::int32_t size);

// The first *length bytes of page without its base elements, in a new buffer; *length
// receives the new length. Answers 0.
PAGEKEEP_EXPORT std::int32_t ContentSaver_RemoveBaseTag(const char* page, char** out, std::int32_t* length);

// Releases a buffer handed out by the library; null does nothing.
PAGEKEEP_EXPORT void ContentSaver_MemFree(void* buffer);

} // extern "C"
