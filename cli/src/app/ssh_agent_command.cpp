// ssh-agent: the vault's SSH keys served to the OpenSSH tools until interrupted.
#include <openssl/crypto.h>

#include <iostream>

#include "app/command_support.h"
#include "lib/errors.h"
#include "lib/printable.h"
#include "ssh/agent_server.h"

namespace ferrolith::cli {

namespace {

std::vector<ssh::ServedKey> read_keys(const OpenedVault& vault) {
    std::vector<ssh::ServedKey> keys;
    for (const Json& item : vault.reader->items("cryptoKey")) {
        auto member = [&](const char* name) -> std::string_view {
            auto it = item.find(name);
            if (it == item.end() || !it->is_string()) return {};
            return it->get_ref<const std::string&>();
        };
        if (member("keyType") != "ssh") continue;
        std::string comment = ssh::key_comment(member("name"));
        ssh::KeyLoad load = ssh::load_private_key(member("privateKey"));
        if (!load.key) {
            std::cerr << "ferrolith-cli: skipped \"" << comment << "\": " << load.problem << ".\n";
            continue;
        }
        bool duplicate = false;
        for (const ssh::ServedKey& k : keys)
            duplicate |= k.key.public_blob == load.key->public_blob;
        if (!duplicate) keys.push_back({std::move(*load.key), std::move(comment)});
    }
    return keys;
}

std::string shell_quoted(const std::string& s) {
    if (s.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
        std::string::npos) {
        return s;
    }
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int ssh_agent_command(const Arguments& args, const EnvLookup& env) {
    // Private keys parsed by OpenSSL go to its secure heap: locked, and wiped when freed.
    if (!CRYPTO_secure_malloc_initialized()) (void)CRYPTO_secure_malloc_init(1 << 20, 32);
    Settings settings = load_settings(args, env);
    VersionMemory memory = memory_for(settings, env);
    // Asked once: a re-read on SIGHUP must not need a terminal.
    SecureString password = password_source(args, settings)();
    auto same_password = [&password] { return password; };
    std::string path =
        args.socket ? *args.socket : ssh::default_socket_path(env("XDG_RUNTIME_DIR"));

    std::vector<ssh::ServedKey> keys;
    {
        OpenedVault vault = open_vault(settings, same_password, memory);
        memory.remember(vault.version);
        keys = read_keys(vault);
    }
    ssh::AgentServer server(path);
    write_out("SSH_AUTH_SOCK=" + shell_quoted(server.path()) + "; export SSH_AUTH_SOCK;\n");
    std::cerr << "ferrolith-cli: serving " << keys.size() << " SSH key"
              << (keys.size() == 1 ? "" : "s") << " until interrupted.\n";

    server.serve(keys, [&] {
        try {
            OpenedVault vault = open_vault(settings, same_password, memory);
            memory.remember(vault.version);
            keys = read_keys(vault);
            std::cerr << "ferrolith-cli: re-read the vault; serving " << keys.size() << " SSH key"
                      << (keys.size() == 1 ? "" : "s") << ".\n";
        } catch (const std::exception& e) {
            std::cerr << "ferrolith-cli: could not re-read the vault (" << printable(e.what(), 600)
                      << "); the keys read before are still served.\n";
        }
    });
    keys.clear();
    return 0;
}

}  // namespace ferrolith::cli
