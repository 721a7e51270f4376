/*
 * Turns what the user typed into one item, then into the text of one of its fields. An id is tried
 * first because that needs a single record; only when it fails are all items read, kept in the
 * lookup object and compared by name, so further name searches on the same object reuse them. The
 * item returned is a copy, and field_value works on it alone, looking at its own members before
 * its custom fields. Failures are reported as errors that list ids, similar names or known fields
 * to help the user choose.
 */
#include "app/item_lookup.h"

#include "lib/closest.h"
#include "lib/errors.h"
#include "lib/item_types.h"
#include "lib/unicode.h"

namespace ferrolith::cli {

namespace {

std::string describe(const Json& item) {
    std::string name = string_member(item, "name").value_or("");
    return "'" + (name.empty() ? std::string("Untitled") : name) + "'";
}

// An unknown type gives an empty string, which the "no value" message in field_value uses to leave
// out its list of fields.
std::string field_list(const Json& item) {
    std::string out;
    const TypeInfo* info = find_type(string_member(item, "type").value_or(""));
    if (info == nullptr) return out;
    for (const FieldInfo& f : info->fields) out += (out.empty() ? "" : ", ") + f.key;
    return out;
}

// The value of the item's custom field named `name` when it holds one, else null.
const Json* custom_field(const Json& item, const std::string& name) {
    auto fields = item.find("customFields");
    if (fields == item.end() || !fields->is_array()) return nullptr;
    // Entries of the wrong shape or with an empty value are passed over, so a later entry with the
    // same name can still match. The pointer returned points into the item and is valid only while
    // the item lives unchanged.
    for (const Json& f : *fields) {
        if (!f.is_object()) continue;
        auto n = f.find("name");
        auto v = f.find("value");
        if (n != f.end() && n->is_string() && *n == name && v != f.end() && v->is_string() &&
            !v->get_ref<const std::string&>().empty()) {
            return &*v;
        }
    }
    return nullptr;
}

}  // namespace

Json ItemLookup::find(const std::string& id_or_name) {
    if (std::optional<Json> item = reader_.item_by_id(id_or_name)) return std::move(*item);
    if (!all_) all_ = reader_.items();
    // The exact name first; failing that, the name in any case, when only one item has it.
    for (bool exact : {true, false}) {
        SecureString wanted = to_lower(id_or_name);
        // For "github" with items "GitHub" and "GitLab", the exact pass finds nothing and the
        // second finds one. With "GitHub" and "GITHUB" the second finds two and throws, while
        // typing "GitHub" exactly still succeeds in the first pass. The pointers refer to elements
        // of all_, which must not change while they are in use.
        std::vector<const Json*> found;
        for (const Json& item : *all_) {
            std::optional<std::string> name = string_member(item, "name");
            if (!name) continue;
            if (exact ? *name == id_or_name : to_lower(*name) == wanted) found.push_back(&item);
        }
        if (found.size() == 1) return *found.front();
        if (found.size() > 1) {
            std::string ids;
            for (const Json* item : found)
                ids += (ids.empty() ? "" : ", ") + string_member(*item, "id").value_or("?");
            throw UserError(std::to_string(found.size()) + " items are named '" + id_or_name + "'" +
                            (exact ? "" : " in some case") + "; give the id instead: " + ids + ".");
        }
    }
    std::vector<std::string> names;
    for (const Json& item : *all_) {
        if (auto name = string_member(item, "name"); name && !name->empty()) names.push_back(*name);
    }
    // Reached when both passes found nothing. The separator closes and reopens the quotes, so two
    // near names read as 'A', 'B' inside the message.
    std::vector<std::string> near = closest_names(id_or_name, names);
    std::string hint;
    for (const std::string& n : near) hint += (hint.empty() ? "" : "', '") + n;
    throw UserError("No item has the id or name '" + id_or_name + "'" +
                    (hint.empty() ? "." : "; did you mean '" + hint + "'?"));
}

SecureString field_value(const Json& item, const std::optional<std::string>& field) {
    std::string key;
    if (field) {
        key = *field;
    } else if (auto secret = default_secret_field(string_member(item, "type").value_or(""))) {
        key = *secret;
    } else {
        throw UserError("Item " + describe(item) +
                        " has no secret field; name one of: " + field_list(item) + ".");
    }
    // Missing, null and the empty string all count as no value; false, 0 and an empty array do
    // not, and are printed as JSON.
    auto it = item.find(key);
    bool empty = it == item.end() || it->is_null() ||
                 (it->is_string() && it->get_ref<const std::string&>().empty());
    // A custom field is named by its name, unless a member of that name holds a value.
    if (empty) {
        if (const Json* custom = custom_field(item, key)) {
            const std::string& text = custom->get_ref<const std::string&>();
            return SecureString(text.data(), text.size());
        }
    }
    // Each path with an empty member has returned or thrown by the end of this block, so the
    // iterator is valid to dereference below.
    if (empty) {
        std::string known = field_list(item);
        throw UserError("Item " + describe(item) + " has no value in '" + key + "'" +
                        (known.empty() ? "." : " (its fields: " + known + ")."));
    }
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        return SecureString(text.data(), text.size());
    }
    std::string text = it->dump(-1, ' ', false, Json::error_handler_t::replace);
    return SecureString(text.data(), text.size());
}

}  // namespace ferrolith::cli
