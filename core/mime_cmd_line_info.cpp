/*
 * Turns the program's arguments into fields, one token at a time. A switch is remembered in
 * m_nPendingSwitch and decides where the next token goes, so tokens must come in their original
 * order. The m_b fields record that a switch was seen, even when no value follows it.
 */
#include "core/mime_cmd_line_info.h"

namespace core {

void CMIMECmdLineInfo::ParseParam(const QString& param, bool isSwitch, bool /*isLast*/)
{
    if (isSwitch) {
        // Only the first letter counts, in either case, so the value must be a token of its own:
        // "/l1031" is just "/l". A lone "-" arrives empty and selects nothing.
        const QChar first = param.isEmpty() ? QChar() : param.at(0).toLower();
        if (first == 'a') {
            m_nPendingSwitch = SwitchAdd;
            m_bAddText = 1;
        } else if (first == 'e') {
            m_nPendingSwitch = SwitchDocument;
            m_bDocument = 1;
        } else if (first == 'l') {
            m_nPendingSwitch = SwitchLang;
            m_bLangID = 1;
        } else if (first == 't') {
            m_nPendingSwitch = SwitchTab;
            m_bStartTab = 1;
        } else {
            // Makes the value of an unknown switch fall through to the default case, where it is
            // dropped.
            m_nPendingSwitch = SwitchNone;
        }
        return;
    }
    switch (m_nPendingSwitch) {
    case SwitchAdd:
        m_strAddText = param;
        break;
    case SwitchDocument:
        m_strDocumentPath = param;
        break;
    case SwitchTab:
        ParseTab(param);
        break;
    case SwitchLang: {
        // Leading decimal digits only; none gives 0.
        qsizetype n = 0;
        while (n < param.size() && param.at(n) >= '0' && param.at(n) <= '9')
            ++n;
        bool ok = false;
        // "1031x" gives 1031; digits too large for an int fail the conversion and give 0.
        const int v = param.left(n).toInt(&ok);
        m_nLangID = ok ? v : 0;
        break;
    }
    default:
        break;
    }
    // A switch takes one value: of "/a one two" only "one" is kept.
    m_nPendingSwitch = SwitchNone;
}

void CMIMECmdLineInfo::ParseTab(const QString& word)
{
    const QString w = word.toLower();
    if (w == QLatin1String("rss"))
        m_nStartTab = TabRss;
    else if (w == QLatin1String("podcast"))
        m_nStartTab = TabPodcast;
    else if (w == QLatin1String("search"))
        m_nStartTab = TabSearch;
    else if (w == QLatin1String("library"))
        m_nStartTab = TabLibrary;
    else
        m_nStartTab = TabNone;
}

void ParseCommandLine(CMIMECmdLineInfo& info, const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString token = arguments.at(i);
        const bool isLast = i + 1 == arguments.size();
        // The token after /e is the document, whatever it looks like ("/feed.zemtu" at the root).
        bool isSwitch = info.m_nPendingSwitch != CMIMECmdLineInfo::SwitchDocument
            && (token.startsWith('-') || (token.startsWith('/') && token.indexOf('/', 1) < 0));
        if (isSwitch)
            token.remove(0, 1);
        info.ParseParam(token, isSwitch, isLast);
    }
}

} // namespace core
