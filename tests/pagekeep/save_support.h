// Calling the saver's exports from tests: a save with its outputs and the progress it showed.
#pragma once

#include "pagekeep/content_saver.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace pagekeep_test {

struct FullSaveResult {
    std::int32_t status = -100;
    bool handedOut = false;
    QByteArray page;
    std::int32_t length = -1;
    std::int32_t isDocument = 0;
    const char* extension = nullptr;
    std::vector<int> progress;
};

// ContentSaver_FullSave into folder/resourceFolder (both made first). The callback asks to
// stop when it sees `stopAt`.
FullSaveResult fullSave(const std::string& url, const QString& folder, const QByteArray& resourceFolder,
                        int stopAt = -1, const QString* urlOverride = nullptr);

QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);

} // namespace pagekeep_test
