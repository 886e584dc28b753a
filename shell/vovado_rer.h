// The application object: brings the program up in its fixed order (process-wide services,
// the single-instance decisions, the UI language, the database thread and the task agent, the
// first run, the main window with its tray icon) and releases it all again at exit.
#pragma once

#include "core/mime_cmd_line_info.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace core {
class CLanguageManger;
}

namespace shell {

class CMainFrame;
class CInstanceChecker;

class VovadoRer {
public:
    VovadoRer();
    ~VovadoRer();
    VovadoRer(const VovadoRer&) = delete;
    VovadoRer& operator=(const VovadoRer&) = delete;

    // The start-up; false ends the program without a main window (ExitInstance still runs).
    bool InitInstance(const QStringList& arguments);
    // Saves the settings when the start-up got far enough, releases what it acquired and
    // answers the exit code.
    int ExitInstance(int exitCode = 0);

    CMainFrame* GetMainWnd() const;
    bool SettingsMaySaved() const { return m_settingsMayBeSaved; }
    const core::CMIMECmdLineInfo& CommandLine() const { return m_cmdInfo; }
    // The folder of the program file.
    const QString& ProgramFolder() const { return m_programFolder; }

    // The first-run wizard: answers 1 (OK), 2 (Cancel) or 3 (Abort). Tests replace it.
    using FirstRunWizard = std::function<int(core::CLanguageManger*)>;
    void SetFirstRunWizard(FirstRunWizard wizard) { m_firstRunWizard = std::move(wizard); }

    // The process-wide application, null outside InitInstance..ExitInstance.
    static VovadoRer* instance();

private:
    bool EndStartup();
    void RefuseStart(int textId, int buttonTextId);
    void StartServices();

    core::CMIMECmdLineInfo m_cmdInfo;
    QString m_programFolder;
    core::CLanguageManger* m_languageManager = nullptr;
    QPointer<CMainFrame> m_mainFrame;
    std::unique_ptr<CInstanceChecker> m_instanceChecker;
    FirstRunWizard m_firstRunWizard;
    struct Services;
    std::unique_ptr<Services> m_services;
    bool m_settingsMayBeSaved = false;
    bool m_started = false;
    bool m_agentStarted = false;
};

// The start-up locale id: the regional-format locale when it shares the UI language's primary
// language, else the UI language; 1033 when either is unknown.
std::uint16_t ChooseOSLanguageId(int uiLanguage, int userLcid);

// The crash reporter: there is no system fault reporter to hand a crash to on Linux, so the
// system's default handling (a core dump) follows. Answers EXCEPTION_CONTINUE_SEARCH (0).
long UnhandledExceptionReporter(void* exceptionPointers);

} // namespace shell
