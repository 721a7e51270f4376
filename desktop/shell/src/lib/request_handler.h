// Answers the web view's requests for the private origin from the embedded asset table.
// Platform backends translate their request/response objects to these plain structs.
#pragma once

#include "lib/asset_table.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrolith {

struct Response {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* header(std::string_view name) const;
};

// Content type by file extension; "application/octet-stream" for anything else.
std::string_view content_type_for(std::string_view path);

// Decodes %XX escapes; a malformed escape is kept as written.
std::string percent_decode(std::string_view text);

// The policy with 'self', 'wasm-unsafe-eval' and the given hash sources added to script-src
// (the directive is created when the policy has none).
std::string policy_with_scripts(std::string_view policy, const std::vector<std::string>& hashes);

class RequestHandler {
public:
    RequestHandler(const AssetTable& table, std::string policy);

    // raw_path: the path of the request address as sent, still percent-encoded, without the
    // query. Every path yields some page: unknown paths fall back to "/index.html".
    Response handle(std::string_view raw_path) const;

    // The table key that a request path resolves to.
    std::string resolve(std::string_view raw_path) const;

private:
    const AssetTable& table_;
    std::map<std::string, std::string, std::less<>> page_policies_;  // page or script key → policy
};

}  // namespace ferrolith
