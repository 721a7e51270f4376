/*
 * Parses the built-in JSON table of item types once and answers questions about types and items
 * from it. item_types owns the parsed table from its first call on, so the TypeInfo pointers the
 * lookups return stay valid. Items themselves are read leniently: a missing or non-string member
 * counts as absent instead of raising an error.
 */
#include "lib/item_types.h"

#include "lib/unicode.h"

namespace ferrolith::cli {

// The table as JSON text; written by the build into item_types_data.cpp.
extern const char* const kItemTypesJson;

const std::vector<TypeInfo>& item_types() {
    static const std::vector<TypeInfo> table = [] {
        std::vector<TypeInfo> out;
        for (const Json& def : Json::parse(kItemTypesJson)) {
            TypeInfo info;
            // The const operator[] doesn't cope with an absent key, so each entry must have all
            // the keys read here, with subtitleKey set to null when there is none.
            info.type = def["type"].get<std::string>();
            info.label = def["label"].get<std::string>();
            if (def["subtitleKey"].is_string())
                info.subtitle_key = def["subtitleKey"].get<std::string>();
            for (const Json& f : def["fields"]) {
                info.fields.push_back({f["key"].get<std::string>(), f["label"].get<std::string>(),
                                       f["secret"].get<bool>()});
            }
            out.push_back(std::move(info));
        }
        return out;
    }();
    return table;
}

const TypeInfo* find_type(std::string_view type) {
    for (const TypeInfo& info : item_types()) {
        if (info.type == type) return &info;
    }
    return nullptr;
}

namespace {

// Keeps digits and ASCII letters, lower-cased: "API-Key 2" becomes "apikey2". A capital is still a
// capital at the second test, so it isn't added twice.
std::string loose(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

}  // namespace

const TypeInfo* type_by_name_or_label(std::string_view typed) {
    std::string want = loose(typed);
    if (want.empty()) return nullptr;
    for (const TypeInfo& info : item_types()) {
        if (loose(info.type) == want || loose(info.label) == want) return &info;
    }
    // A second pass, so that part of one label can't win over the full name or label of a later
    // type. A label "Card / Bank account" would be found by "bank-account", as its second part
    // also reduces to "bankaccount".
    for (const TypeInfo& info : item_types()) {
        std::string_view label(info.label);
        for (std::size_t start = 0; start <= label.size();) {
            std::size_t slash = label.find('/', start);
            std::size_t end = slash == std::string_view::npos ? label.size() : slash;
            if (loose(label.substr(start, end - start)) == want) return &info;
            start = end + 1;
        }
    }
    return nullptr;
}

std::optional<std::string> default_secret_field(std::string_view type) {
    if (const TypeInfo* info = find_type(type)) {
        // The first secret field in table order wins, so reordering the fields changes the
        // default.
        for (const FieldInfo& f : info->fields) {
            if (f.secret) return f.key;
        }
    }
    return std::nullopt;
}

std::optional<std::string> string_member(const Json& item, const std::string& key) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string item_subtitle(const Json& item) {
    std::string type = string_member(item, "type").value_or("");
    const TypeInfo* info = find_type(type);
    if (info == nullptr) return type;
    if (info->subtitle_key) {
        std::optional<std::string> value = string_member(item, *info->subtitle_key);
        if (value && !value->empty()) return *value;
    }
    return info->label;
}

std::string search_text(const Json& item) {
    std::string text = string_member(item, "name").value_or("");
    text += ' ';
    text += item_subtitle(item);
    text += ' ';
    text += string_member(item, "notes").value_or("");
    auto tags = item.find("tags");
    if (tags != item.end() && tags->is_array()) {
        for (const Json& tag : *tags) {
            text += ' ';
            // The replace handler keeps dump from throwing on invalid UTF-8.
            text += tag.is_string() ? tag.get<std::string>()
                                    : tag.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
    // The whole text is lower-cased, so a search term has to be lowered too before it is compared.
    SecureString lower = to_lower(text);
    return std::string(lower.data(), lower.size());
}

}  // namespace ferrolith::cli
