// Export marker of the dbpacker shared library: only the DBP_ functions are visible.
#pragma once

#if defined(DBPACKER_BUILD)
#define DBPACKER_EXPORT __attribute__((visibility("default")))
#else
#define DBPACKER_EXPORT
#endif
