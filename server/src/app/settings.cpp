/*
 * Turns the environment and the command line into one Settings value or an error text. Both
 * sources go through the same table of options, whose entries check a value and write it into the
 * settings, so a variable and its flag obey the same rules. The environment is applied first and
 * the arguments after it, each overwriting what was there; checks that compare two settings run
 * last, on the combined result. The first value refused ends the parse, so the settings are
 * complete only when the error is empty and help was not asked for.
 */
#include "app/settings.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace ferrolith {

namespace {

// Reads a whole decimal number within lo..hi, both included. The count of characters used must
// match the length, so "10s" is refused (2 of 3 used) rather than read as 10. Text with no digits
// and numbers too large for long long make stoll throw, which ends as nullopt like the other
// refusals.
std::optional<int64_t> to_int(const std::string& s, int64_t lo, int64_t hi) {
    if (s.empty()) return std::nullopt;
    std::size_t used = 0;
    try {
        long long v = std::stoll(s, &used, 10);
        if (used != s.size() || v < lo || v > hi) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// Splits at commas, trims spaces and tabs around each item and drops blank ones: " a, ,b " gives
// "a" and "b". Blanks inside an item stay.
std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        auto b = item.find_first_not_of(" \t");
        auto e = item.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

// Accepts HOST:PORT, [IPV6]:PORT or :PORT.
bool parse_listen(const std::string& s, Settings& out) {
    std::string host, port;
    if (!s.empty() && s[0] == '[') {
        auto close = s.find(']');
        // A colon must follow the bracket directly. In "[::1]:8787" the bracket closes at index 4,
        // so the host is the 3 characters from index 1 and the port starts at index 6.
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':')
            return false;
        host = s.substr(1, close - 1);
        port = s.substr(close + 2);
    } else {
        auto colon = s.rfind(':');
        if (colon == std::string::npos) return false;
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
    }
    auto p = to_int(port, 0, 65535);
    if (!p) return false;
    // Written only once the port has passed, so a refused address leaves both fields as they were.
    // ":8080" listens on every IPv4 interface, unlike the loopback default that holds when no
    // address is given.
    out.listen_host = host.empty() ? "0.0.0.0" : host;
    out.listen_port = static_cast<int>(*p);
    return true;
}

// One setting that can come from a flag or a variable. With takes_value false the flag stands
// alone and apply receives an empty string, unless the value was attached with "=".
struct Option {
    const char* flag;
    const char* env;
    bool takes_value;
    std::function<std::string(const std::string&, Settings&)> apply;  // returns an error or ""
};

// A whole-number option: its bounds and where it goes, written once; the message that
// refuses a value out of bounds is made from them.
struct Numeric {
    const char* flag;
    const char* env;
    int64_t min, max;
    const char* unit;  // "bytes", "seconds" or nullptr
    std::function<void(int64_t, Settings&)> set;
};

// Bounds are in the unit the user types; the setters convert. Timeouts are given in seconds and
// stored in milliseconds, so 15 becomes 15000. No minimum here is negative, which keeps the cast
// to size_t from wrapping into a huge number.
std::vector<Numeric> numeric_options() {
    auto count = [](std::size_t Settings::*field) {
        return [field](int64_t v, Settings& s) { s.*field = static_cast<std::size_t>(v); };
    };
    auto millis = [](int64_t Settings::*field) {
        return [field](int64_t v, Settings& s) { s.*field = v * 1000; };
    };
    return {
        {"--body-limit", "FERROLITH_BODY_LIMIT", 1024, int64_t(1) << 32, "bytes",
         count(&Settings::body_limit)},
        {"--body-budget", "FERROLITH_BODY_BUDGET", int64_t(1) << 20, int64_t(1) << 40, "bytes",
         count(&Settings::body_budget)},
        {"--token-ttl", "FERROLITH_TOKEN_TTL", 1, 7 * 24 * 3600, "seconds",
         [](int64_t v, Settings& s) { s.token_ttl = v; }},
        {"--threads", "FERROLITH_THREADS", 1, 1024, nullptr, count(&Settings::threads)},
        {"--db-connections", "FERROLITH_DB_CONNECTIONS", 1, 1024, nullptr,
         count(&Settings::db_connections)},
        {"--io-threads", "FERROLITH_IO_THREADS", 0, 256, nullptr, count(&Settings::io_threads)},
        {"--registration-limit", "FERROLITH_REGISTRATION_LIMIT", 1, 1'000'000, nullptr,
         count(&Settings::registration_limit)},
        {"--max-connections", "FERROLITH_MAX_CONNECTIONS", 1, 1'000'000, nullptr,
         count(&Settings::max_connections)},
        {"--max-connections-per-address", "FERROLITH_MAX_CONNECTIONS_PER_ADDRESS", 1, 1'000'000,
         nullptr, count(&Settings::max_connections_per_address)},
        {"--idle-timeout", "FERROLITH_IDLE_TIMEOUT", 1, 3600, "seconds",
         millis(&Settings::idle_timeout_ms)},
        {"--request-timeout", "FERROLITH_REQUEST_TIMEOUT", 1, 3600, "seconds",
         millis(&Settings::request_timeout_ms)},
        {"--poll-wait", "FERROLITH_POLL_WAIT", 0, 120, "seconds", millis(&Settings::poll_wait_ms)},
    };
}

// Builds the whole table: the text options written out, then one entry made from each numeric row.
// A flag or variable absent from here is not read by parse_settings, and such a flag is refused as
// unknown.
std::vector<Option> options() {
    std::vector<Option> out = {
        {"--listen", "FERROLITH_LISTEN", true,
         [](const std::string& v, Settings& s) {
             return parse_listen(v, s) ? "" : "--listen takes HOST:PORT";
         }},
        {"--db", "FERROLITH_DB", true,
         [](const std::string& v, Settings& s) {
             s.db = v;
             return v.empty() ? "--db must not be empty" : "";
         }},
        {"--key-file", "FERROLITH_KEY_FILE", true,
         [](const std::string& v, Settings& s) {
             s.key_file = v;
             return "";
         }},
        {"--cors-origins", "FERROLITH_CORS_ORIGINS", true,
         [](const std::string& v, Settings& s) {
             // Replaces the list, so the default origins are gone once this is set and must be
             // named again if still wanted.
             s.cors_origins = split_list(v);
             return "";
         }},
        {"--tls-cert", "FERROLITH_TLS_CERT", true,
         [](const std::string& v, Settings& s) {
             s.tls_cert = v;
             return "";
         }},
        {"--tls-key", "FERROLITH_TLS_KEY", true,
         [](const std::string& v, Settings& s) {
             s.tls_key = v;
             return "";
         }},
        {"--public-host", "FERROLITH_PUBLIC_HOSTS", true,
         [](const std::string& v, Settings& s) {
             // Appends, so that repeated flags add up; parse_settings clears the environment's
             // names before the first flag.
             for (auto& h : split_list(v)) s.public_hosts.push_back(h);
             return v.empty() ? "--public-host takes a host name" : "";
         }},
        {"--registration", "FERROLITH_REGISTRATION", true,
         [](const std::string& v, Settings& s) {
             if (v != "open" && v != "closed") return "--registration takes open or closed";
             s.registration_open = v == "open";
             return "";
         }},
        {"--trust-forwarded-for", "FERROLITH_TRUST_FORWARDED_FOR", false,
         [](const std::string& v, Settings& s) {
             // Empty means the bare flag was given, since empty variables are skipped before they
             // get here. Another word turns it off: "--trust-forwarded-for=no" overrides a
             // variable set to 1.
             s.trust_forwarded_for = v.empty() || v == "1" || v == "true" || v == "yes";
             return "";
         }},
    };
    for (Numeric n : numeric_options()) {
        std::string refusal = std::string(n.flag) + " takes a number" +
                              (n.unit ? std::string(" of ") + n.unit : std::string()) + " from " +
                              std::to_string(n.min) + " to " + std::to_string(n.max);
        // The lambda keeps its own copies of the row and the message because it outlives both loop
        // variables. The return type is spelled out since one path returns a std::string and the
        // other a literal.
        out.push_back(
            {n.flag, n.env, true, [n, refusal](const std::string& v, Settings& s) -> std::string {
                 auto value = to_int(v, n.min, n.max);
                 if (!value) return refusal;
                 n.set(*value, s);
                 return "";
             }});
    }
    return out;
}

}  // namespace

// Puts the key beside the database file: "sqlite:./data/ferrolith.db" gives "./data/token.key",
// and a bare "vault.db" gives "token.key" in the working directory. The prefix is tested first, so
// a SQLite path that happens to contain "://" still counts as a file. Only the path is worked out;
// nothing is read or created.
std::string default_key_file(const std::string& db) {
    if (db.rfind("sqlite:", 0) == 0 || db.find("://") == std::string::npos) {
        std::string path = db.rfind("sqlite:", 0) == 0 ? db.substr(7) : db;
        auto parent = std::filesystem::path(path).parent_path();
        return (parent.empty() ? std::filesystem::path("token.key") : parent / "token.key")
            .string();
    }
    return "./data/token.key";
}

ParsedArgs parse_settings(int argc, char** argv) {
    ParsedArgs out;
    auto opts = options();
    // Environment first, so flags given on the command line win.
    for (auto& o : opts) {
        // A variable set to nothing counts as unset and leaves the default, so an empty
        // FERROLITH_DB is no error while "--db=" is.
        if (const char* v = std::getenv(o.env); v && *v) {
            std::string err = o.apply(v, out.settings);
            if (!err.empty()) {
                out.error = std::string(o.env) + ": " + err;
                return out;
            }
        }
    }
    bool public_host_flag = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            return out;
        }
        std::string name = arg, value;
        bool has_value = false;
        // Splits at the first "=" only, so a value may contain more of them, as a database address
        // with parameters does.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        const Option* found = nullptr;
        for (auto& o : opts) {
            if (name == o.flag) found = &o;
        }
        if (!found) {
            out.error = "unknown option " + name + " (see --help)";
            return out;
        }
        if (found->takes_value && !has_value) {
            if (i + 1 >= argc) {
                out.error = name + " needs a value";
                return out;
            }
            // The next argument is taken whatever it looks like, even if it starts with "--"; the
            // increment keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        // A repeatable flag: the first one on the command line replaces the environment's list.
        if (name == "--public-host" && !public_host_flag) {
            // Must come before apply, which appends: cleared afterwards, the first name would be
            // lost, and cleared each time, only the last flag would count.
            out.settings.public_hosts.clear();
            public_host_flag = true;
        }
        std::string err = found->apply(value, out.settings);
        if (!err.empty()) {
            out.error = err;
            return out;
        }
    }
    // Checked after both sources are in, because the certificate may come from a variable and the
    // key from a flag.
    if (out.settings.tls_cert.empty() != out.settings.tls_key.empty()) {
        out.error = "--tls-cert and --tls-key go together";
    }
    // Zero is the untouched default and stands for a size chosen elsewhere, so it is not compared.
    // A budget of 1048576 with the default limit of 16777216 is refused, as one allowed body would
    // exceed it.
    if (out.settings.body_budget != 0 && out.settings.body_budget < out.settings.body_limit) {
        out.error = "--body-budget must be at least --body-limit";
    }
    return out;
}

