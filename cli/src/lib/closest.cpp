/*
 * Scores each candidate against the typed text, drops the ones too far off, sorts the rest by
 * score and copies out the first distinct names. Scoring works on lower-cased, shortened copies,
 * while the result carries the candidates' own spelling.
 */
#include "lib/closest.h"

#include "lib/unicode.h"

#include <algorithm>

namespace ferrolith::cli {

namespace {

// Names longer than this are compared by their start only: the distance is quadratic.
constexpr std::size_t kMaxCompared = 128;

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the usual distance table is enough: before the update row[j] is the value above,
    // row[j - 1] the value to the left, and diagonal the old row[j - 1].
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> closest_names(std::string_view typed,
                                       const std::vector<std::string>& candidates,
                                       std::size_t limit) {
    SecureString query = to_lower(typed.substr(0, kMaxCompared));
    struct Scored {
        std::size_t score;
        const std::string* name;
    };
    std::vector<Scored> scored;
    for (const std::string& candidate : candidates) {
        SecureString name = to_lower(std::string_view(candidate).substr(0, kMaxCompared));
        std::size_t score = edit_distance(query, name);
        bool part = !query.empty() && std::string_view(name).find(query) != std::string::npos;
        // A third of the longer name may differ; a name containing what was typed always fits.
        std::size_t allowed = std::max<std::size_t>(2, std::max(query.size(), name.size()) / 3);
        // With a 3-letter query and a 12-letter name that contains it, the distance is 9 against
        // an allowed 4; the score of 1 lets the name in.
        if (part) score = std::min(score, std::size_t{1});
        if (score <= allowed) scored.push_back({score, &candidate});
    }
    // Stable, so equal scores keep the order of the candidates.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score < b.score; });
    std::vector<std::string> out;
    for (const Scored& s : scored) {
        if (out.size() >= limit) break;
        if (std::find(out.begin(), out.end(), *s.name) == out.end()) out.push_back(*s.name);
    }
    return out;
}

}  // namespace ferrolith::cli
