// Export marker of the pagekeep shared library: only the ContentSaver_ functions are visible.
#pragma once

#if defined(PAGEKEEP_BUILD)
#define PAGEKEEP_EXPORT __attribute__((visibility("default")))
#else
#define PAGEKEEP_EXPORT
#endif
