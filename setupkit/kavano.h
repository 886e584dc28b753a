// The locale table exports (Kavano_): Windows locale ids (LCIDs) to the UI language, the
// default channel lists, the meta-search presets, code pages and language codes.
// Build the table once (Kavano_CreateLCIDTable) before the lookups that need it; the fixed
// mappings work without it.
#pragma once

#include "setupkit/setupkit_export.h"

#include <QList>
#include <QString>

#include <cstdint>

extern "C" {
SETUPKIT_EXPORT int Kavano_CreateLCIDTable();
SETUPKIT_EXPORT void Kavano_ReleaseLCIDTable();
SETUPKIT_EXPORT int Kavano_getLCID(int defaultChannelId);
SETUPKIT_EXPORT int Kavano_getDefaultChannelID(int lcid);
SETUPKIT_EXPORT int Kavano_CheckDefaultChannel(int lcid);
SETUPKIT_EXPORT int Kavano_getUILCID(int lcid);
SETUPKIT_EXPORT int Kavano_getDefaultChannel(int lcid);
SETUPKIT_EXPORT int Kavano_getCodePage(int lcid);
SETUPKIT_EXPORT int Kavano_saveUILanguage(int lcid);
SETUPKIT_EXPORT int Kavano_saveSearchCountry(int lcid);
SETUPKIT_EXPORT int Kavano_saveSearchLanguage(int lcid);
}

// These three carry framework types and keep their decorated (C++) names.
// The code of a default-channel id ("ENUS" for an unknown id).
SETUPKIT_EXPORT QString Kavano_getLanguageCode(std::uint32_t defaultChannelId);
// The language suffix of the licence document's file name ("En" for an unknown LCID).
SETUPKIT_EXPORT QString Kavano_getLicenseCode(std::uint32_t lcid);
// The short list (which == 1) or the default-channel id list, each ending in -1; owned by the
// library and valid until the table is released or rebuilt; null before it is built.
SETUPKIT_EXPORT QList<int>* Kavano_getLanguageList(int which);
