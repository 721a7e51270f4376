#include "app/item_lookup.h"

#include "lib/errors.h"
#include "lib/item_types.h"

namespace ferrolith::cli {

namespace {

std::string describe(const Json& item) {
    std::string name = string_member(item, "name").value_or("");
    return "'" + (name.empty() ? std::string("Untitled") : name) + "'";
}

std::string field_list(const Json& item) {
    std::string out;
    const TypeInfo* info = find_type(string_member(item, "type").value_or(""));
    if (info == nullptr) return out;
    for (const FieldInfo& f : info->fields) out += (out.empty() ? "" : ", ") + f.key;
    return out;
}

}  // namespace

Json ItemLookup::find(const std::string& id_or_name) {
    if (std::optional<Json> item = reader_.item_by_id(id_or_name)) return std::move(*item);
    if (!all_) all_ = reader_.items();
    const Json* found = nullptr;
    std::string ids;
    std::size_t count = 0;
    for (const Json& item : *all_) {
        if (string_member(item, "name") != id_or_name) continue;
        ++count;
        found = &item;
        ids += (ids.empty() ? "" : ", ") + string_member(item, "id").value_or("?");
    }
    if (count == 0) throw UserError("No item has the id or name '" + id_or_name + "'.");
    if (count > 1) {
        throw UserError(std::to_string(count) + " items are named '" + id_or_name +
                        "'; give the id instead: " + ids + ".");
    }
    return *found;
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
    auto it = item.find(key);
    bool empty = it == item.end() || it->is_null() ||
                 (it->is_string() && it->get_ref<const std::string&>().empty());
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
