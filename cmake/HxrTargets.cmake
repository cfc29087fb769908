# The headers nearly every file of the program includes, parsed once for a
# target instead of once for each of its files: in a cold build (CI's) the
# Qt headers take as long to read as most files take to compile.
set(HXR_PRECOMPILED_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <vector>
  <QAction> <QApplication> <QComboBox> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QPainter>
  <QPushButton> <QString> <QTimer> <QVBoxLayout> <QWidget>)

# hxr_precompile(<target> GROUP <name> [<header>...]): the shared headers
# above, and the given ones, precompiled for the target (HXR_PCH, on by
# default). The targets of one group share the first one's header: their
# flags and macros must match where those headers look, which the compiler
# checks (GCC then compiles without it, -Winvalid-pch says so; Clang stops).
function(hxr_precompile target)
  cmake_parse_arguments(ARG "" "GROUP" "" ${ARGN})
  if(NOT HXR_PCH)
    return()
  endif()
  if(ARG_GROUP)
    get_property(first GLOBAL PROPERTY HXR_PCH_GROUP_${ARG_GROUP})
    if(first)
      target_precompile_headers(${target} REUSE_FROM ${first})
      return()
    endif()
    set_property(GLOBAL PROPERTY HXR_PCH_GROUP_${ARG_GROUP} ${target})
  endif()
  target_precompile_headers(${target} PRIVATE ${HXR_PRECOMPILED_HEADERS} ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# hxr_library(<target> DIRS <dir>... [RECURSE] [LINKS <lib>...])
# One static library from every .cpp in the given folders (relative to the
# repository root). New files are picked up at the next build.
function(hxr_library target)
  cmake_parse_arguments(ARG "RECURSE" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(ARG_RECURSE)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    else()
      file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    endif()
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  target_compile_definitions(${target} PRIVATE HXR_VERSION_STRING="${PROJECT_VERSION}")
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  hxr_precompile(${target} GROUP libraries)
endfunction()

# hxr_test_code_unsanitized(<target>)
# In a sanitizer build the sanitizers watch the program's libraries, which the
# tests drive; the tests' own code is compiled without them, which makes the
# test build (most of the whole build) about a third cheaper. The sanitizers'
# run-time is still linked in, through the link options.
function(hxr_test_code_unsanitized target)
  if(HXR_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# hxr_test(<name> DIRS <dir>... LINKS <lib>... [ENVIRONMENT <var=value>])
# One GoogleTest executable from the test folders, started through the shared
# offscreen test main, registered with CTest one entry per test case; each
# case runs with the given environment variable set, if any.
function(hxr_test name)
  cmake_parse_arguments(ARG "" "ENVIRONMENT" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/tests/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE hxr_test_support ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  # One folder for Qt's test data macro, as for the shared precompiled header.
  set_target_properties(${name} PROPERTIES QT_TESTCASE_BUILDDIR ${PROJECT_BINARY_DIR}/tests)
  hxr_test_code_unsanitized(${name})
  hxr_precompile(${name} GROUP tests <gtest/gtest.h> <QTest>)
  # One CTest entry per test case, listed when ctest runs (not at build time),
  # so a failure names its test and ctest spreads the cases over the cores.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${name} ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# hxr_embed_version_records(<dir>)
# Gives every executable and shared library defined in <dir> and below a
# version record (section ".hxr_version", read by platform/fileinfo) made from
# the project's version. Called once at the end of the root CMakeLists.txt, so
# targets need nothing of their own. Static libraries carry none: their code
# ends up in a binary that has one.
function(hxr_embed_version_records dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set(HXR_RECORD_TARGET ${target})
      set(tweak "${PROJECT_VERSION_TWEAK}")
      if("${tweak}" STREQUAL "")
        set(tweak 0)
      endif()
      set(HXR_RECORD_NUMBERS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${tweak}")
      set(staged ${PROJECT_BINARY_DIR}/version_records/${target}.cpp.in)
      set(output ${PROJECT_BINARY_DIR}/version_records/${target}.cpp)
      # The array's own terminating zero ends the list of entries.
      configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionRecord.cpp.in ${staged} @ONLY)
      file(GENERATE OUTPUT ${output} INPUT ${staged})
      target_sources(${target} PRIVATE ${output})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    hxr_embed_version_records(${subdir})
  endforeach()
endfunction()
