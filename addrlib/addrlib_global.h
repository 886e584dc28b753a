// Export marker of the addrlib shared library: only the URLUtil_ functions are visible.
#pragma once

#if defined(ADDRLIB_BUILD)
#define ADDRLIB_EXPORT __attribute__((visibility("default")))
#else
#define ADDRLIB_EXPORT
#endif
