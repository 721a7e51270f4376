# The application's name, maker, identifier, URL scheme, version, package name and authors
# are written once, in the root product.json. Including this file reads them into
# FERROLITH_PRODUCT_<KEY> variables (usable before project(), for its VERSION);
# ferrolith_product_library(<name>) then makes an interface library whose product.h holds
# them as constants of namespace ferrolith::product.
#
# The identifier names the data folder and the scheme the storage origin: changing either
# orphans every user's stored vault.
set(FERROLITH_PRODUCT_FILE "${CMAKE_CURRENT_LIST_DIR}/../product.json")
get_filename_component(FERROLITH_PRODUCT_FILE "${FERROLITH_PRODUCT_FILE}" ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FERROLITH_PRODUCT_FILE}")
file(READ "${FERROLITH_PRODUCT_FILE}" _ferrolith_product_json)
foreach(_key name maker identifier scheme version package authors)
  string(JSON _value ERROR_VARIABLE _error GET "${_ferrolith_product_json}" ${_key})
  if(_error)
    message(FATAL_ERROR "${FERROLITH_PRODUCT_FILE}: ${_error}")
  endif()
  # The values become C++ string literals and file names: printable ASCII, no quotes.
  if(NOT _value MATCHES "^[A-Za-z0-9 ._-]+$")
    message(FATAL_ERROR "${FERROLITH_PRODUCT_FILE}: \"${_key}\" must be letters, digits, spaces, dots, dashes or underscores")
  endif()
  string(TOUPPER "${_key}" _upper)
  set(FERROLITH_PRODUCT_${_upper} "${_value}")
endforeach()

function(ferrolith_product_library name)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/generated/product")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/product.h.in" "${dir}/product.h" @ONLY)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${dir}")
endfunction()
