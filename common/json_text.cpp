#include "common/json_text.h"

#include <vector>

namespace ferrolith::json_text {

std::string parse_error_text(std::size_t position, const nlohmann::detail::exception& e) {
    // 406 is the library's "number overflow"; its message quotes the whole lexeme.
    if (e.id == 406) return "number out of range at byte " + std::to_string(position);
    return "malformed JSON at byte " + std::to_string(position);
}

std::string duplicate_member_text(std::string_view name) {
    // Quoting a name is safe: names in bodies are field names, never secrets, and the quote
    // is cut short.
    return "duplicate member \"" + std::string(name.substr(0, 64)) + "\"";
}

namespace {

// Builds the value like the library's own DOM reader, and checks each rule as the event
// arrives. A repeated name is caught by looking it up in the object being built (a search
// tree), so the whole pass stays O(n log n) at worst.
template <class json>
class StrictBuilder {
public:
    StrictBuilder(json& root, std::size_t max_values) : root_(root), max_values_(max_values) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(typename json::number_integer_t v) { return add(v); }
    bool number_unsigned(typename json::number_unsigned_t v) { return add(v); }
    bool number_float(typename json::number_float_t v, const std::string&) { return add(v); }
    bool string(typename json::string_t& v) { return add(std::move(v)); }
    bool binary(typename json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool key(typename json::string_t& name) {
        json& object = *stack_.back();
        if (object.contains(name)) return fail(duplicate_member_text(name));
        // Safe to hold: nothing else is added to this object before its value arrives.
        pending_key_ = &object[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) {
        return fail(parse_error_text(position, e));
    }

    const std::string& error() const { return error_; }

private:
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    bool count() {
        if (++values_ > max_values_) return fail("too many values for the size of the body");
        return true;
    }

    template <class V>
    bool add(V&& v) {
        if (!count()) return false;
        place(json(std::forward<V>(v)));
        return true;
    }

    // Every pointer held points into a container that is not added to while it is held: an
    // open object or array gains members only once its open children are closed.
    json* place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& array = parent.template get_ref<typename json::array_t&>();
            array.push_back(std::move(v));
            return &array.back();
        }
        *pending_key_ = std::move(v);
        return pending_key_;
    }

    bool open(typename json::value_t kind) {
        if (!count()) return false;
        if (stack_.size() >= kMaxDepth)
            return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        stack_.push_back(place(json(kind)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    json& root_;
    std::size_t max_values_;
    std::size_t values_ = 0;
    std::vector<json*> stack_;
    json* pending_key_ = nullptr;
    std::string error_;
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
        if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r')
            break;
        ++i;
    }
    return i;
}

}  // namespace

template <class Json>
std::optional<Json> parse_strict_as(std::string_view text, std::string& error) {
    Json root;
    StrictBuilder<Json> builder(root, 1024 + text.size() / 8);
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (ok) return root;
    error = builder.error().empty() ? std::string("malformed JSON") : builder.error();
    return std::nullopt;
}

template std::optional<nlohmann::json> parse_strict_as(std::string_view, std::string&);
template std::optional<nlohmann::ordered_json> parse_strict_as(std::string_view, std::string&);

std::optional<nlohmann::json> parse_strict(std::string_view text, std::string& error) {
    return parse_strict_as<nlohmann::json>(text, error);
}

std::optional<std::string_view> member_text(std::string_view s, std::string_view name) {
    std::size_t i = 0;
    if (s.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    i = skip_ws(s, i);
    if (i >= s.size() || s[i] != '{') return std::nullopt;
    i = skip_ws(s, i + 1);
    while (i < s.size() && s[i] == '"') {
        std::size_t key_end = skip_string(s, i);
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
        if (match) return s.substr(i, value_end - i);
        i = skip_ws(s, value_end);
        if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
    }
    return std::nullopt;
}

std::vector<std::string_view> element_texts(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = skip_ws(s, 0);
    if (i >= s.size() || s[i] != '[') return out;
    i = skip_ws(s, i + 1);
    while (i < s.size() && s[i] != ']') {
        std::size_t end = skip_value(s, i);
        out.push_back(s.substr(i, end - i));
        i = skip_ws(s, end);
        if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
    }
    return out;
}

}  // namespace ferrolith::json_text
