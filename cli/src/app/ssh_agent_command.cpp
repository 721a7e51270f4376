// ssh-agent: the vault's SSH keys served to the OpenSSH tools until interrupted.
#include "app/command_table.h"
#include "app/session_client.h"
#include "app/terminal_output.h"
#include "app/vault_access.h"
#include "lib/errors.h"
#include "lib/printable.h"
#include "platform/full_write.h"
#include "platform/local_server.h"
#include "platform/session_socket.h"
#include "ssh/agent_protocol.h"

#include <openssl/crypto.h>

#include <unistd.h>

namespace ferrolith::cli {

namespace {

// One line of news on standard error, written at once: the agent runs for hours beside tools
// that read its lines as they come, and a line sent in pieces could be read half-written.
void tell(const std::string& line) {
    (void)write_fully(STDERR_FILENO, "ferrolith-cli: " + line + "\n");
}

std::string key_count(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " SSH key" : " SSH keys");
}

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
            tell("skipped \"" + comment + "\": " + load.problem + ".");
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

// Opens the vault as every command does: a running session's keys (asked again at each
// re-read, so a session refreshed or relocked is followed), else the master password, asked
// once and kept in locked memory so that a re-read needs no terminal.
class VaultOpener {
public:
    VaultOpener(const Arguments& args, const EnvLookup& env)
        : args_(args),
          env_(env),
          settings_(load_settings(args, env)),
          memory_(memory_for(settings_, env)) {}

    OpenedVault open(bool first) {
        OpenedVault vault = open_once(first);
        memory_.remember(vault.version, (*vault.document)["records"]);
        return vault;
    }

private:
    OpenedVault open_once(bool first) {
        if (!args_.password_fd && !password_) {
            if (std::optional<HeldKeys> held = session_keys(settings_, env_)) {
                used_session_ = true;
                return open_vault_with_keys(settings_, std::move(*held), memory_);
            }
            if (used_session_ || !first) {
                throw VaultError("the session has ended; run ferrolith-cli unlock");
            }
        }
        if (!password_) password_ = password_source(args_, settings_)();
        return open_vault(
            settings_, [this] { return *password_; }, memory_);
    }

    const Arguments& args_;
    const EnvLookup& env_;
    Settings settings_;
    VersionMemory memory_;
    std::optional<SecureString> password_;
    bool used_session_ = false;
};

// $XDG_RUNTIME_DIR/ferrolith/ssh-agent.sock, beside the sessions, in the same private folder.
std::string default_agent_socket(const EnvLookup& env) {
    std::optional<std::string> dir = session_dir(env);
    if (!dir)
        throw UserError("$XDG_RUNTIME_DIR is not set; give the agent a socket with --socket PATH.");
    make_private_dir(*dir);
    return *dir + "/ssh-agent.sock";
}

LocalServerOptions agent_socket_options() {
    LocalServerOptions o;
    o.what = "agent";
    o.max_message = ssh::kMaxMessage;
    o.refusal = SecureBytes{ssh::kFailure};
    o.wake_every = std::chrono::minutes(1);
    return o;
}

int ssh_agent_command(const Arguments& args, const EnvLookup& env) {
    // Private keys parsed by OpenSSL go to its secure heap: locked, and wiped when freed.
    if (!CRYPTO_secure_malloc_initialized()) (void)CRYPTO_secure_malloc_init(1 << 20, 32);
    VaultOpener opener(args, env);
    std::string path = args.socket ? *args.socket : default_agent_socket(env);
    std::vector<ssh::ServedKey> keys = read_keys(opener.open(true));
    LocalServer server(path, agent_socket_options());
    write_out("SSH_AUTH_SOCK=" + shell_quoted(server.path()) + "; export SSH_AUTH_SOCK;\n");
    tell("serving " + key_count(keys.size()) + " until interrupted.");

    LocalServerHooks hooks;
    hooks.answer = [&](LocalPeer& peer, std::string_view request) {
        // The protocol marks a connection forwarded (ssh -A) when ssh says so; the socket
        // keeps such connections from taking the room local ones need.
        ssh::ConnectionState state{peer.forwarded};
        LocalAnswer a;
        a.body = ssh::answer(keys, state, request);
        peer.forwarded = state.forwarded;
        return a;
    };
    hooks.on_hangup = [&] {
        try {
            keys = read_keys(opener.open(false));
            tell("re-read the vault; serving " + key_count(keys.size()) + ".");
        } catch (const std::exception& e) {
            tell("could not re-read the vault (" + printable(e.what(), 600) +
                 "); the keys read before are still served.");
        }
    };
    server.serve(hooks);
    keys.clear();
    return 0;
}

}  // namespace

CommandEntry ssh_agent_entry() {
    return {"ssh-agent",
            "",
            0,
            0,
            AfterDashes::Refused,
            {"--socket"},
            "serve the vault's SSH keys to ssh, ssh-add and git until interrupted",
            "Serves every encryption key item of key type \"ssh\" whose private key it can read\n"
            "(unencrypted OpenSSH or PEM: Ed25519, ECDSA P-256/384/521, RSA of 2048 bits and up),\n"
            "named after its item, to processes of your own user id. Requests to add, remove or\n"
            "lock keys are refused, and a connection that ssh forwarded to another host (ssh -A)\n"
            "gets no signature. SIGHUP reads the vault from the server again; SIGTERM or SIGINT\n"
            "ends it. Keys it cannot serve are named on standard error.\n"
            "\n"
            "Example:\n"
            "  ferrolith-cli ssh-agent     # in its own terminal; then, in another:\n"
            "  export SSH_AUTH_SOCK=$XDG_RUNTIME_DIR/ferrolith/ssh-agent.sock\n"
            "  ssh-add -l\n",
            ssh_agent_command};
}

}  // namespace ferrolith::cli
