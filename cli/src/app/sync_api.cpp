/*
 * Sends the kdf lookup, the login and the pull over HTTP and turns each answer into a checked
 * value or a VaultError. A request is sent, a status outside 200 to 299 ends in refused(), and the
 * body is then parsed and its shape tested before a field is handed out. The token that login()
 * returns is what pull() needs, so login comes first; between calls the object keeps only the base
 * address.
 */
#include "app/sync_api.h"

#include "common/codec.h"
#include "lib/errors.h"
#include "platform/http_client.h"

namespace ferrolith::cli {

namespace {

bool ok(long status) {
    return status >= 200 && status <= 299;
}

// Called once the status is known to be a success, so text that does not parse here came with a
// 2xx, as when a captive portal answers 200 with an HTML page.
Json json_answer(const HttpResponse& r) {
    std::optional<Json> parsed = parse_json(r.body);
    if (!parsed) throw VaultError(std::string(kNotASyncServer) + ": its answer is not JSON.");
    return std::move(*parsed);
}

// The sync server answers every refusal as {"error": "text"}; anything else came from something
// that is not one (a web server, a captive portal, a proxy's error page).
[[noreturn]] void refused(const HttpResponse& r, const std::string& what) {
    // The tests run left to right, so a body that is not JSON, not an object or has a blank error
    // text stops before that text is used.
    std::optional<Json> parsed = parse_json(r.body);
    bool shaped = parsed && parsed->is_object() && parsed->contains("error") &&
                  (*parsed)["error"].is_string() && !(*parsed)["error"].get<std::string>().empty();
    std::string status = std::to_string(r.status);
    if (!shaped) throw VaultError(std::string(kNotASyncServer) + " (" + status + ").");
    // A well-formed 404 has two possible causes, a wrong address or an account unknown to an older
    // server, so the message names both in place of the server's text.
    if (r.status == 404) {
        throw VaultError(std::string(kNotASyncServer) + ", or it is an older server without " +
                         "this account (404).");
    }
    // For example, a 503 with {"error": "busy"} during the pull reads "The pull failed (503):
    // busy".
    throw VaultError(what + " failed (" + status + "): " + (*parsed)["error"].get<std::string>());
}

}  // namespace

// Works byte by byte on UTF-8, with the same unescaped set as JavaScript's encodeURIComponent: "a
// b@x" becomes "a%20b%40x", and a two-byte letter becomes two escapes. Escaping & and # keeps the
// account from ending the query value early.
std::string encode_account(const std::string& account) {
    std::string out;
    for (unsigned char c : account) {
        bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            // Either case of hex digit means the same byte to every percent-decoder.
            char pair[2];
            codec::hex_encode_into(&c, 1, pair);
            out.push_back('%');
            out.append(pair, 2);
        }
    }
    return out;
}

// Sent without a token, since it comes before the login. Only the presence of a kdf object is
// tested; its values are passed on as received, so the caller must check them before deriving
// keys.
Json SyncApi::lookup_kdf(const std::string& account) const {
    HttpResponse r =
        http_request("GET", base_ + "/api/kdf?account=" + encode_account(account), {}, {});
    if (!ok(r.status)) refused(r, "The key-derivation lookup");
    Json answer = json_answer(r);
    if (!answer.is_object() || !answer.contains("kdf") || !answer["kdf"].is_object())
        throw VaultError(std::string(kNotASyncServer) + ": its lookup answer has no settings.");
    return answer["kdf"];
}

SecureString SyncApi::login(const std::string& account, const SecureString& auth_proof) const {
    Json body = Json::object();
    body["account"] = account;
    body["authProof"] = std::string(auth_proof.data(), auth_proof.size());
    std::string text = body.dump();
    HttpResponse r =
        http_request("POST", base_ + "/api/login", SecureString(text.data(), text.size()), {});
    wipe(text.data(), text.size());
    // Taken before refused(), which would put "Login failed (401): " in front of the text. A 401
    // without a usable error text falls through and is reported there as not coming from a sync
    // server.
    if (r.status == 401) {
        // The server's own words for it; the same whether the account or the password is wrong.
        std::optional<Json> parsed = parse_json(r.body);
        if (parsed && parsed->is_object() && parsed->contains("error") &&
            (*parsed)["error"].is_string() && !(*parsed)["error"].get<std::string>().empty())
            throw VaultError((*parsed)["error"].get<std::string>());
    }
    if (!ok(r.status)) refused(r, "Login");
    Json answer = json_answer(r);
    // An empty token counts as a missing one, so a normal return means the token has at least one
    // character.
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string() ||
        answer["token"].get<std::string>().empty()) {
        throw VaultError("The server's login answer carries no token.");
    }
    const std::string& token = answer["token"].get_ref<const std::string&>();
    return SecureString(token.data(), token.size());
}

PulledVault SyncApi::pull(const SecureString& token) const {
    HttpResponse r = http_request("GET", base_ + "/api/vault", {}, token);
    if (!ok(r.status)) refused(r, "The pull");
    Json answer = json_answer(r);
    // Checks the outer shape only: header, the records array and a whole version of 0 or more, so
    // a version of -1 or "7" is refused. What the records contain is not looked at here.
    bool usable = answer.is_object() && answer.contains("vault") && answer["vault"].is_object() &&
                  answer["vault"].contains("header") && answer["vault"]["header"].is_object() &&
                  answer["vault"].contains("records") && answer["vault"]["records"].is_array() &&
                  answer.contains("version") && answer["version"].is_number_integer() &&
                  answer["version"].get<std::int64_t>() >= 0;
    if (!usable) throw VaultError("The server sent no usable vault.");
    PulledVault pulled;
    pulled.version = answer["version"].get<std::int64_t>();
    pulled.vault = std::move(answer["vault"]);
    return pulled;
}

}  // namespace ferrolith::cli
