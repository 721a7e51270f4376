// Secret references in the environment of `run`: ferrolith://ITEM/FIELD, ITEM an item id or
// an exact name, both parts percent-encoded; without "/FIELD" the item's first secret field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::cli {

inline constexpr std::string_view kReferenceScheme = "ferrolith://";

struct Reference {
    std::string item;
    std::optional<std::string> field;
};

bool is_reference(std::string_view value);
// A UserError when the reference cannot be read.
Reference parse_reference(std::string_view value);

}  // namespace ferrolith::cli
