// How the windows are composed, chosen before the application object exists.
#pragma once

#include <QString>

namespace platform {

// True when the machine has no GPU to render with: no render node in `driFolder`
// ("/dev/dri"). OpenGL would then be Mesa's software rasterizer loaded into this process.
bool lacksRenderNode(const QString& driFolder = QStringLiteral("/dev/dri"));

// Without a GPU, the pages and Qt Quick views are composed by Qt's own software renderer and
// the X connection loads no OpenGL: Mesa's software GL (LLVM and its buffers) would cost the
// main process about 100 MB to draw what the software renderer draws for little. What the
// user's environment sets already is kept; the offscreen and minimal platforms have no GL to
// avoid. Call before QApplication.
void chooseGraphicsBeforeApplication(const QString& driFolder = QStringLiteral("/dev/dri"));

} // namespace platform
