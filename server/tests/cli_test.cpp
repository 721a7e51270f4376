// Start-up and shutdown of the binary: help, refusals with a clear message, signals.
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <thread>

namespace ferrolith {
namespace {

using namespace ferrolith::testing;

TEST(Cli, HelpListsEveryOption) {
    std::string out;
    EXPECT_EQ(run_binary({"--help"}, out), 0);
    for (const char* flag : {"--listen", "--db", "--key-file", "--cors-origins", "--tls-cert",
                             "--tls-key", "--body-limit", "--token-ttl", "FERROLITH_DB"}) {
        EXPECT_NE(out.find(flag), std::string::npos) << flag;
    }
}

// Two exit codes are told apart: 2 for an option value that cannot be parsed, 1 for well-formed
// settings that fail once they are put to use.
TEST(Cli, RefusesToStartWithAClearMessage) {
    TempDir dir;
    { std::ofstream(dir.file("file")) << "x"; }
    std::string out;
    // A regular file stands where the database's folder would have to be, so creating that folder
    // fails whatever rights the test runs with.
    EXPECT_EQ(run_binary({"--db", "sqlite:" + dir.file("file") + "/x.db"}, out), 1);
    EXPECT_NE(out.find("cannot create directory"), std::string::npos) << out;

    // Port 1 on loopback normally has no listener, so the connection is refused at once;
    // connect_timeout caps the wait at two seconds if it is not.
    EXPECT_EQ(run_binary({"--db", "postgresql://nobody@127.0.0.1:1/x?connect_timeout=2",
                          "--key-file", dir.file("k")},
                         out),
              1);
    EXPECT_NE(out.find("cannot connect to PostgreSQL"), std::string::npos) << out;

    EXPECT_EQ(run_binary({"--listen", "nonsense"}, out), 2);
    EXPECT_NE(out.find("--listen takes HOST:PORT"), std::string::npos) << out;

    { std::ofstream(dir.file("badkey")) << "not hex\n"; }
    // The key file is wrong twice over: it holds characters that are not hexadecimal, and far
    // fewer than 64 of them.
    EXPECT_EQ(
        run_binary({"--db", "sqlite:" + dir.file("a.db"), "--key-file", dir.file("badkey")}, out),
        1);
    EXPECT_NE(out.find("must hold at least 64 hexadecimal digits"), std::string::npos) << out;

    EXPECT_EQ(run_binary({"--db", "sqlite:" + dir.file("a.db"), "--tls-cert", dir.file("none.pem"),
                          "--tls-key", dir.file("none.key")},
                         out),
              1);
    EXPECT_NE(out.find("cannot load the TLS certificate"), std::string::npos) << out;
}

TEST(Cli, RefusesAPortInUse) {
    TempDir dir;
    ServerProcess first({"--db", "sqlite:" + dir.file("a.db")}, dir.file("a.log"));
    std::string out;
    // The second run has its own database, so the port is the only thing the two share. `first`
    // must stay in scope until the run ends, or the port would be free again.
    EXPECT_EQ(run_binary({"--db", "sqlite:" + dir.file("b.db"), "--listen",
                          "127.0.0.1:" + std::to_string(first.port())},
                         out),
              1);
    EXPECT_NE(out.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
              std::string::npos)
        << out;
}

TEST(Cli, StopsCleanlyOnSigtermAndSigint) {
    TempDir dir;
    for (int sig : {SIGTERM, SIGINT}) {
        ServerProcess s({"--db", "sqlite:" + dir.file("a.db")}, dir.file("s.log"));
        // Exit status 0 shows that the process handled the signal and returned; one killed by it
        // would not report 0. The second round also reopens the database the first one left
        // behind.
        EXPECT_EQ(s.stop(sig), 0);
    }
    // The temporary server lives until the end of the full expression, so its log is read before
    // its destructor runs.
    EXPECT_NE(ServerProcess({"--db", "sqlite:" + dir.file("a.db")}, dir.file("s2.log"))
                  .log()
                  .find("listening"),
              std::string::npos);
}

TEST(Cli, TokensFromOneProcessWorkOnAnotherSharingTheKey) {
    TempDir dir;
    // The test writes no key file itself, so the token can only work on `b` if `a` left its key at
    // this path.
    std::string key = dir.file("shared.key");
    ServerProcess a({"--db", "sqlite:" + dir.file("a.db"), "--key-file", key}, dir.file("a.log"));
    std::string name = unique_name("shared");
    auto ca = a.client();
    std::string token = register_account(*ca, name, proof(name), vault_text(name));
    a.stop();
    // Same database, same key file: the token still works after a restart.
    ServerProcess b({"--db", "sqlite:" + dir.file("a.db"), "--key-file", key}, dir.file("b.log"));
    EXPECT_EQ(b.client()->Get("/api/vault", bearer(token))->status, 200);
    // A different key refuses it.
    ServerProcess c({"--db", "sqlite:" + dir.file("a.db"), "--key-file", dir.file("other.key")},
                    dir.file("c.log"));
    // `c` uses the same database as `b`, so the account exists and the 401 comes from the key
    // alone.
    EXPECT_EQ(c.client()->Get("/api/vault", bearer(token))->status, 401);
}

TEST(Cli, ServesHttpsWithTheGivenCertificate) {
    TempDir dir;
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    // -nodes leaves the private key unencrypted, so the server can load it without a passphrase.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout " + key +
        " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl could not make a certificate";
    ServerProcess s({"--db", "sqlite:" + dir.file("a.db"), "--tls-cert", cert, "--tls-key", key},
                    dir.file("s.log"), {}, true);
    httplib::Client c("https://127.0.0.1:" + std::to_string(s.port()));
    c.enable_server_certificate_verification(false);
    std::string name = unique_name("tls");
    std::string token = register_account(c, name, proof(name), vault_text(name));
    auto pulled = c.Get("/api/vault", bearer(token));
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->status, 200);
    // Plain HTTP on the TLS port gets no API answer.
    httplib::Client plain("127.0.0.1", s.port());
    // A server waiting for a TLS handshake may never answer plain text; the timeout keeps the test
    // from hanging, and no answer counts as a pass below.
    plain.set_read_timeout(2);
    auto r = plain.Get("/healthz");
    EXPECT_TRUE(!r || r->status != 200);
}

TEST(Cli, ShortTokenLifetimeExpires) {
    TempDir dir;
    ServerProcess s({"--db", "sqlite:" + dir.file("a.db"), "--token-ttl", "1"}, dir.file("s.log"));
    std::string name = unique_name("ttl");
    auto c = s.client();
    std::string token = register_account(*c, name, proof(name), vault_text(name));
    // 2.1 s outlasts a one-second lifetime even when times are kept in whole seconds: a token
    // issued at 10.9 and rounded up to 11 expires at 12, and the pull comes at 13.0.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(c->Get("/api/vault", bearer(token))->status, 401);
}

}  // namespace
}  // namespace ferrolith
