// The request handler over the table generated from the interface build, without a window.
#include "lib/request_handler.h"

#include "lib/app_description.h"
#include "lib/brotli.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace ferrolith;

namespace {

const fs::path kDist = FERROLITH_WEB_DIST;

// Binary mode keeps the bytes exactly as built, which the hash and body comparisons depend on. A
// file that cannot be opened yields an empty string, not an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a hash source as a Content-Security-Policy spells it: the base64 of the raw digest, in
// single quotes. SHA-256 gives 32 bytes, which encode to 44 characters plus the NUL that
// EVP_EncodeBlock appends; that NUL ends the string made from `b64`, and 64 bytes leave room for
// both.
std::string csp_sha256(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    unsigned char b64[64];
    EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Typed out here instead of taken from the description, so a changed policy fails the tests. It
// has no script-src; the handler is expected to append one.
const std::string kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' http://localhost:* http://127.0.0.1:* https:";

// Members are built in the order they are declared: `description` must stay above `handler`, whose
// initializer reads its policy. GoogleTest makes a new fixture for each test, so no test sees
// another's handler.
struct HandlerTest : ::testing::Test {
    AppDescription description = build_app_description(embedded_assets());
    RequestHandler handler{embedded_assets(), description.policy};
    std::string index = read_file(kDist / "index.html");
};

// The script the page loads, as named in the served index.html.
std::string page_script_key(const std::string& html) {
    std::smatch m;
    // The backslash before the last quote keeps the sequence of parenthesis and quote from ending
    // the raw string early; the regex still matches a plain quote. Group 1 is the src value
    // without its quotes.
    if (std::regex_search(html, m, std::regex(R"(<script[^>]*src="([^"]+)\")"))) return m[1];
    return "";
}

}  // namespace

TEST_F(HandlerTest, DescriptionHoldsTheConfiguredValues) {
    EXPECT_EQ(description.product_name, "Ferrolith");
    EXPECT_EQ(description.version, "0.1.0");
    EXPECT_EQ(description.identifier, "com.qorv.ferrolith");
    EXPECT_EQ(description.package_name, "qorv-vault-desktop");
    // The identifier names the data folder and scheme://host is the storage origin: a
    // change would orphan every stored vault.
    EXPECT_EQ(std::string(description.scheme) + "://" + description.host, "ferrolith://localhost");
    EXPECT_EQ(description.policy, kPolicy);
    EXPECT_EQ(description.window.title, "Ferrolith");
    EXPECT_EQ(description.window.width, 1200);
    EXPECT_EQ(description.window.min_height, 600);
}

TEST_F(HandlerTest, PagePathsAndUnknownPathsServeIndexWithPolicy) {
    // None of these names another file of the build: escaped and plain "..", a NUL byte, broken
    // escapes and unknown paths all fall back to the page, with status 200 and not 404.
    for (const char* path : {"/", "", "/index.html", "/index", "//", "/no/such/file.js",
                             "/vault/items/42", "/assets/", "/%2e%2e/%2e%2e/etc/passwd",
                             "/../../etc/passwd", "/a%00b", "/index.html%00.css", "/%zz", "/%"}) {
        SCOPED_TRACE(path);
        Response r = handler.handle(path);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.content_type, "text/html");
        EXPECT_EQ(r.body, index);
        const std::string* csp = r.header("Content-Security-Policy");
        ASSERT_NE(csp, nullptr);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The trailing space demands that at least one more source, a script hash, follows.
        EXPECT_EQ(csp->rfind(kPolicy + "; script-src 'self' 'wasm-unsafe-eval' ", 0), 0u) << *csp;
    }
}

TEST_F(HandlerTest, PolicyCarriesTheHashOfTheServedScriptAndOfEveryOtherScript) {
    const std::string csp = *handler.handle("/").header("Content-Security-Policy");
    const std::string script = page_script_key(index);
    // An empty key would be answered with index.html, as the paths above show, so the test stops
    // here if the page names no script.
    ASSERT_FALSE(script.empty());
    const Response js = handler.handle(script);
    ASSERT_EQ(js.content_type, "text/javascript");
    const std::string first =
        kPolicy + "; script-src 'self' 'wasm-unsafe-eval' " + csp_sha256(js.body);
    // The script the page loads must have the first hash; the loop below asks only that the other
    // hashes are present, in whatever order.
    EXPECT_EQ(csp.rfind(first, 0), 0u) << csp;

    // Workers and chunks under /assets/ are scripts of the page as well.
    for (const auto& e : fs::recursive_directory_iterator(kDist)) {
        if (e.path().extension() != ".js") continue;
        EXPECT_NE(csp.find(csp_sha256(read_file(e.path()))), std::string::npos) << e.path();
    }
}

TEST_F(HandlerTest, AssetsGetTheirTypeAndScriptsThePolicyWithoutPageHashes) {
    for (const auto& e : fs::recursive_directory_iterator(kDist)) {
        // HTML is left out because the page's policy does carry hashes, which the tests above
        // cover.
        if (!e.is_regular_file() || e.path().extension() == ".html") continue;
        const std::string key = "/" + fs::relative(e.path(), kDist).generic_string();
        SCOPED_TRACE(key);
        Response r = handler.handle(key);
        EXPECT_EQ(r.content_type, content_type_for(key));
        // A worker obeys its own script's policy: without one it could eval.
        const std::string* csp = r.header("Content-Security-Policy");
        if (e.path().extension() == ".js") {
            ASSERT_NE(csp, nullptr);
            // Compared whole, not by prefix, so a single page hash left in a script's own policy
            // fails here.
            EXPECT_EQ(*csp, kPolicy + "; script-src 'self' 'wasm-unsafe-eval'");
        } else {
            EXPECT_EQ(csp, nullptr);
        }
    }
    // The loop compares the handler with content_type_for itself, so a wrong type would agree on
    // both sides. These literal pairs pin the types down.
    EXPECT_EQ(content_type_for("/assets/index-BQagxYBK.css"), "text/css");
    EXPECT_EQ(content_type_for("/brand/icon.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/assets/index-VbYeu5oE.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/argon2-x1.wasm"), "application/wasm");
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
}

TEST_F(HandlerTest, EscapesAndTrailingSlashAreResolved) {
    const std::string script = page_script_key(index);
    // The key's leading "/" has to go: joining an absolute path to `kDist` would discard `kDist`
    // and read from the file system root.
    const std::string body = read_file(kDist / script.substr(1));
    std::string escaped = script;
    escaped.replace(escaped.find("assets/"), 7, "%61ssets%2F");  // "a" and "/" escaped
    for (const std::string& path :
         {script + "/", escaped, "//" + script.substr(1), escaped + "/"}) {
        SCOPED_TRACE(path);
        Response r = handler.handle(path);
        EXPECT_EQ(r.content_type, "text/javascript");
        EXPECT_EQ(r.body, body);
    }
    // Only one trailing "/" is removed.
    EXPECT_EQ(handler.resolve(script + "//"), "/index.html");
    // "%20" and "%2f" are decoded, the latter with a lower-case digit; "%zz" is not hexadecimal
    // and "%4" is cut short, so both stay as written.
    EXPECT_EQ(percent_decode("a%20b%2fc%zz%4"), "a b/c%zz%4");
}

TEST_F(HandlerTest, EveryAssetDecompressesToTheBytesOfTheBuild) {
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(kDist)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string key = "/" + fs::relative(e.path(), kDist).generic_string();
        const Asset* a = embedded_assets().find(key);
        ASSERT_NE(a, nullptr) << key;
        // Brotli cannot shrink every input. The 16 spare bytes let a tiny or empty file come out
        // slightly larger than it went in.
        EXPECT_LT(a->compressed.size(), e.file_size() + 16) << key;
        auto bytes = brotli_decompress(a->compressed);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, read_file(e.path())) << key;
    }
    // The loop shows that each file of the build is in the table; equal counts then show that the
    // table holds nothing besides.
    EXPECT_EQ(files, embedded_assets().assets.size());
}

