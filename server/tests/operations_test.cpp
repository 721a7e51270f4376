// Running the server: start-up refusals and signals, the token key file, reconnecting to a
// database that restarted, account ids.
#include "app/open_store.h"
#include "app/token_key.h"
#include "support/fixtures.h"
#include "support/server_process.h"
#include "support/tcp_proxy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;

// The refusal is checked through both the exit code, 2, and the text captured in out, so rewording
// that message in the server breaks this test.
TEST(Operations, PostgresNeedsAnExplicitSharedTokenKey) {
    auto url = postgres_url();
    if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
    TempDir dir;
    std::string out;
    EXPECT_EQ(run_binary({"--db", *url}, out), 2);
    EXPECT_NE(out.find("with PostgreSQL, give every process the same token key"), std::string::npos)
        << out;
    // Either form of key is enough.
    ServerProcess with_file({"--db", *url, "--key-file", dir.file("k")}, dir.file("a.log"));
    ServerProcess with_env({"--db", *url}, dir.file("b.log"),
                           {"FERROLITH_TOKEN_KEY=" + std::string(64, 'a')});
}

// Eight threads race to load one key path. Each writes only its own element of a vector whose size
// is already fixed, so no lock is needed, and nothing is read until all have been joined.
TEST(Operations, TheKeyFileAppearsWholeOnceWhenManyStartTogether) {
    TempDir dir;
    std::string path = dir.file("keys/token.key");
    std::vector<std::string> keys(8);
    std::vector<std::thread> starts;
    for (auto& k : keys) starts.emplace_back([&] { k = load_token_key(path); });
    for (auto& t : starts) t.join();
    // The set collapses equal keys, so a single starter that kept a key of its own would raise its
    // size to 2.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
    EXPECT_EQ(keys[0].size(), 32u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the key is left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.file("keys")))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Operations, AccountIdsAreNotReusedAfterADelete) {
    TempDir dir;
    std::string db = dir.file("ids.db");
    auto store = open_store("sqlite:" + db, 2);
    auto make = [&](const std::string& name) {
        return store->create_account(NewAccount{name, "00", "00", vault_text(name), "{}", 1});
    };
    auto first = make("first"), second = make("second");
    ASSERT_TRUE(first && second);
    // An operator removes the newest account by hand.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // SQLite enforces foreign keys per connection, so this raw handle has to switch them on itself
    // before deleting. Removing the newest row is the telling case: with ids 1 and 2, a scheme
    // that takes the highest remaining id plus one would hand out 2 again, while the test demands
    // more than 2.
    sqlite3_exec(raw, "PRAGMA foreign_keys=ON; DELETE FROM accounts WHERE name = 'second'", nullptr,
                 nullptr, nullptr);
    sqlite3_close(raw);
    auto third = make("third");
    ASSERT_TRUE(third);
    EXPECT_GT(*third, *second);
    // Reopening keeps the high-water mark.
    store.reset();
    store = open_store("sqlite:" + db, 2);
    EXPECT_GT(*make("fourth"), *third);
}

TEST(Operations, ASignalDuringStartUpStopsTheServer) {
    // A "database" that accepts the connection and never answers: start-up hangs there.
    int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind. getsockname then writes the
    // real port back into addr, which must happen before the URL is built.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(silent, 4);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string url =
        "postgresql://nobody@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

    TempDir dir;
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child silences its stderr and becomes the server. _exit is reached only if execl
        // fails, and it ends the child without running exit handlers copied from the test process.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execl(FERROLITH_SERVER_BINARY, FERROLITH_SERVER_BINARY, "--db", url.c_str(), "--key-file",
                dir.file("k").c_str(), "--listen", "127.0.0.1:0", nullptr);
        ::_exit(127);
    }
    // Wait until the server is stuck connecting, then ask it to stop.
    int held = ::accept(silent, nullptr, nullptr);
    // The accepted socket is kept open and unanswered until the server is gone. Closing it earlier
    // would end the hang that this test depends on.
    ASSERT_GE(held, 0);
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so 500 polls of 10 ms give it
    // about 5 s. Once it has exited, the call returns the pid and fills in status.
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(held);
    ::close(silent);
    ASSERT_NE(done, 0) << "still running 5 s after SIGTERM";
    // WIFEXITED is false for a process killed by a signal, so dying from SIGTERM's default action
    // fails here. The server has to catch the signal and exit by itself.
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(Operations, ADatabaseRestartCostsNoRequest) {
    auto url = postgres_url();
    if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
    std::smatch m;
    std::string u = *url;
    ASSERT_TRUE(std::regex_search(u, m, std::regex(R"(127\.0\.0\.1:(\d+))")));
    TcpProxy proxy(std::stoi(m[1]));
    std::string via_proxy = std::regex_replace(u, std::regex(R"(127\.0\.0\.1:\d+)"),
                                               "127.0.0.1:" + std::to_string(proxy.port()));
    TempDir dir;
    ServerProcess s({"--db", via_proxy, "--key-file", dir.file("k"), "--db-connections", "4"},
                    dir.file("s.log"));
    auto c = s.client();
    std::string name = unique_name("restart");
    std::string token = register_account(*c, name, proof(name), vault_text(name));
    // Use every pooled connection, then drop them all.
    std::vector<std::thread> warm;
    // Eight simultaneous requests against a limit of four connections push the server towards
    // opening its whole pool.
    for (int i = 0; i < 8; ++i)
        warm.emplace_back([&] { s.client()->Get("/api/vault", bearer(token)); });
    for (auto& t : warm) t.join();
    int before = proxy.connections_made();
    proxy.cut_all();
    // Twelve requests are three times the pool size, so the loop runs well past the first
    // reconnect. Each must succeed at the first try, since the test itself never retries.
    for (int i = 0; i < 12; ++i) {
        auto r = c->Get("/api/vault", bearer(token));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << i << " " << r->body;
    }
    EXPECT_EQ(c->Get("/healthz")->status, 200);
    // A strictly higher count proves that the server came back through the proxy with new
    // connections.
    EXPECT_GT(proxy.connections_made(), before);
}

TEST(Operations, HealthFailsWhileTheDatabaseIsGone) {
    auto url = postgres_url();
    if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
    std::smatch m;
    std::string u = *url;
    ASSERT_TRUE(std::regex_search(u, m, std::regex(R"(127\.0\.0\.1:(\d+))")));
    // Held by pointer so that the proxy can be destroyed in mid-test while the server keeps
    // running.
    auto proxy = std::make_unique<TcpProxy>(std::stoi(m[1]));
    std::string via_proxy = std::regex_replace(u, std::regex(R"(127\.0\.0\.1:\d+)"),
                                               "127.0.0.1:" + std::to_string(proxy->port()) + "");
    TempDir dir;
    // The timeout joins an existing query string with & or starts one with ?, so a URL ending in
    // /x becomes /x?connect_timeout=2. It limits how long the health check can wait on a
    // connection attempt.
    ServerProcess s(
        {"--db",
         via_proxy + (via_proxy.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=2",
         "--key-file", dir.file("k"), "--db-connections", "1"},
        dir.file("s.log"));
    auto c = s.client();
    EXPECT_EQ(c->Get("/healthz")->status, 200);
    proxy.reset();  // the database is unreachable now
    auto r = c->Get("/healthz");
    // The request itself must still get an HTTP answer; losing the database may not take the
    // server down.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(json::parse(r->body)["error"], "The database is unavailable; try again later");
}

}  // namespace
}  // namespace ferrolith
