/*
 * Answers locale questions from two sources. The fixed mappings scan the constant tables directly
 * and work at any time, while the row lookups and the two id lists depend on globals that
 * Kavano_CreateLCIDTable fills and Kavano_ReleaseLCIDTable frees. The save functions look up a row
 * and write one of its fields to the user's settings. Unknown input gets an English default in
 * some functions and 0 or -1 in others, so check the fallback of the one you call.
 */
#include "setupkit/kavano.h"

#include "setupkit/kavano_table.h"

#include "platform/registry.h"

#include <memory>

namespace {

using namespace setupkit::kavano;

struct KavanoEvent {
    QString displayName;
    int lcid = 0;
    int uiLcid = 0;
    int channelLcid = 0;
    int countryId = 0;
    int languageId = 0;
    int codePage = 0;
};

// Closes both id lists, so a reader can stop there without knowing the length.
constexpr int kEndMarker = -1;
constexpr int kEnglishUs = 1033;
constexpr int kEnglishUsChannelId = 2861;

// The three process-wide lists. The program builds them on its UI thread before the threads
// that read them start, and releases them after those threads have stopped.
std::unique_ptr<QList<int>> g_channelIdList;
std::unique_ptr<QList<int>> g_shortList;
std::unique_ptr<QList<KavanoEvent>> g_rows;

void releaseTable()
{
    if (!g_rows)
        return;
    g_rows.reset();
    g_channelIdList.reset();
    g_shortList.reset();
}

void createTable()
{
    // A rebuild frees the old lists first, which ends the life of pointers handed out by
    // Kavano_getLanguageList.
    if (g_rows || g_channelIdList || g_shortList) {
        g_rows.reset();
        g_channelIdList.reset();
        g_shortList.reset();
    }
    auto ids = std::make_unique<QList<int>>();
    for (const ChannelIdData& c : channelIds())
        ids->append(c.id);
    ids->append(kEndMarker);

    auto shortIds = std::make_unique<QList<int>>();
    for (int id : shortList())
        shortIds->append(id);
    shortIds->append(kEndMarker);

    auto table = std::make_unique<QList<KavanoEvent>>();
    table->reserve(qsizetype(rows().size()));
    for (const RowData& r : rows())
        table->append({QString::fromUtf8(r.displayName), r.lcid, r.uiLcid, r.channelLcid,
                       r.countryId, r.languageId, r.codePage});

    // Published only after all three are complete, so an exception while building cannot leave a
    // partly filled set.
    g_channelIdList = std::move(ids);
    g_shortList = std::move(shortIds);
    g_rows = std::move(table);
}

// Compares the whole LCID and takes the first match. The pointer is good until the table is
// released or rebuilt.
const KavanoEvent* findRow(int lcid)
{
    if (!g_rows)
        return nullptr;
    for (const KavanoEvent& row : *g_rows) {
        if (row.lcid == lcid)
            return &row;
    }
    return nullptr;
}

// The row of the LCID, else the row of 1033.
const KavanoEvent* findRowOrEnglish(int lcid)
{
    const KavanoEvent* row = findRow(lcid);
    return row ? row : findRow(kEnglishUs);
}

int saveSettingsDword(const QString& name, int value)
{
    using namespace platform::registry;
    const QString path = QStringLiteral("Software\\%1").arg(QStringLiteral("Zemtu\\Zemtu2\\Settings"));
    // The key is written only when it exists already; it is never created here.
    if (!Key::open(Root::CurrentUser, path))
        return 0;
    auto key = Key::create(Root::CurrentUser, path);
    if (!key || !key->writeDword(name, std::uint32_t(value)))
        return 0;
    return value;
}

// The member pointer picks the column. With &KavanoEvent::countryId, LCID 3084 writes 2906; an
// LCID without a row uses row 1033 and writes 2926. The answer is the value written, or 0 when
// nothing was.
template <typename Field>
int saveRowField(int lcid, const QString& valueName, Field field)
{
    const KavanoEvent* row = findRowOrEnglish(lcid);
    if (!row)
        return 0;
    return saveSettingsDword(valueName, row->*field);
}

} // namespace

int Kavano_CreateLCIDTable()
{
    createTable();
    return 0;
}

void Kavano_ReleaseLCIDTable()
{
    releaseTable();
}

int Kavano_getLCID(int defaultChannelId)
{
    for (const ChannelIdData& c : channelIds()) {
        if (c.id == defaultChannelId)
            return c.lcid;
    }
    return kEnglishUs;
}

int Kavano_getDefaultChannelID(int lcid)
{
    for (const LcidToId& m : channelIdsByLcid()) {
        if (m.lcid == lcid)
            return m.id;
    }
    return kEnglishUsChannelId;
}

int Kavano_CheckDefaultChannel(int lcid)
{
    for (int known : defaultChannelLcids()) {
        if (known == lcid)
            return lcid;
    }
    return kEnglishUs;
}

// No English fallback here: 0 means either no table or no row. For example 3084 gives 1036.
int Kavano_getUILCID(int lcid)
{
    const KavanoEvent* row = findRow(lcid);
    return row ? row->uiLcid : 0;
}

int Kavano_getDefaultChannel(int lcid)
{
    const KavanoEvent* row = findRowOrEnglish(lcid);
    return row ? row->channelLcid : 0;
}

// Before the table is built the answer is 0, and for an unknown LCID -1. A row may hold 0 itself,
// as 1079 does, so 0 alone does not prove that the table is absent.
int Kavano_getCodePage(int lcid)
{
    if (!g_rows)
        return 0;
    const KavanoEvent* row = findRow(lcid);
    return row ? row->codePage : -1;
}

int Kavano_saveUILanguage(int lcid)
{
    return saveRowField(lcid, QStringLiteral("Current Language"), &KavanoEvent::uiLcid);
}

int Kavano_saveSearchCountry(int lcid)
{
    return saveRowField(lcid, QStringLiteral("SearchEngineCountry"), &KavanoEvent::countryId);
}

int Kavano_saveSearchLanguage(int lcid)
{
    return saveRowField(lcid, QStringLiteral("SearchEngineLanguage"), &KavanoEvent::languageId);
}

QString Kavano_getLanguageCode(std::uint32_t defaultChannelId)
{
    for (const ChannelIdData& c : channelIds()) {
        if (std::uint32_t(c.id) == defaultChannelId)
            return QString::fromLatin1(c.code);
    }
    return QStringLiteral("ENUS");
}

QString Kavano_getLicenseCode(std::uint32_t lcid)
{
    for (const LicenseCode& l : licenseCodes()) {
        if (std::uint32_t(l.lcid) == lcid)
            return QString::fromLatin1(l.code);
    }
    return QStringLiteral("En");
}

// Any value other than 1 selects the channel id list.
QList<int>* Kavano_getLanguageList(int which)
{
    return which == 1 ? g_shortList.get() : g_channelIdList.get();
}
