// The item type table, taken at build time from the interface's own table (see
// tools/item-types.mjs), and what the commands derive from it.
#pragma once

#include "lib/json.h"

#include <optional>
#include <string>
#include <vector>

namespace ferrolith::cli {

struct FieldInfo {
    std::string key;
    std::string label;
    bool secret = false;
};

struct TypeInfo {
    std::string type;
    std::string label;
    std::optional<std::string> subtitle_key;
    std::vector<FieldInfo> fields;
};

const std::vector<TypeInfo>& item_types();
const TypeInfo* find_type(std::string_view type);
// The type a user means: its key or its label as the window shows it, or one part of a label
// such as "Server / SSH", ignoring case, spaces and punctuation ("wifi", "ssh", "api key").
const TypeInfo* type_by_name_or_label(std::string_view typed);

// The first field the type marks secret; nothing for a type without one.
std::optional<std::string> default_secret_field(std::string_view type);

// The subtitle field's value when set, else the type's label (the type key for unknown types).
std::string item_subtitle(const Json& item);

// A string member of the item, or nothing when it is absent or not a string.
std::optional<std::string> string_member(const Json& item, const std::string& key);

// What a search looks through, lower-cased: name, subtitle, notes and tags.
std::string search_text(const Json& item);

}  // namespace ferrolith::cli
