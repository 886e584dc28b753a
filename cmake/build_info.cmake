# generated/zemtu_build_info.h: facts recorded at build time, so that libraries that must not
# link Qt WebEngine (addrlib) still know the browser engine's version.
set(ZEMTU_CHROMIUM_VERSION "")
if(TARGET Qt6::WebEngineCore)
  try_run(run_result compile_result
    ${CMAKE_BINARY_DIR}/probe ${CMAKE_SOURCE_DIR}/cmake/probe/chromium_version.cpp
    LINK_LIBRARIES Qt6::WebEngineCore
    CXX_STANDARD 20
    RUN_OUTPUT_VARIABLE probe_output)
  if(compile_result AND run_result EQUAL 0)
    set(ZEMTU_CHROMIUM_VERSION "${probe_output}")
  endif()
endif()
if(NOT ZEMTU_CHROMIUM_VERSION MATCHES "^[0-9]+\\.[0-9]+")
  set(ZEMTU_CHROMIUM_VERSION "102.0.0.0")
endif()
message(STATUS "Browser engine (Chromium) version: ${ZEMTU_CHROMIUM_VERSION}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/zemtu_build_info.h CONTENT
"// Generated at configure time.
#pragma once
#define ZEMTU_CHROMIUM_VERSION \"${ZEMTU_CHROMIUM_VERSION}\"
#define ZEMTU_VERSION \"${PROJECT_VERSION}\"
#define ZEMTU_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define ZEMTU_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define ZEMTU_VERSION_PATCH ${PROJECT_VERSION_PATCH}
")
