// list: name, type, subtitle and id of the items, filtered and in the window's order.
#include "app/command_table.h"
#include "app/terminal_output.h"
#include "app/vault_access.h"
#include "lib/errors.h"
#include "lib/item_types.h"
#include "lib/printable.h"
#include "lib/unicode.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ferrolith::cli {

namespace {

// Columns are counted in code points: close enough for names in a terminal.
std::size_t display_width(const std::string& text) {
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 of
    // "é" count as one.
    for (unsigned char c : text) chars += (c & 0xc0) != 0x80;
    return chars;
}

std::string pad(const std::string& text, std::size_t width) {
    std::size_t chars = display_width(text);
    // Text wider than the column is returned whole; without the comparison the unsigned
    // subtraction would wrap round.
    return text + std::string(width > chars ? width - chars : 0, ' ');
}

// Resolves the type filter, opens the vault, filters, sorts, then prints JSON or a table. The type
// is checked first so that a mistyped one fails before the vault is opened.
int list_command(const Arguments& args, const EnvLookup& env) {
    std::optional<std::string> type;
    if (args.type) {
        const TypeInfo* info = type_by_name_or_label(*args.type);
        if (info == nullptr) {
            std::string known;
            for (const TypeInfo& t : item_types())
                known += (known.empty() ? "" : ", ") + t.type + " (" + t.label + ")";
            throw UserError("Unknown item type '" + *args.type + "'; the types are: " + known +
                            ".");
        }
        type = info->type;
    }
    OpenedVault vault = open_vault_for(args, env);
    std::vector<Json> items = vault.reader->items(type);
    SecureString query = to_lower(args.search.value_or(""));
    // Trimming moves only this view, so `query` must stay alive and unchanged while `q` is used: "
    // Git " becomes "git". A search of nothing but spaces ends up empty and keeps every item.
    std::string_view q(query);
    while (!q.empty() && std::isspace(static_cast<unsigned char>(q.front()))) q.remove_prefix(1);
    while (!q.empty() && std::isspace(static_cast<unsigned char>(q.back()))) q.remove_suffix(1);

    struct Row {
        const Json* item;
        std::size_t index;
    };
    // Rows point into `items`, which must not grow or be reordered from here on.
    std::vector<Row> rows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!q.empty() && search_text(items[i]).find(q) == std::string::npos) continue;
        rows.push_back({&items[i], i});
    }
    // Favourites first, then the newest, as the window lists them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Only a JSON true makes a favourite; an absent member or any other value does not.
        bool fa = a.item->value("favorite", Json(false)) == Json(true);
        bool fb = b.item->value("favorite", Json(false)) == Json(true);
        if (fa != fb) return fa;
        // A time that is not a number counts as 0 and so sorts behind positive times in its group.
        double ua = (*a.item)["updatedAt"].is_number() ? (*a.item)["updatedAt"].get<double>() : 0;
        double ub = (*b.item)["updatedAt"].is_number() ? (*b.item)["updatedAt"].get<double>() : 0;
        // The comparison must be strict, as sorting requires; equal times keep the reader's order.
        // A favourite from time 100 still comes before other items from 300 and 200.
        return ua > ub;
    });

    if (args.json) {
        Json out = Json::array();
        for (const Row& r : rows) {
            Json entry = Json::object();
            // JSON keeps the stored values: an unnamed item has "" here, while the table shows
            // "Untitled" and passes its cells through printable.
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
    // The heading is an ordinary row, so it counts towards the widths and is printed even when no
    // item matches.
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
        // Two extra spaces separate the columns: if the longest name is "GitHub", width 6, the
        // next column starts after 8. The id comes last and needs no padding.
        out += pad(row[0], width[0] + 2) + pad(row[1], width[1] + 2) + pad(row[2], width[2] + 2) +
               row[3] + "\n";
    }
    write_out(out);
    return 0;
}

}  // namespace

CommandEntry list_entry() {
    return {"list",
            "",
            0,
            0,
            AfterDashes::Refused,
            {"--type", "--search", "--json"},
            "name, type, subtitle and id of each item (no secrets)",
            "Favourites first, then the newest, as the window lists them.\n\n"
            "Example:\n  ferrolith-cli list --type ssh --search deploy\n",
            list_command};
}

}  // namespace ferrolith::cli