TEST(Brotli, CorruptOrTruncatedStreamsAreRefused) {
    const Asset* a = embedded_assets().find("/index.html");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(brotli_decompress(a->compressed.first(a->compressed.size() / 2)));
    std::vector<unsigned char> junk(a->compressed.begin(), a->compressed.end());
    // Starts at byte 0, so the head of the stream is damaged as well as its data.
    for (size_t i = 0; i < junk.size(); i += 3) junk[i] ^= 0x5a;
    EXPECT_FALSE(brotli_decompress(junk));
}

TEST(Policy, ScriptSrcIsExtendedOrCreated) {
    EXPECT_EQ(policy_with_scripts("default-src 'self'", {"'sha256-A'", "'sha256-B'"}),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-A' 'sha256-B'");
    // An existing script-src keeps its place and its own sources, the additions go after them, and
    // the blank before the ";" is dropped.
    EXPECT_EQ(policy_with_scripts("default-src 'none'; script-src https://x.test ; img-src data:",
                                  {"'sha256-A'"}),
              "default-src 'none'; script-src https://x.test 'self' 'wasm-unsafe-eval' 'sha256-A'; "
              "img-src data:");
    // A closing ";" must not leave an empty directive behind, and script-src is added even when
    // there are no hashes.
    EXPECT_EQ(policy_with_scripts("default-src 'self';", {}),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'");
}
