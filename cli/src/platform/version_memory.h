// The highest vault version this device has accepted from a server for an account, and the
// newest time accepted for each item id, kept under the state folder so that a server that
// goes back in time, for the whole vault or for one item, is noticed. The file names are a
// hash of the server address and account, so the folder does not list accounts.
#pragma once

#include "lib/item_times.h"
#include "lib/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ferrolith::cli {

class VersionMemory {
public:
    VersionMemory(const std::string& state_dir, const std::string& server,
                  const std::string& account);

    // A VaultError when `version` is lower than the highest one remembered.
    void check(std::int64_t version) const;
    // Keeps the higher of `version` and what is remembered, and the newer time of each of
    // the accepted vault's records (safe against a concurrent run).
    void remember(std::int64_t version, const Json& records) const;
    // The newest time accepted for each item id.
    ItemTimes item_times() const;
    void forget() const;

    const std::string& path() const { return path_; }

private:
    std::optional<std::int64_t> highest() const;

    std::string dir_;
    std::string path_;
    std::string items_path_;
};

}  // namespace ferrolith::cli