// The defaults are typed out by hand, so a change in Settings or in the option table has to be
// repeated here.
std::string usage_text() {
    return R"(Usage: ferrolith-server [options]

The Ferrolith sync server: keeps each account's encrypted vault and hands it to the
account's devices. It only ever sees ciphertext and the vault's clear header.

Options (each also read from the environment variable shown; flags win):
  --listen HOST:PORT        address to listen on            FERROLITH_LISTEN
                            (default 127.0.0.1:8787)
  --db LOCATION             sqlite:PATH or postgresql://...  FERROLITH_DB
                            (default sqlite:./data/ferrolith.db)
  --key-file PATH           token signing key; made with     FERROLITH_KEY_FILE
                            mode 0600 when missing (default: token.key next to the
                            SQLite file, or ./data/token.key with PostgreSQL). Every
                            process sharing a database must use the same key.
                            FERROLITH_TOKEN_KEY (64+ hex digits) gives the key itself.
  --cors-origins A,B        origins allowed to call the API  FERROLITH_CORS_ORIGINS
                            from a web view (default ferrolith://localhost,
                            http://ferrolith.localhost)
  --tls-cert PATH           serve HTTPS with this certificate FERROLITH_TLS_CERT
  --tls-key PATH            ... and this private key          FERROLITH_TLS_KEY
  --body-limit BYTES        largest body that carries a      FERROLITH_BODY_LIMIT
                            vault (default 16777216); other requests take 8 KiB
  --body-budget BYTES       request-body bytes held at once  FERROLITH_BODY_BUDGET
                            over all connections; beyond it a request waits briefly,
                            then gets 503 (default: a quarter of the memory, 32 to
                            256 MiB)
  --token-ttl SECONDS       token lifetime (default 900)     FERROLITH_TOKEN_TTL
  --threads N               worker threads that run requests FERROLITH_THREADS
                            and wait for the database (default 128)
  --io-threads N            network threads (default 0: one  FERROLITH_IO_THREADS
                            per core)
  --db-connections N        database connections (default 16) FERROLITH_DB_CONNECTIONS
  --trust-forwarded-for     take the client address from the FERROLITH_TRUST_FORWARDED_FOR
                            last X-Forwarded-For entry (only behind a reverse proxy)
  --public-host NAME        a Host name served on a loopback FERROLITH_PUBLIC_HOSTS (A,B)
                            listener besides localhost, 127.0.0.1 and [::1]: the
                            name a reverse proxy forwards (repeatable)
  --registration MODE       open (default) or closed         FERROLITH_REGISTRATION
  --registration-limit N    new accounts per client address  FERROLITH_REGISTRATION_LIMIT
                            per hour (default 10)
  --max-connections N       open connections in all          FERROLITH_MAX_CONNECTIONS
                            (default 1024)
  --max-connections-per-address N                            FERROLITH_MAX_CONNECTIONS_PER_ADDRESS
                            open connections per client address (default 128)
  --idle-timeout SECONDS    how long a connection may wait   FERROLITH_IDLE_TIMEOUT
                            for its next request (default 15)
  --request-timeout SECONDS time to send one whole request   FERROLITH_REQUEST_TIMEOUT
                            (default 30)
  --poll-wait SECONDS       the longest a pull of what changed FERROLITH_POLL_WAIT
                            waits for news (default 30; 0: never waits). A waiting
                            pull holds a connection, never a worker; at most half
                            of --max-connections wait at once, and a quarter of
                            --max-connections-per-address from one address
  --help                    show this text

Logs one line per request to standard error: method, path, status, duration.
)";
}

}  // namespace ferrolith
