/*
 * Gives commands their common plumbing: output that survives partial writes, settings merged from
 * arguments, environment and config file, and the version memory. Settings come first, because the
 * memory and the password prompt are both built from the resolved account. Failures meant for the
 * user are thrown as UserError.
 */
#include "app/command_support.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "lib/errors.h"
#include "lib/printable.h"
#include "platform/password_input.h"

namespace ferrolith::cli {

void write_out(std::string_view text) {
    while (!text.empty()) {
        // write may take only part of the text: if it accepts 4 of 10 bytes, the loop goes round
        // with the other 6.
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Standard output was left non-blocking by whoever opened it: wait until it drains.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            (void)poll(&out, 1, -1);
            continue;
        }
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) throw UserError("Could not write to standard output.");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

VersionMemory memory_for(const Settings& settings, const EnvLookup& env) {
    std::optional<std::string> dir = state_dir(env);
    if (!dir) {
        throw UserError(
            "Set HOME or XDG_STATE_HOME: the highest vault version seen is kept there.");
    }
    return VersionMemory(*dir, settings.server, settings.account);
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit,
                                           const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[4096];
    // The last short block sets the fail bit, so gcount keeps it: 5000 bytes arrive as 4096, then
    // 904.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit)
            throw UserError(std::string("The ") + what + " " + path + " is too large.");
    }
    return text;
}

Settings load_settings(const Arguments& args, const EnvLookup& env) {
    std::optional<std::string> config;
    // A config file that cannot be opened leaves `config` empty, which is no error here.
    if (auto path = config_path(env)) config = read_small_file(*path, 64 * 1024, "config file");
    return resolve_settings(args, env, config);
}

std::function<SecureString()> password_source(const Arguments& args, const Settings& settings) {
    // Both arguments are captured by reference and must outlive the returned function.
    return [&args, &settings] {
        if (args.password_fd) return read_password_fd(*args.password_fd);
        return read_password_tty("Master password for " + printable(settings.account) + ": ");
    };
}

}  // namespace ferrolith::cli
