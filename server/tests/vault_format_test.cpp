// The shared vault-format cases, read as the server reads a pushed vault. The window's and the
// command line's suites read the same file, so a document one program stores and another
// refuses fails all three.
#include "common/vault_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace ferrolith {
namespace {

using nlohmann::json;

json cases_file() {
    std::ifstream in(FERROLITH_VAULT_FORMAT_DIR "/cases/documents.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// The reasons of the case file, as the server words them; the first that matches names it.
std::string reason_of(const std::string& error) {
    static const std::pair<const char*, const char*> kReasons[] = {
        {"depth", "nested deeper than"},
        {"members", "more than [0-9]+ members"},
        {"duplicate-id", "is a second record for item"},
        {"id", R"(records\[[0-9]+\]\.id must be base64url)"},
        {"kdf-ceiling", "more key-derivation work"},
        {"kdf", R"(\.kdf\.)"},
        {"account", "does not match the account"},
        {"shape", "is missing|must be"},
    };
    for (const auto& [reason, pattern] : kReasons) {
        if (std::regex_search(error, std::regex(pattern))) return reason;
    }
    return "unexpected: " + error;
}

TEST(VaultFormat, EveryCaseAsThePushCheckReadsIt) {
    json file = cases_file();
    ASSERT_GT(file["cases"].size(), 30u);
    for (const json& c : file["cases"]) {
        auto error = check_vault_document(c["document"].dump(), file["account"].get<std::string>());
        std::string got = error ? "refuse:" + reason_of(*error) : "open";
        EXPECT_EQ(got, c["expect"]["server"].get<std::string>())
            << c["group"].get<std::string>() << ": " << c["name"].get<std::string>();
    }
}

}  // namespace
}  // namespace ferrolith
