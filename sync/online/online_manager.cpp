/*
 * Runs an online command through a fixed order of steps: look up the service host, prepare,
 * execute, then turn the outcome into a result code. The lookup, the command and the sign-in steps
 * share one data pack owned by the task, and SetStateFromPack translates the pack's message type
 * into the state that decides whether to go on. The online task replaces only the preparation and
 * the alert text, adding an authorisation check and a sign-in loop. The entry functions build a
 * command and a task on the stack, run them and hand back the result code.
 */
#include "sync/online/online_manager.h"

#include "core/language_manager.h"
#include "sync/online/online_prompts.h"

namespace online {

// ---- service task ----

BasicServiceTask::BasicServiceTask(OnlineCmd* command) : m_pack(std::make_unique<CmdDataPack>()), m_command(command)
{
    // The task owns the pack and lends it by pointer. The command belongs to the caller, must live
    // as long as the task, and must not be executed after the task has gone.
    m_findHost.SetPack(m_pack.get());
    if (m_command)
        m_command->SetPack(m_pack.get());
}

BasicServiceTask::~BasicServiceTask() = default;

// A type other than info and cancelled counts as "not signed in": the online task then asks for
// the account, and a plain service task ends as failed.
void BasicServiceTask::SetStateFromPack()
{
    if (m_pack->messageType == CmdDataPack::TYPE_INFO)
        m_state = STATE_READY;
    else if (m_pack->messageType == CmdDataPack::TYPE_CANCELLED)
        m_state = STATE_STOP;
    else
        m_state = STATE_SIGN_IN;
}

std::int32_t BasicServiceTask::Run()
{
    // Reset first, so GetLastError does not tell of an earlier run. Without a command the run
    // fails with this -1 still in place.
    m_lastError = -1;
    // 1.
    if (!m_command)
        return RESULT_FAILED;
    try {
        // 2.
        m_findHost.Execute();
        // Both versions of Prepare set the state anew, so before the command it is their outcome,
        // or an exception from the lookup, that ends the run.
        SetStateFromPack();
        // 3.
        Prepare();
        // 4.
        if (m_state == STATE_STOP)
            return RESULT_STOPPED;
        if (m_state == STATE_READY) {
            RunCommand();
            SetStateFromPack();
        }
    } catch (const ONLINE_CMD_EXCEPTION& e) {
        // 5.
        m_lastError = e.code;
        ShowError(e.code);
        return RESULT_FAILED;
    } catch (...) {
        // Anything else thrown is reduced to the general code, so callers deal with result codes
        // and not with exceptions.
        m_lastError = ONLINE_CMD_OTHER;
        ShowError(ONLINE_CMD_OTHER);
        return RESULT_FAILED;
    }
    // 6.
    if (m_state == STATE_STOP)
        return RESULT_STOPPED;
    // An answer to the command that is neither info nor cancelled ends here as failed, without an
    // alert and with m_lastError still -1.
    return m_state == STATE_READY ? RESULT_DONE : RESULT_FAILED;
}

void BasicServiceTask::Prepare()
{
    // No sign-in is needed here, so the command runs whenever the host lookup did not throw.
    m_state = STATE_READY;
}

void BasicServiceTask::RunCommand()
{
    // Run has already turned a null command away; this covers a derived class that calls
    // RunCommand on its own.
    if (!m_command)
        throw ONLINE_CMD_EXCEPTION{ONLINE_CMD_OTHER};
    m_command->Execute();
}

QString OnlineErrorText(int code, const CmdDataPack& pack, bool onlineTask)
{
    switch (code) {
    case ONLINE_CMD_TOO_OLD:
        return LoadText(32303);
    case ONLINE_CMD_NO_NETWORK:
        return onlineTask ? LoadText(32305) : LoadText(9987);
    case ONLINE_CMD_ANSWER_ERROR:
        return pack.message;
    default:
        return LoadText(32304);
    }
}

void BasicServiceTask::ShowError(int code)
{
    if (m_showErrors)
        onlinePrompts().showMessage(OnlinePrompts::MESSAGE_WARNING, LoadText(6016), OnlineErrorText(code, *m_pack, false));
}

// ---- online task ----

BasicOnlineTask::BasicOnlineTask(OnlineCmd* command) : BasicServiceTask(command)
{
    // The base constructor has made the pack by now. Sharing it puts the answers of both commands
    // where SetStateFromPack reads them.
    m_login.SetPack(m_pack.get());
    m_checkAuth.SetPack(m_pack.get());
}

void BasicOnlineTask::Prepare()
{
    if (!m_command) {
        m_state = STATE_SIGN_IN;
        return;
    }
    // The account is asked for only if this check does not already answer info or cancelled. An
    // exception from the check or the login leaves the loop and is handled in Run.
    m_checkAuth.Execute();
    SetStateFromPack();
    // Each refused sign-in asks again; Cancel ends the loop with type 100 (stop).
    while (m_state == STATE_SIGN_IN) {
        m_login.Execute();
        SetStateFromPack();
    }
}

void BasicOnlineTask::ShowError(int code)
{
    if (m_showErrors)
        onlinePrompts().showMessage(OnlinePrompts::MESSAGE_WARNING, LoadText(6016), OnlineErrorText(code, *m_pack, true));
}

// ---- entry functions ----

namespace OnlineManager {

std::int32_t ExportOpml(int podcast, OpmlWriter writer)
{
    // Declared before the task and so destroyed after it, because the task keeps a pointer to the
    // command.
    ExportOpmlCmd command(podcast != 0, std::move(writer));
    BasicOnlineTask task(&command);
    return task.Run();
}

namespace {

std::int32_t push(PushChannelCmd& command)
{
    // A report tells the service about the user: never without consent.
    if (!HasUsageConsent())
        return BasicServiceTask::RESULT_STOPPED;
    BasicServiceTask task(&command);
    task.SetShowErrors(false);
    return task.Run();
}

std::int32_t query(FindDefaultChannelCmd& command, QMap<int, QString>& files)
{
    // Nothing to ask for: no request at all, not even the lookup of the host. The command would
    // fail the same way, but only after the lookup.
    if (!command.HasLocales())
        return BasicServiceTask::RESULT_FAILED;
    BasicServiceTask task(&command);
    task.SetShowErrors(false);
    const std::int32_t result = task.Run();
    // Done whatever the result, so files can gain entries although the task failed. An entry
    // already there for the same locale id is replaced.
    for (auto it = command.GetFiles().constBegin(); it != command.GetFiles().constEnd(); ++it)
        files.insert(it.key(), it.value());
    return result;
}

} // namespace

std::int32_t PushChannel(const QString& title, const QString& link)
{
    PushChannelCmd command(title, link);
    return push(command);
}

std::int32_t PushPodcast(const QString& title, const QString& link)
{
    PushPodcastCmd command(title, link);
    return push(command);
}

std::int32_t QueryDefaultChannels(const QList<std::int32_t>& locales, QMap<int, QString>& files)
{
    FindDefaultChannelCmd command(locales);
    return query(command, files);
}

std::int32_t QueryDefaultPodcasts(const QList<std::int32_t>& locales, QMap<int, QString>& files)
{
    FindDefaultPodcastCmd command(locales);
    return query(command, files);
}

std::int32_t FindDefaultChannels(const QList<std::int32_t>& locales, QStringList& paths)
{
    QMap<int, QString> files;
    const std::int32_t result = QueryDefaultChannels(locales, files);
    paths += files.values();
    return result;
}

std::int32_t FindDefaultPodcasts(const QList<std::int32_t>& locales, QStringList& paths)
{
    QMap<int, QString> files;
    const std::int32_t result = QueryDefaultPodcasts(locales, files);
    paths += files.values();
    return result;
}

// Failures of the lookup are swallowed: the answer is whatever host is known afterwards, so a
// caller cannot tell a fresh answer from an older one.
QString FindServiceHost()
{
    CmdDataPack pack;
    FindServiceUrlCmd command;
    command.SetPack(&pack);
    try {
        command.Execute();
    } catch (...) {
    }
    return KnownMemberServiceHost();
}

QString BuildServiceUrl(const QString& path, bool secure)
{
    return (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + FindServiceHost() + path;
}

} // namespace OnlineManager

} // namespace online
