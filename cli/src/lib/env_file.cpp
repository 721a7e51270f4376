/*
 * Reads environment-file text line by line into name and value pairs, in file order and with
 * repeated names kept. Each line is trimmed, stripped of a leading "export ", split at its first
 * "=" and checked with valid_env_name before its value is unquoted.
 */
#include "lib/env_file.h"

#include "lib/errors.h"

namespace ferrolith::cli {

namespace {

// Dropping a carriage return at the end makes files with CRLF line ends read the same.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool valid_env_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> parse_env_file(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t line_no = 0;
    while (!text.empty()) {
        // Comments and blank lines count too, so the number in the error is the one an editor
        // shows.
        ++line_no;
        std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line.substr(0, 7) == "export ") line = trim(line.substr(7));
        std::size_t eq = line.find('=');
        std::string_view name = eq == std::string_view::npos ? line : trim(line.substr(0, eq));
        if (eq == std::string_view::npos || !valid_env_name(name)) {
            throw UserError("Line " + std::to_string(line_no) +
                            " of the environment file is not NAME=VALUE.");
        }
        std::string_view value = trim(line.substr(eq + 1));
        // Trimming came first, so blanks inside the quotes survive; nothing is unescaped, and a
        // lone quote stays part of the value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        out.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

}  // namespace ferrolith::cli
