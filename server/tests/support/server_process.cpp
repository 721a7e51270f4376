/*
 * Starts the server binary as a child process, finds out when it is ready, and collects its exit
 * status and output. spawn does the fork and exec both for ServerProcess, whose child keeps
 * running while a test talks to it, and for run_binary, which waits for the end. In ServerProcess,
 * a positive pid_ means there is a child still to be reaped; it becomes -1 once that is done.
 * Output goes to a file, so it can be read while the child runs and after it has gone.
 */
#include "support/server_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ferrolith::testing {

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for an unused port, and getsockname below reads back which one it
    // chose.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ferrolith-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real directory name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& out_path,
            const std::vector<std::string>& env, long long file_size_limit = 0) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // O_APPEND keeps earlier content, so a server restarted with the same log path adds to the
        // log of the run before.
        int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        // The limit is set after the fork, so it binds the child and not the test process.
        if (file_size_limit > 0) {
            // An ignored signal stays ignored across exec: the write fails instead.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(file_size_limit),
                         static_cast<rlim_t>(file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // These pointers refer to binary and args, which stay alive until execv replaces the
        // process. If execv fails, _exit(127) ends the child without running the exit handlers
        // copied from the test process, and the parent sees status 127.
        std::vector<char*> argv;
        std::string binary = FERROLITH_SERVER_BINARY;
        argv.push_back(binary.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> args, const std::string& log_path,
                             std::vector<std::string> env, bool tls, long long file_size_limit)
    : args_(std::move(args)), log_path_(log_path) {
    port_ = free_port();
    std::vector<std::string> full = args_;
    // Suites register many accounts from one address; the hostile suite checks the default.
    if (std::find(full.begin(), full.end(), "--registration-limit") == full.end()) {
        full.push_back("--registration-limit");
        full.push_back("1000000");
    }
    full.push_back("--listen");
    full.push_back("127.0.0.1:" + std::to_string(port_));
    pid_ = spawn(full, log_path_, env, file_size_limit);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG makes this a quick check on each round, so a server that refuses its arguments
        // fails at once with its log instead of after 15 seconds.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("server exited at start: " + log());
        }
        httplib::Client c((tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
                          std::to_string(port_));
        c.enable_server_certificate_verification(false);
        c.set_connection_timeout(0, 200000);
        if (auto r = c.Get("/healthz"); r && r->status == 200) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The destructor does not run when a constructor throws, so the child has to be killed and
    // reaped here.
    stop(SIGKILL);
    throw std::runtime_error("server did not become healthy: " + log());
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) stop(SIGKILL);
}

std::unique_ptr<httplib::Client> ServerProcess::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_connection_timeout(15);
    c->set_read_timeout(30);
    c->set_write_timeout(30);
    return c;
}

int ServerProcess::stop(int signal) {
    // A repeated call returns -1 and sends no signal, as the system may have given the old pid to
    // another process.
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137, following the shell's convention.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string ServerProcess::log() const {
    return slurp(log_path_);
}

int run_binary(const std::vector<std::string>& args, std::string& output, int timeout_seconds) {
    TempDir dir;
    std::string out = dir.file("out.txt");
    pid_t pid = spawn(args, out, {});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    // waitpid returns 0 while the child is still running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The child has been reaped by now, so its output is final. It must be read before the
            // return, which removes dir.
            output = slurp(out);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    output = slurp(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace ferrolith::testing
