// The interface bundle as compiled into the executable: each file Brotli-compressed under
// its path key ("/index.html", "/assets/…"), and per HTML page the content-security hashes
// of the scripts that page runs. The table is generated at build time (tools/gen_assets.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ferrolith {

struct Asset {
    std::string_view path;                      // key, always starts with "/"
    std::span<const unsigned char> compressed;  // Brotli stream of the file's bytes
};

struct PageScripts {
    std::string_view page;                     // key of an HTML asset
    std::span<const std::string_view> hashes;  // "'sha256-<base64>'" entries
};

struct AssetTable {
    std::span<const Asset> assets;
    std::span<const PageScripts> pages;

    const Asset* find(std::string_view path) const {
        for (const Asset& a : assets)
            if (a.path == path) return &a;
        return nullptr;
    }
    std::span<const std::string_view> hashes_for(std::string_view page) const {
        for (const PageScripts& p : pages)
            if (p.page == page) return p.hashes;
        return {};
    }
};

// Defined by the generated table that the executable links (the interface bundle for the
// product, the bundle plus test pages for the window-test host).
const AssetTable& embedded_assets();

}  // namespace ferrolith
