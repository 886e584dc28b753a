/*
 * Works out which Windows locale id fits the user's environment variables. The two public queries
 * choose the variables that matter for their purpose, take the first with content and hand its
 * value to one parser. The parser splits the POSIX name into language, country and modifier, then
 * looks it up in a constant table, from the most exact key to the loosest. Zero is the answer for
 * no match and for the C locale, so callers need a fallback of their own.
 */
#include "setupkit/user_locale.h"

#include <QByteArray>
#include <QStringList>

#include <cstdlib>

namespace setupkit {

namespace {

// One table row. Row order carries meaning: a bare language takes its first row, so a new country
// variant belongs below the row that should stay the default, as with "pt", which gives pt_BR
// (1046) and not pt_PT (2070).
struct LocaleName {
    const char* name;
    int lcid;
};

// POSIX locale names of the locales the program knows. For a language given without a
// country, the first row of that language counts.
constexpr LocaleName kLocaleNames[] = {
    {"zh_CN", 2052}, {"af_ZA", 1078}, {"sq_AL", 1052}, {"am_ET", 1118}, {"ar_SA", 1025},
    {"ar_IQ", 2049}, {"ar_EG", 3073}, {"ar_LY", 4097}, {"ar_DZ", 5121}, {"ar_MA", 6145},
    {"ar_TN", 7169}, {"ar_OM", 8193}, {"ar_YE", 9217}, {"ar_SY", 10241}, {"ar_JO", 11265},
    {"ar_LB", 12289}, {"ar_KW", 13313}, {"ar_AE", 14337}, {"ar_BH", 15361}, {"ar_QA", 16385},
    {"hy_AM", 1067}, {"as_IN", 1101}, {"az_AZ", 1068}, {"az_AZ@cyrillic", 2092}, {"eu_ES", 1069},
    {"be_BY", 1059}, {"bn_IN", 1093}, {"bn_BD", 2117}, {"bs_BA", 5146}, {"bg_BG", 1026},
    {"my_MM", 1109}, {"ca_ES", 1027}, {"chr_US", 1116}, {"zh_TW", 1028}, {"zh_HK", 3076},
    {"zh_SG", 4100}, {"zh_MO", 5124}, {"hr_HR", 1050}, {"hr_BA", 4122}, {"cs_CZ", 1029},
    {"da_DK", 1030}, {"dv_MV", 1125}, {"bin_NG", 1126}, {"nl_NL", 1043}, {"nl_BE", 2067},
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129},
    {"en_IE", 6153}, {"en_ZA", 7177}, {"en_JM", 8201}, {"en_BZ", 10249}, {"en_TT", 11273},
    {"en_ZW", 12297}, {"en_PH", 13321}, {"en_ID", 14345}, {"en_HK", 15369}, {"en_IN", 16393},
    {"en_MY", 17417}, {"en_SG", 18441}, {"et_EE", 1061}, {"fo_FO", 1080}, {"fa_IR", 1065},
    {"fil_PH", 1124}, {"fi_FI", 1035}, {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084},
    {"fr_CH", 4108}, {"fr_LU", 5132}, {"fr_MC", 6156}, {"fr_RE", 8204}, {"fr_CD", 9228},
    {"fr_SN", 10252}, {"fr_CM", 11276}, {"fr_CI", 12300}, {"fr_ML", 13324}, {"fr_MA", 14348},
    {"fr_HT", 15372}, {"fy_NL", 1122}, {"ff_NG", 1127}, {"gl_ES", 1110}, {"ka_GE", 1079},
    {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"de_LU", 4103}, {"de_LI", 5127},
    {"el_GR", 1032}, {"gn_PY", 1140}, {"gu_IN", 1095}, {"ha_NG", 1128}, {"haw_US", 1141},
    {"he_IL", 1037}, {"hi_IN", 1081}, {"hu_HU", 1038}, {"ibb_NG", 1129}, {"is_IS", 1039},
    {"ig_NG", 1136}, {"id_ID", 1057}, {"iu_CA", 1117}, {"ga_IE", 2108}, {"it_IT", 1040},
    {"it_CH", 2064}, {"ja_JP", 1041}, {"kn_IN", 1099}, {"kr_NG", 1137}, {"ks_IN", 1120},
    {"ks_IN@devanagari", 2144}, {"kk_KZ", 1087}, {"km_KH", 1107}, {"kok_IN", 1111}, {"ko_KR", 1042},
    {"ky_KG", 1088}, {"lo_LA", 1108}, {"la_VA", 1142}, {"lv_LV", 1062}, {"lt_LT", 1063},
    {"mk_MK", 1071}, {"ms_MY", 1086}, {"ms_BN", 2110}, {"ml_IN", 1100}, {"mt_MT", 1082},
    {"mni_IN", 1112}, {"mi_NZ", 1153}, {"mr_IN", 1102}, {"mn_MN", 1104}, {"ne_NP", 1121},
    {"ne_IN", 2145}, {"nb_NO", 1044}, {"nn_NO", 2068}, {"or_IN", 1096}, {"om_ET", 1138},
    {"pap_AW", 1145}, {"ps_AF", 1123}, {"pl_PL", 1045}, {"pt_BR", 1046}, {"pt_PT", 2070},
    {"pa_IN", 1094}, {"pa_PK", 2118}, {"qu_BO", 1131}, {"qu_EC", 2155}, {"qu_PE", 3179},
    {"rm_CH", 1047}, {"ro_RO", 1048}, {"ro_MD", 2072}, {"ru_RU", 1049}, {"ru_MD", 2073},
    {"se_NO", 1083}, {"sa_IN", 1103}, {"gd_GB", 1084}, {"nso_ZA", 1132}, {"sr_RS", 3098},
    {"sr_RS@latin", 2074}, {"sd_PK", 2137}, {"sd_IN", 1113}, {"si_LK", 1115}, {"sk_SK", 1051},
    {"sl_SI", 1060}, {"so_SO", 1143}, {"hsb_DE", 1070}, {"st_ZA", 1072}, {"es_ES", 3082},
    {"es_MX", 2058}, {"es_GT", 4106}, {"es_CR", 5130}, {"es_PA", 6154}, {"es_DO", 7178},
    {"es_VE", 8202}, {"es_CO", 9226}, {"es_PE", 10250}, {"es_AR", 11274}, {"es_EC", 12298},
    {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394}, {"es_SV", 17418},
    {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490}, {"es_US", 21514}, {"sw_KE", 1089},
    {"sv_SE", 1053}, {"sv_FI", 2077}, {"syr_SY", 1114}, {"tg_TJ", 1064}, {"ta_IN", 1097},
    {"tt_RU", 1092}, {"te_IN", 1098}, {"th_TH", 1054}, {"bo_CN", 1105}, {"bo_BT", 2129},
    {"ti_ER", 2163}, {"ti_ET", 1139}, {"ts_ZA", 1073}, {"tn_ZA", 1074}, {"tr_TR", 1055},
    {"tk_TM", 1090}, {"ug_CN", 1152}, {"uk_UA", 1058}, {"ur_PK", 1056}, {"ur_IN", 2080},
    {"uz_UZ", 1091}, {"uz_UZ@cyrillic", 2115}, {"ve_ZA", 1075}, {"vi_VN", 1066}, {"cy_GB", 1106},
    {"xh_ZA", 1076}, {"ii_CN", 1144}, {"yi_US", 1085}, {"yo_NG", 1130}, {"zu_ZA", 1077},
};

// An unset variable makes getenv return null, which becomes an empty string here, so callers see
// no difference between unset and empty.
QString environment(const char* name)
{
    return QString::fromLocal8Bit(std::getenv(name));
}

bool isPlainCLocale(const QString& name)
{
    // Covers "C.UTF-8" and the like through the prefix. An empty name counts as the C locale too,
    // which is how an environment without any locale variable ends in 0.
    return name.isEmpty() || name == u"C" || name == u"POSIX" || name.startsWith(u"C.");
}

// The first of the variables that is set, as the C library picks a category's locale.
QString effectiveLocale(std::initializer_list<const char*> variables)
{
    for (const char* variable : variables) {
        const QString value = environment(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

int lcidFromLocaleName(const QString& name)
{
    if (isPlainCLocale(name))
        return 0;
    // "ll_CC.codeset@modifier": the code set does not matter, the modifier names a script.
    QString modifier;
    QString base = name;
    // The modifier is cut off first because it follows the code set: "sr_RS.UTF-8@latin" gives
    // "@latin" and "sr_RS.UTF-8", and the dot then cuts that to "sr_RS".
    const qsizetype at = base.indexOf(u'@');
    if (at >= 0) {
        modifier = base.mid(at);
        base.truncate(at);
    }
    const qsizetype dot = base.indexOf(u'.');
    if (dot >= 0)
        base.truncate(dot);
    // Accepts "de-at" as well; with the case set below it becomes "de_AT" and finds 3079.
    base.replace(u'-', u'_');
    const QString language = base.section(u'_', 0, 0).toLower();
    const QString country = base.section(u'_', 1, 1).toUpper();
    const QString full = country.isEmpty() ? language : language + u'_' + country;

    // The key with the modifier goes first, so "sr_RS@latin" finds 2074 and not the 3098 of plain
    // "sr_RS". A modifier without a row, as in "de_DE@euro", falls through to the plain key.
    for (const QString& key : {full + modifier, full}) {
        for (const LocaleName& row : kLocaleNames) {
            if (key == QLatin1String(row.name))
                return row.lcid;
        }
    }
    // Last resort for a missing or unlisted country. The underscore keeps "fi" from matching the
    // "fil_PH" row, which stands above "fi_FI".
    const QString prefix = language + u'_';
    for (const LocaleName& row : kLocaleNames) {
        if (QLatin1String(row.name).startsWith(prefix))
            return row.lcid;
    }
    return 0;
}

int userDefaultUILanguage()
{
    const QString messages = effectiveLocale({"LC_ALL", "LC_MESSAGES", "LANG"});
    // As gettext does: LANGUAGE counts only when the message locale is a real one.
    if (isPlainCLocale(messages))
        return 0;
    // The list goes from most to least wanted, and an entry the table does not know is passed
    // over: "xx:fr" gives 0 for "xx" and then 1036 for "fr".
    for (const QString& preference : environment("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        if (const int lcid = lcidFromLocaleName(preference))
            return lcid;
    }
    return lcidFromLocaleName(messages);
}

// LANGUAGE plays no part here, so formats and UI language can differ: LANG=en_US.UTF-8 with
// LC_TIME=de_DE.UTF-8 and no other variable set gives 1031 here and 1033 for the UI.
int userDefaultLCID()
{
    return lcidFromLocaleName(effectiveLocale({"LC_ALL", "LC_TIME", "LANG"}));
}

} // namespace setupkit
