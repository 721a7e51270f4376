// The session process's socket: framing bounds, and who gets an answer.
#include "app/session_server.h"
#include "platform/session_socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferrolith::cli;

namespace {

// The two arguments are what requests are matched against; the key material is filler that no test
// here compares.
SessionState state_for(const std::string& server, const std::string& account) {
    SessionState s;
    s.server = server;
    s.account = account;
    s.held.keys.auth_proof = "proof-text";
    s.held.keys.enc_key = SecureBytes(32, 7);
    s.held.kdf = R"({"t":2})";
    return s;
}

// The first answer field, or "none" when the session closed without answering.
std::string first_answer(const std::string& path, const std::vector<std::string_view>& request) {
    // Each call uses a fresh connection. "none" covers both a failed send and a missing reply,
    // while "unreachable" means that no connection was made at all.
    int fd = connect_to(path);
    if (fd < 0) return "unreachable";
    std::optional<SessionFields> reply;
    if (send_message(fd, request)) reply = receive_message(fd);
    close(fd);
    return reply ? std::string((*reply)[0].data(), (*reply)[0].size()) : "none";
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the generated name over the X's, so it needs a writable array, not a
        // literal.
        char name[] = "/tmp/ferrolith-session-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// A session for https://s.example and "me" serving at path in a child process.
pid_t serve_in_child(const std::string& path, std::chrono::milliseconds idle) {
    // The server is made before the fork, so both processes hold it and the tests can connect
    // without waiting for the child to set it up.
    LocalServer server(path, session_socket_options(idle));
    pid_t pid = fork();
    if (pid == 0) {
        SessionState state = state_for("https://s.example", "me");
        serve_session(server, state, idle);
        // _exit keeps the child from returning into the test body, where it would run the
        // expectations again and remove the folder through TempDir, and from flushing output
        // buffers copied from the parent.
        _exit(0);
    }
    // This must come before the return destroys the parent's `server`, since the child goes on
    // serving at the same path.
    server.leave_to_other_process();
    return pid;
}

}  // namespace

TEST(SessionFraming, RefusesMalformedAndOversizedBodies) {
    SecureString body = encode_fields({"keys", "https://s.example", "me"});
    std::optional<SessionFields> fields = decode_fields(body);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->size(), 3u);
    EXPECT_EQ(std::string_view((*fields)[1]), "https://s.example");

    // Dropping one byte leaves the last field, "me", shorter than its announced length.
    EXPECT_FALSE(decode_fields(std::string_view(body).substr(0, body.size() - 1)));  // cut short
    EXPECT_FALSE(decode_fields(std::string("\xff\xff\xff\xff", 4)));                 // lies
    EXPECT_FALSE(decode_fields(""));
    // One field above the limit, to pin the bound exactly.
    std::vector<std::string_view> many(kMaxSessionFields + 1, "x");
    EXPECT_FALSE(decode_fields(encode_fields(many)));
    std::string big(kMaxSessionMessage, 'x');
    EXPECT_FALSE(send_message(-1, {big}));
}

TEST(SessionServer, AnswersOnlyItsOwnServerAndAccountAndIsGoneWhenLockIsAnswered) {
    TempDir dir;
    std::string path = dir.path + "/s.sock";
    // A minute of idle time is far longer than the test, so only the lock request ends the
    // session.
    pid_t pid = serve_in_child(path, std::chrono::minutes(1));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(first_answer(path, {"keys", "https://s.example", "me"}), "ok");
    EXPECT_EQ(first_answer(path, {"keys", "https://other.example", "me"}), "error");
    // Server and account are matched exactly: a different case here, or a trailing slash in the
    // next request, is enough for an error.
    EXPECT_EQ(first_answer(path, {"keys", "https://s.example", "Me"}), "error");
    EXPECT_EQ(first_answer(path, {"keys", "https://s.example/", "me"}), "error");
    EXPECT_EQ(first_answer(path, {"nonsense"}), "error");
    EXPECT_EQ(first_answer(path, {"lock"}), "ok");
    // Gone by the time the lock is answered, not some moment later.
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file outlived the lock's answer";
    int status = 0;
    // This returns only once the child has ended. WIFEXITED then tells a normal exit from death by
    // a signal.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(SessionServer, EndsWhenIdle) {
    TempDir dir;
    std::string path = dir.path + "/s.sock";
    pid_t pid = serve_in_child(path, std::chrono::milliseconds(200));
    ASSERT_GT(pid, 0);
    int status = 0;
    // No request is sent, so the wait ends only when the session stops by itself after its 200 ms.
    // The connection attempt afterwards must find nobody listening.
    waitpid(pid, &status, 0);
    EXPECT_EQ(first_answer(path, {"keys", "https://s.example", "me"}), "unreachable");
}

// The socket's folder is 0700 in real use, which already stops other users; here the folder
// and the socket are opened up so that the peer-credential check itself is what refuses.
TEST(SessionServer, GivesAnotherUsersProcessNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    std::string path = dir.path + "/s.sock";
    pid_t server = serve_in_child(path, std::chrono::minutes(1));
    ASSERT_GT(server, 0);
    // On Linux, connecting needs write permission on the socket file as well as search permission
    // on its folder, hence both chmod calls.
    chmod(path.c_str(), 0777);
    pid_t stranger = fork();
    if (stranger == 0) {
        const uid_t nobody = 65534;
        // The group goes first: once setuid has given up root, setgid would no longer be
        // permitted.
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        std::string answer = first_answer(path, {"keys", "https://s.example", "me"});
        // A failed expectation in the forked process would not reach the parent's test result, so
        // the verdict travels in the exit code. Only "none" passes, because it shows that the
        // connection was made but not answered.
        _exit(answer == "none" ? 0 : (answer == "unreachable" ? 4 : 5));
    }
    int status = 0;
    waitpid(stranger, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody; 4: could not connect; "
                                         "5: the session answered another user";
    // Still serving its own user afterwards.
    EXPECT_EQ(first_answer(path, {"keys", "https://s.example", "me"}), "ok");
    // The lock ends the session, so the wait below does not last out the idle minute.
    EXPECT_EQ(first_answer(path, {"lock"}), "ok");
    waitpid(server, &status, 0);
}
