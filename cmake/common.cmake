# The C++ shared by the server, the command line and the shell, in the top-level common/
# folder: byte codecs and UTF-8 (ferrolith_codec), strict depth-limited JSON reading
# (ferrolith_json_text) and the vault document's shape rules (ferrolith_vault_document). Each
# is a library of its own that shows only its own headers, as "common/<name>.h", so a program
# links, and sees, only the parts it uses.
include(${CMAKE_CURRENT_LIST_DIR}/vault-format.cmake)
set(FERROLITH_COMMON_DIR "${CMAKE_CURRENT_LIST_DIR}/../common")
get_filename_component(FERROLITH_COMMON_DIR "${FERROLITH_COMMON_DIR}" ABSOLUTE)

function(_ferrolith_common_part target)
  cmake_parse_arguments(P "" "" "SOURCES;HEADERS" ${ARGN})
  list(TRANSFORM P_SOURCES PREPEND "${FERROLITH_COMMON_DIR}/")
  add_library(${target} STATIC ${P_SOURCES})
  set(root "${CMAKE_CURRENT_BINARY_DIR}/shared/${target}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/common")
  foreach(h IN LISTS P_HEADERS)
    file(CREATE_LINK "${FERROLITH_COMMON_DIR}/${h}" "${root}/common/${h}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# Defines the three libraries in the calling project (once).
function(ferrolith_common_libraries)
  if(TARGET ferrolith_codec)
    return()
  endif()
  if(NOT TARGET ferrolith_vault_format)
    ferrolith_vault_format_library(ferrolith_vault_format)
  endif()
  _ferrolith_common_part(ferrolith_codec SOURCES codec.cpp utf8.cpp HEADERS codec.h utf8.h)
  find_package(nlohmann_json 3 QUIET)
  if(nlohmann_json_FOUND)
    _ferrolith_common_part(ferrolith_json_text SOURCES json_text.cpp HEADERS json_text.h)
    target_link_libraries(ferrolith_json_text PUBLIC ferrolith_vault_format nlohmann_json::nlohmann_json)
    _ferrolith_common_part(ferrolith_vault_document SOURCES vault_document.cpp HEADERS vault_document.h)
    target_link_libraries(ferrolith_vault_document PUBLIC ferrolith_json_text ferrolith_vault_format PRIVATE ferrolith_codec)
  endif()
endfunction()
