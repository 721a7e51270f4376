// run: the command started with its secret references resolved, its output masked.
#include "app/command_table.h"
#include "app/item_lookup.h"
#include "app/vault_access.h"
#include "lib/env_file.h"
#include "lib/errors.h"
#include "lib/reference.h"
#include "platform/child_runner.h"
#include "platform/small_file.h"

#include <algorithm>

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable.
extern char** environ;

namespace ferrolith::cli {

namespace {

// Works in three stages: collect the variables, resolve those that are references, then build
// NAME=value lines for the child. A lookup that throws ends the command before the child is
// started.
int run_with_secrets(const Arguments& args, const EnvLookup& env) {
    // The child's environment: ours, then the env file's lines (which win).
    std::vector<std::pair<std::string, std::string>> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view line(*e);
        // The split is at the first equals sign, so "A=b=c" becomes the name A with the value
        // "b=c". Entries without one are not passed on.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        entries.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    if (args.env_file) {
        std::optional<std::string> text =
            read_small_file(*args.env_file, kMaxEnvFileBytes, "environment file");
        if (!text) throw UserError("Cannot read the environment file " + *args.env_file + ".");
        for (auto& [name, value] : parse_env_file(*text)) {
            auto same = [&](const auto& entry) { return entry.first == name; };
            // Erasing each earlier entry of that name before appending leaves one per name from
            // the file, so when the file repeats a name its last line wins.
            entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
            entries.emplace_back(name, value);
        }
    }
    // Holds positions in entries, and resolved below is indexed the same way, so entries must not
    // be reordered or resized from here on.
    std::vector<std::size_t> references;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (is_reference(entries[i].second)) references.push_back(i);
    }

    ChildLaunch launch;
    launch.argv = args.child_command;
    launch.mask = args.mask;
    // When the password is read from descriptor 0, standard input is already taken for it, so the
    // child is given an empty one.
    launch.empty_stdin = args.password_fd == 0;
    std::vector<SecureString> resolved(entries.size());
    if (!references.empty()) {
        std::vector<Reference> parsed;
        // All references are parsed before the vault is opened, so an error in one of them comes
        // up before any login. The single lookup that follows lets several references by name
        // share one pass over the items.
        for (std::size_t i : references) parsed.push_back(parse_reference(entries[i].second));
        OpenedVault vault = open_vault_for(args, env);
        ItemLookup lookup(*vault.reader);
        for (std::size_t k = 0; k < references.size(); ++k) {
            Json item = lookup.find(parsed[k].item);
            resolved[references[k]] = field_value(item, parsed[k].field);
            // Kept only as long as the child runs, and only to mask its output.
            if (launch.mask) launch.secrets.push_back(resolved[references[k]]);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SecureString line(entries[i].first.data(), entries[i].first.size());
        line.push_back('=');
        // An empty slot means the entry was not a reference: field_value throws rather than return
        // an empty text. Those entries keep their value unchanged.
        if (!resolved[i].empty()) {
            line += resolved[i];
        } else {
            line.append(entries[i].second.data(), entries[i].second.size());
        }
        launch.environment.push_back(std::move(line));
    }
    // From here the secrets are carried by launch alone, in the environment lines and, when
    // masking, in the list of texts to conceal.
    resolved.clear();
    return run_child(std::move(launch));
}

}  // namespace

// The entry takes no operands of its own; what follows the dashes becomes child_command.
CommandEntry run_entry() {
    return {
        "run",
        "-- COMMAND ...",
        0,
        0,
        AfterDashes::ChildCommand,
        {"--env-file", "--no-mask"},
        "run COMMAND with ferrolith://ITEM/FIELD variables replaced by their secrets",
        "Every environment value of the form ferrolith://ITEM/FIELD (or ferrolith://ITEM for\n"
        "the item's first secret field) is replaced by that secret; the vault is opened only\n"
        "when some value refers to it. Secrets the command prints on its standard output or\n"
        "error are shown as <concealed> unless --no-mask. Masking compares exact bytes within\n"
        "one stream: a secret the command transforms (encodes, splits across its two streams)\n"
        "is not recognised.\n\n"
        "Example:\n  DB_PASSWORD=ferrolith://orders-db/password ferrolith-cli run -- ./migrate\n",
        run_with_secrets};
}

}  // namespace ferrolith::cli
