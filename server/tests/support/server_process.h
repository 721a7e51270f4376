// Runs the real ferrolith-server binary for a test: a free loopback port, a throw-away
// data directory, its standard error kept in a file.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

namespace ferrolith::testing {

int free_port();

// A fresh temporary directory, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ServerProcess {
public:
    // Starts the binary with `args` (the listen address is added) and waits for /healthz.
    // With `tls`, health is checked over HTTPS (any certificate accepted). A nonzero
    // `file_size_limit` caps every file the server writes at that many bytes (a disk that
    // fills up: writes past it fail with EFBIG instead of killing the process).
    ServerProcess(std::vector<std::string> args, const std::string& log_path,
                  std::vector<std::string> env = {}, bool tls = false,
                  long long file_size_limit = 0);
    ~ServerProcess();

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::unique_ptr<httplib::Client> client() const;
    pid_t pid() const { return pid_; }

    // SIGTERM (or another signal) and wait; returns the exit status (or 128+signal).
    int stop(int signal = 15);
    std::string log() const;

private:
    std::vector<std::string> args_;
    std::string log_path_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Runs the binary to completion with `args`; returns the exit code and fills `output`
// with standard error and standard output together.
int run_binary(const std::vector<std::string>& args, std::string& output, int timeout_seconds = 20);

}  // namespace ferrolith::testing
