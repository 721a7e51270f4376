// The masker's meaning, written as plainly as possible over the whole stream at once: at each
// position the longest secret that starts there is a match, overlapping matches form one run,
// and each run becomes one "<concealed>". The streaming masker must give exactly this,
// however its input is cut.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace ferrolith::cli::test_support {

inline std::string masked_whole(const std::string& text, const std::vector<std::string>& secrets) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t longest = 0;
        for (const std::string& s : secrets) {
            if (!s.empty() && s.size() > longest && text.compare(i, s.size(), s) == 0)
                longest = s.size();
        }
        if (longest == 0) continue;
        if (!runs.empty() && i < runs.back().second)
            runs.back().second = std::max(runs.back().second, i + longest);
        else
            runs.push_back({i, i + longest});
    }
    std::string out;
    std::size_t at = 0;
    for (auto [begin, end] : runs) {
        out += text.substr(at, begin - at) + "<concealed>";
        at = end;
    }
    return out + text.substr(at);
}

}  // namespace ferrolith::cli::test_support
