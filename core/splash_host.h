// What start-up code of core asks of the splash window: close it before a dialog, and advance
// its upgrade progress line. coreui installs the real splash; without one there is none.
#pragma once

namespace core {

class SplashHost {
public:
    virtual ~SplashHost() = default;
    virtual void HideSplashScreen() = 0;
    // Tenths of a percent (0 to 1000).
    virtual int GetProgress() const = 0;
    virtual void SetProgress(int progress) = 0;
    virtual void RedrawProgress() = 0;
};

// The splash while it exists, else null.
SplashHost* splashHost();
// nullptr when the splash is gone. The host must outlive its installation.
void setSplashHost(SplashHost* host);

} // namespace core
