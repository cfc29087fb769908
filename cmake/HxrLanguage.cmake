include_guard(GLOBAL)

# hxr_language(<target> FILE_NAME <name> OUTPUT_DIR <dir> TEXTS <dir>... [SOURCES <file>...])
# One language library: a shared object "<name>.so" in OUTPUT_DIR whose
# exported string table holds the rows of every *.inc file in the TEXTS
# folders (each row `{id, "UTF-8 text"},`), in file-name order. SOURCES give
# PostAttach and PreDetach (default: the plain ones of languages/).
function(hxr_language target)
  cmake_parse_arguments(ARG "" "FILE_NAME;OUTPUT_DIR" "TEXTS;SOURCES" ${ARGN})
  set(rows)
  foreach(dir IN LISTS ARG_TEXTS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.inc)
    list(SORT found)
    list(APPEND rows ${found})
  endforeach()
  set(HXR_LANGUAGE_ROWS "")
  foreach(row_file IN LISTS rows)
    string(APPEND HXR_LANGUAGE_ROWS "#include \"${row_file}\"\n")
  endforeach()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_StringTable.cpp)
  file(CONFIGURE OUTPUT ${generated} CONTENT [=[
// Generated from the text rows of this language; edit those, not this file.
#include "platform/library/StringTable.h"

namespace {
const LanguageString kStrings[] = {
@HXR_LANGUAGE_ROWS@
    {0, nullptr}, // keeps the array non-empty; not counted
};
} // namespace

HXR_LANGUAGE_EXPORT const LanguageStringTable StringTable = {
    kStringTableVersion, sizeof(kStrings) / sizeof(kStrings[0]) - 1, kStrings};
]=] @ONLY)
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/languages/LanguageExports.cpp)
  endif()
  add_library(${target} MODULE ${generated} ${ARG_SOURCES} ${rows})
  set_source_files_properties(${rows} PROPERTIES HEADER_FILE_ONLY ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${ARG_FILE_NAME} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
endfunction()
