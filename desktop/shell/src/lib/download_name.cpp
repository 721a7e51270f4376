#include "lib/download_name.h"

#include <algorithm>
#include <utility>

namespace ferrolith {

namespace {

constexpr size_t kMaxNameBytes = 255;  // NAME_MAX on the usual file systems

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts a UTF-8 string to at most `bytes` without splitting a character.
std::string cut_utf8(std::string s, size_t bytes) {
    if (s.size() <= bytes) return s;
    size_t end = bytes;
    while (end > 0 && is_continuation_byte(s[end])) --end;
    s.resize(end);
    return s;
}

// name → {stem, ".ext"}. A name without a dot past its first character has no extension, and
// an "extension" longer than 32 bytes is part of the name.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 32) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// The stem cut so that stem + suffix + extension fits in a file name.
std::string fit(const std::string& stem, const std::string& suffix, const std::string& ext) {
    const size_t room = kMaxNameBytes - std::min(kMaxNameBytes, suffix.size() + ext.size());
    return cut_utf8(stem, room) + suffix + ext;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
    std::string_view base = suggested;
    if (const size_t slash = base.find_last_of("/\\"); slash != std::string_view::npos)
        base = base.substr(slash + 1);
    std::string name;
    for (char c : base) {
        const auto u = static_cast<unsigned char>(c);
        name += (u < 0x20 || u == 0x7f) ? '_' : c;
    }
    const size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? "" : name.substr(first);
    if (name.empty()) return "download";
    const auto [stem, ext] = split_extension(name);
    return fit(stem, "", ext);
}

std::optional<std::string> free_download_path(
    const std::string& folder, std::string_view suggested,
    const std::function<bool(const std::string&)>& taken) {
    const std::string name = safe_file_name(suggested);
    const auto [stem, ext] = split_extension(name);
    const std::string dir = folder.ends_with('/') ? folder : folder + "/";
    for (int i = 0; i < 10000; ++i) {
        const std::string candidate =
            dir + (i == 0 ? name : fit(stem, " (" + std::to_string(i) + ")", ext));
        if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace ferrolith
