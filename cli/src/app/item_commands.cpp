// get and totp: one item, found by id or exact name.
#include <chrono>

#include "app/command_support.h"
#include "app/item_lookup.h"
#include "lib/errors.h"
#include "lib/item_types.h"
#include "lib/totp.h"

namespace ferrolith::cli {

int get_command(const Arguments& args, const OpenedVault& vault) {
    ItemLookup lookup(*vault.reader);
    Json item = lookup.find(args.operands[0]);
    if (args.json) {
        std::string text = item.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        write_out(text);
        wipe(text.data(), text.size());
        return 0;
    }
    std::optional<std::string> field;
    if (args.operands.size() > 1) field = args.operands[1];
    SecureString value = field_value(item, field);
    if (args.newline) value.push_back('\n');
    write_out(value);
    return 0;
}

int totp_command(const Arguments& args, const OpenedVault& vault) {
    ItemLookup lookup(*vault.reader);
    Json item = lookup.find(args.operands[0]);
    std::optional<std::string> seed = string_member(item, "totp");
    if (!seed || seed->empty()) throw UserError("The item has no authenticator secret.");
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::optional<OneTimeCode> code = current_totp(*seed, now);
    wipe(seed->data(), seed->size());
    if (!code)
        throw VaultError("The item's authenticator secret has an unusable code length or period.");
    code->code.push_back('\n');
    write_out(code->code);
    return 0;
}

}  // namespace ferrolith::cli
