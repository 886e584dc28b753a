// The download of a newer engine configuration, off the UI thread: GetMetaSearchConfig answers
// at once with the configuration at hand, one worker posts the form to the configuration
// server, and the answer is applied on the UI thread when it arrives. Only https, with the
// peer verified, to the server of our settings (GSRVDOMAIN); the installation codes and the
// languages go only with the user's consent (SendUsageData), else their fields are empty.
#pragma once

#include "search/meta_search_config.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace search {

inline constexpr qint64 kConfigAnswerMaxBytes = 4 << 20;

struct ConfigDownloadForm {
    QString url; // empty: no usable server, nothing is asked
    QList<QPair<QString, QString>> fields;
};

// The request for the configuration as it stands (UI thread).
ConfigDownloadForm MakeConfigDownloadForm(const MetaSearchConfig& cfg);

enum class ConfigAnswer {
    Settled,  // nothing newer: asked no more this run
    Updated,  // a newer configuration was saved and set up
    FailedTry // no readable configuration: counted; a second one settles the run
};
// What one answer does to the configuration (UI thread). The user copy is replaced atomically
// and the new document taken only after that write succeeded; a version not above the local
// one changes nothing.
ConfigAnswer ApplyConfigAnswer(MetaSearchConfig& cfg, int status, const QByteArray& body);

// Plugs the download into the configuration (UI thread). `reloaded` runs on the UI thread
// after a newer configuration was set up (the panels reload their options).
void InstallConfigDownload(std::function<void()> reloaded);
// Cancels a running download and waits for its worker; call before DeleteMetaSearchConfig.
void CancelConfigDownload();
bool ConfigDownloadRunning();

} // namespace search
