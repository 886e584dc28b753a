// The choice of the software renderer where the machine has no GPU.
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reads the three variables when constructed and writes them back when destroyed, so a test left
// early by a failed ASSERT still restores them. The two flags are needed because qgetenv gives an
// empty array both for an unset variable and for an empty one.
struct EnvironmentKept {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM"), quick = qgetenv("QT_QUICK_BACKEND"),
               gl = qgetenv("QT_XCB_GL_INTEGRATION");
    bool hadQuick = qEnvironmentVariableIsSet("QT_QUICK_BACKEND"), hadGl = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    ~EnvironmentKept()
    {
        qputenv("QT_QPA_PLATFORM", platform);
        hadQuick ? void(qputenv("QT_QUICK_BACKEND", quick)) : void(qunsetenv("QT_QUICK_BACKEND"));
        hadGl ? void(qputenv("QT_XCB_GL_INTEGRATION", gl)) : void(qunsetenv("QT_XCB_GL_INTEGRATION"));
    }
};

} // namespace

TEST(Graphics, TheSoftwareRendererOnlyWithoutAGpuAndWhatTheUserSetStays)
{
    // Must come before the first change to the environment, since it saves what it finds at this
    // point.
    EnvironmentKept kept;
    QTemporaryDir noGpu, gpu;
    QFile node(gpu.filePath(QStringLiteral("renderD128")));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    QFile card(noGpu.filePath(QStringLiteral("card0"))); // a display without a render node
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.close();
    EXPECT_TRUE(platform::lacksRenderNode(noGpu.path()));
    // A directory that does not exist counts as having no render node, the same as one that holds
    // only card0.
    EXPECT_TRUE(platform::lacksRenderNode(noGpu.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(platform::lacksRenderNode(gpu.path()));

    struct Case {
        const char* platform;
        bool withGpu;
        const char* userQuick; // null: unset
        const char* quick;     // afterwards; null: unset
        const char* gl;
    };
    // Without a GPU, xcb gets both the software backend and "none" for GL; with a GPU, or on
    // offscreen, neither variable is touched. In the last row the user's "rhi" survives, yet GL
    // still becomes "none", so the two variables are decided separately.
    const Case cases[] = {
        {"xcb", false, nullptr, "software", "none"},
        {"", false, nullptr, "software", "none"},
        {"xcb", true, nullptr, nullptr, nullptr},
        {"offscreen", false, nullptr, nullptr, nullptr},
        {"xcb", false, "rhi", "rhi", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.withGpu ? ", a GPU" : ", no GPU") + (c.userQuick ? ", set by the user" : ""));
        qputenv("QT_QPA_PLATFORM", c.platform);
        c.userQuick ? void(qputenv("QT_QUICK_BACKEND", c.userQuick)) : void(qunsetenv("QT_QUICK_BACKEND"));
        // The call under test changes the process environment, so every round first puts all three
        // variables into a known state; otherwise the results of one row would look like the
        // user's settings in the next.
        qunsetenv("QT_XCB_GL_INTEGRATION");
        platform::chooseGraphicsBeforeApplication(c.withGpu ? gpu.path() : noGpu.path());
        // Presence and value are compared separately, because the value alone cannot tell unset
        // from empty.
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_QUICK_BACKEND"), c.quick != nullptr);
        EXPECT_EQ(qgetenv("QT_QUICK_BACKEND"), QByteArray(c.quick ? c.quick : ""));
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"), c.gl != nullptr);
        EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray(c.gl ? c.gl : ""));
    }
}
