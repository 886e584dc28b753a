// Entry of every test executable: a private home for the whole process, Qt headless, then
// GoogleTest. GUI test executables get a QApplication, the others a QCoreApplication.
#include "tests/support/temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZEMTU_TEST_GUI
#include "platform/web/web_scheme.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    testsupport::TempHome processHome;
    ::testing::InitGoogleMock(&argc, argv);
#ifdef ZEMTU_TEST_GUI
    // Before the application object, as the engine requires.
    platform::web::registerZemtuScheme();
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
