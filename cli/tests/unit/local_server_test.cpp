// The local socket server under connections others hold: deadlines for messages begun and not
// finished, nothing for idle ones, and forwarded connections kept to their half.
#include "platform/local_server.h"

#include "platform/session_socket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ferrolith::cli;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/ferrolith-local-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::string framed(std::string_view body) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((body.size() >> (24 - 8 * i)) & 0xff);
    return out + std::string(body);
}

// The body of one answer, "closed" when the connection ends first, "silent" after 2 s.
std::string answer_of(int fd) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return "silent";
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return "closed";
        got.append(buf, static_cast<std::size_t>(n));
        if (got.size() >= 4 && got.size() >= 4 + std::size_t(got[3])) return got.substr(4);
    }
}

bool send_all(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Serves at `path` in a child process: "fwd" marks the connection forwarded; every request is
// answered with "f" or "l" (forwarded or local).
pid_t serve_in_child(const std::string& path, std::chrono::milliseconds deadline,
                     rlim_t descriptors = 0) {
    LocalServerOptions options;
    options.what = "test server";
    options.message_deadline = deadline;
    options.wake_every = std::chrono::milliseconds(50);
    LocalServer server(path, options);
    pid_t pid = fork();
    if (pid == 0) {
        if (descriptors) {
            rlimit lim{descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        LocalServerHooks hooks;
        hooks.answer = [](LocalPeer& peer, std::string_view request) {
            if (request == "fwd") peer.forwarded = true;
            LocalAnswer a;
            a.body = SecureBytes{static_cast<std::uint8_t>(peer.forwarded ? 'f' : 'l')};
            return a;
        };
        server.serve(hooks);
        _exit(0);
    }
    server.leave_to_other_process();
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

TEST(LocalServer, CutsOffAMessageBegunAndNotFinishedButNotAnIdleConnection) {
    TempDir dir;
    std::string path = dir.path + "/s.sock";
    pid_t pid = serve_in_child(path, std::chrono::milliseconds(300));
    int stalled = connect_to(path), idle = connect_to(path);
    ASSERT_GE(stalled, 0);
    ASSERT_GE(idle, 0);
    ASSERT_TRUE(send_all(stalled, framed("hello").substr(0, 6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(answer_of(stalled), "closed");
    ASSERT_TRUE(send_all(idle, framed("hello")));
    EXPECT_EQ(answer_of(idle), "l");
    close(stalled);
    close(idle);
    stop(pid);
}

TEST(LocalServer, ForwardedConnectionsNeverTakeTheRoomLocalOnesNeed) {
    TempDir dir;
    std::string path = dir.path + "/s.sock";
    // 64 descriptors: forwarded connections may hold 32 of them.
    pid_t pid = serve_in_child(path, std::chrono::seconds(5), 64);
    std::vector<int> forwarded;
    for (int i = 0; i < 80; ++i) {
        int fd = connect_to(path);
        ASSERT_GE(fd, 0) << i;
        ASSERT_TRUE(send_all(fd, framed("fwd")));
        EXPECT_EQ(answer_of(fd), "f") << i;
        forwarded.push_back(fd);
    }
    std::size_t still_open = 0;
    for (int fd : forwarded) {
        pollfd p{fd, POLLIN, 0};
        char c;
        bool closed = poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        still_open += closed ? 0 : 1;
    }
    EXPECT_LE(still_open, 32u);
    // Local connections still find room, and are answered at once.
    std::vector<int> local;
    for (int i = 0; i < 20; ++i) {
        local.push_back(connect_to(path));
        ASSERT_TRUE(send_all(local.back(), framed("hi")));
        EXPECT_EQ(answer_of(local.back()), "l") << i;
    }
    for (int fd : forwarded) close(fd);
    for (int fd : local) close(fd);
    stop(pid);
}
