// The fixed data of the locale table: its rows and the default-channel ids with their LCIDs
// and codes. kavano_table.cpp is compiled into setupkit and, with its own variant of the
// data, into localetab.
#pragma once

#include <span>

namespace setupkit::kavano {

struct RowData {
    const char* displayName;
    int lcid;
    int uiLcid;
    int channelLcid;
    int countryId;   // string id of the meta-search country preset
    int languageId;  // string id of the meta-search language preset
    int codePage;    // 0 for a locale without one
};

struct ChannelIdData {
    int id;   // string id naming the language of a default channel list
    int lcid;
    const char* code;
};

struct LcidToId {
    int lcid;
    int id;
};

struct LicenseCode {
    int lcid;
    const char* code;
};

// Every row, in table order.
std::span<const RowData> rows();
// The default-channel ids in list order (without the -1 end marker).
std::span<const ChannelIdData> channelIds();
// LCID to default-channel id.
std::span<const LcidToId> channelIdsByLcid();
// The LCIDs that have a default channel list of their own.
std::span<const int> defaultChannelLcids();
std::span<const LicenseCode> licenseCodes();
// The short list (without the -1 end marker).
std::span<const int> shortList();

} // namespace setupkit::kavano
