/*
 * Holds the constant locale data and hands it out as read-only spans. A lookup can pass through
 * several tables: the row of LCID 1078 names channel LCID 2057, kChannelIdsByLcid turns that into
 * id 2862, and kChannelIds gives "ENUK" for the id. The tables therefore have to agree with each
 * other, and a new channel list needs entries in kChannelIds, kChannelIdsByLcid and
 * kDefaultChannelLcids. The lookups scan from the front and stop at the first match, so a second
 * entry with the same key would never be found.
 */
#include "setupkit/kavano_table.h"

// localetab keeps the older data: no Mexican Spanish and Brazilian Portuguese lists of
// their own.
#if defined(LOCALETAB_BUILD)
#define ZEMTU_OLD_LOCALE_DATA 1
#else
// Defined as 0 and not left undefined, because the macro is also used as an ordinary value in the
// two constants below, which would not compile without it. For the same reason test it with #if:
// #ifdef would be true in both builds.
#define ZEMTU_OLD_LOCALE_DATA 0
#endif

namespace setupkit::kavano {

namespace {

// The channel LCID for the American Spanish rows, Mexico included. With the older data 2058 has no
// channel id, so a row naming it would end at the fallback 2861, the US English list; 3082 leads
// to 2876, "ES", instead. With the newer data 2058 leads to 2885, "ESMX". The UI column of these
// rows is 3082 in both builds. The group comments in kRows that say "channels 2058" give the newer
// value.
constexpr int kSpanishAmericaChannels = ZEMTU_OLD_LOCALE_DATA ? 3082 : 2058;
// The same switch for the row of 1046. The newer data leads from 1046 to id 2886, "PTBR", and the
// older from 2070 to id 2877, "PT". The row's UI language is 2070 either way, so the choice
// changes the channel list and not the interface language. The group comment "channels 1046" gives
// the newer value.
constexpr int kBrazilChannels = ZEMTU_OLD_LOCALE_DATA ? 2070 : 1046;

// Columns: display name (read as UTF-8), LCID, UI LCID, channel LCID, country id, language id,
// code page. Rows are grouped by the four middle values, and the lookup does not depend on their
// order. The key is the whole LCID, since languages can share its low 10 bits: 1050 (Croatian) and
// 2074 (Serbian, Latin) both have 26 there, yet name channels 2057 and 1033. Row 1033 must stay,
// because the lookups with an English fallback end there. A channel LCID used here needs an entry
// in kChannelIdsByLcid, or it resolves to 2861.
constexpr RowData kRows[] = {
    // UI 1033, channels 1033, country 2926 (United States), language 2807 (English)
    {"Albanian - Albania", 1052, 1033, 1033, 2926, 2807, 1252},
    {"Amharic - Ethiopia", 1118, 1033, 1033, 2926, 2807, 0},
    {"Armenian - Armenia", 1067, 1033, 1033, 2926, 2807, 0},
    {"Assamese", 1101, 1033, 1033, 2926, 2807, 0},
    {"Azeri (Cyrillic)", 2092, 1033, 1033, 2926, 2807, 1251},
    {"Azeri (Latin)", 1068, 1033, 1033, 2926, 2807, 1254},
    {"Basque", 1069, 1033, 1033, 2926, 2807, 1252},
    {"Belarusian", 1059, 1033, 1033, 2926, 2807, 1251},
    {"Bengali (Bangladesh)", 2117, 1033, 1033, 2926, 2807, 0},
    {"Bosnian (Bosnia/Herzegovina)", 5146, 1033, 1033, 2926, 2807, 1250},
    {"Bulgarian", 1026, 1033, 1033, 2926, 2807, 1251},
    {"Burmese", 1109, 1033, 1033, 2926, 2807, 0},
    {"Catalan", 1027, 1033, 1033, 2926, 2807, 1252},
    {"Cherokee - United States", 1116, 1033, 1033, 2926, 2807, 0},
    {"Divehi", 1125, 1033, 1033, 2926, 2807, 0},
    {"Edo", 1126, 1033, 1033, 2926, 2807, 0},
    {"English - United States", 1033, 1033, 1033, 2926, 2807, 1252},
    {"English - Belize", 10249, 1033, 1033, 2926, 2807, 1252},
    {"English - Caribbean", 9225, 1033, 1033, 2926, 2807, 1252},
    {"English - Jamaica", 8201, 1033, 1033, 2926, 2807, 1252},
    {"Estonian", 1061, 1033, 1033, 2926, 2807, 1257},
    {"Faroese", 1080, 1033, 1033, 2926, 2807, 1252},
    {"Farsi", 1065, 1033, 1033, 2926, 2807, 1256},
    {"Filipino", 1124, 1033, 1033, 2926, 2807, 1252},
    {"Frisian - Netherlands", 1122, 1033, 1033, 2926, 2807, 1252},
    {"Fulfulde - Nigeria", 1127, 1033, 1033, 2926, 2807, 0},
    {"FYRO Macedonian", 1071, 1033, 1033, 2926, 2807, 1251},
    {"Galician", 1110, 1033, 1033, 2926, 2807, 1252},
    {"Georgian", 1079, 1033, 1033, 2926, 2807, 0},
    {"Guarani - Paraguay", 1140, 1033, 1033, 2926, 2807, 0},
    {"Gujarati", 1095, 1033, 1033, 2926, 2807, 0},
    {"Hausa - Nigeria", 1128, 1033, 1033, 2926, 2807, 1252},
    {"Hawaiian - United States", 1141, 1033, 1033, 2926, 2807, 0},
    {"Hindi", 1081, 1033, 1033, 2926, 2807, 0},
    {"Ibibio - Nigeria", 1129, 1033, 1033, 2926, 2807, 0},
    {"Icelandic", 1039, 1033, 1033, 2926, 2807, 1252},
    {"Igbo - Nigeria", 1136, 1033, 1033, 2926, 2807, 0},
    {"Inuktitut", 1117, 1033, 1033, 2926, 2807, 0},
    {"Kannada", 1099, 1033, 1033, 2926, 2807, 0},
    {"Kanuri - Nigeria", 1137, 1033, 1033, 2926, 2807, 0},
    {"Kashmiri", 2144, 1033, 1033, 2926, 2807, 0},
    {"Kashmiri (Arabic)", 1120, 1033, 1033, 2926, 2807, 0},
    {"Kazakh", 1087, 1033, 1033, 2926, 2807, 1251},
    {"Khmer", 1107, 1033, 1033, 2926, 2807, 0},
    {"Konkani", 1111, 1033, 1033, 2926, 2807, 0},
    {"Kyrgyz (Cyrillic)", 1088, 1033, 1033, 2926, 2807, 1251},
    {"Lao", 1108, 1033, 1033, 2926, 2807, 0},
    {"Latin", 1142, 1033, 1033, 2926, 2807, 0},
    {"Latvian", 1062, 1033, 1033, 2926, 2807, 1257},
    {"Lithuanian", 1063, 1033, 1033, 2926, 2807, 1257},
    {"Malayalam", 1100, 1033, 1033, 2926, 2807, 0},
    {"Maltese", 1082, 1033, 1033, 2926, 2807, 1252},
    {"Manipuri", 1112, 1033, 1033, 2926, 2807, 0},
    {"Marathi", 1102, 1033, 1033, 2926, 2807, 0},
    {"Mongolian (Cyrillic)", 1104, 1033, 1033, 2926, 2807, 1251},
    {"Mongolian (Mongolian)", 2128, 1033, 1033, 2926, 2807, 0},
    {"Nepali", 1121, 1033, 1033, 2926, 2807, 0},
    {"Oriya", 1096, 1033, 1033, 2926, 2807, 0},
    {"Oromo", 1138, 1033, 1033, 2926, 2807, 0},
    {"Papiamentu", 1145, 1033, 1033, 2926, 2807, 0},
    {"Pashto", 1123, 1033, 1033, 2926, 2807, 0},
    {"Punjabi", 1094, 1033, 1033, 2926, 2807, 0},
    {"Punjabi (Pakistan)", 2118, 1033, 1033, 2926, 2807, 0},
    {"Quecha - Bolivia", 1131, 1033, 1033, 2926, 2807, 1252},
    {"Quecha - Ecuador", 2155, 1033, 1033, 2926, 2807, 1252},
    {"Quecha - Peru", 3179, 1033, 1033, 2926, 2807, 1252},
    {"Rhaeto-Romanic", 1047, 1033, 1033, 2926, 2807, 1252},
    {"Romanian", 1048, 1033, 1033, 2926, 2807, 1250},
    {"Romanian - Moldava", 2072, 1033, 1033, 2926, 2807, 0},
    {"Sami (Lappish)", 1083, 1033, 1033, 2926, 2807, 1252},
    {"Sanskrit", 1103, 1033, 1033, 2926, 2807, 0},
    {"Sepedi", 1132, 1033, 1033, 2926, 2807, 1252},
    {"Serbian (Cyrillic)", 3098, 1033, 1033, 2926, 2807, 1251},
    {"Serbian (Latin)", 2074, 1033, 1033, 2926, 2807, 1250},
    {"Sindhi - Pakistan", 2137, 1033, 1033, 2926, 2807, 0},
    {"Sinhalese - Sri Lanka", 1115, 1033, 1033, 2926, 2807, 0},
    {"Slovak", 1051, 1033, 1033, 2926, 2807, 1250},
    {"Slovenian", 1060, 1033, 1033, 2926, 2807, 1250},
    {"Somali", 1143, 1033, 1033, 2926, 2807, 0},
    {"Sorbian", 1070, 1033, 1033, 2926, 2807, 1252},
    {"Sutu", 1072, 1033, 1033, 2926, 2807, 0},
    {"Swahili", 1089, 1033, 1033, 2926, 2807, 1252},
    {"Syriac", 1114, 1033, 1033, 2926, 2807, 0},
    {"Tajik", 1064, 1033, 1033, 2926, 2807, 1251},
    {"Tamazight (Arabic)", 1119, 1033, 1033, 2926, 2807, 0},
    {"Tamazight (Latin)", 2143, 1033, 1033, 2926, 2807, 1252},
    {"Tamil", 1097, 1033, 1033, 2926, 2807, 0},
    {"Tatar", 1092, 1033, 1033, 2926, 2807, 1251},
    {"Telugu", 1098, 1033, 1033, 2926, 2807, 0},
    {"Tibetan - Bhutan", 2129, 1033, 1033, 2926, 2807, 0},
    {"Tibetan - People's Republic of China", 1105, 1033, 1033, 2926, 2807, 0},
    {"Tigrigna - Eritrea", 2163, 1033, 1033, 2926, 2807, 0},
    {"Tigrigna - Ethiopia", 1139, 1033, 1033, 2926, 2807, 0},
    {"Tsonga", 1073, 1033, 1033, 2926, 2807, 0},
    {"Tswana", 1074, 1033, 1033, 2926, 2807, 1252},
    {"Turkmen", 1090, 1033, 1033, 2926, 2807, 1251},
    {"Uighur - China", 1152, 1033, 1033, 2926, 2807, 1256},
    {"Ukrainian", 1058, 1033, 1033, 2926, 2807, 1251},
    {"Urdu", 1056, 1033, 1033, 2926, 2807, 1256},
    {"Uzbek (Cyrillic)", 2115, 1033, 1033, 2926, 2807, 1251},
    {"Uzbek (Latin)", 1091, 1033, 1033, 2926, 2807, 1254},
    {"Venda", 1075, 1033, 1033, 2926, 2807, 0},
    {"Welsh", 1106, 1033, 1033, 2926, 2807, 1252},
    {"Xhosa", 1076, 1033, 1033, 2926, 2807, 1252},
    {"Yi", 1144, 1033, 1033, 2926, 2807, 0},
    {"Yiddish", 1085, 1033, 1033, 2926, 2807, 0},
    {"Yoruba", 1130, 1033, 1033, 2926, 2807, 0},
    {"Zulu", 1077, 1033, 1033, 2926, 2807, 1252},
    {"HID (Human Interface Device)", 1279, 1033, 1033, 2926, 2807, 0},
    // UI 3082, channels 2058, country 2926 (United States), language 2828 (Spanish)
    {"Spanish - Argentina", 11274, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Bolivia", 16394, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Chile", 13322, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Colombia", 9226, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Costa Rica", 5130, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Dominican Republic", 7178, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Ecuador", 12298, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - El Salvador", 17418, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Guatemala", 4106, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Honduras", 18442, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Latin America", 58378, 3082, kSpanishAmericaChannels, 2926, 2828, 0},
    {"Spanish - Nicaragua", 19466, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Panama", 6154, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Paraguay", 15370, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Peru", 10250, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Puerto Rico", 20490, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - United States", 21514, 3082, kSpanishAmericaChannels, 2926, 2828, 0},
    {"Spanish - Uruguay", 14346, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    {"Spanish - Venezuela", 8202, 3082, kSpanishAmericaChannels, 2926, 2828, 1252},
    // UI 1033, channels 1025, country 2971 (Singapore), language 2807 (English)
    {"Arabic - Saudi Arabia", 1025, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Algeria", 5121, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Bahrain", 15361, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Egypt", 3073, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Iraq", 2049, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Jordan", 11265, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Kuwait", 13313, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Lebanon", 12289, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Libya", 4097, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Morocco", 6145, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Oman", 8193, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Qatar", 16385, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Syria", 10241, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Tunisia", 7169, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - U.A.E.", 14337, 1033, 1025, 2971, 2807, 1256},
    {"Arabic - Yemen", 9217, 1033, 1025, 2971, 2807, 1256},
    // UI 1033, channels 2057, country 2925 (United Kingdom), language 2807 (English)
    {"Croatian", 1050, 1033, 2057, 2925, 2807, 1250},
    {"Croatian (Bosnia/Herzegovina)", 4122, 1033, 2057, 2925, 2807, 1250},
    {"English - United Kingdom", 2057, 1033, 2057, 2925, 2807, 1252},
    {"English - Ireland", 6153, 1033, 2057, 2925, 2807, 1252},
    {"English - South Africa", 7177, 1033, 2057, 2925, 2807, 1252},
    {"English - Trinidad", 11273, 1033, 2057, 2925, 2807, 1252},
    {"English - Zimbabwe", 12297, 1033, 2057, 2925, 2807, 1252},
    {"Greek", 1032, 1033, 2057, 2925, 2807, 1253},
    {"Hebrew", 1037, 1033, 2057, 2925, 2807, 1255},
    {"Hungarian", 1038, 1033, 2057, 2925, 2807, 1250},
    {"Norwegian (Bokmal)", 1044, 1033, 2057, 2925, 2807, 1252},
    {"Norwegian (Nynorsk)", 2068, 1033, 2057, 2925, 2807, 1252},
    {"Polish", 1045, 1033, 2057, 2925, 2807, 1250},
    {"Turkish", 1055, 1033, 2057, 2925, 2807, 1254},
    // UI 1036, channels 1036, country 2911 (France), language 2810 (French)
    {"French - France", 1036, 1036, 1036, 2911, 2810, 1252},
    {"French - Belgium", 2060, 1036, 1036, 2911, 2810, 1252},
    {"French - Cameroon", 11276, 1036, 1036, 2911, 2810, 0},
    {"French - Democratic Rep. of Congo", 9228, 1036, 1036, 2911, 2810, 0},
    {"French - Cote d'Ivoire", 12300, 1036, 1036, 2911, 2810, 0},
    {"French - Luxembourg", 5132, 1036, 1036, 2911, 2810, 1252},
    {"French - Mali", 13324, 1036, 1036, 2911, 2810, 0},
    {"French - Monaco", 6156, 1036, 1036, 2911, 2810, 1252},
    {"French - Morocco", 14348, 1036, 1036, 2911, 2810, 0},
    {"French - North Africa", 58380, 1036, 1036, 2911, 2810, 0},
    {"French - Reunion", 8204, 1036, 1036, 2911, 2810, 0},
    {"French - Senegal", 10252, 1036, 1036, 2911, 2810, 0},
    // UI 1033, channels 18441, country 2971 (Singapore), language 2807 (English)
    {"English - Indonesia", 14345, 1033, 18441, 2971, 2807, 0},
    {"English - Malaysia", 17417, 1033, 18441, 2971, 2807, 1252},
    {"English - Singapore", 18441, 1033, 18441, 2971, 2807, 1252},
    {"Indonesian", 1057, 1033, 18441, 2971, 2807, 1252},
    {"Malay - Malaysia", 1086, 1033, 18441, 2971, 2807, 1252},
    {"Malay - Brunei Darussalam", 2110, 1033, 18441, 2971, 2807, 1252},
    // UI 1033, channels 16393, country 2926 (United States), language 2807 (English)
    {"Bengali (India)", 1093, 1033, 16393, 2926, 2807, 0},
    {"Nepali - India", 2145, 1033, 16393, 2926, 2807, 0},
    {"Sindhi - India", 1113, 1033, 16393, 2926, 2807, 0},
    {"Urdu - India", 2080, 1033, 16393, 2926, 2807, 0},
    // UI 1033, channels 2057, country 2926 (United States), language 2807 (English)
    {"Afrikaans - South Africa", 1078, 1033, 2057, 2926, 2807, 1252},
    {"Gaelic (Ireland)", 2108, 1033, 2057, 2926, 2807, 1252},
    {"Gaelic (Scotland)", 1084, 1033, 2057, 2926, 2807, 0},
    // UI 1033, channels 18441, country 2926 (United States), language 2807 (English)
    {"English - Philippines", 13321, 1033, 18441, 2926, 2807, 1252},
    {"Thai", 1054, 1033, 18441, 2926, 2807, 874},
    {"Vietnamese", 1066, 1033, 18441, 2926, 2807, 1258},
    // UI 1031, channels 1031, country 2912 (Germany), language 2811 (German)
    {"German - Germany", 1031, 1031, 1031, 2912, 2811, 1252},
    {"German - Liechtenstein", 5127, 1031, 1031, 2912, 2811, 1252},
    {"German - Luxembourg", 4103, 1031, 1031, 2912, 2811, 1252},
    // UI 1043, channels 1043, country 2917 (Netherlands), language 2806 (Dutch)
    {"Dutch - Netherlands", 1043, 1043, 1043, 2917, 2806, 1252},
    {"Dutch - Belgium", 2067, 1043, 1043, 2917, 2806, 1252},
    // UI 1033, channels 3081, country 2902 (Australia), language 2807 (English)
    {"English - Australia", 3081, 1033, 3081, 2902, 2807, 1252},
    {"English - New Zealand", 5129, 1033, 3081, 2902, 2807, 1252},
    // UI 1036, channels 1036, country 2926 (United States), language 2810 (French)
    {"French - Haiti", 15372, 1036, 1036, 2926, 2810, 0},
    {"French - West Indies", 7180, 1036, 1036, 2926, 2810, 0},
    // UI 1053, channels 1053, country 2922 (Sweden), language 2829 (Swedish)
    {"Italian - Switzerland", 2064, 1053, 1053, 2922, 2829, 1252},
    {"Swedish", 1053, 1053, 1053, 2922, 2829, 1252},
    // UI 3082, channels 3082, country 2921 (Spain), language 2828 (Spanish)
    {"Spanish - Spain (Modern Sort)", 3082, 3082, 3082, 2921, 2828, 1252},
    {"Spanish - Spain (Traditional Sort)", 1034, 3082, 3082, 2921, 2828, 1252},
    // UI 2052, channels 2052, country 2907 (China), language 2802 (Chinese (Simplified))
    {"Chinese - People's Republic of China", 2052, 2052, 2052, 2907, 2802, 936},
    // UI 2052, channels 18441, country 2971 (Singapore), language 2802 (Chinese (Simplified))
    {"Chinese - Singapore", 4100, 2052, 18441, 2971, 2802, 936},
    // UI 1028, channels 1028, country 2924 (Taiwan), language 2803 (Chinese (Traditional))
    {"Chinese - Taiwan", 1028, 1028, 1028, 2924, 2803, 950},
    // UI 1028, channels 3076, country 2926 (United States), language 2803 (Chinese (Traditional))
    {"Chinese - Hong Kong SAR", 3076, 1028, 3076, 2926, 2803, 950},
    // UI 1028, channels 3076, country 2907 (China), language 2803 (Chinese (Traditional))
    {"Chinese - Macao SAR", 5124, 1028, 3076, 2907, 2803, 950},
    // UI 1029, channels 1029, country 2908 (Czech Republic), language 2804 (Czech)
    {"Czech", 1029, 1029, 1029, 2908, 2804, 1250},
    // UI 1033, channels 2057, country 2909 (Denmark), language 2807 (English)
    {"Danish", 1030, 1033, 2057, 2909, 2807, 1252},
    // UI 1033, channels 4105, country 2906 (Canada), language 2807 (English)
    {"English - Canada", 4105, 1033, 4105, 2906, 2807, 1252},
    // UI 1033, channels 2057, country 2907 (China), language 2807 (English)
    {"English - Hong Kong SAR", 15369, 1033, 2057, 2907, 2807, 0},
    // UI 1033, channels 16393, country 2913 (India), language 2807 (English)
    {"English - India", 16393, 1033, 16393, 2913, 2807, 1252},
    // UI 1035, channels 1035, country 2910 (Finland), language 2809 (Finnish)
    {"Finnish", 1035, 1035, 1035, 2910, 2809, 1252},
    // UI 1036, channels 1036, country 2906 (Canada), language 2810 (French)
    {"French - Canada", 3084, 1036, 1036, 2906, 2810, 1252},
    // UI 1036, channels 1036, country 2923 (Switzerland), language 2810 (French)
    {"French - Switzerland", 4108, 1036, 1036, 2923, 2810, 1252},
    // UI 1031, channels 1031, country 2903 (Austria), language 2811 (German)
    {"German - Austria", 3079, 1031, 1031, 2903, 2811, 1252},
    // UI 1031, channels 1031, country 2923 (Switzerland), language 2811 (German)
    {"German - Switzerland", 2055, 1031, 1031, 2923, 2811, 1252},
    // UI 1040, channels 1040, country 2914 (Italy), language 2816 (Italian)
    {"Italian - Italy", 1040, 1040, 1040, 2914, 2816, 1252},
    // UI 1041, channels 1041, country 2915 (Japan), language 2817 (Japanese)
    {"Japanese", 1041, 1041, 1041, 2915, 2817, 932},
    // UI 1042, channels 1042, country 2920 (Korea), language 2818 (Korean)
    {"Korean", 1042, 1042, 1042, 2920, 2818, 949},
    // UI 1033, channels 3081, country 2926 (United States), language 2807 (English)
    {"Maori - New Zealand", 1153, 1033, 3081, 2926, 2807, 1252},
    // UI 2070, channels 1046, country 2926 (United States), language 2823 (Portuguese)
    {"Portuguese - Brazil", 1046, 2070, kBrazilChannels, 2926, 2823, 1252},
    // UI 2070, channels 2070, country 2925 (United Kingdom), language 2823 (Portuguese)
    {"Portuguese - Portugal", 2070, 2070, 2070, 2925, 2823, 1252},
    // UI 1049, channels 1049, country 2968 (Russia), language 2825 (Russian)
    {"Russian", 1049, 1049, 1049, 2968, 2825, 1251},
    // UI 1033, channels 2057, country 2925 (United Kingdom), language 2825 (Russian)
    {"Russian - Moldava", 2073, 1033, 2057, 2925, 2825, 0},
    // UI 3082, channels 2058, country 2916 (Mexico), language 2828 (Spanish)
    {"Spanish - Mexico", 2058, 3082, kSpanishAmericaChannels, 2916, 2828, 1252},
    // UI 1053, channels 1053, country 2910 (Finland), language 2829 (Swedish)
    {"Swedish - Finland", 2077, 1053, 1053, 2910, 2829, 1252},
};

// Columns: channel id, LCID, code. Kavano_getLCID and Kavano_getLanguageCode search by id, and
// createTable copies the ids in this order into the list that Kavano_getLanguageList(0) returns,
// so moving a line changes what callers of that list see. With the closing -1 that list has 25
// entries with the newer data and 23 with the older. The ids have gaps: 2867 is not listed, so it
// gives LCID 1033 and code "ENUS", like any unknown id. Do not compute an id from a position.
constexpr ChannelIdData kChannelIds[] = {
    {2861, 1033, "ENUS"},
    {2862, 2057, "ENUK"},
    {2863, 1025, "ENSA"},
    {2864, 18441, "ENSASIA"},
    {2865, 3081, "ENAU"},
    {2866, 4105, "ENCA"},
    {2868, 16393, "ENIN"},
    {2870, 1036, "FRFR"},
    {2871, 2052, "SCCN"},
    {2872, 1028, "TCTW"},
    {2873, 3076, "TCHK"},
    {2874, 1031, "DE"},
    {2875, 1040, "IT"},
    {2876, 3082, "ES"},
    {2877, 2070, "PT"},
    {2878, 1053, "SV"},
    {2879, 1043, "DU"},
    {2880, 1041, "JP"},
    {2881, 1029, "CZ"},
    {2882, 1035, "FI"},
    {2883, 1049, "RU"},
    {2884, 1042, "KO"},
#if !ZEMTU_OLD_LOCALE_DATA
    {2885, 2058, "ESMX"},
    {2886, 1046, "PTBR"},
#endif
};

// The way back from channel LCID to id, kept apart because it is not a pure mirror of kChannelIds.
// With the older data both 2070 and 1046 lead to 2877, while 2877 leads back to 2070 alone, so a
// round trip from 1046 ends at 2070. The older data has no entry for 2058, which then gets the
// fallback 2861; going through the row of 2058 first gives channel 3082 and so id 2876. Pass the
// channel LCID of a row here, not a user's raw LCID: 2060 is not listed, but its row names 1036,
// which gives 2870.
constexpr LcidToId kChannelIdsByLcid[] = {
    {1033, 2861},
    {2057, 2862},
    {1025, 2863},
    {18441, 2864},
    {3081, 2865},
    {4105, 2866},
    {16393, 2868},
    {1036, 2870},
    {2052, 2871},
    {1028, 2872},
    {3076, 2873},
    {1031, 2874},
    {1040, 2875},
    {3082, 2876},
    {2070, 2877},
    {1053, 2878},
    {1043, 2879},
    {1041, 2880},
    {1029, 2881},
    {1035, 2882},
    {1049, 2883},
    {1042, 2884},
#if ZEMTU_OLD_LOCALE_DATA
    {1046, 2877},
#else
    {2058, 2885},
    {1046, 2886},
#endif
};

// The LCIDs that Kavano_CheckDefaultChannel returns unchanged; others become 1033. In both builds
// these are the same LCIDs that kChannelIdsByLcid lists, so a value that passes the check has an
// id of its own. Keep the two in step, or an accepted LCID would get the US English id. That is
// why 1046 stays with the older data, where it maps to 2877, while 2058 is left out. The check
// does not consult the rows: 2060 (French - Belgium) becomes 1033 here, although its row names
// channel 1036. The numbers ascend, but the search does not rely on it.
constexpr int kDefaultChannelLcids[] = {
    1025, 1028, 1029, 1031, 1033, 1035, 1036, 1040, 1041, 1042, 1043, 1046,
    1049, 1053, 2052, 2057,
#if !ZEMTU_OLD_LOCALE_DATA
    2058,
#endif
    2070, 3076, 3081, 3082, 4105, 16393, 18441,
};

// Matched on the exact LCID, with "En" for those not listed, so English needs no entry. Regional
// variants are not folded into their main language: 1031 gives "De", but 3079 (German - Austria)
// gives "En". Its UI LCID from Kavano_getUILCID is 1031, which does give "De". Different LCIDs may
// share a code, as 1046 and 2070 do with "Pt". With the older data 2058 is absent and gives "En",
// while its UI LCID 3082 still gives "Es".
constexpr LicenseCode kLicenseCodes[] = {
    {1028, "ZhTw"}, {1029, "Cz"}, {1031, "De"}, {1035, "Fi"}, {1036, "Fr"},
    {1040, "It"},   {1041, "Ja"}, {1042, "Ko"}, {1043, "Nl"}, {1046, "Pt"},
    {2070, "Pt"},   {1049, "Ru"}, {1053, "Sv"}, {2052, "ZhCn"},
#if !ZEMTU_OLD_LOCALE_DATA
    {2058, "Es"},
#endif
    {3082, "Es"},
};

// These are channel ids, not LCIDs: 2861 is the "ENUS" entry and 2872 the "TCTW" entry of
// kChannelIds, present in both builds. createTable adds the end marker, so
// Kavano_getLanguageList(1) holds 2861, 2872, -1. Do not put a -1 here as well, since a reader
// stopping at the first one would miss what follows.
constexpr int kShortList[] = {2861, 2872};

} // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. It
// refers to constant data that lives as long as the library is loaded. createTable copies the rows
// from here, and the row lookups then use that copy.
std::span<const RowData> rows() { return kRows; }
// Read directly by the id lookups, which is why they work before the table is built.
std::span<const ChannelIdData> channelIds() { return kChannelIds; }
// Also read directly, so releasing the table does not affect Kavano_getDefaultChannelID.
std::span<const LcidToId> channelIdsByLcid() { return kChannelIdsByLcid; }
// A plain set of accepted values; the caller supplies the 1033 fallback.
std::span<const int> defaultChannelLcids() { return kDefaultChannelLcids; }
// The "En" fallback belongs to Kavano_getLicenseCode and is not an entry of this data.
std::span<const LicenseCode> licenseCodes() { return kLicenseCodes; }
// Has no end marker, unlike the list built from it, so loop over the span by its size.
std::span<const int> shortList() { return kShortList; }

} // namespace setupkit::kavano
