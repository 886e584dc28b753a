// Export marker of the setup and locale libraries (setupkit, localetab): only the functions
// marked with it are visible outside the library; everything else stays hidden.
#pragma once

#if defined(SETUPKIT_BUILD) || defined(LOCALETAB_BUILD)
#define SETUPKIT_EXPORT __attribute__((visibility("default")))
#else
#define SETUPKIT_EXPORT
#endif
