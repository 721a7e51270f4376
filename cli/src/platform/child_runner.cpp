/*
 * Starts a command, relays its output with secrets masked, and turns its end into an exit code.
 * run_child sets up the pipes and forks; the child redirects its streams and executes the command,
 * while the parent learns over a separate pipe whether that worked. With masking on, pump then
 * carries both streams until they close, and only after that is the child waited for. The signal
 * handler and run_child share child_pid, so one child at a time is supported.
 */
#include "platform/child_runner.h"

#include "lib/errors.h"
#include "lib/secret_masker.h"
#include "platform/full_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

// Zero means no child. The handler tests for it because kill with a pid of 0 would signal this
// whole process group.
volatile sig_atomic_t child_pid = 0;

void forward_signal(int sig) {
    if (child_pid > 0) kill(static_cast<pid_t>(child_pid), sig);
}

// One direction of output, from the child's pipe to our own stream. from becomes -1 once the pipe
// is closed, which takes the stream out of polling.
struct Stream {
    int from = -1;
    int to = -1;
    SecretMasker masker;
};

// Reads only the pipes poll reports ready, so a child writing much to one stream and nothing
// to the other never waits on us while we wait on the silent pipe.
void pump(std::vector<Stream>& streams) {
    char buffer[65536];
    std::vector<pollfd> fds;
    std::vector<Stream*> owners;
    for (;;) {
        // Both lists are rebuilt together each round, because a closed stream is skipped and
        // positions shift: once standard output has ended, fds[0] belongs to streams[1].
        fds.clear();
        owners.clear();
        for (Stream& s : streams) {
            if (s.from < 0) continue;
            fds.push_back({s.from, POLLIN, 0});
            owners.push_back(&s);
        }
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
            Stream& s = *owners[k];
            ssize_t n = read(s.from, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of file or a read error ends this stream. The masker is finished here so that
            // output it still holds is written out.
            if (n <= 0) {
                close(s.from);
                s.from = -1;
                // A reader that went away loses the output; the child is still drained.
                (void)write_fully(s.to, s.masker.finish());
                continue;
            }
            (void)write_fully(s.to,
                              s.masker.feed(std::string_view(buffer, static_cast<std::size_t>(n))));
        }
    }
    wipe(buffer, sizeof buffer);
}

}  // namespace

// The argument and environment arrays point into launch's own strings, so those strings must stay
// unchanged until the fork has been made.
int run_child(ChildLaunch launch) {
    std::vector<char*> argv;
    for (std::string& a : launch.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (SecureString& e : launch.environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int exec_error[2] = {-1, -1};
    // exec_error tells a command that started from one that did not. A successful exec closes the
    // write end and the parent reads end of file; a failed one sends its errno.
    if (pipe2(exec_error, O_CLOEXEC) != 0 ||
        (launch.mask && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0))) {
        throw UserError(std::string("Could not start the command: ") + std::strerror(errno) + ".");
    }

    int null_input = -1;
    if (launch.empty_stdin && (null_input = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
        throw UserError(std::string("Could not start the command: ") + std::strerror(errno) + ".");

    // Set before the fork, so an interrupt from the terminal cannot end this process while the
    // child is starting. Ignoring SIGPIPE turns a lost reader into a failed write.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0)
        throw UserError(std::string("Could not start the command: ") + std::strerror(errno) + ".");
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so the command would not react to an
        // interrupt without this reset.
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        if (null_input >= 0) dup2(null_input, STDIN_FILENO);
        // The copies made by dup2 do not carry close-on-exec, so they survive into the command
        // while the original pipe ends close.
        if (launch.mask) {
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(err_pipe[1], STDERR_FILENO);
        }
        execvpe(argv[0], argv.data(), envp.data());
        int e = errno;
        (void)!write(exec_error[1], &e, sizeof e);
        // _exit skips the exit handlers and buffered output inherited from the parent, which would
        // otherwise run or appear twice.
        _exit(127);
    }
    child_pid = pid;
    if (null_input >= 0) close(null_input);
    // No SA_RESTART is set, so a forwarded signal can interrupt the calls below with EINTR; the
    // read, poll and wait loops each retry.
    struct sigaction forward {};
    forward.sa_handler = forward_signal;
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGHUP, &forward, nullptr);

    // The child holds its own copy now.
    for (SecureString& e : launch.environment) wipe(e.data(), e.size());
    // The read below reaches end of file only when no write end is left open, ours included.
    close(exec_error[1]);
    int exec_errno = 0;
    ssize_t got = 0;
    do {
        got = read(exec_error[0], &exec_errno, sizeof exec_errno);
    } while (got < 0 && errno == EINTR);
    close(exec_error[0]);

    if (launch.mask) {
        // Kept open, these would stop pump from ever seeing the end of the output.
        close(out_pipe[1]);
        close(err_pipe[1]);
        std::vector<Stream> streams;
        streams.push_back({out_pipe[0], STDOUT_FILENO, SecretMasker(launch.secrets)});
        streams.push_back({err_pipe[0], STDERR_FILENO, SecretMasker(launch.secrets)});
        // Drained before waiting: a child blocked on a full pipe would not exit, and waitpid would
        // not return.
        pump(streams);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    child_pid = 0;
    // Reported after the wait, so the failed child has been reaped before the exception leaves.
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        throw UserError("Could not run '" + launch.argv[0] + "': " + std::strerror(exec_errno) +
                        ".");
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A command ended by SIGTERM, signal 15, gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kExitVaultError;
}

}  // namespace ferrolith::cli
