// get and totp: one item, found by id or name.
#include "app/command_table.h"
#include "app/item_lookup.h"
#include "app/terminal_output.h"
#include "app/vault_access.h"
#include "lib/errors.h"
#include "lib/item_types.h"
#include "lib/totp.h"

#include <chrono>

namespace ferrolith::cli {

namespace {

// Reading operands[0] unchecked relies on the entry below, which asks for one or two operands.
// With --json the function returns before FIELD is looked at, so a second operand has no effect
// there.
int get_command(const Arguments& args, const EnvLookup& env) {
    OpenedVault vault = open_vault_for(args, env);
    ItemLookup lookup(*vault.reader);
    Json item = lookup.find(args.operands[0]);
    if (args.json) {
        // The replace handler turns invalid UTF-8 into replacement characters; with the default
        // handler dump would throw and a single bad name would make the item unprintable.
        std::string text = item.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        write_out(text);
        // The dump holds the item's secrets in an ordinary string, so it is overwritten before its
        // memory is released.
        wipe(text.data(), text.size());
        return 0;
    }
    std::optional<std::string> field;
    if (args.operands.size() > 1) field = args.operands[1];
    SecureString value = field_value(item, field);
    // One final newline: a value such as a private key may already end with one.
    if (args.newline && (value.empty() || value.back() != '\n')) value.push_back('\n');
    write_out(value);
    return 0;
}

int totp_command(const Arguments& args, const EnvLookup& env) {
    OpenedVault vault = open_vault_for(args, env);
    ItemLookup lookup(*vault.reader);
    Json item = lookup.find(args.operands[0]);
    std::optional<std::string> seed = string_member(item, "totp");
    if (!seed || seed->empty()) throw UserError("The item has no authenticator secret.");
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // The clock is passed in as milliseconds since the Unix epoch. The seed is wiped straight
    // after this call and before the result is tested, so the error path leaves that copy
    // overwritten too.
    std::optional<OneTimeCode> code = current_totp(*seed, now);
    wipe(seed->data(), seed->size());
    if (!code)
        throw VaultError(
            "Invalid TOTP secret: the item's authenticator secret is not a base32 seed or an "
            "otpauth://totp/ link, or has an unusable code length or period.");
    code->code.push_back('\n');
    write_out(code->code);
    return 0;
}

// Builds its text from the same type table that field_value's default comes from. A type with the
// fields username, password and totp, the last two secret, gives "username password* totp": the
// flag drops at the first secret field, so later ones get no star.
std::string field_names() {
    std::string out = "Fields of each type (the first secret one, marked *, is the default):\n";
    for (const TypeInfo& type : item_types()) {
        std::string line = "  " + type.type + " (" + type.label + "):";
        bool first_secret = true;
        for (const FieldInfo& f : type.fields) {
            line += " " + f.key;
            if (f.secret && first_secret) line += "*";
            if (f.secret) first_secret = false;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

CommandEntry get_entry() {
    CommandEntry entry{
        "get",
        "ITEM [FIELD]",
        1,
        2,
        AfterDashes::Operands,
        {"--json", "--no-newline"},
        "a field of an item; without FIELD its first secret field",
        "ITEM is an id or a name (any case, when only one item has it); an id "
        "that begins\nwith \"--\" goes after \"--\". FIELD is a field of the item's type "
        "or the name of one of\nits custom fields. --json prints the whole item.\n\n"
        "Example:\n  ferrolith-cli get GitHub password\n",
        get_command};
    // The function itself is stored, not its text, so the field list is put together when the help
    // asks for it.
    entry.more_help = field_names;
    return entry;
}

CommandEntry totp_entry() {
    return {"totp",
            "ITEM",
            1,
            1,
            AfterDashes::Operands,
            {},
            "the item's current one-time code",
            "Example:\n  ferrolith-cli totp GitHub\n",
            totp_command};
}

}  // namespace ferrolith::cli
