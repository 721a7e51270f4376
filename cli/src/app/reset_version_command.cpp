// reset-version: forgets the highest vault version and the item times seen, after a server
// restored from backup.
#include "app/command_table.h"
#include "app/vault_access.h"

#include <iostream>

namespace ferrolith::cli {

namespace {

int reset_version_command(const Arguments& args, const EnvLookup& env) {
    Settings settings = load_settings(args, env);
    memory_for(settings, env).forget();
    std::cerr << "ferrolith-cli: forgot the highest vault version and the item times seen for "
                 "this server and account.\n";
    return 0;
}

}  // namespace

CommandEntry reset_version_entry() {
    return {"reset-version",
            "",
            0,
            0,
            AfterDashes::Refused,
            {},
            "forget the highest vault version seen from this server for this account",
            "Use it after the server was restored from a backup: until then an older vault, or\n"
            "an older record of an item, is refused as a possible rollback.\n\n"
            "Example:\n  ferrolith-cli reset-version\n",
            reset_version_command};
}

}  // namespace ferrolith::cli
