#include "lib/request_handler.h"

#include "common/codec.h"
#include "lib/brotli.h"

namespace ferrolith {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool is_html(std::string_view key) {
    return ends_with(key, ".html");
}

bool is_script(std::string_view key) {
    return ends_with(key, ".js");
}

}  // namespace

const std::string* Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return &v;
    return nullptr;
}

std::string_view content_type_for(std::string_view path) {
    if (ends_with(path, ".html")) return "text/html";
    if (ends_with(path, ".js")) return "text/javascript";
    if (ends_with(path, ".css")) return "text/css";
    if (ends_with(path, ".svg")) return "image/svg+xml";
    if (ends_with(path, ".wasm")) return "application/wasm";
    return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
    std::string out;
    codec::percent_decode(text, out);
    return out;
}

std::string policy_with_scripts(std::string_view policy, const std::vector<std::string>& hashes) {
    // WebAssembly may be instantiated (the key derivation needs it); eval and new Function
    // stay refused, as 'unsafe-eval' is never granted.
    std::string sources = "'self' 'wasm-unsafe-eval'";
    for (const std::string& h : hashes) sources += " " + h;

    std::vector<std::string> directives;
    bool found = false;
    size_t start = 0;
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view d = trim(policy.substr(start, end - start));
        start = end + 1;
        if (d.empty()) continue;
        std::string_view name = d.substr(0, d.find_first_of(" \t"));
        if (name == "script-src") {
            found = true;
            directives.push_back(std::string(d) + " " + sources);
        } else {
            directives.emplace_back(d);
        }
    }
    if (!found) directives.push_back("script-src " + sources);

    std::string out;
    for (const std::string& d : directives) {
        if (!out.empty()) out += "; ";
        out += d;
    }
    return out;
}

RequestHandler::RequestHandler(const AssetTable& table, std::string policy) : table_(table) {
    // A worker obeys only the policy sent with its own script, never its page's: without one
    // it could eval. Scripts therefore get the policy too, without page hashes (a worker has no
    // inline script to allow).
    const std::string script_policy = policy_with_scripts(policy, {});
    for (const Asset& a : table.assets) {
        if (is_script(a.path)) {
            page_policies_.emplace(std::string(a.path), script_policy);
            continue;
        }
        if (!is_html(a.path)) continue;
        std::vector<std::string> hashes;
        for (std::string_view h : table.hashes_for(a.path)) hashes.emplace_back(h);
        page_policies_.emplace(std::string(a.path), policy_with_scripts(policy, hashes));
    }
}

std::string RequestHandler::resolve(std::string_view raw_path) const {
    std::string_view p = raw_path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = percent_decode(p);
    size_t lead = path.find_first_not_of('/');
    path.erase(0, lead == std::string::npos ? path.size() : lead);
    if (path.empty()) path = "index.html";

    // Only table keys can ever match, so "..", NUL or any other decoded byte cannot reach
    // anything outside the bundle: at worst the lookup misses and the page is served.
    for (const std::string& candidate :
         {"/" + path, "/" + path + ".html", "/" + path + "/index.html"})
        if (table_.find(candidate)) return candidate;
    return "/index.html";
}

Response RequestHandler::handle(std::string_view raw_path) const {
    Response r;
    const std::string key = resolve(raw_path);
    const Asset* asset = table_.find(key);
    std::optional<std::string> body = asset ? brotli_decompress(asset->compressed) : std::nullopt;
    if (!body) {
        // Only a broken build gets here (no index page, or a corrupt entry).
        r.status = 500;
        r.content_type = "text/plain";
        r.body = "The embedded interface is damaged.";
        return r;
    }
    r.content_type = content_type_for(key);
    if (auto it = page_policies_.find(key); it != page_policies_.end())
        r.headers.emplace_back("Content-Security-Policy", it->second);
    r.body = std::move(*body);
    return r;
}

}  // namespace ferrolith
