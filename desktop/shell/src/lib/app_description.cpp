/*
 * Fills the description from the build's product constants and fixed window and policy values,
 * then tests it against the asset table, so a returned description has a first page that is
 * present and decompresses.
 */
#include "lib/app_description.h"

#include "lib/brotli.h"
#include "product.h"

#include <stdexcept>

namespace ferrolith {

AppDescription build_app_description(const AssetTable& assets) {
    AppDescription d;
    d.product_name = product::kName;
    d.version = product::kVersion;
    d.identifier = product::kIdentifier;
    d.package_name = product::kPackage;
    d.package_description = std::string(product::kMaker) + " desktop";
    d.authors = product::kAuthors;
    // Local storage (and with it the stored vault) belongs to this origin: it must never
    // change between releases.
    d.scheme = product::kScheme;
    d.host = "localhost";
    d.policy =
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
        "connect-src 'self' http://localhost:* http://127.0.0.1:* https:";
    d.window.title = product::kName;
    d.window.width = 1200;
    d.window.height = 800;
    d.window.min_width = 940;
    d.window.min_height = 600;
    d.window.first_page = "/index.html";
    // Only the address is kept: the table must outlive the description and its copies.
    d.assets = &assets;

    const Asset* index = assets.find(d.window.first_page);
    if (!index) throw std::runtime_error("the embedded interface has no " + d.window.first_page);
    // The decompressed page is thrown away; it is produced only to find a corrupt entry now.
    if (!brotli_decompress(index->compressed))
        throw std::runtime_error("the embedded " + d.window.first_page + " is damaged");
    return d;
}

}  // namespace ferrolith
