/*
 * Obtains the master password either from a descriptor the caller passes or from the terminal.
 * Both ways share one bounded reader that takes a byte at a time, then drop a trailing carriage
 * return and refuse an empty result. The terminal way switches echo off first and keeps the
 * original mode and descriptor in file-level variables, so that a signal handler can put the
 * terminal back if the prompt is interrupted.
 */
#include "platform/password_input.h"

#include "lib/errors.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace ferrolith::cli {

namespace {

// Reads until end of input, a newline (when stop_at_newline), or more than the limit.
SecureString read_limited(int fd, bool stop_at_newline) {
    SecureString out;
    char c = 0;
    for (;;) {
        // One byte per call, so that nothing after the newline is consumed and the rest stays for
        // the descriptor's next reader.
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw UserError("The master password could not be read.");
        if (n == 0) break;
        if (stop_at_newline && c == '\n') break;
        // Checked before the append: 4096 bytes and a newline pass, a 4097th byte throws.
        if (out.size() >= kMaxPasswordBytes)
            throw UserError("The master password is longer than 4096 bytes.");
        out.push_back(c);
    }
    wipe(&c, 1);
    return out;
}

termios saved_mode{};
int tty_fd = -1;

void restore_terminal(int sig) {
    if (tty_fd >= 0) tcsetattr(tty_fd, TCSAFLUSH, &saved_mode);
    // With the default action back in place, the raised signal ends the process, and its parent
    // sees that signal as the cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

SecureString read_password_fd(int fd) {
    if (fcntl(fd, F_GETFD) < 0)
        throw UserError("--password-fd " + std::to_string(fd) + " is not an open descriptor.");
    SecureString password = read_limited(fd, true);
    // Any descriptor but standard input is closed so that no child inherits it; `run` gives
    // its command an empty standard input when the password came on it.
    if (fd > 2) close(fd);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw UserError("The master password read from --password-fd is empty.");
    return password;
}

void close_password_fd(int fd) {
    if (fd > 2) close(fd);
}

SecureString read_password_tty(const std::string& prompt) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw UserError("No terminal to ask for the master password; use --password-fd N.");
    termios mode{};
    bool have_mode = tcgetattr(fd, &mode) == 0;
    if (have_mode) {
        // Both variables are set before the handlers are installed, because the handler reads
        // them.
        saved_mode = mode;
        tty_fd = fd;
        signal(SIGINT, restore_terminal);
        signal(SIGTERM, restore_terminal);
        signal(SIGHUP, restore_terminal);
        termios quiet = mode;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The newline of the Enter key is still echoed, so later output starts on its own line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!write(fd, prompt.data(), prompt.size());
    SecureString password;
    try {
        password = read_limited(fd, true);
    } catch (...) {
        if (have_mode) tcsetattr(fd, TCSAFLUSH, &saved_mode);
        close(fd);
        throw;
    }
    if (have_mode) {
        tcsetattr(fd, TCSAFLUSH, &saved_mode);
        tty_fd = -1;
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }
    close(fd);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw UserError("No master password given.");
    return password;
}

}  // namespace ferrolith::cli
