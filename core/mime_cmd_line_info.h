// The program's command line: start workspace (/t), UI language (/l), a feed-subscription
// document (/e) and a text to add (/a).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace core {

class CMIMECmdLineInfo {
public:
    enum PendingSwitch { SwitchNone = 256, SwitchAdd = 257, SwitchDocument = 258, SwitchTab = 259, SwitchLang = 260 };
    enum StartTab { TabNone = 0, TabRss = 1, TabPodcast = 2, TabSearch = 3, TabLibrary = 4 };

    virtual ~CMIMECmdLineInfo() = default;

    // One token; a switch comes without its leading "/" or "-".
    virtual void ParseParam(const QString& param, bool isSwitch, bool isLast);
    void ParseTab(const QString& word);

    QString m_strAddText;
    std::uint8_t m_bAddText = 0;
    QString m_strDocumentPath;
    std::uint8_t m_bDocument = 0;
    int m_nStartTab = TabNone;
    std::uint8_t m_bStartTab = 0;
    int m_nLangID = 0;
    std::uint8_t m_bLangID = 0;
    int m_nPendingSwitch = SwitchNone;
};

// Feeds the program's arguments (arguments[0] is the program, as QCoreApplication::arguments()
// gives them) to the parser one token at a time: a token starting with "/" or "-" is a switch
// with that character stripped, the last token has isLast set. A token that starts with "/" and
// holds another "/" is an absolute path, so a value (/e /home/me/feed.zfs). The token after /e
// is always a value, so /e /feed.zemtu names a document at the root folder.
void ParseCommandLine(CMIMECmdLineInfo& info, const QStringList& arguments);

} // namespace core
