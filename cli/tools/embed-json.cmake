# Writes the item type table's JSON into a C++ source file as one string constant.
file(READ "${IN}" json)
string(STRIP "${json}" json)
if(NOT json MATCHES "^\\[")
  message(FATAL_ERROR "item type table: ${IN} holds no JSON array")
endif()
file(WRITE "${OUT}.tmp" "// Generated from web/items/types-table.ts; do not edit.\nnamespace ferrolith::cli {\nextern const char* const kItemTypesJson;\nconst char* const kItemTypesJson = R\"ferrolith_types(${json})ferrolith_types\";\n}  // namespace ferrolith::cli\n")
file(RENAME "${OUT}.tmp" "${OUT}")
