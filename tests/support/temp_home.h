// A fresh, private home for a test: HOME and the XDG folders point into a new temporary folder
// that is removed again afterwards, so no test ever touches the real home.
#pragma once

#include <QString>

namespace testsupport {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString root() const { return m_root; }
    QString home() const;        // $HOME
    QString configHome() const;  // $XDG_CONFIG_HOME
    QString dataHome() const;    // $XDG_DATA_HOME
    QString runtimeDir() const;  // $XDG_RUNTIME_DIR (0700)
    QString cacheHome() const;   // $XDG_CACHE_HOME
    // A path below the root (not created).
    QString path(const QString& relative) const;

private:
    QString m_root;
};

// Writes bytes to a file, creating its folders. Answers false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace testsupport

// gtest fixture: each test gets its own fresh home.
#include <gtest/gtest.h>
#include <memory>

class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override { m_home = std::make_unique<testsupport::TempHome>(); }
    void TearDown() override { m_home.reset(); }
    testsupport::TempHome& home() { return *m_home; }

private:
    std::unique_ptr<testsupport::TempHome> m_home;
};
