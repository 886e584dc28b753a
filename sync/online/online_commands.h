// The commands of the online member service: find the member host, check and make the sign-in,
// upload the subscriptions, fetch the default lists and report a new channel.
#pragma once

#include "sync/online/online_cmd.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

namespace online {

class FindServiceUrlCmd : public OnlineCmd {
public:
    FindServiceUrlCmd();

protected:
    void PrepareUrl() override;
    void ParseResponse() override;
    void OnError(int) override {} // the built-in host serves when this one fails
};

class CheckAuthStatusCmd : public OnlineCmd {
public:
    CheckAuthStatusCmd();
};

class MemberLoginCmd : public OnlineCmd {
public:
    MemberLoginCmd();
    QString GetAccount() const { return m_account; }
    std::int32_t GetSaveFlag() const { return m_save; }

protected:
    void PrepareData() override;
    void AddParameters() override;
    void OnSuccess() override;

private:
    QString m_account;
    QString m_password;
    std::int32_t m_save = 0;
};

// Writes the OPML of the tree (whole, or the selected folder or channel) to the path.
using OpmlWriter = std::function<bool(const QString& path, bool wholeTree)>;

class ExportOpmlCmd : public OnlineCmd {
public:
    ExportOpmlCmd(bool podcast, OpmlWriter writer);
    ~ExportOpmlCmd() override;
    QString GetLocalFile() const { return m_localFile; }

protected:
    void PrepareData() override;
    void AddParameters() override;
    void CheckHttpStatus() override;
    void OnSuccess() override;

private:
    void removeLocalFile();

    QString m_localFile;
    std::uint8_t m_podcast = 0;
    OpmlWriter m_writer;
};

class FindDefaultChannelCmd : public OnlineCmd {
public:
    explicit FindDefaultChannelCmd(const QList<std::int32_t>& locales);
    // Locale id -> local path of each list downloaded.
    const QMap<int, QString>& GetFiles() const { return m_files; }
    const QMap<int, QString>& GetAddresses() const { return m_addresses; }
    bool HasLocales() const { return !m_locales.isEmpty(); }

    // Longest list file taken, in bytes.
    static constexpr qint64 kMaxListBytes = qint64(4) << 20;

protected:
    void AddParameters() override;
    void ParseResponse() override;
    void OnSuccess() override;
    void DownloadList(int locale, const QString& address);

private:
    QMap<int, QString> m_addresses;
    QMap<int, QString> m_files;
    QList<std::int32_t> m_locales;
};

class FindDefaultPodcastCmd : public FindDefaultChannelCmd {
public:
    explicit FindDefaultPodcastCmd(const QList<std::int32_t>& locales);
};

class PushChannelCmd : public OnlineCmd {
public:
    PushChannelCmd(const QString& title, const QString& link);

protected:
    void AddParameters() override;

private:
    QString m_title;
    QString m_link;
};

class PushPodcastCmd : public PushChannelCmd {
public:
    PushPodcastCmd(const QString& title, const QString& link);
};

} // namespace online
