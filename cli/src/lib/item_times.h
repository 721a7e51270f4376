// The newest time accepted for each item id: what the device needs to notice a server handing
// back an item's older record (validly sealed, but replaced since). It holds only what the
// server sees anyway: ids and clear times.
#pragma once

#include "lib/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferrolith::cli {

using ItemTimes = std::unordered_map<std::string, double>;

// Each record's id and clear time (records without both are left out).
ItemTimes times_of(const Json& records);
// Keeps the newer time of each id.
void keep_newer(ItemTimes& into, const ItemTimes& from);

// One "ID TIME" line per id; reading skips lines that are not of that form.
std::string format_item_times(const ItemTimes& times);
ItemTimes parse_item_times(std::string_view text);

}  // namespace ferrolith::cli
