// Attacks a single client can make, against the real binary with a 1 MiB body limit and the
// default registration limit. All checks run in one process against one server, in order,
// so that the last one can hold the server's memory growth across the whole suite. Every
// check asserts the answer, that the server still answers, and that its memory is bounded.
#include "support/fixtures.h"
#include "support/raw_client.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace ferrolith {
namespace {

using nlohmann::json;
using namespace ferrolith::testing;

// Sends malformed, oversized, slow and crowded HTTP traffic to a long-lived server process, then
// checks the status, often the error text, and the server's health. The fixture starts that
// process once and records its resident memory after a short warm-up; later checks compare against
// that one baseline, so growth left by one test still counts in the next. Registrations meant to
// succeed come from separate loopback addresses, so that they do not use up one another's
// allowance. The memory test must stay last: GoogleTest runs a suite's tests in definition order
// unless told to shuffle.
constexpr std::size_t kBodyLimit = 1024 * 1024;
// In KiB because that is the unit of the VmRSS line it is compared with: 32 * 1024 KiB is 32 MiB.
constexpr long kMaxGrowthKiB = 32 * 1024;

// Resident memory of the process in KiB, read from the Linux proc filesystem. Gives -1 when the
// status file cannot be opened or has no VmRSS line.
long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The label is six characters, so substr(6) starts at the padding. stol skips that white
        // space and stops at the unit after the digits.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Compresses a run of zero bytes into one gzip stream, entirely in memory. The input is built in
// full first, so the caller pays for size bytes here in the test process, not in the server.
std::string gzip_of_zeros(std::size_t size) {
    z_stream z{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper
    // instead of a zlib one.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    // The output must hold the whole stream, because deflate is called just once with Z_FINISH.
    // Deflate shrinks zeros roughly a thousandfold, so size / 500 leaves about twice the room
    // needed, and the 1024 covers the wrapper when size is small.
    std::string in(size, '\0'), out(size / 500 + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds only the head, with whatever length the caller declares. A caller may append a body of
// that length or send none, to see whether the declared length alone is refused. Text in extra
// must be whole header lines, each ending in CRLF, since it is spliced in before Content-Length.
std::string post_head(const std::string& path, std::size_t length, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string error_of(const RawAnswer& a) {
    auto v = json::parse(a.body, nullptr, false);
    return v.is_object() ? v.value("error", std::string("<none>")) : "<not json: " + a.body + ">";
}

// GoogleTest builds a new fixture object for each test, so the server, its directory and the
// baseline are static to outlive them.
class Hostile : public ::testing::Test {
protected:
    // The options are tied to the tests: short timeouts keep the deadline tests quick, 600
    // connections leave room for the 400 held open at once, 10 registrations is the count the
    // flood test expects, and the public host is the one outside name the Host test expects to be
    // served.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        server_ =
            new ServerProcess({"--db", "sqlite:" + dir_->file("data/ferrolith.db"), "--body-limit",
                               std::to_string(kBodyLimit), "--request-timeout", "2",
                               "--idle-timeout", "3", "--max-connections-per-address", "600",
                               "--registration-limit", "10", "--public-host", "sync.example.org"},
                              dir_->file("server.log"));
        // A few ordinary requests first, so that the baseline holds what any server holds.
        for (int i = 0; i < 20; ++i) raw_request(server_->port(), "GET", "/healthz");
        // Taken after the warm-up and never again; taking it earlier would count ordinary start-up
        // allocations as growth.
        baseline_kib_ = rss_kib(server_->pid());
    }
    static void TearDownTestSuite() {
        // The server goes before the directory, because its database and log live there while it
        // runs.
        delete server_;
        delete dir_;
    }

    static int port() { return server_->port(); }

    // The server still answers a fresh client, and its memory stays within bounds.
    static void expect_up_and_bounded() {
        // A separate connection is used, so the result does not depend on the state the test left
        // its own connection in. EXPECT rather than ASSERT lets the memory check run even when
        // this one fails.
        EXPECT_EQ(raw_request(port(), "GET", "/healthz").status, 200);
        EXPECT_LT(rss_kib(server_->pid()) - baseline_kib_, kMaxGrowthKiB)
            << "baseline " << baseline_kib_ << " KiB";
    }

    static TempDir* dir_;
    static ServerProcess* server_;
    static long baseline_kib_;
};

TempDir* Hostile::dir_ = nullptr;
ServerProcess* Hostile::server_ = nullptr;
long Hostile::baseline_kib_ = 0;

TEST_F(Hostile, ABodyWithoutLengthOrChunkedFramingIsRefusedWith411) {
    RawConnection c(port());
    // With neither Content-Length nor chunked framing, HTTP gives the bytes after the blank line
    // no boundary. The connection therefore has to be closed after the 411: left open, the 100,000
    // braces would be taken for the next request.
    c.send("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n" +
           std::string(100000, '{'));
    RawAnswer a = c.read_answer();
    EXPECT_EQ(a.status, 411);
    EXPECT_TRUE(c.wait_closed(std::chrono::seconds(5)));
    expect_up_and_bounded();
}

TEST_F(Hostile, ACompressedBodyIsRefusedUnread) {
    // Inflated and held, this body would take 50 MiB, which alone exceeds the 32 MiB growth bound.
    // The ASSERT below makes sure that what is sent is really small.
    std::string bomb = gzip_of_zeros(50 * 1024 * 1024);
    ASSERT_LT(bomb.size(), 100'000u);
    // The label changes but the bytes do not. Even "identity", which means no coding at all, is
    // refused, so it is the header's presence that decides.
    for (const char* coding : {"gzip", "deflate", "identity"}) {
        RawConnection c(port());
        c.send(post_head("/api/login", bomb.size(),
                         std::string("Content-Encoding: ") + coding + "\r\n") +
               bomb);
        RawAnswer a = c.read_answer();
        // The compressed body is still far over the 8192 bytes this route takes, so a 415 rather
        // than a 413 shows that the coding is judged before the length.
        EXPECT_EQ(a.status, 415) << coding;
        EXPECT_EQ(error_of(a), "Content-Encoding is not accepted; send the body as it is");
    }
    expect_up_and_bounded();
}

TEST_F(Hostile, AnEndlessHeaderLineIsCutAt16KiB) {
    RawConnection c(port());
    RawAnswer a = c.send_until_answered("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ",
                                        std::string(64 * 1024, 'a'), 16 * 1024 * 1024);
    EXPECT_EQ(a.status, 431);
    EXPECT_TRUE(c.wait_closed(std::chrono::seconds(5)));
    // Just under the limit is served.
    RawConnection ok(port());
    // 15 KiB of value plus the other lines stays below 16 KiB, so this request bounds the limit
    // from the other side: a limit set too low would fail here.
    ok.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(15 * 1024, 'a') +
            "\r\n\r\n");
    EXPECT_EQ(ok.read_answer().status, 200);
    expect_up_and_bounded();
}

TEST_F(Hostile, ABodyOverItsRoutesLimitIsCutWhetherSizedOrChunked) {
    RawConnection sized(port());
    // Only the head is sent. The answer must come from the declared length, one byte over the
    // limit, or the read would wait for a body that never arrives.
    sized.send(post_head("/api/register", kBodyLimit + 1));
    EXPECT_EQ(sized.read_answer().status, 413);
    // Routes that carry no vault take a few KiB, whatever the configured limit.
    RawConnection login(port());
    login.send(post_head("/api/login", 8 * 1024 + 1));
    RawAnswer small = login.read_answer();
    EXPECT_EQ(small.status, 413);
    EXPECT_EQ(error_of(small), "Request body too large (limit 8192 bytes)");
    RawConnection chunked(port());
    // Chunk sizes are hexadecimal: 10000 is 65,536 bytes, so sixteen chunks fill the 1 MiB limit
    // exactly and the seventeenth passes it. No total is declared, so the server has to count as
    // it reads. Spaces are legal before a JSON value, so the filler itself is no syntax error.
    std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    RawAnswer a = chunked.send_until_answered(
        "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n",
        chunk, 64 * 1024 * 1024);
    EXPECT_EQ(a.status, 413);
    EXPECT_EQ(error_of(a), "Request body too large (limit 1048576 bytes)");
    EXPECT_TRUE(chunked.wait_closed(std::chrono::seconds(5)));
    expect_up_and_bounded();
}

TEST_F(Hostile, ManyRangesGetTheDocumentOnce) {
    std::string name = unique_name("ranges");
    std::string vault = vault_text(name, 200, "r", 1000);  // about 207 KB
    std::string body = register_body(name, proof(name), vault);
    RawAnswer reg = raw_request(port(), "POST", "/api/register", body, "", "127.0.0.20");
    ASSERT_EQ(reg.status, 201) << reg.body;
    std::string token = json::parse(reg.body)["token"];
    // Two thousand one-byte ranges make a header of 16 + 1999 * 4 = 8012 characters, well under
    // the header limit, so the request is not turned away for its size.
    std::string ranges = "Range: bytes=0-0";
    for (int i = 1; i < 2000; ++i) ranges += ",0-0";
    RawAnswer plain =
        raw_request(port(), "GET", "/api/vault", "", "Authorization: Bearer " + token + "\r\n");
    RawAnswer ranged = raw_request(port(), "GET", "/api/vault", "",
                                   "Authorization: Bearer " + token + "\r\n" + ranges + "\r\n");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(ranged.status, 200);
    // The ranged request gets a 200 with the full document, not a 206 with parts. Comparing inside
    // EXPECT_TRUE keeps a failure from printing two bodies of some 200 KB; the sizes are streamed
    // instead.
    EXPECT_TRUE(ranged.body == plain.body)
        << ranged.body.size() << " bytes against " << plain.body.size();
    EXPECT_GT(plain.body.size(), vault.size());
    expect_up_and_bounded();
}

TEST_F(Hostile, AFloodOfEmptyObjectsIsReadWithoutBuildingIt) {
    // 1 MiB of empty objects where a vault belongs: streamed past, then refused by shape.
    std::string flood = R"({"account":"x","authProof":"y","vault":[)";
    // The first object takes 2 bytes and the others 3 with their comma: 2 + 348,999 * 3 =
    // 1,046,999, plus 42 around them, is 1,047,041. That is just below 1,048,576, so the size
    // limit does not answer first.
    for (int i = 0; i < 349'000; ++i) flood += i ? ",{}" : "{}";
    flood += "]}";
    ASSERT_LT(flood.size(), kBodyLimit);
    RawAnswer a = raw_request(port(), "POST", "/api/register", flood, "", "127.0.0.23");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(error_of(a), "vault must be an object");
    // Small bodies are still parsed whole, and there the count of values is capped.
    std::string small = R"({"account":"x","authProof":"y","v":[)";
    // The same sum for the small route: 2 + 2,499 * 3 + 38 = 7,537 bytes, under its 8,192.
    for (int i = 0; i < 2'500; ++i) small += i ? ",{}" : "{}";
    small += "]}";
    ASSERT_LT(small.size(), 8 * 1024u);
    RawAnswer b = raw_request(port(), "POST", "/api/login", small);
    EXPECT_EQ(b.status, 400);
    EXPECT_EQ(error_of(b),
              "Request body is not valid JSON: too many values for the size of the body");
    expect_up_and_bounded();
}

TEST_F(Hostile, WideAndDeepJsonAreReadInOnePass) {
    // Deep: refused at the nesting cap, not by the stack, in small and vault bodies alike.
    for (const char* path : {"/api/login", "/api/register"}) {
        // Five bytes of prefix and 8,000 brackets make 8,005, which still fits the login route, so
        // both paths reach the nesting cap instead of the size limit.
        RawAnswer deep = raw_request(port(), "POST", path, "{\"a\":" + std::string(8'000, '['), "",
                                     "127.0.0.21");
        EXPECT_EQ(deep.status, 400) << path;
        EXPECT_EQ(error_of(deep), "Request body is not valid JSON: nested deeper than 32 levels");
    }
    // Wide: up to 1,000 names an object are read (and the registration goes ahead) ...
    std::string name = unique_name("wide");
    std::string wide = "{";
    // 990 extra names leave room for the registration's own members below the cap of 1,000.
    for (int i = 0; i < 990; ++i) wide += "\"k" + std::to_string(i) + "\":0,";
    // substr(1) drops the opening brace, so that these members continue the object begun in wide.
    std::string tail = register_body(name, proof(name), vault_text(name)).substr(1);
    RawAnswer a = raw_request(port(), "POST", "/api/register", wide + tail, "", "127.0.0.21");
    EXPECT_EQ(a.status, 201) << a.body;
    // ... a name repeated at the far end is caught ...
    RawAnswer dup = raw_request(port(), "POST", "/api/register", wide + "\"k7\":1," + tail);
    // The name was registered just above, so a 400 instead of a 409 also shows that the duplicate
    // is found before the account is looked up.
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(error_of(dup), "Request body is not valid JSON: duplicate member \"k7\"");
    // ... and an object of more names is refused, wherever it sits.
    std::string wider = "{";
    // Names k0 to k1000 are 1,001, one over the cap. The object sits inside vault.folders, so the
    // cap has to hold below the top level too.
    for (int i = 0; i < 1001; ++i) wider += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":0");
    RawAnswer over = raw_request(port(), "POST", "/api/register",
                                 R"({"account":"x","vault":{"folders":[)" + wider + "}]}}");
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(error_of(over),
              "Request body is not valid JSON: an object has more than 1000 members");
    expect_up_and_bounded();
}

TEST_F(Hostile, ANumberOutOfRangeIs400AndStaysOutOfTheLog) {
    // The prefix of the body is 11 bytes and this number is 1 + 300 + 4 = 305, so its last
    // character is byte 316, the position the error reports. The exponent puts it far beyond a
    // double.
    std::string lexeme = "7" + std::string(300, '3') + "e400";
    RawAnswer a = raw_request(port(), "POST", "/api/login", R"({"account":)" + lexeme + "}");
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(error_of(a), "Request body is not valid JSON: number out of range at byte 316");
    // Searching for the tail alone also catches a log line that quotes only part of the number.
    EXPECT_EQ(server_->log().find("3333e400"), std::string::npos);
    expect_up_and_bounded();
}

TEST_F(Hostile, OnlyJsonBodiesAreAccepted) {
    std::string name = unique_name("plain");
    std::string body = register_body(name, proof(name), vault_text(name));
    // "application/jsonx" guards against a mere prefix match, and the empty entry stands for a
    // request with no Content-Type line at all.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                             "multipart/form-data; boundary=x", "application/jsonx", ""}) {
        std::string head =
            "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
            (*type ? std::string("Content-Type: ") + type + "\r\n" : std::string()) +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        RawConnection c(port());
        c.send(head + body);
        EXPECT_EQ(c.read_answer().status, 415) << type;
    }
    // A 415 must also mean that nothing was stored: a registered name would answer with the
    // fixture's own settings. The same body then registers below with 201.
    EXPECT_FALSE(answers_fixture_kdf(
        raw_request(port(), "GET", "/api/kdf?account=" + encode_component(name)).body));
    // The media type's parameters and case do not matter.
    std::string head =
        "POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    RawConnection c(port(), "127.0.0.22");
    c.send(head + body);
    EXPECT_EQ(c.read_answer().status, 201);
    expect_up_and_bounded();
}

TEST_F(Hostile, RegistrationsFromOneAddressAreCapped) {
    // Statuses other than 201 and 429 are counted in neither total, so the two exact sums below
    // also rule out stray answers.
    int created = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        std::string name = unique_name("flood");
        RawAnswer a =
            raw_request(port(), "POST", "/api/register",
                        register_body(name, proof(name), vault_text(name)), "", "127.0.0.30");
        if (a.status == 201) ++created;
        if (a.status == 429) {
            ++refused;
            EXPECT_NE(a.head.find("Retry-After: "), std::string::npos);
        }
    }
    EXPECT_EQ(created, 10);
    EXPECT_EQ(refused, 50);
    // Another address is not held back.
    std::string name = unique_name("neighbour");
    EXPECT_EQ(raw_request(port(), "POST", "/api/register",
                          register_body(name, proof(name), vault_text(name)), "", "127.0.0.31")
                  .status,
              201);
    expect_up_and_bounded();
}

TEST_F(Hostile, OnlyLoopbackAndPublicHostNamesAreServed) {
    std::string p = std::to_string(port());
    // The refused names include ones that start or end like a served one, so a comparison by
    // prefix, suffix or substring would fail here. Case, port and a trailing dot must not matter
    // for localhost.
    const std::pair<std::string, int> cases[] = {
        {"127.0.0.1:" + p, 200},
        {"localhost:" + p, 200},
        {"LOCALHOST", 200},
        {"[::1]:" + p, 200},
        {"localhost.", 200},
        {"sync.example.org", 200},
        {"evil.example", 421},
        {"evil.example:" + p, 421},
        {"localhost.evil.example", 421},
        {"127.0.0.1.nip.io", 421},
        {"", 421},
        {"sync.example.org.evil", 421},
    };
    for (const auto& [host, status] : cases) {
        RawConnection c(port());
        // An empty entry leaves the Host line out altogether, which is refused like a foreign
        // name.
        c.send("GET /healthz HTTP/1.1\r\n" +
               (host.empty() ? std::string() : "Host: " + host + "\r\n") +
               "Connection: close\r\n\r\n");
        EXPECT_EQ(c.read_answer().status, status) << host;
    }
    // A foreign name cannot register either.
    std::string name = unique_name("rebound");
    std::string body = register_body(name, proof(name), vault_text(name));
    RawConnection c(port());
    c.send(
        "POST /api/register HTTP/1.1\r\nHost: attacker.example\r\nContent-Type: "
        "application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(c.read_answer().status, 421);
    EXPECT_FALSE(answers_fixture_kdf(
        raw_request(port(), "GET", "/api/kdf?account=" + encode_component(name)).body));
    expect_up_and_bounded();
}

TEST_F(Hostile, FourHundredIdleConnectionsDoNotHoldBackARealClient) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    // All come from one address, and count against the per-address limit of 600 together with the
    // real client's connections.
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
        idle.back()->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // never finished
    }
    // A real client registers, logs in and pulls while all of them are open.
    std::string name = unique_name("real");
    RawAnswer reg =
        raw_request(port(), "POST", "/api/register",
                    register_body(name, proof(name), vault_text(name)), "", "127.0.0.40");
    EXPECT_EQ(reg.status, 201);
    RawAnswer login = raw_request(port(), "POST", "/api/login", login_body(name, proof(name)));
    ASSERT_EQ(login.status, 200);
    std::string token = json::parse(login.body)["token"];
    EXPECT_EQ(
        raw_request(port(), "GET", "/api/vault", "", "Authorization: Bearer " + token + "\r\n")
            .status,
        200);
    // Each idle one is answered 408 and closed once its request deadline passes.
    for (auto& c : idle) {
        // The deadlines run side by side, so reading the connections one after another does not
        // add up their waits.
        RawAnswer a = c->read_answer(std::chrono::seconds(15));
        EXPECT_EQ(a.status, 408);
        EXPECT_TRUE(c->wait_closed(std::chrono::seconds(5)));
    }
    expect_up_and_bounded();
}

TEST_F(Hostile, ASlowClientIsCutAtItsDeadlineWhileOthersAreServed) {
    RawConnection slow(port());
    std::atomic<bool> stop{false};
    // Sends one byte every 50 ms, for at most 1000 * 50 ms = 50 s. Bytes keep arriving within the
    // idle timeout, so only a deadline on the whole request can end it. The lambda holds slow and
    // stop by reference, so the thread must be joined before they go out of scope.
    std::thread trickle([&] {
        std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t i = 0; !stop && i < 1000; ++i) {
            if (!slow.send(i < head.size() ? std::string(1, head[i]) : std::string("a"))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_EQ(raw_request(port(), "GET", "/healthz").status, 200);
    RawAnswer a = slow.read_answer(std::chrono::seconds(15));
    // Set before the join; otherwise the join could wait until the loop runs out or a send fails.
    stop = true;
    trickle.join();
    EXPECT_EQ(a.status, 408);
    expect_up_and_bounded();
}

TEST_F(Hostile, PipelinedRequestsAreAnsweredInOrder) {
    RawConnection c(port());
    // All four requests leave in one write. The third carries no token, so its 401 marks its
    // place: answers in any other order would put it elsewhere.
    c.send(
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /api/kdf?account=nobody-here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /api/vault HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(c.read_answer().status, 200);
    EXPECT_EQ(c.read_answer().status, 200);
    EXPECT_EQ(c.read_answer().status, 401);
    RawAnswer last = c.read_answer();
    EXPECT_EQ(last.status, 200);
    EXPECT_TRUE(c.wait_closed(std::chrono::seconds(5)));
    expect_up_and_bounded();
}

TEST_F(Hostile, ParallelGuessesAreLockedLikeSequentialOnes) {
    std::string name = unique_name("guessed");
    ASSERT_EQ(raw_request(port(), "POST", "/api/register",
                          register_body(name, proof(name), vault_text(name)), "", "127.0.0.50")
                  .status,
              201);
    // Thirty connections ready, then thirty wrong guesses at once.
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < 30; ++i)
        conns.push_back(std::make_unique<RawConnection>(port(), "127.0.0.51"));
    std::string body = login_body(name, proof("wrong"));
    std::string req = post_head("/api/login", body.size()) + body;
    std::vector<std::thread> senders;
    // c is a reference to an element of conns, so each thread keeps its own connection after the
    // loop moves on. conns must not grow or shrink while the threads run.
    for (auto& c : conns) senders.emplace_back([&] { c->send(req); });
    for (auto& t : senders) t.join();
    int refused = 0, locked = 0;
    for (auto& c : conns) {
        int status = c->read_answer().status;
        refused += status == 401;
        locked += status == 429;
    }
    // Five failures are the allowance, and the other 25 must already see the lock. If the server
    // tested the count and raised it in separate steps, parallel guesses could slip between and
    // more than five would get a 401.
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(locked, 25);
    expect_up_and_bounded();
}

TEST_F(Hostile, ConnectionsPerAddressAreCapped) {
    TempDir dir;
    // The shared server allows 600 connections, so a low cap needs a server of its own. It is
    // declared after dir and so is stopped before the directory goes.
    ServerProcess capped(
        {"--db", "sqlite:" + dir.file("c.db"), "--max-connections-per-address", "3"},
        dir.file("c.log"));
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(capped.port(), "127.0.0.60"));
        held.back()->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Reading the answer before opening the next connection makes sure that this one has been
        // accepted and counted. HTTP/1.1 keeps it open afterwards.
        ASSERT_EQ(held.back()->read_answer().status, 200);  // kept alive
    }
    RawConnection fourth(capped.port(), "127.0.0.60");
    fourth.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    RawAnswer a = fourth.read_answer();
    // Over the cap there is no HTTP answer, just a close; status 0 stands for that here.
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.closed);
    // Another address is served; so is this one once a place is free.
    EXPECT_EQ(raw_request(capped.port(), "GET", "/healthz", "", "", "127.0.0.61").status, 200);
    held.pop_back();
    bool served = false;
    // Retries for about two seconds, 100 * 20 ms, as the freed place becomes usable only when the
    // server notices the close.
    for (int i = 0; i < 100 && !served; ++i) {  // the server sees the close a moment later
        served = raw_request(capped.port(), "GET", "/healthz", "", "", "127.0.0.60").status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
    expect_up_and_bounded();
}

TEST_F(Hostile, PullsHeldWaitingForNewsAreCappedAndHoldNoWorker) {
    using namespace std::chrono_literals;
    // Four workers, room for 10 waiting pulls per address and 16 per account.
    TempDir dir;
    ServerProcess capped(
        {"--db", "sqlite:" + dir.file("w.db"), "--threads", "4", "--max-connections", "200",
         "--max-connections-per-address", "40", "--poll-wait", "20"},
        dir.file("w.log"));
    auto account = [&](const std::string& stem, const std::string& source) {
        std::string name = unique_name(stem);
        RawAnswer reg = raw_request(capped.port(), "POST", "/api/register",
                                    register_body(name, proof(name), vault_text(name)), "", source);
        EXPECT_EQ(reg.status, 201) << reg.body;
        return json::parse(reg.body)["token"].get<std::string>();
    };
    std::string hostile = account("holder", "127.0.0.70");
    std::string honest = account("honest", "127.0.0.80");
    auto poll = [](const std::string& token) {
        return "GET /api/vault/changes?since=1&wait=20 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Authorization: Bearer " +
               token + "\r\n\r\n";
    };

    // One account's client holds 36 pulls from three addresses: 16 wait (the account's share; at
    // most 10 from one address), the others are told "nothing new" at once.
    std::vector<std::unique_ptr<RawConnection>> held;
    int answered_at_once = 0;
    for (const char* source : {"127.0.0.71", "127.0.0.72", "127.0.0.73"}) {
        for (int i = 0; i < 12; ++i) {
            held.push_back(std::make_unique<RawConnection>(capped.port(), source));
            ASSERT_TRUE(held.back()->send(poll(hostile)));
            RawAnswer a = held.back()->read_answer(300ms);
            if (a.status == 200) ++answered_at_once;
        }
    }
    EXPECT_EQ(answered_at_once, 36 - 16);

    // With four workers and sixteen pulls waiting, everyone else is served at once, and another
    // account's waiting pull gets its news as soon as it is pushed.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(raw_request(capped.port(), "GET", "/healthz", "", "", "127.0.0.81").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    RawConnection mine(capped.port(), "127.0.0.82");
    ASSERT_TRUE(mine.send(poll(honest)));
    EXPECT_EQ(mine.read_answer(500ms).status, 0);  // waiting
    auto c = capped.client();
    auto pulled = c->Get("/api/vault", bearer(honest));
    ASSERT_TRUE(pulled && pulled->status == 200);
    // {"vault":<the document>,"version":1}
    std::string vault = pulled->body.substr(9, pulled->body.rfind(",\"version\":") - 9);
    auto pushed_at = std::chrono::steady_clock::now();
    auto pushed = c->Put("/api/vault", bearer(honest), push_body(vault, 1), "application/json");
    ASSERT_TRUE(pushed && pushed->status == 200) << (pushed ? pushed->body : "no answer");
    RawAnswer news = mine.read_answer(5s);
    EXPECT_EQ(news.status, 200);
    EXPECT_EQ(json::parse(news.body)["version"], 2);
    EXPECT_LT(std::chrono::steady_clock::now() - pushed_at, 2s);

    // The held pulls end when their time is up (not measured here), or when the client goes.
    held.clear();
    EXPECT_EQ(raw_request(capped.port(), "GET", "/healthz").status, 200);
}

TEST_F(Hostile, MemoryGrewLessThan32MiBAcrossTheSuite) {
    long now = rss_kib(server_->pid());
    // Puts the measured growth into the test report, so that it can be followed even while the
    // test passes.
    RecordProperty("rss_growth_kib", std::to_string(now - baseline_kib_));
    EXPECT_LT(now - baseline_kib_, kMaxGrowthKiB);
}

}  // namespace
}  // namespace ferrolith
