#include "app/commands.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "app/item_lookup.h"
#include "app/open_vault.h"
#include "lib/env_file.h"
#include "lib/errors.h"
#include "lib/item_types.h"
#include "lib/printable.h"
#include "lib/reference.h"
#include "lib/totp.h"
#include "lib/unicode.h"
#include "platform/child_runner.h"
#include "platform/password_input.h"

extern char** environ;

namespace ferrolith::cli {

namespace {

void write_out(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Standard output was left non-blocking by whoever opened it: wait until it drains.
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            (void)poll(&out, 1, -1);
            continue;
        }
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
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit)
            throw UserError(std::string("The ") + what + " " + path + " is too large.");
    }
    return text;
}

Settings load_settings(const Arguments& args, const EnvLookup& env) {
    std::optional<std::string> config;
    if (auto path = config_path(env)) config = read_small_file(*path, 64 * 1024, "config file");
    return resolve_settings(args, env, config);
}

std::function<SecureString()> password_source(const Arguments& args, const Settings& settings) {
    return [&args, &settings] {
        if (args.password_fd) return read_password_fd(*args.password_fd);
        return read_password_tty("Master password for " + printable(settings.account) + ": ");
    };
}

// Columns are counted in code points: close enough for names in a terminal.
std::size_t display_width(const std::string& text) {
    std::size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xc0) != 0x80;
    return chars;
}

std::string pad(const std::string& text, std::size_t width) {
    std::size_t chars = display_width(text);
    return text + std::string(width > chars ? width - chars : 0, ' ');
}

int list_command(const Arguments& args, const OpenedVault& vault) {
    std::optional<std::string> type;
    if (args.type) {
        for (const TypeInfo& info : item_types()) {
            if (to_lower(info.type) == to_lower(*args.type)) type = info.type;
        }
        if (!type) {
            std::string known;
            for (const TypeInfo& info : item_types())
                known += (known.empty() ? "" : ", ") + info.type;
            throw UserError("Unknown item type '" + *args.type + "'; the types are: " + known +
                            ".");
        }
    }
    std::vector<Json> items = vault.reader->items(type);
    SecureString query = to_lower(args.search.value_or(""));
    std::string_view q(query);
    while (!q.empty() && std::isspace(static_cast<unsigned char>(q.front()))) q.remove_prefix(1);
    while (!q.empty() && std::isspace(static_cast<unsigned char>(q.back()))) q.remove_suffix(1);

    struct Row {
        const Json* item;
        std::size_t index;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!q.empty() && search_text(items[i]).find(q) == std::string::npos) continue;
        rows.push_back({&items[i], i});
    }
    // Favourites first, then the newest, as the window lists them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        bool fa = a.item->value("favorite", Json(false)) == Json(true);
        bool fb = b.item->value("favorite", Json(false)) == Json(true);
        if (fa != fb) return fa;
        double ua = (*a.item)["updatedAt"].is_number() ? (*a.item)["updatedAt"].get<double>() : 0;
        double ub = (*b.item)["updatedAt"].is_number() ? (*b.item)["updatedAt"].get<double>() : 0;
        return ua > ub;
    });

    if (args.json) {
        Json out = Json::array();
        for (const Row& r : rows) {
            Json entry = Json::object();
            entry["id"] = string_member(*r.item, "id").value_or("");
            entry["name"] = string_member(*r.item, "name").value_or("");
            entry["type"] = string_member(*r.item, "type").value_or("");
            entry["subtitle"] = item_subtitle(*r.item);
            out.push_back(std::move(entry));
        }
        write_out(out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
        return 0;
    }
    std::vector<std::array<std::string, 4>> table;
    table.push_back({"NAME", "TYPE", "SUBTITLE", "ID"});
    for (const Row& r : rows) {
        std::string name = string_member(*r.item, "name").value_or("");
        table.push_back({printable(name.empty() ? "Untitled" : name, 200),
                         printable(string_member(*r.item, "type").value_or(""), 40),
                         printable(item_subtitle(*r.item), 200),
                         printable(string_member(*r.item, "id").value_or(""), 80)});
    }
    std::array<std::size_t, 4> width{};
    for (const auto& row : table) {
        for (std::size_t c = 0; c < 4; ++c) width[c] = std::max(width[c], display_width(row[c]));
    }
    std::string out;
    for (const auto& row : table) {
        out += pad(row[0], width[0] + 2) + pad(row[1], width[1] + 2) + pad(row[2], width[2] + 2) +
               row[3] + "\n";
    }
    write_out(out);
    return 0;
}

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

int run_run_command(const Arguments& args, const EnvLookup& env) {
    // The child's environment: ours, then the env file's lines (which win).
    std::vector<std::pair<std::string, std::string>> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view line(*e);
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
            entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
            entries.emplace_back(name, value);
        }
    }
    std::vector<std::size_t> references;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (is_reference(entries[i].second)) references.push_back(i);
    }

    ChildSpec spec;
    spec.argv = args.child_command;
    spec.mask = args.mask;
    std::vector<SecureString> resolved(entries.size());
    if (!references.empty()) {
        std::vector<Reference> parsed;
        for (std::size_t i : references) parsed.push_back(parse_reference(entries[i].second));
        Settings settings = load_settings(args, env);
        VersionMemory memory = memory_for(settings, env);
        OpenedVault vault = open_vault(settings, password_source(args, settings), memory);
        ItemLookup lookup(*vault.reader);
        for (std::size_t k = 0; k < references.size(); ++k) {
            Json item = lookup.find(parsed[k].item);
            resolved[references[k]] = field_value(item, parsed[k].field);
            spec.secrets.push_back(resolved[references[k]]);
        }
        memory.remember(vault.version);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SecureString line(entries[i].first.data(), entries[i].first.size());
        line.push_back('=');
        if (!resolved[i].empty()) {
            line += resolved[i];
        } else {
            line.append(entries[i].second.data(), entries[i].second.size());
        }
        spec.environment.push_back(std::move(line));
    }
    resolved.clear();
    return run_child(std::move(spec));
}

}  // namespace

int run_command(const Arguments& args, const EnvLookup& env) {
    if (args.command == "run") return run_run_command(args, env);
    Settings settings = load_settings(args, env);
    VersionMemory memory = memory_for(settings, env);
    if (args.command == "reset-version") {
        memory.forget();
        std::cerr << "ferrolith-cli: forgot the highest vault version seen for this server and "
                     "account.\n";
        return 0;
    }
    OpenedVault vault = open_vault(settings, password_source(args, settings), memory);
    int code = 0;
    if (args.command == "list") code = list_command(args, vault);
    if (args.command == "get") code = get_command(args, vault);
    if (args.command == "totp") code = totp_command(args, vault);
    memory.remember(vault.version);
    return code;
}

}  // namespace ferrolith::cli
