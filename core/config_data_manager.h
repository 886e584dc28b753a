// The settings store: loads the process-wide settings (core/settings.h) from the current
// user's registry hive group by group with their defaults, and saves them again.
// One store a process, reached through GetConfigDataManager().
#pragma once

#include "core/settings.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>

namespace core {

// Named integers of the report views (column masks and the like), kept in
// "Zemtu\Zemtu2\Interface\Reports".
using ConfigValueMap = QMap<QString, std::uint32_t>;

class ConfigDataManager {
public:
    virtual ~ConfigDataManager();

    // Groups: sub-keys below "Software" of the current user.
    virtual bool SaveGlobalSettings();
    virtual bool SaveRssSettings();
    virtual bool SaveSearchHistorySettings();
    virtual bool SavePodcastSettings();
    virtual bool SaveSyncSettings();
    virtual bool SaveGeneralSettings();
    virtual bool SaveInterfaceSettings();
    virtual bool SaveExtraSettings();

    virtual bool LoadGlobalSettings();
    virtual bool LoadRssSettings();
    virtual bool LoadSearchHistorySettings();
    virtual bool LoadPodcastSettings();
    virtual bool LoadSyncSettings();
    virtual bool LoadGeneralSettings();
    virtual bool LoadInterfaceSettings();
    virtual bool LoadExtraSettings();
    virtual bool RepairSettings();

    // Typed access on the key "Software\<subKey>".
    // A text read succeeds with a non-empty text that fits 2048 bytes as UTF-16 with its
    // terminator; on failure the setting keeps its old text.
    virtual bool ReadString(const QString& subKey, const QString& name, SettingText& setting) = 0;
    // Takes a value of 1 to 4 bytes, whatever its type, as the low bytes of the integer.
    virtual bool ReadDword(const QString& subKey, const QString& name, SettingInt& setting) = 0;
    // An 8-byte value (a shorter one is padded with zeros).
    virtual bool ReadBinary(const QString& subKey, const QString& name, QByteArray& out) = 0;
    virtual bool ReadAllValues(const QString& subKey, ConfigValueMap& map) = 0;
    // Writes answer false only when the key cannot be created or opened.
    virtual bool WriteString(const QString& subKey, const QString& name, const QString& text) = 0;
    virtual bool WriteDword(const QString& subKey, const QString& name, int value) = 0;
    virtual bool WriteBinary(const QString& subKey, const QString& name, const QByteArray& eightBytes) = 0;
    virtual bool WriteDwordList(const QString& subKey, const ConfigValueMap& map) = 0;

    // Every group in order; the first group that fails stops the sequence (false).
    bool LoadAll();
    // Every group in order, written as one replacement of the settings file; false when
    // that replacement failed.
    bool SaveAll();

    std::uint32_t GetValue(const QString& name) const; // 0 for a name never set
    void SetValue(const QString& name, std::uint32_t value);

protected:
    ConfigValueMap m_values;
};

// Implements the typed access over the current user's hive (platform/registry).
class RegDataManager : public ConfigDataManager {
public:
    bool ReadString(const QString& subKey, const QString& name, SettingText& setting) override;
    bool ReadDword(const QString& subKey, const QString& name, SettingInt& setting) override;
    bool ReadBinary(const QString& subKey, const QString& name, QByteArray& out) override;
    bool ReadAllValues(const QString& subKey, ConfigValueMap& map) override;
    bool WriteString(const QString& subKey, const QString& name, const QString& text) override;
    bool WriteDword(const QString& subKey, const QString& name, int value) override;
    bool WriteBinary(const QString& subKey, const QString& name, const QByteArray& eightBytes) override;
    bool WriteDwordList(const QString& subKey, const ConfigValueMap& map) override;
};

// The process's store, created on first use.
ConfigDataManager* GetConfigDataManager();
// What the user is told, once, after a damaged settings file was read: which settings were
// reset to their defaults and where the damaged file was kept. Empty when nothing was lost
// (or it was told already).
QString TakeSettingsSalvageNotice();
// Deletes the store at exit; the next GetConfigDataManager() makes a new one.
void ReleaseConfigDataManager();

// Sets every text setting absent.
void FreeSettingsPaths();

// Setters of text settings: a null text changes nothing.
void SetRssFolder(const QString& folder);
void SetScrapbookFolder(const QString& folder);
void SetSearchHistoryFolder(const QString& folder);
void SetPodcastFolder(const QString& folder);
void SetPodcastFilesFolder(const QString& folder);
void SetDataRootFolder(const QString& folder);
void SetTempFolder(const QString& folder);
void SetNewsImageFolder(const QString& folder);
void SetCurrentSkin(const QString& skin);
void SetTranslationsFolder(const QString& folder); // not saved
void SetStylesFolder(const QString& folder);       // not saved

// A settings file that could not be written since the last call is told to the user, once,
// with its cause (the exit's save: the windows' sizes and every group fail alike). True when
// a box was shown.
bool TellSettingsNotSaved();

// Sub-keys of the groups, below "Software".
inline constexpr const char* kRootSubKey = "Zemtu\\Zemtu2";
inline constexpr const char* kRssSubKey = "Zemtu\\Zemtu2\\RSS";
inline constexpr const char* kSearchHistorySubKey = "Zemtu\\Zemtu2\\SearchHistory";
inline constexpr const char* kPodcastSubKey = "Zemtu\\Zemtu2\\Podcast";
inline constexpr const char* kSyncSubKey = "Zemtu\\Zemtu2\\Sync";
inline constexpr const char* kGeneralSubKey = "Zemtu\\Zemtu2\\Settings";
inline constexpr const char* kInterfaceSubKey = "Zemtu\\Zemtu2\\Interface";
inline constexpr const char* kReportsSubKey = "Zemtu\\Zemtu2\\Interface\\Reports";

// Default base address of the online service's pages (the setting GSRVDOMAIN overrides it).
inline constexpr const char* kDefaultServiceDomain = "https://www.zemtu.example";
// The online member service's hosts.
inline constexpr const char* kDefaultOnlineWebHost = "www.zemtu.example";
inline constexpr const char* kDefaultOnlineMemberHost = "member.zemtu.example";
inline constexpr const char* kDefaultOnlineDomain = "zemtu.example";

} // namespace core
