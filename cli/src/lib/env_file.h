// The --env-file of `run`: NAME=VALUE lines, "#" comments and blank lines, an optional
// "export " before the name, and a value optionally wrapped in matching single or double quotes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrolith::cli {

inline constexpr std::size_t kMaxEnvFileBytes = 1024 * 1024;

// A UserError naming the first line that is not NAME=VALUE.
std::vector<std::pair<std::string, std::string>> parse_env_file(std::string_view text);

bool valid_env_name(std::string_view name);

}  // namespace ferrolith::cli
