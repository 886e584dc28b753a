# Build helpers shared by every folder.

set(ZEMTU_WARNINGS -Wall -Wextra)

# Shared libraries must resolve every symbol at link time; under the sanitizers the runtime
# comes with the executable, so the check is off there.
if(ZEMTU_FUZZ)
  set(ZEMTU_NO_UNDEFINED "")
else()
  set(ZEMTU_NO_UNDEFINED -Wl,--no-undefined)
endif()

# Static libraries of our own, collected so that tests and fuzz targets can link them all.
set_property(GLOBAL PROPERTY ZEMTU_STATIC_LIBS "")
# Our shared libraries, so that fuzz targets can link them too.
set_property(GLOBAL PROPERTY ZEMTU_SHARED_LIBS "")

# The precompiled headers are built once, each by a target of its own, and reused by every
# library (position-independent) and every test program (position-independent executables):
# a header precompiled for one of the two does not serve the other. Any other compile flag must
# match theirs, so the targets that reuse them add only definitions and include folders.
function(zemtu_pch_holders)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/pch_holder.cpp CONTENT "int zemtuPchHolder() { return 0; }\n")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/test_pch_holder.cpp CONTENT "int main() { return 0; }\n")
  add_library(zemtu_pch OBJECT ${CMAKE_BINARY_DIR}/generated/pch_holder.cpp)
  target_compile_options(zemtu_pch PRIVATE ${ZEMTU_WARNINGS})
  target_link_libraries(zemtu_pch PRIVATE Qt6::Core)
  target_precompile_headers(zemtu_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
  if(ZEMTU_TESTS)
    add_executable(zemtu_test_pch ${CMAKE_BINARY_DIR}/generated/test_pch_holder.cpp)
    target_compile_options(zemtu_test_pch PRIVATE ${ZEMTU_WARNINGS})
    target_link_libraries(zemtu_test_pch PRIVATE Qt6::Core GTest::gmock)
    target_precompile_headers(zemtu_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h <gtest/gtest.h>)
  endif()
endfunction()

# zemtu_folder_sources(<out-var>): every .cpp and .h of the current folder (not recursive).
function(zemtu_folder_sources out)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Unity builds: a target's sources compile a batch at a time, so the Qt and test headers are
# read and their inline code emitted once a batch instead of once a file. The batch stays small
# so that an edit recompiles only three files besides its own (a test batch of eight took 15 to
# 25 s on a loaded core) and two cores still have work side by side.
option(ZEMTU_UNITY "Compile each target's sources in batches (unity build)" ON)
set(ZEMTU_UNITY_BATCH 4 CACHE STRING "Sources in one unity batch")

function(zemtu_common target)
  target_compile_options(${target} PRIVATE ${ZEMTU_WARNINGS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(ZEMTU_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEMTU_UNITY_BATCH})
  endif()
endfunction()

# zemtu_static_library(<name> [SOURCES ...] [LIBS ...] [PCH]): a static library of our own;
# without SOURCES it takes every source of its folder.
function(zemtu_static_library name)
  cmake_parse_arguments(A "PCH" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    zemtu_folder_sources(A_SOURCES)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  zemtu_common(${name})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  if(A_PCH)
    target_precompile_headers(${name} REUSE_FROM zemtu_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEMTU_STATIC_LIBS ${name})
endfunction()

# zemtu_shared_library(<name> [SOURCES ...] [LIBS ...]): a shared library whose exports are
# marked with its own export macro (<NAME>_BUILD defined while it builds).
function(zemtu_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    zemtu_folder_sources(A_SOURCES)
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  zemtu_common(${name})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILD)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZEMTU_SHARED_LIBS ${name})
endfunction()

# zemtu_test_folder(<folder> LIBS ... [GUI] [SUBFOLDERS ...]): one test executable for
# tests/<folder>, from every .cpp there and in the named subfolders, run through CTest one test
# case at a time. GUI tests get a QApplication.
function(zemtu_test_folder folder)
  cmake_parse_arguments(A "GUI" "" "LIBS;SUBFOLDERS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(sub IN LISTS A_SUBFOLDERS)
    file(GLOB sub_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
    list(APPEND srcs ${sub_srcs})
  endforeach()
  set(exe test_${folder})
  add_executable(${exe} ${srcs})
  zemtu_common(${exe})
  target_compile_definitions(${exe} PRIVATE ZEMTU_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            ZEMTU_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(A_GUI)
    target_link_libraries(${exe} PRIVATE test_support_gui_main)
  else()
    target_link_libraries(${exe} PRIVATE test_support_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${A_LIBS} test_support GTest::gmock)
  target_precompile_headers(${exe} REUSE_FROM zemtu_test_pch)
  # In a batch each test file is an included file, and GCC takes its test classes, which derive
  # from fixtures in the file's anonymous namespace, for a header's types that use them. Only the
  # batches are told so; a file compiled alone, and every header there, is checked as before.
  set_property(TARGET ${exe} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
               "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"")
  add_dependencies(${exe} zemtu_resources)
  # The browser engine offscreen, as root on CI: no sandbox, no GPU.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox")
endfunction()

include(GoogleTest)
zemtu_pch_holders()
