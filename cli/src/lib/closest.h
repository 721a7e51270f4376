// "Did you mean": the candidates nearest to what was typed, by edit distance on lower-cased
// text, for a command or item name that matched nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrolith::cli {

// At most `limit` candidates, nearest first; only those close enough to be a plausible typo
// or a part of the name.
std::vector<std::string> closest_names(std::string_view typed,
                                       const std::vector<std::string>& candidates,
                                       std::size_t limit = 3);

}  // namespace ferrolith::cli
