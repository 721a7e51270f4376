// The request handler over a small fixed bundle holding every kind of file the interface
// build can produce: a page with a script and a style sheet, a module worker, an image and
// pages reached through the ".html" and "/index.html" fallbacks.
#include "lib/brotli.h"
#include "lib/request_handler.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

namespace ferrolith {
const AssetTable& fixture_assets();
}

using namespace ferrolith;

namespace {

const std::string kDir = FERROLITH_FIXTURE_DIST;
const std::string kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' http://localhost:* http://127.0.0.1:* https:";

std::string file(const std::string& rel) {
    std::ifstream in(kDir + rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hash_of(const std::string& rel) {
    const std::string data = file(rel);
    unsigned char digest[EVP_MAX_MD_SIZE], b64[64];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

struct FixtureBundle : ::testing::Test {
    RequestHandler handler{fixture_assets(), kPolicy};
};

}  // namespace

TEST_F(FixtureBundle, RequestsResolveThroughTheFallbacks) {
    struct Case {
        const char* request;
        const char* file;
        const char* type;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/about/", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/%64ocs", "/docs/index.html", "text/html"},
        {"/assets/index-Fx2.css", "/assets/index-Fx2.css", "text/css"},
        {"/assets/kdf.worker-Fx3.js", "/assets/kdf.worker-Fx3.js", "text/javascript"},
        {"/brand/icon.svg", "/brand/icon.svg", "image/svg+xml"},
        {"/brand%2Ficon.svg", "/brand/icon.svg", "image/svg+xml"},
        {"/assets/../brand/icon.svg", "/index.html", "text/html"},  // no normalising: not a key
        {"/%2e%2e/brand/icon.svg", "/index.html", "text/html"},
        {"/brand/icon.svg%00.html", "/index.html", "text/html"},
        {"/missing.css", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Response r = handler.handle(c.request);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.content_type, c.type);
        EXPECT_EQ(r.body, file(c.file));
        // Pages and scripts carry a policy (a worker obeys its own script's), other files none.
        EXPECT_EQ(r.header("Content-Security-Policy") != nullptr,
                  std::string(c.type) == "text/html" || std::string(c.type) == "text/javascript");
    }
}

TEST_F(FixtureBundle, EachPageListsItsOwnScriptsFirstThenEveryOtherScript) {
    const std::string main = hash_of("/assets/index-Fx1.js"),
                      worker = hash_of("/assets/kdf.worker-Fx3.js");
    EXPECT_EQ(*handler.handle("/").header("Content-Security-Policy"),
              kPolicy + "; script-src 'self' 'wasm-unsafe-eval' " + main + " " + worker);
    // A relative script address is resolved against the page.
    EXPECT_EQ(*handler.handle("/about").header("Content-Security-Policy"),
              kPolicy + "; script-src 'self' 'wasm-unsafe-eval' " + main + " " + worker);
    // A page without scripts still admits the bundle's scripts (never inline ones).
    EXPECT_EQ(*handler.handle("/docs/").header("Content-Security-Policy"),
              kPolicy + "; script-src 'self' 'wasm-unsafe-eval' " + main + " " + worker);
    EXPECT_EQ(fixture_assets().assets.size(), 7u);
}
