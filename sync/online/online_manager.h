// The tasks that run an online command (the service task learns the member host first; the
// online task also makes sure the member is signed in) and the entry functions the views call.
#pragma once

#include "sync/online/online_commands.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace online {

class BasicServiceTask {
public:
    enum State : std::int32_t { STATE_INITIAL = 0, STATE_READY = 1, STATE_SIGN_IN = 2, STATE_STOP = 3 };
    enum Result : std::int32_t { RESULT_DONE = 3, RESULT_FAILED = 4, RESULT_STOPPED = 5 };

    explicit BasicServiceTask(OnlineCmd* command);
    virtual ~BasicServiceTask();

    virtual std::int32_t Run();
    void SetShowErrors(bool show) { m_showErrors = show; }
    const CmdDataPack& GetPack() const { return *m_pack; }
    std::int32_t GetState() const { return m_state; }
    // The code of the failure that ended the last run; -1 when none did.
    int GetLastError() const { return m_lastError; }

protected:
    virtual void Prepare();
    virtual void RunCommand();
    virtual void ShowError(int code);
    void SetStateFromPack();

    std::unique_ptr<CmdDataPack> m_pack;
    FindServiceUrlCmd m_findHost;
    std::int32_t m_state = STATE_INITIAL;
    OnlineCmd* m_command = nullptr;
    bool m_showErrors = true;
    int m_lastError = -1;
};

class BasicOnlineTask : public BasicServiceTask {
public:
    explicit BasicOnlineTask(OnlineCmd* command);

protected:
    void Prepare() override;
    void ShowError(int code) override;

    MemberLoginCmd m_login;
    CheckAuthStatusCmd m_checkAuth;
};

// The text of the alert for a failure code (the pack's message for code 5).
QString OnlineErrorText(int code, const CmdDataPack& pack, bool onlineTask);

namespace OnlineManager {

// Uploads the news tree (0) or the podcast tree (1) as OPML after the sign-in; answers the
// task result.
std::int32_t ExportOpml(int podcast, OpmlWriter writer);
// Report a newly added channel; with the user's consent only, else nothing is sent (5).
std::int32_t PushChannel(const QString& title, const QString& link);
std::int32_t PushPodcast(const QString& title, const QString& link);
// The default lists of the locales: locale id -> local path of each list downloaded.
std::int32_t QueryDefaultChannels(const QList<std::int32_t>& locales, QMap<int, QString>& files);
std::int32_t QueryDefaultPodcasts(const QList<std::int32_t>& locales, QMap<int, QString>& files);
// The same, the paths appended in ascending locale order.
std::int32_t FindDefaultChannels(const QList<std::int32_t>& locales, QStringList& paths);
std::int32_t FindDefaultPodcasts(const QList<std::int32_t>& locales, QStringList& paths);
// "https://" or "http://" + the member host (asked for once per run) + the path.
QString BuildServiceUrl(const QString& path, bool secure);
QString FindServiceHost();

} // namespace OnlineManager

// The program's own account prompt keeps one of these.
struct CachedAccount {
    QString userName;
    QString password;
    std::int32_t save = 0;
    std::int32_t storedId = -1;
    void Clear() { *this = CachedAccount(); }
};

} // namespace online
