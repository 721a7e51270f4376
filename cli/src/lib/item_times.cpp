/*
 * Keeps the newest updatedAt seen for each record id and converts the set to and from text, one
 * "id time" line per entry. Records and parsed lines both enter through keep_newer(), so a
 * repeated id ends with its greatest time. Entries that do not fit are skipped without an error.
 */
#include "lib/item_times.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ferrolith::cli {

namespace {

constexpr std::size_t kMaxIdBytes = 256;

std::optional<std::pair<std::string, double>> id_and_time(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    auto id = record.find("id");
    auto at = record.find("updatedAt");
    if (id == record.end() || !id->is_string() || at == record.end() || !at->is_number())
        return std::nullopt;
    return std::pair{id->get<std::string>(), at->get<double>()};
}

// Space and newline separate the text form, so an id containing either could not be read back.
// Accepted are 1 to 256 bytes from 0x21 to 0x7e, which also excludes non-ASCII UTF-8.
bool is_id_text(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdBytes) return false;
    for (unsigned char c : id)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

}  // namespace

ItemTimes times_of(const Json& records) {
    ItemTimes times;
    if (!records.is_array()) return times;
    for (const Json& r : records) {
        if (auto entry = id_and_time(r); entry && is_id_text(entry->first))
            keep_newer(times, {{entry->first, entry->second}});
    }
    return times;
}

// Times never go backwards: {a: 5} merged with {a: 3, b: 1} gives {a: 5, b: 1}.
void keep_newer(ItemTimes& into, const ItemTimes& from) {
    for (const auto& [id, at] : from) {
        auto [it, fresh] = into.emplace(id, at);
        if (!fresh && it->second < at) it->second = at;
    }
}

std::string format_item_times(const ItemTimes& times) {
    std::string out;
    char number[64];
    for (const auto& [id, at] : times) {
        // Exact: 17 significant digits bring back the same double.
        std::snprintf(number, sizeof number, "%.17g", at);
        out += id + " " + number + "\n";
    }
    return out;
}

ItemTimes parse_item_times(std::string_view text) {
    ItemTimes times;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read; the remaining text then becomes empty and
        // ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view id = line.substr(0, space), number = line.substr(space + 1);
        double at = 0;
        auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), at);
        // The number must fill the rest of the line, so "a 5 x" is dropped. from_chars also
        // accepts "nan", which keep_newer() could never replace, since comparisons with it are
        // false.
        if (ec != std::errc() || stop != number.data() + number.size() || !std::isfinite(at) ||
            !is_id_text(id))
            continue;
        keep_newer(times, {{std::string(id), at}});
    }
    return times;
}

}  // namespace ferrolith::cli
