/*
 * Turns flags, environment variables and config text into one account and one checked server
 * address, and works out the per-user file locations. resolve_settings takes each value from the
 * first source that supplies it and sends the server through checked_server_url, which uses
 * url_host and is_loopback_host to decide whether plain http is acceptable. The environment is
 * reached through the EnvLookup passed in and the config text arrives already read, so nothing
 * here opens a file.
 */
#include "lib/settings.h"

#include "lib/errors.h"

#include <arpa/inet.h>

namespace ferrolith::cli {

namespace {

std::string trim(std::string s) {
    const char* blanks = " \t\r\n";
    std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Scans to the end instead of stopping at the first match, so the last assignment of a repeated
// key wins. The split is at the first '=', so "key = a=b" gives "a=b". A key with nothing after
// the '=' yields an empty string, not nullopt.
std::optional<std::string> config_value(const std::string& text, const std::string& key) {
    std::size_t pos = 0;
    std::optional<std::string> found;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line =
            trim(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        // Without a further newline pos jumps to the end, so an unterminated last line is still
        // read and the loop stops.
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (trim(line.substr(0, eq)) == key) found = trim(line.substr(eq + 1));
    }
    return found;
}

std::string lower_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The XDG variable counts only when it holds an absolute path; an empty or relative one falls
// through to HOME.
std::optional<std::string> home_based(const EnvLookup& env, const char* xdg, const char* fallback) {
    if (auto v = env(xdg); v && !v->empty() && (*v)[0] == '/') return *v;
    if (auto home = env("HOME"); home && !home->empty()) return *home + fallback;
    return std::nullopt;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    std::string h = lower_ascii(host);
    if (h == "localhost") return true;
    // Decided by parsing the literal, never by its text: "127.evil.example" is a name.
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
        in6_addr v6{};
        std::string inner = h.substr(1, h.size() - 2);
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

std::string url_host(const std::string& url) {
    std::size_t scheme = url.find("://");
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    // "[::1]:8080" is cut after the bracket, because a cut at the first ':' would leave only "[".
    // Without a closing bracket npos + 1 wraps to 0 and the host comes out empty.
    if (!host.empty() && host[0] == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

std::string checked_server_url(std::string url) {
    url = trim(url);
    std::string lower = lower_ascii(url);
    bool https = lower.rfind("https://", 0) == 0;
    bool http = lower.rfind("http://", 0) == 0;
    if (!https && !http)
        throw UserError(
            "The server address must begin with https:// (or http:// on this machine).");
    std::string rest = url.substr(https ? 8 : 7);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string::npos) {
        throw UserError("The server address has no usable host.");
    }
    if (rest.find_first_of("?#") != std::string::npos) {
        throw UserError("The server address must not carry a query or fragment.");
    }
    if (http && !is_loopback_host(url_host(url))) {
        throw UserError("Use https:// for a server that is not on this machine.");
    }
    if (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

Settings resolve_settings(const Arguments& args, const EnvLookup& env,
                          const std::optional<std::string>& config_text) {
    // A flag that is present wins even when its value is empty, which then ends in the
    // missing-value error below; empty variables and config values are passed over for the next
    // source.
    auto pick = [&](const std::optional<std::string>& flag, const char* var, const char* key) {
        if (flag) return *flag;
        if (auto v = env(var); v && !v->empty()) return *v;
        if (config_text) {
            if (auto v = config_value(*config_text, key); v && !v->empty()) return *v;
        }
        return std::string();
    };
    Settings s;
    std::string server = pick(args.server, "FERROLITH_SERVER", "server");
    s.account = pick(args.account, "FERROLITH_ACCOUNT", "account");
    if (server.empty()) throw UserError("No server: give --server URL or set FERROLITH_SERVER.");
    if (s.account.empty())
        throw UserError("No account: give --account NAME or set FERROLITH_ACCOUNT.");
    s.server = checked_server_url(server);
    return s;
}

std::optional<std::string> config_path(const EnvLookup& env) {
    auto dir = home_based(env, "XDG_CONFIG_HOME", "/.config");
    if (!dir) return std::nullopt;
    return *dir + "/ferrolith/cli.conf";
}

std::optional<std::string> cache_dir(const EnvLookup& env) {
    auto dir = home_based(env, "XDG_CACHE_HOME", "/.cache");
    if (!dir) return std::nullopt;
    return *dir + "/ferrolith";
}

std::optional<std::string> state_dir(const EnvLookup& env) {
    auto dir = home_based(env, "XDG_STATE_HOME", "/.local/state");
    if (!dir) return std::nullopt;
    return *dir + "/ferrolith";
}

}  // namespace ferrolith::cli
