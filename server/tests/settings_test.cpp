/*
 * Checks how command-line flags, environment variables and built-in defaults combine into
 * settings, and how bad input is refused. Each case passes its arguments through one helper that
 * builds an argv for the real parser. Failures come back as text in the result, empty on success,
 * so the tests compare strings. The environment belongs to the whole process, so variables are set
 * just before one parse and removed right after it.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ferrolith {
namespace {

// The argv pointers refer to the by-value strings in args, which do not outlive the call by long,
// so the result must hold its own copies.
ParsedArgs parse(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("ferrolith-server")};
    for (auto& a : args) argv.push_back(a.data());
    return parse_settings(static_cast<int>(argv.size()), argv.data());
}

TEST(Settings, DefaultsFlagsAndEnvironment) {
    auto d = parse({});
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.settings.listen_host, "127.0.0.1");
    EXPECT_EQ(d.settings.listen_port, 8787);
    EXPECT_EQ(d.settings.db, "sqlite:./data/ferrolith.db");
    EXPECT_EQ(default_key_file(d.settings.db), "./data/token.key");
    EXPECT_EQ(d.settings.cors_origins,
              (std::vector<std::string>{"ferrolith://localhost", "http://ferrolith.localhost"}));
    EXPECT_EQ(d.settings.body_limit, 16u * 1024 * 1024);
    EXPECT_EQ(d.settings.token_ttl, 900);

    ::setenv("FERROLITH_LISTEN", "0.0.0.0:9000", 1);
    ::setenv("FERROLITH_TOKEN_TTL", "60", 1);
    // One call covers both spellings, a separate value and --db=value, plus brackets stripped from
    // an IPv6 host and the space dropped after a comma.
    auto p = parse({"--listen", "[::1]:8443", "--db=sqlite:/srv/f.db", "--cors-origins",
                    "a://x, b://y", "--body-limit", "2048"});
    ::unsetenv("FERROLITH_LISTEN");
    ::unsetenv("FERROLITH_TOKEN_TTL");
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.settings.listen_host, "::1");  // flag wins over the environment
    EXPECT_EQ(p.settings.listen_port, 8443);
    EXPECT_EQ(p.settings.token_ttl, 60);  // environment wins over the default
    EXPECT_EQ(default_key_file(p.settings.db), "/srv/token.key");
    EXPECT_EQ(p.settings.cors_origins, (std::vector<std::string>{"a://x", "b://y"}));
    EXPECT_EQ(p.settings.body_limit, 2048u);
    // A PostgreSQL URL names no local directory to put the key beside.
    EXPECT_EQ(default_key_file("postgresql://db/x"), "./data/token.key");
}

TEST(Settings, RefusesBadValuesWithAClearMessage) {
    EXPECT_EQ(parse({"--listen", "nohost"}).error, "--listen takes HOST:PORT");
    // 99999 is above 65535, the highest port.
    EXPECT_EQ(parse({"--listen", "h:99999"}).error, "--listen takes HOST:PORT");
    EXPECT_NE(parse({"--token-ttl", "0"}).error, "");
    // A number with trailing text is refused whole, not read as 12.
    EXPECT_NE(parse({"--body-limit", "12x"}).error, "");
    EXPECT_EQ(parse({"--bogus"}).error, "unknown option --bogus (see --help)");
    EXPECT_EQ(parse({"--db"}).error, "--db needs a value");
    EXPECT_EQ(parse({"--tls-cert", "c.pem"}).error, "--tls-cert and --tls-key go together");
    EXPECT_TRUE(parse({"--help"}).help);
}

}  // namespace
}  // namespace ferrolith
