// The shared vault-format cases, read as the command line reads a vault the server sent: the
// key-derivation settings first, then every record under the vault key. The window's and the
// server's suites read the same file.
#include "common/codec.h"
#include "lib/errors.h"
#include "lib/json.h"
#include "lib/kdf_policy.h"
#include "lib/totp.h"
#include "lib/vault_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace ferrolith::cli;
namespace codec = ferrolith::codec;

namespace {

Json cases_file(const char* name = "documents.json") {
    std::ifstream in(std::string(FERROLITH_VAULT_FORMAT_DIR "/cases/") + name);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// The reasons of the case file, as the command line words them; the first that matches names
// it. The document's clear rules are the server's own code, so they are worded as it words them.
std::string reason_of(const std::string& error) {
    static const std::pair<const char*, const char*> kReasons[] = {
        {"depth", "nested deeper than"},
        {"members", "more than [0-9]+ members"},
        {"duplicate-id", "is a second record for item"},
        {"id", R"(records\[[0-9]+\]\.id must be base64url)"},
        {"kdf-floor", "weak key-derivation settings"},
        {"kdf-ceiling", "more than 1 GiB|more key-derivation work"},
        {"kdf", R"(\.kdf\.)"},
        {"account", "vault of another account"},
        {"shape", "is missing|must be"},
        {"sealed", "does not open|another item's contents|time that does not match|does not vouch"},
    };
    for (const auto& [reason, pattern] : kReasons) {
        if (std::regex_search(error, std::regex(pattern))) return reason;
    }
    return "unexpected: " + error;
}

// What the command line does with a pulled answer before it shows anything: the document's
// clear rules and account, the key-derivation floor, then every record under the vault key.
std::string read_pulled(const Json& document, const std::string& account, const SecureBytes& key) {
    // The document arrives inside the pull answer, which is parsed as a whole.
    std::optional<Json> answer = parse_json("{\"vault\":" + document.dump() + ",\"version\":1}");
    if (!answer) return "refuse:depth";
    const Json& vault = (*answer)["vault"];
    try {
        CheckedRecords records = check_pulled_vault(vault, account);
        checked_kdf(vault["header"]["kdf"]);
        VaultReader reader(key, records);
        reader.items();
    } catch (const VaultError& e) {
        return "refuse:" + reason_of(e.what());
    }
    return "open";
}

TEST(VaultFormat, EveryCaseAsAPulledVaultIsRead) {
    Json file = cases_file();
    ASSERT_GT(file["cases"].size(), 30u);
    SecureBytes key;
    ASSERT_TRUE(codec::base64url_decode(file["vaultKey"].get<std::string>(), key));
    std::string account = file["account"].get<std::string>();
    for (const Json& c : file["cases"]) {
        EXPECT_EQ(read_pulled(c["document"], account, key),
                  c["expect"]["pulled"].get<std::string>())
            << c["group"].get<std::string>() << ": " << c["name"].get<std::string>();
    }
}

// The shared authenticator cases: the code the window shows for each text, or none.
TEST(VaultFormat, EveryAuthenticatorLinkGivesTheWindowsCode) {
    Json file = cases_file("links.json");
    ASSERT_GT(file["cases"].size(), 40u);
    for (const Json& c : file["cases"]) {
        std::string text = c["text"].get<std::string>();
        std::optional<OneTimeCode> got = current_totp(text, c["now"].get<std::int64_t>());
        std::string where = c["group"].get<std::string>() + ": " + c["name"].get<std::string>();
        const Json& want = c["expect"];
        if (want.is_null()) {
            EXPECT_FALSE(got) << where;
            continue;
        }
        ASSERT_TRUE(got) << where;
        EXPECT_EQ(std::string(got->code.data(), got->code.size()), want["code"].get<std::string>())
            << where;
        EXPECT_EQ(got->remaining, want["remaining"].get<std::int64_t>()) << where;
        EXPECT_EQ(got->period, want["period"].get<std::int64_t>()) << where;
        EXPECT_EQ(got->digits, want["digits"].get<int>()) << where;
    }
}

}  // namespace
