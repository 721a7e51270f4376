/*
 * Checks a JSON text and cuts the raw characters of one top-level member out of it. parse_strict
 * lets the library build a value while a callback watches for repeated names; member_text builds
 * no value for the whole text but walks it by index with the skip helpers. The helpers assume
 * valid syntax, so parse_strict has to accept a text before member_text is asked about it.
 */
#include "service/json_text.h"

#include <unordered_set>
#include <vector>

namespace ferrolith::json_text {

namespace {

struct DuplicateMember {
  std::string name;
};

std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// Index just past the string that starts at s[i] == '"'.
std::size_t skip_string(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return s.size();
}

// Index just past the value that starts at s[i] (valid JSON assumed).
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  char c = s[i];
  if (c == '"') return skip_string(s, i);
  if (c == '{' || c == '[') {
    // Braces and brackets share one depth, which is enough because valid JSON pairs them
    // correctly: {"a":[1]} goes 1, 2, 1, 0. Strings are skipped whole, so a brace inside one is
    // not counted.
    int depth = 0;
    while (i < s.size()) {
      char d = s[i];
      if (d == '"') {
        i = skip_string(s, i);
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if (d == '}' || d == ']') {
        --depth;
        if (depth == 0) return i + 1;
      }
      ++i;
    }
    return s.size();
  }
  // number, true, false, null
  while (i < s.size()) {
    char d = s[i];
    if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
    ++i;
  }
  return i;
}

}  // namespace

std::optional<nlohmann::json> parse_strict(std::string_view text, std::string& error) {
  // One set of names per open object, innermost last: {"a":{"a":1}} passes, {"a":1,"a":2} does
  // not.
  std::vector<std::unordered_set<std::string>> open_objects;
  nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event,
                                                nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      auto name = parsed.get<std::string>();
      if (!open_objects.back().insert(name).second) throw DuplicateMember{std::move(name)};
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
  } catch (const DuplicateMember& dup) {
    error = "duplicate member \"" + dup.name + "\"";
  } catch (const nlohmann::json::parse_error& e) {
    // The library's text names the position and the token, never the content around it.
    error = "malformed JSON at byte " + std::to_string(e.byte);
  }
  return std::nullopt;
}

std::optional<std::string_view> member_text(std::string_view s, std::string_view name) {
  std::size_t i = 0;
  // The parser accepts a leading UTF-8 byte order mark, so it has to be stepped over here too.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  i = skip_ws(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  i = skip_ws(s, i + 1);
  while (i < s.size() && s[i] == '"') {
    std::size_t key_end = skip_string(s, i);
    // Drops both quotes: for "ab" starting at 1, key_end is 5 and the length 5 - 1 - 2 = 2.
    std::string_view raw_key = s.substr(i + 1, key_end - i - 2);
    bool match;
    if (raw_key.find('\\') == std::string_view::npos) {
      match = raw_key == name;
    } else {
      auto decoded = nlohmann::json::parse(s.substr(i, key_end - i), nullptr, false);
      match = decoded.is_string() && decoded.get<std::string>() == name;
    }
    i = skip_ws(s, key_end);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    i = skip_ws(s, i + 1);
    std::size_t value_end = skip_value(s, i);
    // The view points into `s` and is valid only as long as that text.
    if (match) return s.substr(i, value_end - i);
    i = skip_ws(s, value_end);
    if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
  }
  return std::nullopt;
}

}  // namespace ferrolith::json_text
