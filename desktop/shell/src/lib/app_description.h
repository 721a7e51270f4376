// The application description: everything about the program that is fixed at build time.
#pragma once

#include "lib/asset_table.h"

#include <string>

namespace ferrolith {

struct WindowConfig {
    std::string label = "main";
    std::string title;
    int width = 0, height = 0;          // inner size at start
    int min_width = 0, min_height = 0;  // no maximum
    std::string first_page;             // path of the first page on the private origin
};

struct AppDescription {
    std::string product_name;
    std::string version;
    std::string identifier;  // reverse-domain name; names the web view's data folder
    std::string package_name;
    std::string package_description;
    std::string authors;
    std::string scheme;  // private origin: <scheme>://<host>
    std::string host;
    std::string policy;  // configured content security policy, before script-src is added
    WindowConfig window;
    const AssetTable* assets = nullptr;

    std::string origin() const { return scheme + "://" + host; }
};

// Builds and checks the description around the given asset table. Throws std::runtime_error
// when the table cannot serve the first page.
AppDescription build_app_description(const AssetTable& assets);

}  // namespace ferrolith
