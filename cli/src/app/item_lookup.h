// Finding an item by id (one record decrypted) or by exact name (one pass over the vault).
#pragma once

#include "lib/json.h"
#include "lib/vault_reader.h"

#include <optional>
#include <string>
#include <vector>

namespace ferrolith::cli {

class ItemLookup {
public:
    explicit ItemLookup(const VaultReader& reader) : reader_(reader) {}

    // A UserError when nothing or more than one item matches.
    Json find(const std::string& id_or_name);

private:
    const VaultReader& reader_;
    std::optional<std::vector<Json>> all_;
};

// The field's text: strings as they are, other JSON values as compact JSON. A UserError when
// the item has no value there, or no secret field when `field` is not given.
SecureString field_value(const Json& item, const std::optional<std::string>& field);

}  // namespace ferrolith::cli
